#pragma once
// Forward model of a thin-film EDS spectrum: the counts a specimen of known composition gives,
// from the same atomic data and detector model the quantifier inverts. For checks, examples and
// benchmarks.

#include "BrixLib/DetectorResponse.h"
#include "BrixLib/Kfactors.h"

#include <map>
#include <vector>

namespace Qyr::Imaging::Brix {

struct SimulationParameters {
    double lineCounts = 1e6;          // counts in all characteristic lines together
    double backgroundCounts = 2e5;    // counts in the continuum above `beginEnergy`
    double beginEnergy = 200;         // eV; lines below and the continuum below are not rendered
    // Counts of the detector's zero-energy peak (the noise peak at 0 eV, as wide as the detector
    // noise), rendered whatever the begin energy (its tail reaches above a detector's lower
    // limit); the half below 0 eV lies off an axis that begins there.
    double zeroPeakCounts = 0;
    // Every line rendered as a detector with its lower limit at `beginEnergy` records it: the
    // channels below the limit keep nothing, and a line below the limit leaves the part of its
    // peak that the detector noise lifts above it (`lineCounts` then counts whole peaks). Off:
    // lines below the begin energy are not rendered, those above it whole.
    bool flanksBelowBegin = false;
    int crossSectionMethod = BoteSalvat;
    unsigned seed = 0;                // 0: expected counts; otherwise Poisson noise with this seed
    // The detector's own artefacts every line is rendered with (a value left `Measured` takes the
    // model's: the escape peaks as the crystal gives them, no tail, no sum peaks). With pile-up the
    // sum peaks of the lines, each line with the continuum and the continuum with itself take the
    // events that piled up: `lineCounts` and `backgroundCounts` are the photons before they pile up.
    DetectorResponse response;
    // Ice on the detector's window (µm, 0.92 g/cm³) that the record does not describe: every photon,
    // of the lines and of the continuum, passes it before the detector records it.
    double iceThickness = 0;
};

// Expected (or Poisson-sampled) counts of each channel for mass fractions by atomic number.
// Absorption in the specimen follows the record's thickness (m), density (g/cm³), tilts and
// detector location. Raises std::invalid_argument for a bad axis or voltage.
std::vector<float> SimulateThinFilmSpectrum(const KfactorDb& db, const spectrum_info& info, int channels,
                                            const std::map<int, double>& massFractions, const SimulationParameters& p);

} // namespace Qyr::Imaging::Brix
