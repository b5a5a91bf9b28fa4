#pragma once
// Shared fixtures of the spectral-library tests: a 10 eV, 2048-channel EDS axis at 200 kV with a
// detector 18° above the specimen.

#include "BrixLib/Quantifier.h"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <set>

namespace BrixTest {

using namespace Qyr::Imaging::Brix;

inline spectrum_info EdsAxis(int channels = 2048, double dispersion = 10.0)
{
    spectrum_info info;
    info.dispersion = dispersion;
    info.offset = 0;
    info.stop_energy = channels * dispersion;
    info.acquisition.high_tension = 200e3;
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    Qyr::Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
    edx.electronic_noise = 45.0;
    edx.detector_preset = Qyr::Imaging::Spectrum::EdxDetectorPreset::UltraThinWindow;
    edx.detectors.front().elevation = 18.0 * std::numbers::pi / 180.0;
    info.acquisition.edx = edx;
    return info;
}

// Asks the quantifier to fit every family of an element beside the one it quantifies, as the element
// settings do: the principal line of each family the element has.
inline void RequestEveryFamily(EdxQuantifier::Settings& settings, int z)
{
    const AtomicInfo& atomic = settings.atomicInfo;
    for (const auto family : DeconvolutionFamilies(atomic, z, {-1920.0, 80000.0})) {
        const EDX_Lines line = PrincipalLine(atomic, z, family);
        settings.lineIdentifiers.emplace_back(z, line, atomic.EdgeEnergy(z, line));
    }
}

// The family the element settings quantify an element by: L from rhodium on, K below.
inline AtomicShellFamily DefaultFamily(int z)
{
    return z >= 45 ? L : K;
}

// The quantifier's settings for elements, each by its default family with every other family of it
// fitted beside it, over the modelled background from the begin energy.
inline EdxQuantifier::Settings SettingsFor(const std::set<int>& elements, double beginEnergy = 200)
{
    EdxQuantifier::Settings settings;
    settings.backgroundMethod = 1;
    settings.beginEnergy = beginEnergy;
    for (const int z : elements) {
        settings.enabledFamilies.push_back({z, DefaultFamily(z), true});
        RequestEveryFamily(settings, z);
    }
    return settings;
}

// The counts of a spectrum (channel by channel on `info`'s axis) whose channels' centres lie
// between two energies (eV): from `from` up to, not including, `to`.
template <typename Values>
double CountsBetween(const Values& v, const spectrum_info& info, double from, double to)
{
    double sum = 0;
    for (std::size_t j = 0; j < v.size(); ++j) {
        const double e = info.offset + (static_cast<double>(j) + 0.5) * info.dispersion;
        if (e >= from && e < to)
            sum += v[j];
    }
    return sum;
}

inline Qyr::Imaging::Spectrum::spectrum_ref FloatRef(std::vector<float>& v, const spectrum_info& info)
{
    Qyr::Imaging::Spectrum::spectrum_ref r;
    r.data = v.data();
    r.encoding = Qyr::Imaging::Spectrum::Float32;
    r.bin_count = static_cast<std::int64_t>(v.size());
    r.info = info;
    return r;
}

} // namespace BrixTest
