#pragma once
// Spectra recorded through another window than the detector's record gives: no window under a
// record of one, a polymer window under a record of none, a beryllium window under a record of a
// polymer one, and so on. Each from this folder's renderer (its window transmissions typed in
// apart from the library's attenuation, below) and from the library's simulator (the actual window
// given to it, the record's to the quantifier), identified automatically and chosen by hand, and
// judged against the truth (IdentificationOutcome.h).

#include "IdentificationOutcome.h"

#include <cmath>
#include <string>

namespace BrixWindows {

using namespace BrixRendered;
namespace Preset = Qyr::Imaging::Spectrum::EdxDetectorPreset;

enum class Window { None, UltraThin, Nitride, Beryllium };

inline const char* WindowText(Window w)
{
    switch (w) {
    case Window::None: return "no window";
    case Window::UltraThin: return "ultra-thin polymer";
    case Window::Nitride: return "thin nitride";
    case Window::Beryllium: return "beryllium";
    }
    return "?";
}

inline Preset::type PresetOf(Window w)
{
    switch (w) {
    case Window::None: return Preset::Windowless;
    case Window::UltraThin: return Preset::UltraThinWindow;
    case Window::Nitride: return Preset::Ozmund33;
    case Window::Beryllium: return Preset::BerylliumWindow;
    }
    return Preset::Windowless;
}

// Beryllium's total mass attenuation (cm²/g): above 1 keV the published values for beryllium
// (photoabsorption and scattering), below it the photoabsorption tables' (its K edge at 111 eV lies
// below every line here), interpolated log-log; 7.6 µm of 1.85 g/cm³ pass 43 % at 1 keV, 90 % at
// 2 keV and 0.2 % at oxygen's K line.
inline double BerylliumAttenuation(double energy)
{
    struct Point {
        double energy, mu;
    };
    static const Point table[] = {{150.0, 1.1e5},  {277.0, 2.4e4},  {500.0, 4.5e3},  {1000.0, 604.1}, {1500.0, 179.7}, {2000.0, 74.69},
                                  {3000.0, 21.27}, {4000.0, 8.685}, {5000.0, 4.369}, {6000.0, 2.527}, {8000.0, 1.124}, {10000.0, 0.6466},
                                  {15000.0, 0.307}, {20000.0, 0.2251}};
    constexpr int n = sizeof table / sizeof table[0];
    int i = 0;
    while (i + 2 < n && energy > table[i + 1].energy)
        ++i;
    const double t = std::log(energy / table[i].energy) / std::log(table[i + 1].energy / table[i].energy);
    return std::exp(std::log(table[i].mu) + t * std::log(table[i + 1].mu / table[i].mu));
}

// What the renderer's windows pass: none everything, the ultra-thin polymer window the renderer's
// own (RenderedSpectra.h), beryllium 7.6 µm of it. (The renderer types no thin nitride window: those
// rows are the simulator's.)
inline double RenderedWindow(double energy, Window w)
{
    switch (w) {
    case Window::None: return 1.0;
    case Window::UltraThin: return WindowTransmission(energy, false);
    case Window::Beryllium: return std::exp(-BerylliumAttenuation(energy) * 1.85 * 7.6e-4);
    case Window::Nitride: break;
    }
    throw std::invalid_argument("the renderer types no thin nitride window: render it with the library's simulator");
}

struct WindowCase {
    Specimen specimen;
    Window recorded = Window::UltraThin;
    Window actual = Window::UltraThin;
    double totalCounts = 1e4;
    unsigned seed = 1;
    bool simulated = false;
    double iceThickness = 0;
};

inline std::string CaseText(const WindowCase& c)
{
    char text[200];
    std::snprintf(text, sizeof text, "%s, %s under a record of %s, %.0f counts, %s, seed %u", c.specimen.name.c_str(), WindowText(c.actual),
                  WindowText(c.recorded), c.totalCounts, c.simulated ? "simulated" : "rendered", c.seed);
    return text;
}

inline Acquisition AcquisitionOf(const WindowCase& c)
{
    Acquisition a;
    a.totalCounts = c.totalCounts;
    a.iceThickness = c.iceThickness;
    return a;
}

// The record of a case: the renderer's (RenderedSpectra.h) with the recorded window.
inline spectrum_info WindowRecord(const WindowCase& c)
{
    spectrum_info info = Record(c.specimen, AcquisitionOf(c));
    info.acquisition.edx->detector_preset = PresetOf(c.recorded);
    return info;
}

// The renderer (RenderedSpectra.h's Render, at 200 kV and without the detector's artefacts) through
// the actual window: each element's calibrated principal line as the recorded window's k-factor gives
// it, every line of the element at its share relative to it through the actual window over the
// recorded one, the continuum through the actual window. With the actual window the recorded
// polymer one, the renderer's own spectrum.
inline Run RenderedThrough(const WindowCase& c)
{
    const Acquisition a = AcquisitionOf(c);
    Run run;
    run.record = WindowRecord(c);
    const int n = c.specimen.channels;
    const RecordedChannels channels{a, run.record, n};
    auto edge = [&](int j) { return channels.Edge(j); };
    const double e0 = run.record.acquisition.high_tension;
    const double axisEnd = edge(n);
    const KfactorDb db{AtomicInfo()};
    Means& means = run.means;
    double recordedLines = 0;   // the lines' counts through the recorded window
    means.lines.assign(static_cast<std::size_t>(n), 0.0);
    means.continuum.assign(static_cast<std::size_t>(n), 0.0);
    for (const auto& [z, fraction] : c.specimen.truth) {
        const AtomicShellFamily calibrated = CalibratedFamily(z, axisEnd);
        const double k = db.Kfactor(z, calibrated, e0, *run.record.acquisition.edx);
        if (!(k > 0) || !std::isfinite(k))
            throw std::logic_error("no k-factor for Z=" + std::to_string(z));
        double reference = 0, principal = 0;
        for (const auto& f : LinesOf(z))
            if (f.family == calibrated) {
                reference = f.ratio;
                principal = f.lines.front().energy;
            }
        std::vector<double> own(static_cast<std::size_t>(n), 0.0);
        for (const auto& f : LinesOf(z)) {
            const double first = fraction / k * f.ratio / reference;
            for (const auto& l : f.lines) {
                const double counts = first * l.relative * RenderedWindow(l.energy, c.actual) * DetectorAbsorption(l.energy) /
                                      (RenderedWindow(principal, c.recorded) * DetectorAbsorption(principal)) *
                                      IceTransmission(l.energy, a.iceThickness);
                channels.AddLine(own, l.energy, counts);
                recordedLines += first * l.relative * RenderedWindow(l.energy, c.recorded) * DetectorAbsorption(l.energy) /
                                 (RenderedWindow(principal, c.recorded) * DetectorAbsorption(principal));
            }
        }
        means.elements[z] = own;
    }
    const double floor = a.detector.Floor();
    for (int j = 0; j < n; ++j) {
        const double e = 0.5 * (edge(j) + edge(j + 1));
        if (e >= floor && e < e0)
            means.continuum[static_cast<std::size_t>(j)] = (e0 - e) / e * RenderedWindow(e, c.actual) * DetectorAbsorption(e) *
                                                           IceTransmission(e, a.iceThickness) * (edge(j + 1) - edge(j));
    }
    // Five sixths of the counts in the lines through the recorded window, the continuum at the
    // renderer's share of them; both through the actual window as they come.
    double recordedContinuum = 0;
    for (int j = 0; j < n; ++j) {
        const double e = 0.5 * (edge(j) + edge(j + 1));
        if (e >= floor && e < e0)
            recordedContinuum += (e0 - e) / e * RenderedWindow(e, c.recorded) * DetectorAbsorption(e) * (edge(j + 1) - edge(j));
    }
    const double lineScale = a.totalCounts * 5.0 / 6.0 / recordedLines, continuumScale = a.totalCounts / 6.0 / recordedContinuum;
    for (auto& [z, own] : means.elements)
        for (int j = 0; j < n; ++j) {
            own[static_cast<std::size_t>(j)] *= lineScale;
            means.lines[static_cast<std::size_t>(j)] += own[static_cast<std::size_t>(j)];
        }
    for (double& v : means.continuum)
        v *= continuumScale;
    run.counts = PoissonCounts(run.means, c.seed);
    return run;
}

// The library's simulator through the actual window, the record giving the recorded one: its lines
// from the k-factors of the actual window (the detector's true efficiency) and its continuum through
// it; the quantifier reads them with the recorded window's.
inline Run SimulatedThrough(const WindowCase& c)
{
    const Acquisition a = AcquisitionOf(c);
    const spectrum_info record = WindowRecord(c);
    spectrum_info axis = TrueAxis(record, a, c.specimen.channels);
    axis.acquisition.edx->detector_preset = PresetOf(c.actual);
    return SimulatedOn(c.specimen, a, record, axis, c.seed);
}

inline Run WindowRun(const WindowCase& c)
{
    return c.simulated ? SimulatedThrough(c) : RenderedThrough(c);
}

// Chosen by hand: the quantifier on the elements of the truth.
inline Judged WindowByHand(const WindowCase& c)
{
    Run run = WindowRun(c);
    return ByHandOn(run, c.specimen, AcquisitionOf(c), false);
}

// Identified automatically, as Automatic (IdentificationOutcome.h) does.
inline Judged WindowAutomatic(const WindowCase& c, Qyr::Imaging::Thread::ThreadPool* pool)
{
    Run run = WindowRun(c);
    return AutomaticOn(run, c.specimen, AcquisitionOf(c), pool, nullptr, false);
}

} // namespace BrixWindows
