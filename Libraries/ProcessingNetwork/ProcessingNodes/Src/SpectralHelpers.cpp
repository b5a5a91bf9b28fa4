#include "SpectralHelpers.h"

#include "Metadata/Metadata.h"
#include "SpectroscopyTables.h"

#include "BrixLib/Kfactors.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Qyr::Oskel::DataProcessing {

namespace SpectralHelpersDetail {

const MetadataLib::AnalyticalDetector* FirstCalibratedDetector(const MetadataLib::Metadata& metadata)
{
    for (const auto& detector : metadata.Detectors) {
        const auto* analytical = dynamic_cast<const MetadataLib::AnalyticalDetector*>(detector.get());
        if (analytical && analytical->Dispersion && analytical->OffsetEnergy)
            return analytical;
    }
    return nullptr;
}

bool IsEelsSpectrometer(const MetadataLib::AnalyticalDetector& detector)
{
    return detector.DetectorName == "GatanEels";
}

} // namespace SpectralHelpersDetail

double GetSpectrumBeginEnergy(const MetadataLib::Metadata& metadata)
{
    double begin = -std::numeric_limits<double>::infinity();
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

namespace SpectralHelpersDetail {

// The acquisition values of the record, and the EDX part of `detector` unless it is the EELS
// spectrometer.
void FillAcquisition(const MetadataLib::Metadata& metadata, const MetadataLib::AnalyticalDetector* detector,
                     Imaging::Spectrum::SpectrumAcquisitionInfo& acquisition)
{
    acquisition.high_tension = metadata.Optics.AccelerationVoltage.value_or(0.0);
    acquisition.emission_current = metadata.Optics.BeamCurrent.value_or(0.0);
    acquisition.alpha_tilt = metadata.Stage.TiltAlpha.value_or(0.0);
    acquisition.beta_tilt = metadata.Stage.TiltBeta.value_or(0.0);
    acquisition.stage_x = metadata.Stage.StagePosition.X;
    acquisition.stage_y = metadata.Stage.StagePosition.Y;
    acquisition.stage_z = metadata.Stage.StagePosition.Z;
    if (detector && !IsEelsSpectrometer(*detector)) {
        auto& edx = acquisition.edx.Engage();
        Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
        edx.electronic_noise = detector->ElectronicsNoise.value_or(edx.electronic_noise);
        edx.real_time = detector->RealTime.value_or(0.0);
        edx.live_time = detector->LiveTime.value_or(0.0);
        edx.shaping_time = detector->PulseProcessTime.value_or(0.0);
        const double seconds = edx.live_time;
        edx.input_counts = static_cast<std::int64_t>(detector->InputCountRate.value_or(0.0) * seconds);
        edx.output_counts = static_cast<std::int64_t>(detector->OutputCountRate.value_or(0.0) * seconds);
        edx.input_counts_uncorrected = edx.input_counts;
        if (detector->ElevationAngle)
            edx.detectors.front().elevation = *detector->ElevationAngle;
        if (detector->AzimuthAngle)
            edx.detectors.front().azimuth = *detector->AzimuthAngle;
    }
}

} // namespace SpectralHelpersDetail

Imaging::Spectrum::spectrum_info CreateSpectrumInfo(const MetadataLib::Metadata& metadata, int channelCount)
{
    Imaging::Spectrum::spectrum_info info;
    const auto* detector = SpectralHelpersDetail::FirstCalibratedDetector(metadata);
    if (detector) {
        info.dispersion = *detector->Dispersion;
        info.offset = *detector->OffsetEnergy;
    }
    info.stop_energy = info.offset + info.dispersion * channelCount;
    SpectralHelpersDetail::FillAcquisition(metadata, detector, info.acquisition);
    return info;
}

Imaging::Spectrum::spectrum_info GetSpectrumInfo(const MetadataLib::Metadata& metadata, int channelCount,
                                                 double dispersion, double offset, double /*firstValue*/)
{
    if (!metadata.Optics.AccelerationVoltage)
        throw std::invalid_argument("Metadata optics has no acceleration voltage set.");
    if (!metadata.Optics.BeamCurrent)
        throw std::invalid_argument("Metadata optics has no beam current set.");
    Imaging::Spectrum::spectrum_info info;
    info.dispersion = dispersion;
    info.offset = offset;
    info.stop_energy = static_cast<double>(channelCount) * dispersion + offset;
    SpectralHelpersDetail::FillAcquisition(metadata, SpectralHelpersDetail::FirstCalibratedDetector(metadata),
                                           info.acquisition);
    return info;
}

std::vector<Imaging::Brix::EDX_Lines>
GetDefaultLineIdentifiers(const Imaging::Brix::AtomicInfo& atomicInfo, int z, const std::pair<double, double>& range,
                          const Imaging::Spectrum::EdxSpectrumAcquisitionInfo& acquisition)
{
    const std::vector<Imaging::Brix::EDX_Lines>* tables[] = {&g_defaultLinesFirst, &g_defaultLinesSecond,
                                                             &g_defaultLinesThird, &g_defaultLinesFourth};
    std::vector<Imaging::Brix::EDX_Lines> candidates[4];
    for (int line = 0; line <= 75; ++line) {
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
        if (!candidate.empty() && visible)
            return candidate;
    }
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
    std::vector<Imaging::Brix::EDX_Lines> lines;
    for (int line = 0; line <= 75; ++line) {
        const double energy = atomicInfo.EdgeEnergy(z, line);
        if (energy >= range.first && energy <= range.second && atomicInfo.RadiativePartitioningFunction(z, line) >= 0.1)
            lines.push_back(Imaging::Brix::EDX_Lines(line));
    }
    return lines;
}

bool HasLine(const Imaging::Brix::AtomicInfo& atomicInfo, int z, Imaging::Brix::EDX_Lines line)
{
    return atomicInfo.RadiativePartitioningFunction(z, line) > 0;
}

std::map<int, std::vector<Imaging::Brix::EDX_Lines>> GroupLinesByElement(const std::vector<Imaging::Brix::LineIdentifier>& lines)
{
    std::map<int, std::vector<Imaging::Brix::EDX_Lines>> groups;
    for (const auto& line : lines)
        groups[line.atomicNumber].push_back(line.lineId);
    return groups;
}

} // namespace Qyr::Oskel::DataProcessing
