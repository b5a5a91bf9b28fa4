#pragma once
// One spectrum rendered outside the library (RenderedSpectra.h), identified automatically or with
// its elements chosen by hand, quantified as the spectrum quantification drives the library, and
// judged against its truth: right, honestly undecided, or wrong. Shared by the identification
// tests and the identification's wider run.

#include "BrixLib/Identification.h"
#include "BrixLib/Quantifier.h"
#include "BrixLib/Simulation.h"

#include "RenderedSpectra.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Imaging::Thread {
class ThreadPool;
}

namespace BrixRendered {

struct Case {
    std::string kind;         // the class: counts, offset, trace, resolution
    Specimen specimen;
    Acquisition acquisition;
    unsigned seed = 1;
    // Rendered by the library's own simulator (its line model exactly) instead of this folder's
    // renderer: the same detector, counts and axis off its record.
    bool simulated = false;
    // Judged strictly: every fraction within 0.02 (or three errors) of the truth, and no element
    // beyond the truth named at any fraction (the artefacts of an identified element's lines are no
    // other element).
    bool strict = false;
    std::string label{};      // the row's name within its class (the wider run's tally)
};

enum class Outcome { Right, Undecided, Wrong };

inline const char* OutcomeText(Outcome o)
{
    return o == Outcome::Right ? "right" : o == Outcome::Undecided ? "undecided" : "wrong";
}

struct Judged {
    Outcome outcome = Outcome::Wrong;
    std::string composition;   // the composition as the user reads it
    std::string faults;        // what is wrong with the composition, one clause each
    std::string axisFaults;    // what is wrong with the axis measured or its note
    std::vector<std::string> notes;
    std::set<int> elements;    // the elements the composition names, at any fraction
};

// A judged composition's notes, one a line, for a failing row's message.
inline std::string NotesOf(const Judged& judged)
{
    std::string text;
    for (const auto& note : judged.notes)
        text += "\n  note: " + note;
    return text;
}

inline std::string Symbol(int z)
{
    static const AtomicInfo atomic;
    return atomic.Symbol(z);
}

inline std::string Fixed(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

inline bool SaysTheAxisIsOff(const Composition& composition)
{
    for (const auto& note : composition.notes)
        if (note.rfind("The energy axis lies off its record", 0) == 0)
            return true;
    return false;
}

// What a result says it could not decide: the elements it names as possibly present (with the
// elements under their lines), the energies of the peaks it names as unexplained, and whether it
// refused the spectrum.
struct Undecided {
    std::set<int> named;       // possibly present
    std::set<int> under;       // the elements under a possibly present one's lines
    std::vector<double> peaks; // unexplained peaks (eV)
    bool refused = false;
};

// Whether an unexplained peak lies where the record puts a strong line of an element (a tenth of
// its family's strongest or more, within one and a half detector widths).
inline bool PeakAtLineOf(double peak, int z, const Acquisition& acquisition)
{
    static const AtomicInfo atomic;
    for (int line = 0; line < EDX_LineCount; ++line) {
        const double e = atomic.EdgeEnergy(z, line);
        const double recorded = e * (1.0 + acquisition.gain) + acquisition.shift;
        if (e > 0 && atomic.RadiativePartitioningFunction(z, line) >= 0.1 &&
            std::abs(recorded - peak) <= 1.5 * acquisition.detector.Sigma(e))
            return true;
    }
    return false;
}

// The composition against the truth: every element that stands 5 deviations above the continuum
// and the other elements' lines is there, nothing else above 0.01, every fraction within 0.03 or
// three of its reported errors of the truth (normalised over the elements of the truth that are
// there); judged strictly, within 0.02, and nothing else at any fraction (a fault no finding
// excuses). A wrong composition is undecided only where the result names what is wrong: the element
// missing (possibly present, or an unexplained peak at one of its lines), the element invented or
// whose fraction is off (it lies under a possibly present one's lines, or a missing element is
// named as possibly present); or where it refused the spectrum. Apart from that, the axis: measured where the lines
// hold enough counts to measure it (within 1.5 eV or three of its errors of the truth) and a note
// on it where it lies 4 eV and four of its errors or more off the record, none on a calibrated
// axis.
inline Judged Judge(const Means& means, const Specimen& specimen, const Acquisition& acquisition, const Composition& composition,
                    const EnergyAxisMeasurement& axis, const Undecided& undecided, bool strict = false)
{
    const double tolerance = strict ? 0.02 : 0.03;
    Judged judged;
    judged.notes = composition.notes;
    const std::map<int, double> standing = Standing(means);
    std::set<int> present;
    for (const auto& e : composition.elements) {
        present.insert(e.atomicNumber);
        judged.composition += Symbol(e.atomicNumber) + " " + Fixed(e.massFraction, 3) + "+/-" + Fixed(e.massFractionError, 3) + " ";
    }
    double there = 0;
    judged.elements = present;
    for (const auto& [z, w] : specimen.truth)
        if (present.count(z))
            there += w;
    // Whether every fault is one the result names. A missing element named as possibly present
    // names every fraction it moves (its counts taken by the others, the fractions normalised
    // without it).
    bool named = true;
    bool missingNamed = false;
    for (const auto& [z, w] : specimen.truth)
        missingNamed = missingNamed || (!present.count(z) && undecided.named.count(z));
    for (const auto& e : composition.elements) {
        const auto truth = specimen.truth.find(e.atomicNumber);
        const bool says = undecided.named.count(e.atomicNumber) || undecided.under.count(e.atomicNumber) || missingNamed;
        if (truth == specimen.truth.end()) {
            if (strict) {
                judged.faults += "invented " + Symbol(e.atomicNumber) + " " + Fixed(e.massFraction, 3) + "; ";
                named = false;
            } else if (e.massFraction > 0.01) {
                judged.faults += "invented " + Symbol(e.atomicNumber) + "; ";
                named = named && says;
            }
            continue;
        }
        const double expected = truth->second / there;
        if (std::abs(e.massFraction - expected) > std::max(tolerance, 3.0 * e.massFractionError)) {
            judged.faults += Symbol(e.atomicNumber) + " " + Fixed(e.massFraction, 3) + " for " + Fixed(expected, 3) + "; ";
            named = named && says;
        }
    }
    for (const auto& [z, w] : specimen.truth)
        if (!present.count(z) && standing.at(z) >= 5.0) {
            judged.faults += "missing " + Symbol(z) + " (" + Fixed(standing.at(z), 0) + " dev.); ";
            bool says = undecided.named.count(z) > 0;
            for (const double peak : undecided.peaks)
                says = says || PeakAtLineOf(peak, z, acquisition);
            named = named && says;
        }
    // No element a specimen cannot hold (technetium, promethium, polonium, those above uranium) is
    // named, in the composition or as possibly present, unless the specimen holds it.
    static const std::set<int> unheld = PeakIdParameters::UnheldElements();
    std::set<int> shown = present;
    shown.insert(undecided.named.begin(), undecided.named.end());
    for (const int z : shown)
        if (unheld.count(z) && !specimen.truth.count(z)) {
            judged.faults += "named " + Symbol(z) + ", which no specimen holds; ";
            named = false;
        }
    // The shift the record gives the lines at the measured energy.
    const double truth = acquisition.shift + acquisition.gain * axis.energy;
    // (Where the dispersion is off and not measured, the offset measured stands for the shifts across
    // the lines: a fifth of their span's share of it is allowed.)
    const double allowed = std::max(1.5, 3 * axis.shiftError) + (axis.gainMeasured ? 0.0 : std::abs(acquisition.gain) * 2000.0);
    if (axis.state != EnergyAxisMeasurement::NotMeasured && std::abs(axis.shift - truth) > allowed)
        judged.axisFaults += "axis measured " + Fixed(axis.shift, 1) + " eV off for " + Fixed(truth, 1) + "; ";
    if (std::abs(truth) >= std::max(4.0, 4.0 * axis.shiftError) && axis.state != EnergyAxisMeasurement::NotMeasured &&
        !SaysTheAxisIsOff(composition))
        judged.axisFaults += "no note on the axis; ";
    if (truth == 0 && SaysTheAxisIsOff(composition))
        judged.axisFaults += "a note on a calibrated axis; ";
    // A composition that says it is undecided (an axis that fits only beyond what a detector moves).
    const bool saysUndecided = std::any_of(composition.notes.begin(), composition.notes.end(), [](const std::string& note) {
        return note.rfind("The composition is undecided", 0) == 0;
    });
    judged.outcome = judged.faults.empty()                          ? Outcome::Right
                     : undecided.refused || named || saysUndecided ? Outcome::Undecided
                                                  : Outcome::Wrong;
    return judged;
}

using BrixTest::SettingsFor;

struct Run {
    Means means;
    spectrum_info record;
    std::vector<float> counts;
};

// The library's simulator on the true axis (the record reads E · (1 + gain) + shift), the record
// given to the spectrum; the expected counts of each element's lines apart, for how far each
// stands.
inline Run SimulatedWithArtefacts(const Case& c);

// The true axis of a case's record (the record reads E · (1 + gain) + shift), the library's simulator
// renders on: the lines as wide as the detector makes them, whatever its record says.
inline spectrum_info TrueAxis(const spectrum_info& record, const Acquisition& acquisition, int channels)
{
    spectrum_info axis = record;
    axis.offset = (record.offset - acquisition.shift) / (1.0 + acquisition.gain);
    axis.dispersion = record.dispersion / (1.0 + acquisition.gain);
    axis.stop_energy = axis.offset + channels * axis.dispersion;
    axis.acquisition.edx->electronic_noise = acquisition.detector.NoiseSigma();
    return axis;
}

// Each element's lines as the simulator renders it alone (a unit of line counts, the lines'
// parameters given), and its share of the whole's lines `total` (a film without absorption adds the
// elements' lines; the share is the element's lines' yield over all of them).
struct ElementLines {
    std::map<int, std::vector<double>> shapes;
    Eigen::VectorXd share;
};

inline ElementLines ElementLinesOf(const KfactorDb& db, const spectrum_info& axis, int channels, const std::map<int, double>& truth,
                                   SimulationParameters lines, const std::vector<double>& total)
{
    ElementLines out;
    Eigen::MatrixXd a(channels, static_cast<Eigen::Index>(truth.size()));
    Eigen::Index k = 0;
    lines.lineCounts = 1.0;
    for (const auto& [z, w] : truth) {
        const std::vector<float> shape = SimulateThinFilmSpectrum(db, axis, channels, {{z, w}}, lines);
        out.shapes[z].assign(shape.begin(), shape.end());
        for (int j = 0; j < channels; ++j)
            a(j, k) = out.shapes[z][static_cast<std::size_t>(j)];
        ++k;
    }
    out.share = a.colPivHouseholderQr().solve(Eigen::Map<const Eigen::VectorXd>(total.data(), channels));
    return out;
}

// The simulator's parameters of a case: the detector's lower limit and the lines below it as a
// detector records them, five sixths of the counts in the lines, no artefacts of its own.
inline SimulationParameters SimulatorParameters(const Acquisition& acquisition)
{
    SimulationParameters p;
    p.beginEnergy = acquisition.detector.Floor();
    p.flanksBelowBegin = true;
    p.lineCounts = acquisition.totalCounts * 5.0 / 6.0;
    p.backgroundCounts = acquisition.totalCounts / 6.0;
    p.response = DetectorResponse::None();
    p.iceThickness = acquisition.iceThickness;
    return p;
}

// The library's simulator on the true axis `axis`, `record` given to the spectrum, its lines alone
// without the detector's artefacts (those of a class are added outside it): the lines and the
// continuum expected, each element's lines at its share of the line counts, and the counts drawn.
inline Run SimulatedOn(const Specimen& specimen, const Acquisition& acquisition, const spectrum_info& record, const spectrum_info& axis,
                       unsigned seed)
{
    Run run;
    run.record = record;
    const int n = specimen.channels;
    const KfactorDb db{AtomicInfo()};
    SimulationParameters p = SimulatorParameters(acquisition);
    auto values = [](const std::vector<float>& v) { return std::vector<double>(v.begin(), v.end()); };
    p.seed = 0;
    const std::vector<double> all = values(SimulateThinFilmSpectrum(db, axis, n, specimen.truth, p));
    SimulationParameters lines = p;
    lines.backgroundCounts = 0;
    run.means.lines = values(SimulateThinFilmSpectrum(db, axis, n, specimen.truth, lines));
    run.means.continuum.resize(all.size());
    for (std::size_t j = 0; j < all.size(); ++j)
        run.means.continuum[j] = std::max(0.0, all[j] - run.means.lines[j]);
    const ElementLines each = ElementLinesOf(db, axis, n, specimen.truth, lines, run.means.lines);
    Eigen::Index k = 0;
    for (const auto& [z, w] : specimen.truth) {
        auto& own = run.means.elements[z];
        own = each.shapes.at(z);
        for (double& v : own)
            v *= each.share(k);
        ++k;
    }
    p.seed = seed;
    run.counts = SimulateThinFilmSpectrum(db, axis, n, specimen.truth, p);
    return run;
}

inline Run Simulated(const Case& c)
{
    if (c.acquisition.artefacts.Any())
        return SimulatedWithArtefacts(c);
    const spectrum_info record = Record(c.specimen, c.acquisition);
    return SimulatedOn(c.specimen, c.acquisition, record, TrueAxis(record, c.acquisition, c.specimen.channels), c.seed);
}

// The library's simulator with the detector's artefacts added here (RecordedArtefacts.h): its
// lines rendered on an axis twenty times finer by a detector of no width and no artefacts of its
// own (each line's energy and counts, to a quarter of an electronvolt), then recorded by this
// folder's detector, its Gaussian, escape peak and tail, and the sum peaks of every pair; its
// continuum as it renders it.
inline Run SimulatedWithArtefacts(const Case& c)
{
    Run run;
    run.record = Record(c.specimen, c.acquisition);
    const int n = c.specimen.channels;
    constexpr int kFine = 20;
    const spectrum_info axis = TrueAxis(run.record, c.acquisition, n);
    spectrum_info fine = axis;
    fine.dispersion = axis.dispersion / kFine;
    fine.acquisition.edx->electronic_noise = 0.01;
    fine.acquisition.edx->fano_factor = 1e-9;
    const KfactorDb db{AtomicInfo()};
    const SimulationParameters p = SimulatorParameters(c.acquisition);
    // The continuum alone, expected.
    SimulationParameters continuum = p;
    continuum.lineCounts = 0;
    const std::vector<float> continuumCounts = SimulateThinFilmSpectrum(db, axis, n, c.specimen.truth, continuum);
    // Every line, each element's apart (a thin film adds them; each element's share from the whole),
    // every line above 1 eV as the simulator counts them.
    SimulationParameters lines = p;
    lines.backgroundCounts = 0;
    lines.beginEnergy = 1.0;
    lines.flanksBelowBegin = false;
    const int fineChannels = n * kFine;
    const std::vector<float> whole = SimulateThinFilmSpectrum(db, fine, fineChannels, c.specimen.truth, lines);
    const ElementLines each = ElementLinesOf(db, fine, fineChannels, c.specimen.truth, lines, std::vector<double>(whole.begin(), whole.end()));
    const RecordedChannels channels{c.acquisition, run.record, n};
    run.means.lines.assign(static_cast<std::size_t>(n), 0.0);
    run.means.continuum.assign(static_cast<std::size_t>(n), 0.0);
    std::vector<std::pair<double, double>> rendered;
    Eigen::Index k = 0;
    for (const auto& [z, w] : c.specimen.truth) {
        auto& own = run.means.elements[z];
        own.assign(static_cast<std::size_t>(n), 0.0);
        for (int j = 0; j < fineChannels; ++j) {
            const double counts = each.share(k) * each.shapes.at(z)[static_cast<std::size_t>(j)];
            if (!(counts > 1e-9 * p.lineCounts))
                continue;
            const double energy = fine.offset + (j + 0.5) * fine.dispersion;
            channels.AddLine(own, energy, counts);
            rendered.emplace_back(energy, counts);
        }
        for (std::size_t j = 0; j < own.size(); ++j)
            run.means.lines[j] += own[j];
        ++k;
    }
    for (std::size_t j = 0; j < run.means.continuum.size(); ++j)
        run.means.continuum[j] = continuumCounts[j];
    AddPileUp(run.means, rendered, channels);
    run.counts = PoissonCounts(run.means, c.seed);
    return run;
}

inline Run Rendered(const Case& c)
{
    if (c.simulated)
        return Simulated(c);
    Run run;
    run.record = Record(c.specimen, c.acquisition);
    run.means = Render(c.specimen, c.acquisition, run.record);
    run.counts = PoissonCounts(run.means, c.seed);
    return run;
}

// What the identification says it could not decide (nothing by hand).
inline Undecided UndecidedOf(const PeakIdFindings* findings)
{
    Undecided out;
    if (findings) {
        out.refused = findings->axis.state == EnergyAxisMeasurement::TooFarOff;
        for (const auto& u : findings->undecided) {
            out.named.insert(u.atomicNumber);
            out.under.insert(u.under.begin(), u.under.end());
        }
        for (const auto& p : findings->unexplained)
            out.peaks.push_back(p.energy);
    }
    return out;
}

// A spectrum drawn, identified automatically: the peak classifier over the modelled background of
// every channel from the detector's lower limit, then the quantifier on the elements found.
// `findings` (may be null) receives the identification's.
inline Judged AutomaticOn(Run& run, const Specimen& specimen, const Acquisition& acquisition, Qyr::Imaging::Thread::ThreadPool* pool,
                          PeakIdFindings* out, bool strict)
{
    const int n = specimen.channels;
    const double floor = acquisition.detector.Floor();
    const AtomicInfo atomic;
    std::unique_ptr<ModeledBackgroundFitter> fitter(CreateBackgroundModeled(run.record, n, atomic, floor, {}, 2, nullptr));
    const float* b = fitter->Background(run.counts.data());
    const std::vector<float> background(b, b + n);
    const PeakIdClassifier classifier(pool, atomic, run.record, n, {85, 86, 87, 88, 89}, PeakIdClassifier::preBgFilter_default);
    PeakIdParameters parameters;
    for (int z = 1; z <= 96; ++z)
        parameters.preferredFamilies[z] = DefaultFamily(z);
    PeakIdFindings findings;
    std::set<int> found;
    for (const auto& l : classifier.eval(run.counts, background, parameters, findings))
        found.insert(l.atomicNumber);
    EdxQuantifier::Settings settings = SettingsFor(found, floor);
    settings.spectrumNotes = findings.notes;
    settings.measureEnergyAxis = true;
    settings.reportNotDetected = false;
    for (const auto& u : findings.undecided)
        settings.possiblyPresent.insert(u.atomicNumber);
    const EdxQuantifier quantifier(settings, {run.record, n});
    const auto results = quantifier(BrixTest::FloatRef(run.counts, run.record), true, 0.0f);
    const bool refused = findings.axis.state == EnergyAxisMeasurement::TooFarOff;
    if (out)
        *out = findings;
    return Judge(run.means, specimen, acquisition, results.composition, refused ? EnergyAxisMeasurement() : results.axis,
                 UndecidedOf(&findings), strict);
}

// Identified automatically (AutomaticOn).
inline Judged Automatic(const Case& c, Qyr::Imaging::Thread::ThreadPool* pool, PeakIdFindings* out = nullptr)
{
    Run run = Rendered(c);
    return AutomaticOn(run, c.specimen, c.acquisition, pool, out, c.strict);
}

// A spectrum drawn, its elements chosen by hand: the quantifier on the elements of the truth.
inline Judged ByHandOn(Run& run, const Specimen& specimen, const Acquisition& acquisition, bool strict)
{
    const int n = specimen.channels;
    std::set<int> chosen;
    for (const auto& [z, w] : specimen.truth)
        chosen.insert(z);
    EdxQuantifier::Settings settings = SettingsFor(chosen, acquisition.detector.Floor());
    settings.measureEnergyAxis = true;
    const EdxQuantifier quantifier(settings, {run.record, n});
    const auto results = quantifier(BrixTest::FloatRef(run.counts, run.record), true, 0.0f);
    return Judge(run.means, specimen, acquisition, results.composition, results.axis, UndecidedOf(nullptr), strict);
}

// Chosen by hand (ByHandOn).
inline Judged ByHand(const Case& c)
{
    Run run = Rendered(c);
    return ByHandOn(run, c.specimen, c.acquisition, c.strict);
}

} // namespace BrixRendered
