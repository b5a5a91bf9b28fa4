#pragma once
// Thin-film EDS spectra of known compositions rendered from the spectral library's atomic data,
// for the tests of the summed-spectra processing.

#include "BrixLib/Simulation.h"
#include "spectrum/SpectrumRecords.h"

#include <map>
#include <numbers>
#include <vector>

namespace Qyr::Oskel::DataProcessing::Testing {

inline constexpr int g_channels = 2048;

// 10 eV per channel from 0 eV, 200 kV, an ultra-thin window at 18 degrees elevation.
inline Imaging::Spectrum::spectrum_info EdsInfo(double dispersion = 10.0, double offset = 0.0)
{
    Imaging::Spectrum::spectrum_info info;
    info.dispersion = dispersion;
    info.offset = offset;
    info.stop_energy = offset + g_channels * dispersion;
    info.acquisition.high_tension = 200e3;
    Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
    edx.electronic_noise = 45.0;
    edx.detector_preset = Imaging::Spectrum::EdxDetectorPreset::UltraThinWindow;
    edx.detectors.front().elevation = 18.0 * std::numbers::pi / 180.0;
    info.acquisition.edx = edx;
    return info;
}

// The expected counts (no noise) of the composition (mass fractions by atomic number).
inline std::vector<float> Render(const std::map<int, double>& composition,
                                 const Imaging::Spectrum::spectrum_info& info = EdsInfo(), double lineCounts = 1e6)
{
    static const Imaging::Brix::KfactorDb database{Imaging::Brix::AtomicInfo()};
    Imaging::Brix::SimulationParameters parameters;
    parameters.lineCounts = lineCounts;
    parameters.backgroundCounts = lineCounts / 5;
    return Imaging::Brix::SimulateThinFilmSpectrum(database, info, g_channels, composition, parameters);
}

} // namespace Qyr::Oskel::DataProcessing::Testing
