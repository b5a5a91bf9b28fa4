/*
 * Moves spectrum calibrations and energy windows between the acquired and the measured energy
 * axis. CalculateOptimizedFit derives the three values of a fit, Apply and ApplyToWindows put them
 * on, and Unapply takes them off a spectrum info.
 */
#include "Fit.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Qyr::Imaging {

namespace FitDetail {

// Channels between offset and stop energy, rounded half up. A zero or non-finite dispersion has
// no channel count; 0 keeps the conversion to int defined.
int ChannelCount(const Spectrum::spectrum_info& info)
{
    // The added 0.5 absorbs small errors in the stop energy: with offset 0, dispersion 10 and stop
    // energy 20479.9 the sum is 2048.49, giving 2048 channels where plain truncation would give
    // 2047.
    const double channels = (info.stop_energy - info.offset) / info.dispersion + 0.5;
    if (!std::isfinite(channels) || std::fabs(channels) >= static_cast<double>(std::numeric_limits<int>::max()))
        return 0;
    return static_cast<int>(channels);
}

} // namespace FitDetail

Spectrum::spectrum_info Fit::Apply(const Spectrum::spectrum_info& info) const
{
    Spectrum::spectrum_info calibrated = info;
    calibrated.offset = info.offset + delta;
    calibrated.dispersion = info.dispersion * gain;
    // The count comes from the untouched `info`, since the new dispersion would change it. Offset
    // 0, dispersion 10 and 2048 channels with gain 1.01 and delta 5 give 10.1 * 2048 + 5 =
    // 20689.8.
    calibrated.stop_energy = calibrated.dispersion * FitDetail::ChannelCount(info) + calibrated.offset;
    if (calibrated.acquisition.edx)
        calibrated.acquisition.edx->electronic_noise = noiseFactor * info.acquisition.edx->electronic_noise;
    return calibrated;
}

Spectrum::spectrum_info Fit::Unapply(const Spectrum::spectrum_info& info) const
{
    Spectrum::spectrum_info plain = info;
    plain.offset = info.offset - delta;
    plain.dispersion = info.dispersion / gain;
    // As in Apply, the channel count is taken on the axis of the input, before the gain is divided
    // out. A gain of 0 is not checked for.
    plain.stop_energy = plain.dispersion * FitDetail::ChannelCount(info) + plain.offset;
    if (plain.acquisition.edx)
        plain.acquisition.edx->electronic_noise = info.acquisition.edx->electronic_noise / noiseFactor;
    return plain;
}

std::vector<Brix::EnergyWindow> ApplyToWindows(const std::vector<Brix::EnergyWindow>& windows, const Fit& fit)
{
    if (fit.IsIdentity())
        return windows;
    std::vector<Brix::EnergyWindow> result;
    result.reserve(windows.size());
    // With gain 1.01 and delta 5, the window (1000, 1200) becomes (1015, 1217).
    for (const auto& window : windows)
        result.push_back({fit.gain * window.begin + fit.delta, fit.gain * window.end + fit.delta});
    return result;
}

Fit CalculateOptimizedFit(const Spectrum::spectrum_info& acquired, const Spectrum::spectrum_info& measured)
{
    Fit fit;
    if (acquired.dispersion == 0)
        throw std::runtime_error("Cannot calculate optimized fit because the acquired dispersion is 0.");
    fit.gain = measured.dispersion / acquired.dispersion;
    fit.delta = measured.offset - acquired.offset;
    // Without an EDX part on both sides there is no noise to compare, so noiseFactor stays 1.
    if (!acquired.acquisition.edx || !measured.acquisition.edx)
        return fit;
    if (acquired.acquisition.edx->electronic_noise == 0)
        throw std::runtime_error("Cannot calculate optimized fit because the acquired detector noise is 0.");
    fit.noiseFactor = measured.acquisition.edx->electronic_noise / acquired.acquisition.edx->electronic_noise;
    return fit;
}

} // namespace Qyr::Imaging
