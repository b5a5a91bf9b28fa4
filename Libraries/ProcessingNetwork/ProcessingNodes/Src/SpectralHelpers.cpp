/*
 * Turns metadata records and atomic data into what spectrum processing needs: a begin energy,
 * calibration and acquisition values, selections of X-ray lines, and channel ranges. The functions
 * keep no state between calls; apart from the default line tables they work from their arguments.
 * The line selections rest on two AtomicInfo values, the edge energy of a line and its radiative
 * partition, which is positive for a line the element has. GetLineChannelRanges computes an energy
 * window per line, rounds its ends to channels and leaves it to InsertMergedRange to keep each
 * element's list sorted and disjoint.
 */
#include "SpectralHelpers.h"

#include "Metadata/Metadata.h"
#include "SpectroscopyTables.h"
#include "CheckedCoCreateInstance.h"
#include "EdsSpectrumInfo.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"

#include "BrixLib/Kfactors.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace Qyr::Oskel::DataProcessing {

namespace SpectralHelpersDetail {

bool IsEelsSpectrometer(const MetadataLib::AnalyticalDetector& detector)
{
    return detector.DetectorName == "GatanEels";
}

// Channel position rounded half up, negative positions at channel 0 and positions beyond the
// 64-bit range at its end, so the conversion stays defined.
std::uint64_t RoundToChannel(double position)
{
    // Adding one half before floor sends 2.5 to 3 and 2.4 to 2.
    const double rounded = std::floor(std::max(position, 0.0) + 0.5);
    constexpr double limit = 18446744073709551616.0; // 2^64
    if (rounded >= limit)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rounded);
}

} // namespace SpectralHelpersDetail

double GetSpectrumBeginEnergy(const MetadataLib::Metadata& metadata)
{
    // Minus infinity marks that no detector gave a begin energy, so a recorded value of 0 still
    // counts as one and is not replaced by the noise estimate.
    double begin = -std::numeric_limits<double>::infinity();
    // Starting from the default means detectors can only raise the noise. With 28.6 eV and no
    // begin energy the result is 4.5 x 28.6 = 128.7 eV; a detector with 40 eV makes it 180 eV.
    double noise = Imaging::Spectrum::EdxSpectrumAcquisitionInfo{}.electronic_noise;
    for (const auto& detector : metadata.Detectors) {
        const auto* analytical = dynamic_cast<const MetadataLib::AnalyticalDetector*>(detector.get());
        if (!analytical)
            continue;
        if (analytical->BeginEnergy)
            begin = std::max(begin, static_cast<double>(*analytical->BeginEnergy));
        if (analytical->ElectronicsNoise)
            noise = std::max(noise, *analytical->ElectronicsNoise);
    }
    return begin == -std::numeric_limits<double>::infinity() ? 4.5 * noise : begin;
}

Imaging::Spectrum::spectrum_info CreateSpectrumInfo(const MetadataLib::Metadata& metadata, int channelCount)
{
    // The leading :: selects the COM library's namespace; a plain MetadataLib means
    // Qyr::MetadataLib here, the home of the record type.
    auto object = Qyr::CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    MetadataLib::Com::Conversion::ToComMetadata(metadata, object);
    return GetEdsSpectrumInfo(object, channelCount);
}

Imaging::Spectrum::spectrum_info GetSpectrumInfo(const MetadataLib::Metadata& metadata, int channelCount,
                                                 double dispersion, double offset, double integrationTime)
{
    const auto& optics = metadata.Optics;
    // Each optional value is tested before it is dereferenced, because reading an empty one is
    // undefined.
    if (!optics.AccelerationVoltage)
        throw std::invalid_argument("Metadata optics has no acceleration voltage set.");
    if (!optics.BeamCurrent)
        throw std::invalid_argument("Metadata optics has no beam current set");
    Imaging::Spectrum::spectrum_info info;
    auto& acquisition = info.acquisition;
    acquisition.high_tension = *optics.AccelerationVoltage;
    acquisition.emission_current = *optics.BeamCurrent;
    if (!metadata.Stage.TiltAlpha)
        throw std::invalid_argument("Metadata stage has no alpha tilt set.");
    if (!metadata.Stage.TiltBeta)
        throw std::invalid_argument("Metadata stage has no beta tilt set.");
    acquisition.alpha_tilt = *metadata.Stage.TiltAlpha;
    acquisition.beta_tilt = *metadata.Stage.TiltBeta;
    acquisition.sample_holder = Imaging::Spectrum::SampleHolder::Unspecified;
    acquisition.stage_x = metadata.Stage.StagePosition.X;
    acquisition.stage_y = metadata.Stage.StagePosition.Y;
    acquisition.stage_z = metadata.Stage.StagePosition.Z;
    if (!optics.BeamConvergence)
        throw std::invalid_argument("Metadata optics has no beam convergence set.");
    auto& eels = acquisition.eels.Engage();
    // Resets the whole EELS part, so the collection angle keeps its default when the loop below
    // finds no matching detector.
    eels = {};
    eels.detector_type = Imaging::Spectrum::Parallel;
    eels.integration_time = integrationTime;
    eels.extra_angle = *optics.BeamConvergence;
    for (const auto& detector : metadata.Detectors) {
        const auto* analytical = dynamic_cast<const MetadataLib::AnalyticalDetector*>(detector.get());
        // An unset Enabled counts as disabled. The search stops at the first match, so a missing
        // collection angle on a disabled or later spectrometer raises nothing.
        if (analytical && SpectralHelpersDetail::IsEelsSpectrometer(*analytical) && analytical->Enabled.value_or(false)) {
            if (!analytical->CollectionAngle)
                throw std::invalid_argument("Metadata analytical detector has no collection angle set.");
            eels.collection_angle = *analytical->CollectionAngle;
            break;
        }
    }
    info.dispersion = dispersion;
    info.offset = offset;
    // This is the upper edge of the last channel, not its start: 2048 channels of 0.5 from offset
    // 100 stop at 1124, while the last channel starts at 1123.5.
    info.stop_energy = static_cast<double>(channelCount) * dispersion + offset;
    return info;
}

