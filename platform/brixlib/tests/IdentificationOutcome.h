#pragma once
// One spectrum rendered outside the library (RenderedSpectra.h), identified automatically or with
// its elements chosen by hand, quantified as the spectrum quantification drives the library, and
// judged against its truth: right, honestly undecided, or wrong. Shared by the identification
// tests and the identification's wider run.

#include "BrixLib/Identification.h"
#include "BrixLib/Quantifier.h"

#include "RenderedSpectra.h"
#include "TestSupport.h"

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
};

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

// The composition against the truth: every element that stands 5 deviations above the continuum
// and the other elements' lines is there, nothing else above 0.01, every fraction within 0.03 or
// three of its reported errors of the truth (normalised over the elements of the truth that are
// there). A result that says it could not decide is undecided, whatever its fractions. Apart from
// that, the axis: measured where the lines hold enough counts to measure it (within 1.5 eV or three
// of its errors of the truth) and a note on it where it lies 4 eV or more off the record, none on a
// calibrated axis.
inline Judged Judge(const Means& means, const Specimen& specimen, const Acquisition& acquisition, const Composition& composition,
                    const EnergyAxisMeasurement& axis, bool undecided)
{
    Judged judged;
    judged.notes = composition.notes;
    const std::map<int, double> standing = Standing(means);
    std::set<int> present;
    for (const auto& e : composition.elements) {
        present.insert(e.atomicNumber);
        judged.composition += Symbol(e.atomicNumber) + " " + Fixed(e.massFraction, 3) + "+/-" + Fixed(e.massFractionError, 3) + " ";
    }
    double there = 0;
    for (const auto& [z, w] : specimen.truth)
        if (present.count(z))
            there += w;
    for (const auto& e : composition.elements) {
        const auto truth = specimen.truth.find(e.atomicNumber);
        if (truth == specimen.truth.end()) {
            if (e.massFraction > 0.01)
                judged.faults += "invented " + Symbol(e.atomicNumber) + "; ";
            continue;
        }
        const double expected = truth->second / there;
        if (std::abs(e.massFraction - expected) > std::max(0.03, 3.0 * e.massFractionError))
            judged.faults += Symbol(e.atomicNumber) + " " + Fixed(e.massFraction, 3) + " for " + Fixed(expected, 3) + "; ";
    }
    for (const auto& [z, w] : specimen.truth)
        if (!present.count(z) && standing.at(z) >= 5.0)
            judged.faults += "missing " + Symbol(z) + " (" + Fixed(standing.at(z), 0) + " dev.); ";
    // The shift the record gives the lines at the measured energy.
    const double truth = acquisition.shift + acquisition.gain * axis.energy;
    // (Where the dispersion is off and not measured, the offset measured stands for the shifts across
    // the lines: a fifth of their span's share of it is allowed.)
    const double allowed = std::max(1.5, 3 * axis.shiftError) + (axis.gainMeasured ? 0.0 : std::abs(acquisition.gain) * 2000.0);
    if (axis.state != EnergyAxisMeasurement::NotMeasured && std::abs(axis.shift - truth) > allowed)
        judged.axisFaults += "axis measured " + Fixed(axis.shift, 1) + " eV off for " + Fixed(truth, 1) + "; ";
    if (std::abs(truth) >= 4.0 && axis.state != EnergyAxisMeasurement::NotMeasured && !SaysTheAxisIsOff(composition))
        judged.axisFaults += "no note on the axis; ";
    if (truth == 0 && SaysTheAxisIsOff(composition))
        judged.axisFaults += "a note on a calibrated axis; ";
    judged.outcome = undecided ? Outcome::Undecided : judged.faults.empty() ? Outcome::Right : Outcome::Wrong;
    return judged;
}

using BrixTest::SettingsFor;

struct Run {
    Means means;
    spectrum_info record;
    std::vector<float> counts;
};

inline Run Rendered(const Case& c)
{
    Run run;
    run.record = Record(c.specimen, c.acquisition);
    run.means = Render(c.specimen, c.acquisition, run.record);
    run.counts = PoissonCounts(run.means, c.seed);
    return run;
}

// Identified automatically: the peak classifier over the modelled background of every channel
// from the detector's lower limit, then the quantifier on the elements found.
inline Judged Automatic(const Case& c, Qyr::Imaging::Thread::ThreadPool* pool)
{
    Run run = Rendered(c);
    const int n = c.specimen.channels;
    const double floor = c.acquisition.detector.Floor();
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
    const EdxQuantifier quantifier(settings, {run.record, n});
    const auto results = quantifier(BrixTest::FloatRef(run.counts, run.record), true, 0.0f);
    const bool refused = findings.axis.state == EnergyAxisMeasurement::TooFarOff;
    return Judge(run.means, c.specimen, c.acquisition, results.composition, refused ? EnergyAxisMeasurement() : results.axis,
                 refused || !findings.undecided.empty());
}

// Chosen by hand: the quantifier on the elements of the truth.
inline Judged ByHand(const Case& c)
{
    Run run = Rendered(c);
    const int n = c.specimen.channels;
    std::set<int> chosen;
    for (const auto& [z, w] : c.specimen.truth)
        chosen.insert(z);
    EdxQuantifier::Settings settings = SettingsFor(chosen, c.acquisition.detector.Floor());
    settings.measureEnergyAxis = true;
    const EdxQuantifier quantifier(settings, {run.record, n});
    const auto results = quantifier(BrixTest::FloatRef(run.counts, run.record), true, 0.0f);
    return Judge(run.means, c.specimen, c.acquisition, results.composition, results.axis, false);
}

} // namespace BrixRendered
