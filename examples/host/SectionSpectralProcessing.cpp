// Two thin-film EDS spectra of a known composition, rendered from the atomic data, go through the
// summed-spectra processing chain with automatic identification: the sum, the lines of the
// identified elements and background windows clear of them arrive on the owner's worker. Then the
// chain re-measures the calibration of a spectrum rendered with a known gain and offset.
#include "DemoSection.h"

#include "DataProcessing/SumSpectraProcessing.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Threading/BackgroundWorker.h"

#include "BrixLib/BackgroundMethod.h"
#include "BrixLib/Simulation.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <numeric>
#include <set>
#include <thread>

namespace {

namespace Brix = Qyr::Imaging::Brix;
namespace DP = Qyr::Oskel::DataProcessing;

// Configures a settings model, subscribes a handler to the processing chain, feeds it simulated
// spectra and compares what comes back with the values they were made from. The handler shares the
// run function's locals by reference (the check list, the text buffer, the shown flag), so the
// main path waits for the chain and the owner before it uses them again. The calibration part
// reuses the same chain and model with identification off and takes its result from ComputeFit
// instead of the handler.
constexpr int g_processingChannels = 4096;

// The stop energy follows from the channel count: 10 eV from 0 gives 40960 eV, 10.04 eV from 15
// gives 4096 * 10.04 + 15 = 41138.84 eV.
Brix::spectrum_info ProcessingAxis(double dispersion, double offset)
{
    Brix::spectrum_info info;
    info.dispersion = dispersion;
    info.offset = offset;
    info.stop_energy = offset + g_processingChannels * dispersion;
    info.acquisition.high_tension = 200e3;
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    // The front() access below needs a detector in the list, so the defaults are filled in first.
    Qyr::Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
    edx.electronic_noise = 45.0;
    edx.detector_preset = Qyr::Imaging::Spectrum::EdxDetectorPreset::UltraThinWindow;
    edx.detectors.front().elevation = 18.0 * std::numbers::pi / 180.0;
    info.acquisition.edx = edx;
    return info;
}

// Checks made in the handler and those at the end go into one object, whose Result becomes the
// return value.
int SpectralProcessingRun(const QyrHost::Options&)
{
    QyrHost::Heading("Spectral processing: summed spectra, identification, background windows, calibration");
    const Brix::AtomicInfo atomic;
    const Brix::KfactorDb database(atomic);
    // Atomic number to fraction; the fractions add up to 1.
    const std::map<int, double> truth{{8, 0.40}, {14, 0.35}, {29, 0.25}};
    const auto axis = ProcessingAxis(10.0, 0.0);

    // Declared before the model and the chain that take it by reference, so it is destroyed after
    // both.
    Qyr::Oskel::Threading::BackgroundWorker owner("SpectralProcessingOwner");
    Qyr::Oskel::DataModel::SpectrumQuantificationSettingsModel model(owner);
    model.GetPeriodicTableModel().SetAutoIDEnabled(true);
    // The modelled background over the whole spectrum, without windows.
    model.GetQuantificationOptionsModel().SetBackgroundMethod(Brix::BackgroundMethod::Empirical);
    model.GetQuantificationOptionsModel().SetBgMethodModeled(false);
    DP::SumSpectraProcessing chain(owner, model);

    QyrHost::Checks check;
    // Stays false if no delivery matched. The handler's checks would then be missing without a
    // trace, so the flag is itself checked at the end.
    bool shown = false;
    char text[200];
    auto printed = chain.ConnectSumSpectraProcessed([&](const auto& spectra, const auto& settings, const auto& lines,
                                                        const auto& fit, const auto&, const auto& elements,
                                                        const auto& windows) {
        // The first delivery of the two spectra with identification on.
        if (spectra.size() != 2 || shown)
            return;
        // Set at once so that the checks run a single time. A delivery holding just the first
        // spectrum has size 1 and leaves the flag alone.
        shown = true;
        const bool onOwner = std::this_thread::get_id() == owner.GetThreadId();
        double total = 0;
        for (const auto& spectrum : spectra)
            total += std::accumulate(spectrum.counts.begin(), spectrum.counts.end(), 0.0);
        std::snprintf(text, sizeof text, "delivered on the owner's worker: %s; %zu spectra, %.0f counts in the sum",
                      onOwner ? "yes" : "no", spectra.size(), total);
        QyrHost::Line(text);
        std::string names;
        // A set, because one element can contribute several lines: two copper lines still leave a
        // single 29 to compare.
        std::set<int> used;
        for (const auto& line : lines) {
            names += line.FullLine() + "  ";
            used.insert(line.atomicNumber);
        }
        QyrHost::Line("lines: " + names);
        std::string symbols;
        for (int z : elements)
            symbols += atomic.Symbol(z) + " ";
        QyrHost::Line("identified elements: " + symbols + (elements.size() == truth.size() ? "(as rendered)" : "(differs)"));
        // Starts true and would stay so with no windows at all, which is why an empty window list
        // has its own check below.
        bool clear = true;
        std::string list;
        for (const auto& window : windows) {
            std::snprintf(text, sizeof text, "%.0f-%.0f ", window.begin, window.end);
            list += text;
            for (const auto& line : lines) {
                // Dereferences the acquisition's EDS info, which ProcessingAxis has filled in. If
                // Sigma gave 40 eV for a line at 1740 eV, a window would have to end by 1620 eV or
                // begin at 1860 eV or above.
                const double width = 3.0 * Brix::Sigma(line.peak.energy, *spectra.front().info.acquisition.edx);
                clear = clear && (window.end <= line.peak.energy - width || window.begin >= line.peak.energy + width);
            }
        }
        QyrHost::Line("background windows (eV): " + list + (clear ? "(clear of every line)" : "(touching a line)"));
        std::snprintf(text, sizeof text, "quantifier: %zu lines, %zu families, background method %d, fit gain %.3f",
                      settings.lineIdentifiers.size(), settings.enabledFamilies.size(), settings.backgroundMethod,
                      fit.gain);
        QyrHost::Line(text);
        std::set<int> expected;
        for (const auto& [z, fraction] : truth)
            expected.insert(z);
        check.That("the results arrive on the owner's worker", onOwner);
        check.That("the lines are of the rendered elements alone", used == expected, names);
        check.That("the identified elements are the rendered ones", elements == expected, symbols);
        check.That("background windows are suggested", !windows.empty());
        check.That("every background window keeps 3 peak widths clear of every line", clear, list);
    });

    // The detector's spectra begin at 200 eV.
    Qyr::MetadataLib::Metadata metadata;
    auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
    detector->DetectorName = "EDS";
    detector->BeginEnergy = 200;
    metadata.Detectors.push_back(std::move(detector));
    // The seed doubles as the spectrum's id in the chain; the calibration part relies on 11 and 12
    // to replace one spectrum and remove the other.
    for (unsigned seed : {11u, 12u}) {
        Brix::SimulationParameters parameters;
        parameters.lineCounts = 5e5;
        parameters.backgroundCounts = 1e5;
        parameters.seed = seed;
        chain.AddUpdateSpectra(seed, Brix::SimulateThinFilmSpectrum(database, axis, g_processingChannels, truth, parameters),
                               axis, metadata);
    }
    // The chain comes first because its results are delivered through the owner; waiting in the
    // reverse order could return before the delivery was queued.
    chain.Wait();
    owner.Wait();

    // A spectrum of well separated K lines rendered on 10.04 eV per channel from 15 eV, handed in
    // as 10 eV from 0 eV. Its elements are chosen in the periodic table (identification off: the
    // miscalibrated peaks would mislead it); their peaks give the fit.
    const std::map<int, double> calibration{{13, 0.25}, {22, 0.25}, {26, 0.25}, {29, 0.25}};
    const auto rendered = ProcessingAxis(10.04, 15.0);
    Brix::SimulationParameters parameters;
    parameters.lineCounts = 4e6;
    model.GetPeriodicTableModel().SetAutoIDEnabled(false);
    for (const auto& [z, fraction] : calibration)
        model.GetPeriodicTableModel().SetElementSelected(z, true);
    // Left in, spectrum 12 would add peaks at the nominal calibration to the sum. Reusing id 11
    // replaces the other earlier spectrum.
    chain.RemoveSpectra(12);
    chain.AddUpdateSpectra(11, Brix::SimulateThinFilmSpectrum(database, rendered, g_processingChannels, calibration, parameters),
                           axis, metadata);
    const auto fit = chain.ComputeFit();
    // The largest gap between fitted and rendered energy, in nominal channels. An untouched fit
    // (gain 1, delta 0) would be off by 41138.84 - 40960 = 178.84 eV at channel 4096, about 17.9
    // channels. The gap is linear in the channel, so its largest size lies at one end of the axis.
    double worst = 0;
    for (int channel : {0, g_processingChannels / 2, g_processingChannels})
        worst = std::max(worst, std::fabs(fit.gain * axis.dispersion * channel + fit.delta -
                                          (rendered.offset + rendered.dispersion * channel)) / axis.dispersion);
    std::snprintf(text, sizeof text,
                  "re-measured fit: gain %.5f (rendered 1.00400), delta %.2f eV (rendered 15.00); "
                  "worst deviation %.2f channels",
                  fit.gain, fit.delta, worst);
    QyrHost::Line(text);
    // The spectral library's peak centroids are good to a few tenths of a channel.
    check.That("the processing delivered the two spectra with identification on", shown);
    check.InRange("worst deviation of the re-measured calibration (channels)", 0.0, 0.5, worst);
    return check.Result();
}

const QyrHost::RegisterSection g_spectralProcessingSection(66, "spectral-processing", SpectralProcessingRun);

} // namespace
