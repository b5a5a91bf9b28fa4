#pragma once
// Thin-film X-ray generation shared by the quantifier and the spectrum simulation.

#include "BrixLib/Kfactors.h"

namespace Qyr::Imaging::Brix::detail {

// Vacancy creation × fluorescence × radiative share × detector efficiency of one line.
double LineYield(const KfactorDb& db, int z, int line, double e0, const EdxSpectrumAcquisitionInfo& record, int method);
// χρt / (1 − e^−χρt), 1 in the limit of a thin film.
double AbsorptionFactor(double chiRhoT);
// −ln of the transmission of the detector's window (its layers by the record's preset; 0 without).
double WindowOpticalDepth(const KfactorDb& db, double energy, const EdxSpectrumAcquisitionInfo& info);
// Take-off angle (rad) of the first detector over the tilted specimen.
double TakeOffAngle(const Spectrum::SpectrumAcquisitionInfo& acq, const EdxSpectrumAcquisitionInfo& record);

} // namespace Qyr::Imaging::Brix::detail
