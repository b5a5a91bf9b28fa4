#include "SpectralHelpers.h"

#include "Metadata/Metadata.h"

#include <algorithm>
#include <limits>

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

Imaging::Spectrum::spectrum_info CreateSpectrumInfo(const MetadataLib::Metadata& metadata, int channelCount)
{
    Imaging::Spectrum::spectrum_info info;
    auto& acquisition = info.acquisition;
    acquisition.high_tension = metadata.Optics.AccelerationVoltage.value_or(0.0);
    acquisition.emission_current = metadata.Optics.BeamCurrent.value_or(0.0);
    acquisition.alpha_tilt = metadata.Stage.TiltAlpha.value_or(0.0);
    acquisition.beta_tilt = metadata.Stage.TiltBeta.value_or(0.0);
    acquisition.stage_x = metadata.Stage.StagePosition.X;
    acquisition.stage_y = metadata.Stage.StagePosition.Y;
    acquisition.stage_z = metadata.Stage.StagePosition.Z;

    const auto* detector = SpectralHelpersDetail::FirstCalibratedDetector(metadata);
    if (detector) {
        info.dispersion = *detector->Dispersion;
        info.offset = *detector->OffsetEnergy;
    }
    info.stop_energy = info.offset + info.dispersion * channelCount;

    if (detector && !SpectralHelpersDetail::IsEelsSpectrometer(*detector)) {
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
    return info;
}

} // namespace Qyr::Oskel::DataProcessing