std::vector<Imaging::Brix::EDX_Lines>
GetDefaultLineIdentifiers(const Imaging::Brix::AtomicInfo& atomicInfo, int z, const std::pair<double, double>& range,
                          const Imaging::Spectrum::EdxSpectrumAcquisitionInfo& acquisition)
{
    const std::vector<Imaging::Brix::EDX_Lines>* tables[] = {&g_defaultLinesFirst, &g_defaultLinesSecond,
                                                             &g_defaultLinesThird, &g_defaultLinesFourth};
    // The lists run parallel to the tables, so the index k is also the priority. A line that
    // stands in several tables goes into each matching list.
    std::vector<Imaging::Brix::EDX_Lines> candidates[4];
    for (int line = 0; line <= 75; ++line) {
        // Lines the element lacks are dropped before the visibility test, so they cannot
        // disqualify the rest of their family.
        if (atomicInfo.RadiativePartitioningFunction(z, line) <= 0)
            continue;
        for (int k = 0; k < 4; ++k) {
            const auto& table = *tables[k];
            if (std::find(table.begin(), table.end(), line) != table.end())
                candidates[k].push_back(Imaging::Brix::EDX_Lines(line));
        }
    }
    const Imaging::Brix::KfactorDb database(atomicInfo);
    for (const auto& candidate : candidates) {
        const bool visible = std::all_of(candidate.begin(), candidate.end(), [&](Imaging::Brix::EDX_Lines line) {
            return Imaging::Brix::LineVisible(database, atomicInfo.EdgeEnergy(z, line), range, acquisition);
        });
        // all_of is true for an empty list, so emptiness needs its own test; without it a family
        // the element has no line of would win and return nothing.
        if (!candidate.empty() && visible)
            return candidate;
    }
    // The fallback goes by line code, not by strength: the first line that passes wins even if a
    // later one has a larger partition.
    for (int line = 0; line <= 75; ++line) {
        const double energy = atomicInfo.EdgeEnergy(z, line);
        if (energy >= range.first && energy <= range.second && atomicInfo.RadiativePartitioningFunction(z, line) >= 0.1)
            return {Imaging::Brix::EDX_Lines(line)};
    }
    return {};
}

std::vector<Imaging::Brix::EDX_Lines> GetLinesInEnergyRange(const Imaging::Brix::AtomicInfo& atomicInfo, int z,
                                                            const std::pair<double, double>& range)
{
    // The result is in order of line code, which need not be the order of energy.
    std::vector<Imaging::Brix::EDX_Lines> lines;
    for (int line = 0; line <= 75; ++line) {
        const double energy = atomicInfo.EdgeEnergy(z, line);
        if (energy >= range.first && energy <= range.second && atomicInfo.RadiativePartitioningFunction(z, line) >= 0.1)
            lines.push_back(Imaging::Brix::EDX_Lines(line));
    }
    return lines;
}

std::vector<Imaging::Brix::LineIdentifier> GetDeconvolutionLineIdentifiers(const Imaging::Brix::AtomicInfo& atomicInfo,
                                                                           int z, const std::pair<double, double>& range)
{
    std::vector<Imaging::Brix::LineIdentifier> identifiers;
    for (const Imaging::Brix::AtomicShellFamily family : Imaging::Brix::DeconvolutionFamilies(atomicInfo, z, range)) {
        for (int line = 0; line < Imaging::Brix::EDX_LineCount; ++line) {
            // The negated comparison also rejects a partition that is not a number, which a test
            // for <= 0 would let through.
            if (Imaging::Brix::toFamily(line) != family || !(atomicInfo.RadiativePartitioningFunction(z, line) > 0))
                continue;
            identifiers.emplace_back(z, Imaging::Brix::AsXrayTransition(line), atomicInfo.EdgeEnergy(z, line), 0.0, false);
            break;
        }
    }
    return identifiers;
}

