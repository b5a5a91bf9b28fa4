// The quantification's wider run (a development tool, not a test): Poisson spectra of the
// library's simulation over energy axes of 5 to 40 eV channels, detectors of 28.6 and 60 eV noise,
// the record's window and a beryllium window the record does not describe, five specimens and 10^3
// to 10^6 line counts (three seeds each), quantified with the default clipped modelled background.
// Prints one line per fraction: axis, noise, window, specimen, line counts, seed, element, mass
// fraction, its error and the truth ("notdetected" in place of the numbers for an element not
// detected). Run against two builds of the library (LD_LIBRARY_PATH) and compare the lines.
//   brixlib_quantification_run > fractions.txt
#include "BrixLib/Quantifier.h"
#include "BrixLib/Simulation.h"

#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace {

using namespace Qyr::Imaging::Brix;
namespace EdxDetectorPreset = Qyr::Imaging::Spectrum::EdxDetectorPreset;

struct Specimen {
    const char* name;
    std::map<int, double> truth;   // mass fractions by atomic number
    std::vector<std::pair<int, AtomicShellFamily>> families;
};

} // namespace

int main()
{
    const Specimen specimens[] = {
        {"six", {{8, 0.3}, {13, 0.1}, {14, 0.2}, {22, 0.1}, {26, 0.2}, {29, 0.1}}, {{8, K}, {13, K}, {14, K}, {22, K}, {26, K}, {29, K}}},
        {"SiO2Cu", {{8, 0.40}, {14, 0.35}, {29, 0.25}}, {{8, K}, {14, K}, {29, K}}},
        {"NiFe", {{26, 0.8}, {28, 0.2}}, {{26, K}, {28, K}}},
        {"AuCu", {{29, 0.5}, {79, 0.5}}, {{29, K}, {79, L}}},
        {"MgAlSiCa", {{12, 0.1}, {13, 0.15}, {14, 0.25}, {20, 0.1}, {8, 0.4}}, {{12, K}, {13, K}, {14, K}, {20, K}, {8, K}}},
    };
    const KfactorDb db{AtomicInfo()};
    for (const double dispersion : {5.0, 10.0, 20.0, 40.0})
    for (const double noise : {28.6, 60.0})
    for (const auto window : {EdxDetectorPreset::UltraThinWindow, EdxDetectorPreset::BerylliumWindow})
    for (const auto& s : specimens)
    for (const double lines : {1e3, 1e4, 1e5, 1e6}) {
        const int channels = static_cast<int>(40960 / dispersion);
        spectrum_info info;
        info.dispersion = dispersion;
        info.offset = 0;
        info.stop_energy = channels * dispersion;
        info.acquisition.high_tension = 200e3;
        info.acquisition.thickness = 50e-9;
        info.acquisition.density = 4.0;
        Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
        Qyr::Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
        edx.detector_preset = EdxDetectorPreset::UltraThinWindow;
        edx.detectors.front().elevation = 0.3;
        edx.electronic_noise = noise;
        info.acquisition.edx = edx;
        spectrum_info rendered = info;
        auto redx = edx;
        redx.detector_preset = window;
        rendered.acquisition.edx = redx;
        EdxQuantifier::Settings settings;
        settings.backgroundMethod = 1;
        settings.beginEnergy = 200;
        settings.matrixCorrection = MatrixCorrection::Absorption;
        for (const auto& [z, f] : s.families)
            settings.enabledFamilies.push_back({z, f, true});
        const EdxQuantifier quantifier(settings, {info, channels});
        for (unsigned seed = 1; seed <= 3; ++seed) {
            SimulationParameters p;
            p.lineCounts = lines;
            p.backgroundCounts = 0.2 * lines;
            p.seed = seed;
            auto counts = SimulateThinFilmSpectrum(db, rendered, channels, s.truth, p);
            Qyr::Imaging::Spectrum::spectrum_ref ref;
            ref.data = counts.data();
            ref.encoding = Qyr::Imaging::Spectrum::Float32;
            ref.bin_count = channels;
            ref.info = info;
            const auto r = quantifier(ref, true, 0.0f);
            for (const auto& e : r.composition.elements) {
                const auto t = s.truth.find(e.atomicNumber);
                std::printf("d%g n%g %s %s %g s%u %d %.7f %.7f %.7f\n", dispersion, noise, window == EdxDetectorPreset::UltraThinWindow ? "thin" : "Be",
                            s.name, lines, seed, e.atomicNumber, e.massFraction, e.massFractionError, t == s.truth.end() ? 0.0 : t->second);
            }
            for (const auto& e : r.composition.notDetected)
                std::printf("d%g n%g %s %s %g s%u %d notdetected\n", dispersion, noise, window == EdxDetectorPreset::UltraThinWindow ? "thin" : "Be", s.name, lines, seed, e.atomicNumber);
        }
    }
}
