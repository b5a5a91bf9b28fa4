#pragma once
// The energy-calibration fit of EDS spectra: a gain on the dispersion, a shift of the offset and
// a factor on the detector noise. The default fit (1, 0, 1) is the identity. Copied by value.

#include "BrixLib/AtomicData.h"
#include "ExperimentExport.h"
#include "spectrum/SpectrumRecords.h"

#include <vector>

namespace Qyr::Imaging {

struct EXPERIMENT_EXPORT Fit {
    double gain = 1.0;
    double delta = 0.0;
    double noiseFactor = 1.0;

    Fit() = default;
    Fit(double gainValue, double deltaValue, double noiseFactorValue)
        : gain(gainValue), delta(deltaValue), noiseFactor(noiseFactorValue) {}

    // Exact comparison of the three values; a NaN makes two fits unequal.
    bool operator==(const Fit& other) const
    {
        return delta == other.delta && gain == other.gain && noiseFactor == other.noiseFactor;
    }
    bool operator!=(const Fit& other) const { return !(*this == other); }
    bool IsIdentity() const { return delta == 0.0 && gain == 1.0 && noiseFactor == 1.0; }

    // The calibrated copy: offset + delta, dispersion * gain, the same channel count (rounded
    // from the stop energy) on the new axis, and the EDX noise times the noise factor.
    Spectrum::spectrum_info Apply(const Spectrum::spectrum_info& info) const;
    // The fit taken out again: offset - delta, dispersion / gain, noise / noise factor.
    Spectrum::spectrum_info Unapply(const Spectrum::spectrum_info& info) const;
};

// Each window (b, e) becomes (gain * b + delta, gain * e + delta); a plain copy for the identity.
EXPERIMENT_EXPORT std::vector<Brix::EnergyWindow> ApplyToWindows(const std::vector<Brix::EnergyWindow>& windows,
                                                                 const Fit& fit);

// The fit that turns the acquired calibration into the measured one. std::runtime_error when the
// acquired dispersion is 0, or, with EDX parts on both sides, when the acquired noise is 0.
EXPERIMENT_EXPORT Fit CalculateOptimizedFit(const Spectrum::spectrum_info& acquired,
                                            const Spectrum::spectrum_info& measured);

} // namespace Qyr::Imaging
