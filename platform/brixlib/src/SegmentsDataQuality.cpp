/*
 * Reduces a segment's EDS spectrum to its total counts and mean energy above a begin energy, then
 * uses such totals to pick out segments that recorded clearly less than the rest. The caller runs
 * the first step per segment and collects the results in a map; the second step uses only the
 * total counts from them. Neither step keeps state between calls.
 */
#include "BrixLib/SegmentsDataQuality.h"

#include "SpectrumAxis.h"

#include <cmath>
#include <stdexcept>

namespace Qyr::Imaging::Brix::SegmentsDataQuality {

EdsSpectrumStatistics::EdsSpectrumStatistics() = default;

EdsSpectrumStatistics::EdsSpectrumStatistics(EdsSegmentType segment, double totalCounts, double meanEnergy,
                                             std::int64_t channels)
    : m_segment(segment), m_totalCounts(totalCounts), m_meanEnergy(meanEnergy), m_channels(channels)
{
}

EdsSpectrumStatistics CalculateSpectrumStatistics(EdsSegmentType segment, const Spectrum::spectrum_ref& spectrum,
                                                  double beginEnergy)
{
    static const char* const who = "CalculateSpectrumStatistics";
    detail::CheckAxis(spectrum.info, spectrum.bin_count, who);
    if (!std::isfinite(beginEnergy))
        throw std::invalid_argument(std::string(who) + ": the begin energy must be a number.");
    const std::vector<double> values = detail::SpectrumValues(spectrum, spectrum.bin_count, who);

    double total = 0;
    double weighted = 0;
    std::int64_t channels = 0;
    for (std::int64_t j = 0; j < spectrum.bin_count; ++j) {
        const double energy = detail::ChannelCentre(spectrum.info, j);
        if (energy < beginEnergy)
            continue;
        // Counted before the test on the counts, so the channel number is the width of the range
        // above the begin energy, whatever the channels hold.
        ++channels;
        const double counts = values[static_cast<std::size_t>(j)];
        if (!(counts > 0))
            continue;   // negative (background-subtracted) and NaN channels carry no counts
        total += counts;
        weighted += counts * energy;
    }
    return EdsSpectrumStatistics(segment, total, total > 0 ? weighted / total : 0.0, channels);
}

std::set<EdsSegmentType> CompareSegments(const std::map<EdsSegmentType, EdsSpectrumStatistics>& statistics,
                                         float threshold)
{
    // Negating the range test rejects NaN as well.
    if (!(threshold >= 0.0f && threshold <= 1.0f))
        throw std::invalid_argument("CompareSegments: the threshold must lie between 0 and 1.");
    double sum = 0;
    int segments = 0;
    for (const auto& [segment, s] : statistics) {
        if (segment == EdsSegmentType{0})
            continue;
        sum += s.TotalCounts();
        ++segments;
    }
    std::set<EdsSegmentType> low;
    // A single segment has no others to compare with, and the divisor segments - 1 below would be
    // 0.
    if (segments < 2)
        return low;
    for (const auto& [segment, s] : statistics) {
        if (segment == EdsSegmentType{0})
            continue;
        const double own = s.TotalCounts();
        // Mean of the other segments only, so that a segment's own deficit does not lower its
        // yardstick. With totals of 1000, 1000, 1000 and 700 the last is held against 1000, not
        // 925.
        const double others = (sum - own) / (segments - 1);
        const double shortfall = others - own;
        // Poisson noise of the difference if this segment saw what the others see on average: its
        // own expected counts plus the variance of the others' mean.
        const double noise = std::sqrt(others * (1.0 + 1.0 / (segments - 1)));
        // In that example the shortfall is 300 and three times the noise about 110, so a threshold
        // of 0.2 reports the segment and 0.4 does not. With 10 expected counts and 4 seen, the
        // noise limit of about 11 prevents a report at any threshold.
        if (shortfall > static_cast<double>(threshold) * others && shortfall > 3.0 * noise)
            low.insert(segment);
    }
    return low;
}

} // namespace Qyr::Imaging::Brix::SegmentsDataQuality