bool HasLine(const Imaging::Brix::AtomicInfo& atomicInfo, int z, Imaging::Brix::EDX_Lines line)
{
    return atomicInfo.RadiativePartitioningFunction(z, line) > 0;
}

// Example: with {0,5}, {10,15}, {20,25} and the new range {5,10}, first is {0,5} because 5 >= 5,
// and last moves past {10,15} because 10 <= 10 and stops at {20,25}. The list becomes {0,15},
// {20,25}.
void InsertMergedRange(std::vector<ChannelRange>& ranges, ChannelRange range)
{
    // The first range that could touch the new one: the first whose end reaches its first.
    auto first = std::find_if(ranges.begin(), ranges.end(),
                              [&](const ChannelRange& r) { return r.second >= range.first; });
    auto last = first;
    while (last != ranges.end() && last->first <= range.second)
        ++last;
    // Nothing touches the new range. It lies wholly before the range at first, or after all ranges
    // when first is the end, so inserting there keeps the order.
    if (first == last) {
        ranges.insert(first, range);
        return;
    }
    first->first = std::min(range.first, first->first);
    // In a sorted, disjoint list the last touched range has the largest end, so the ranges between
    // need no look. It must be read before the erase below removes it.
    first->second = std::max(range.second, std::prev(last)->second);
    ranges.erase(std::next(first), last);
}

std::map<int, std::vector<ChannelRange>> GetLineChannelRanges(const std::vector<Imaging::Brix::LineIdentifier>& lines,
                                                              double widthFactor,
                                                              const Imaging::Spectrum::spectrum_info& info,
                                                              const Imaging::Fit& fit, double minimumEnergy)
{
    const Imaging::Spectrum::spectrum_info acquired = fit.Unapply(info);
    // The dispersion divides the positions below: zero would give no usable channel, and a
    // negative value would swap the two ends of each window.
    if (!std::isfinite(acquired.dispersion) || !(acquired.dispersion > 0))
        throw std::invalid_argument("GetLineChannelRanges: the dispersion must be finite and positive");
    if (!std::isfinite(acquired.offset))
        throw std::invalid_argument("GetLineChannelRanges: the offset must be finite");
    // Without an EDX part in the info, the default acquisition values determine the peak width.
    Imaging::Spectrum::EdxSpectrumAcquisitionInfo acquisition;
    if (acquired.acquisition.edx)
        acquisition = *acquired.acquisition.edx;

    std::map<int, std::vector<ChannelRange>> ranges;
    for (const auto& line : lines) {
        const double energy = line.peak.energy;
        const double width =
            widthFactor * Imaging::Brix::Sigma(energy, acquisition, Imaging::Brix::g_electronCreationEnergy_Si);
        // A value that is not a number would pass the next comparison unnoticed and reach the
        // integer conversion, which is undefined for it.
        if (!std::isfinite(energy) || !std::isfinite(width))
            continue;
        if (energy - width <= minimumEnergy)
            continue;
        // Channel centres lie half a channel above the lower edge, so subtracting it makes
        // rounding pick the nearest centre. With dispersion 10, offset 0, energy 1003 and width
        // 50, the ends 953 and 1053 give 94.8 and 104.8, so channels 95 and 105 and the stored
        // range {95, 106}.
        const double halfChannel = acquired.dispersion / 2;
        const std::uint64_t first =
            SpectralHelpersDetail::RoundToChannel((energy - width - acquired.offset - halfChannel) / acquired.dispersion);
        const std::uint64_t end =
            SpectralHelpersDetail::RoundToChannel((energy + width - acquired.offset - halfChannel) / acquired.dispersion);
        // The stored end is exclusive, hence the added 1, which is left out at the maximum because
        // it would wrap to 0. The map entry is created here, so an element whose lines were all
        // skipped has no key.
        InsertMergedRange(ranges[line.atomicNumber],
                          {first, end == std::numeric_limits<std::uint64_t>::max() ? end : end + 1});
    }
    return ranges;
}

std::map<int, std::vector<Imaging::Brix::EDX_Lines>> GroupLinesByElement(const std::vector<Imaging::Brix::LineIdentifier>& lines)
{
    std::map<int, std::vector<Imaging::Brix::EDX_Lines>> groups;
    for (const auto& line : lines)
        groups[line.atomicNumber].push_back(line.lineId);
    return groups;
}

} // namespace Qyr::Oskel::DataProcessing
