// A thin-film EDS spectrum of a known composition rendered from the atomic data (with Poisson
// noise), identified, quantified with absorption correction, and printed beside the truth.
#include "DemoSection.h"

#include "BrixLib/Identification.h"
#include "BrixLib/Quantifier.h"
#include "BrixLib/Simulation.h"
#include "thread/ThreadPool.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <numbers>

namespace {

namespace Brix = Qyr::Imaging::Brix;

// Each stage feeds the next: the rendered counts give the background, both give the identified
// lines, and those lines choose what the quantifier fits, so an element missed early is missing
// from the later results too.
int SpectralLibraryRun(const QyrHost::Options&)
{
    QyrHost::Heading("Spectral library: thin-film EDS quantification");
    Brix::spectrum_info info;
    info.dispersion = 10.0;
    // The upper energy is channels times dispersion, 4096 * 10 = 40960 eV; the literal 4096 recurs
    // in the calls below and has to change with it.
    info.stop_energy = 4096 * 10.0;
    info.acquisition.high_tension = 200e3;
    info.acquisition.thickness = 80e-9;
    info.acquisition.density = 3.0;
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    Qyr::Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
    edx.electronic_noise = 45.0;
    edx.detector_preset = Qyr::Imaging::Spectrum::EdxDetectorPreset::UltraThinWindow;
    // The angle is stored in radians (18 degrees is about 0.314), and front() needs the detector
    // list that the default initialisation above fills.
    edx.detectors.front().elevation = 18.0 * std::numbers::pi / 180.0;
    info.acquisition.edx = edx;

    // Mass fractions keyed by atomic number; they sum to 1 (0.40 + 0.35 + 0.25).
    const std::map<int, double> truth{{8, 0.40}, {14, 0.35}, {29, 0.25}};
    const Brix::AtomicInfo atomic;
    const Brix::KfactorDb db(atomic);
    Brix::SimulationParameters simulation;
    // A fixed seed repeats the same noise on every run, so the checks below don't vary by chance.
    simulation.seed = 2024;
    auto counts = Brix::SimulateThinFilmSpectrum(db, info, 4096, truth, simulation);

    std::unique_ptr<Brix::ModeledBackgroundFitter> fitter(Brix::CreateBackgroundModeled(info, 4096, atomic, 200, {}, 2, nullptr));
    const float* b = fitter->Background(counts.data());
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Brix::PeakIdClassifier classifier(&pool, atomic, info, 4096, {}, Brix::PeakIdClassifier::preBgFilter_default);
    std::map<int, Brix::AtomicShellFamily> found;
    // emplace keeps the first family seen for an element: if copper's K line comes before an L
    // line, only K is stored and later enabled for quantification.
    for (const auto& l : classifier.eval(counts, std::vector<float>(b, b + 4096)))
        found.emplace(l.atomicNumber, l.family());
    std::string names;
    for (const auto& [z, f] : found)
        names += atomic.Symbol(z) + " " + Brix::FamilyStr(f) + "  ";
    QyrHost::Line("identified: " + names);
    QyrHost::Checks check;
    std::set<int> identified;
    for (const auto& [z, f] : found)
        identified.insert(z);
    std::set<int> rendered;
    for (const auto& [z, fraction] : truth)
        rendered.insert(z);
    // The rendered elements and no other.
    check.That("the identification finds exactly O, Si and Cu", identified == rendered, names);

    Brix::EdxQuantifier::Settings settings;
    settings.backgroundMethod = 1;
    settings.beginEnergy = 200;
    settings.matrixCorrection = Brix::MatrixCorrection::Absorption;
    for (const auto& [z, f] : found)
        settings.enabledFamilies.push_back({z, f, true});
    Qyr::Imaging::Spectrum::spectrum_ref ref;
    // The reference borrows the buffer of counts, which must stay alive and unresized until the
    // quantifier has run; encoding and bin count must describe that buffer.
    ref.data = counts.data();
    ref.encoding = Qyr::Imaging::Spectrum::Float32;
    ref.bin_count = 4096;
    ref.info = info;
    const auto results = Brix::EdxQuantifier(settings, {info, 4096})(ref, true, 0.0f);
    char text[160];
    QyrHost::Line("element  k-factor  absorption  mass fraction (truth)  atomic fraction");
    for (const auto& c : results.composition.elements) {
        // An element outside the truth map is compared with a fraction of 0.
        const auto t = truth.find(c.atomicNumber);
        std::snprintf(text, sizeof text, "%-7s  %8.3f  %10.3f  %6.3f ± %5.3f (%5.3f)  %6.3f", atomic.Symbol(c.atomicNumber).c_str(),
                      c.kfactor, c.absorptionCorrection, c.massFraction, c.massFractionError,
                      t == truth.end() ? 0.0 : t->second, c.atomicFraction);
        QyrHost::Line(text);
        // The quantification of the rendered spectrum gives its mass fractions back.
        check.Near(atomic.Symbol(c.atomicNumber) + " mass fraction", t == truth.end() ? 0.0 : t->second, c.massFraction, 0.03);
    }
    // The loop visits only quantified elements, so a lost one shows up here: without oxygen it
    // would be 3 against 2.
    check.Equal("elements quantified", truth.size(), results.composition.elements.size());
    return check.Result();
}

const QyrHost::RegisterSection g_spectralLibrarySection(62, "spectral-library", SpectralLibraryRun);

} // namespace
