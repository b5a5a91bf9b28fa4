#pragma once
// Data quality of a segmented EDS detector: each segment delivers its own spectrum, and a
// segment that is shadowed (by the holder, the specimen or the stage) collects far fewer counts
// than its neighbours. These functions reduce a segment's spectrum to statistics and find the
// segments whose counts are low compared with the rest.

#include "spectrum/SpectrumRef.h"

#include <cstdint>
#include <map>
#include <set>

namespace Qyr::Imaging::Brix {

// A segment of the detector: 1 to 6 are the segments, 0 is the sum of all of them.
enum class EdsSegmentType : std::int32_t {};

namespace SegmentsDataQuality {

class EdsSpectrumStatistics {
public:
    // An empty value: segment 0, no channels, no counts.
    EdsSpectrumStatistics();
    EdsSpectrumStatistics(EdsSegmentType segment, double totalCounts, double meanEnergy, std::int64_t channels);

    EdsSegmentType SegmentNumber() const { return m_segment; }
    // Counts in the channels whose centre lies at or above the begin energy (the noise peak and
    // the channels below it are left out).
    double TotalCounts() const { return m_totalCounts; }
    // The count-weighted mean energy of those channels (eV); 0 without counts. Absorption by a
    // shadowing object removes soft X-rays first, so a shadowed segment's mean rises.
    double MeanEnergy() const { return m_meanEnergy; }
    // Channels that took part.
    std::int64_t Channels() const { return m_channels; }

private:
    EdsSegmentType m_segment{};
    double m_totalCounts = 0;
    double m_meanEnergy = 0;
    std::int64_t m_channels = 0;
};

// Statistics of one segment's spectrum (any encoding; negative values count as 0).
// std::invalid_argument for a spectrum without channels or data, a dispersion that is not a
// positive number, or a begin energy that is not a number.
EdsSpectrumStatistics CalculateSpectrumStatistics(EdsSegmentType segment, const Spectrum::spectrum_ref& spectrum,
                                                  double beginEnergy);

// The segments whose counts are low compared with the rest. Each segment other than the sum (0)
// is compared with the mean of the other segments: it is low when it falls short of that mean
// by more than `threshold` (0.4: below 60 % of it) and the shortfall is larger than three
// standard deviations of counting noise, so that sparse spectra are not flagged by chance. With
// fewer than two segments nothing is low. std::invalid_argument for a threshold outside [0, 1].
std::set<EdsSegmentType> CompareSegments(const std::map<EdsSegmentType, EdsSpectrumStatistics>& statistics,
                                         float threshold);

} // namespace SegmentsDataQuality
} // namespace Qyr::Imaging::Brix
