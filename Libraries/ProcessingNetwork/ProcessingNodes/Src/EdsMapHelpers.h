#pragma once
// Helpers of the EDS element maps: the low-energy cut of fast mapping, the channel windows of the
// fast-mapping lines, the background windows given to the quantifier, the EDS detector part of an
// acquisition's metadata object and a summation area as the raw image the EDX quantification
// filter takes.

#include "EdsImageQuantificationSettings.h"
#include "ExperimentExport.h"
#include "Fit.h"

#include "BrixLib/AtomicData.h"
#include "spectrum/SpectrumRecords.h"

#include <atlbase.h>

#include <cstdint>
#include <map>
#include <vector>

namespace MetadataLib {
struct IMetadata;
}
namespace Pixelbank {
struct IRawImage2;
}
namespace Qyr::MetadataLib {
struct Metadata;
}

namespace Qyr::Oskel::DataProcessing {

// A window of channels: the first and the last channel, both included.
struct ChannelWindow {
    std::int32_t first = 0;
    std::int32_t last = 0;
    friend bool operator==(const ChannelWindow&, const ChannelWindow&) = default;
};

// The EDS detector part of a metadata object: whether a detector took part, its noise (eV) and
// Fano factor, and the spectrum info read with it.
struct EdsSpectrumDescription {
    bool present = false;
    double noise = 28.6;
    double fanoFactor = 0.112;
    Imaging::Spectrum::spectrum_info info;
};

// The energy below which fast-mapping windows are not placed: the largest begin energy of the
// record's analytical detectors; without one 4.5 times the detector noise (GetSpectrumBeginEnergy).
EXPERIMENT_EXPORT double GetLowEnergyCut(const MetadataLib::Metadata& metadata);

// Per element, the channel windows of its lines (GetLineChannelRanges, merged where they touch):
// each range's first channel and its last channel, included. Ranges beyond the 32-bit channel
// numbers raise std::range_error "Value too large".
EXPERIMENT_EXPORT std::map<int, std::vector<ChannelWindow>>
ComputeFastMappingWindows(const std::vector<Imaging::Brix::LineIdentifier>& lines, double widthFactor,
                          const Imaging::Spectrum::spectrum_info& info, const Imaging::Fit& fit, double lowEnergyCut);

// The background windows on the measured calibration (ApplyToWindows).
EXPERIMENT_EXPORT std::vector<Imaging::Brix::EnergyWindow>
ComputeBackgroundWindows(const std::vector<Imaging::Brix::EnergyWindow>& windows, const Imaging::Fit& fit);

// The EDS description of `channelCount` channels that the metadata object gives (GetEdsSpectrumInfo);
// present when at least one detector took part. A null object raises HResultException (E_POINTER).
EXPERIMENT_EXPORT EdsSpectrumDescription GetSpectrumInfoFromMetadata(::MetadataLib::IMetadata* metadata,
                                                                     int channelCount);

// The area as the filter takes it: a float image of right x bottom pixels of the scan area, the
// mask at the area's rectangle and 0 elsewhere, so that the image carries both the rectangle and
// the mask. A rectangle given with right < left (bottom < top) is read from its smaller edge.
EXPERIMENT_EXPORT ATL::CComPtr<Pixelbank::IRawImage2> SummationAreaToRawImage(const SummationArea& area);

// The channels of a spectrum buffer as 32-bit floats by its encoding: 0 unsigned 8-bit, 1 unsigned
// 16-bit, 2 unsigned 32-bit, 3 32-bit float, 4 64-bit float; any other encoding raises
// std::runtime_error "SWITCH_SPECTRUMENCODING: Encoding not implemented".
EXPERIMENT_EXPORT std::vector<float> SpectrumChannelsToFloat(std::int32_t encoding, const void* data, std::size_t count);

// The counts per pixel of a summed spectrum: the counts of the channels whose energy (starting at
// the offset and growing by the dispersion after each channel, a running sum) is at least the cut,
// divided by the pixels of the scan area (each edge round(extent x fraction), the fraction taken
// within 0 to 1, a NaN fraction as 0).
// The pixel count is a 64-bit product, so large frames do not overflow; an area without pixels
// gives positive infinity (NaN for an empty sum).
EXPERIMENT_EXPORT double ComputeCountsPerPixel(const std::vector<float>& channels, double offset, double dispersion,
                                               double lowEnergyCut, const Imaging::size_2d<std::uint32_t>& frameSize,
                                               const Imaging::rectangle<double>& scanArea);

} // namespace Qyr::Oskel::DataProcessing
