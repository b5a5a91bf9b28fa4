// An element whose L-alpha lies under a major element's L-beta1, at 10^6 to 10^7 counts, on a
// detector 10 eV narrower or wider than its record, identified automatically and judged against
// the truth the spectrum was made from (IdentificationOutcome.h); and the majors alone on such a
// detector.
//
// Before, the width the lines showed was measured right (Sb-3Te at 10^6 counts on a 120 eV detector
// with a 130 eV record: 121.4 eV) but not taken: its error, the line model's 2 % of the width,
// was scaled by the misfit of the elements identified so far, and the minor not yet identified
// left a misfit of 4-8 times the counts' scatter ("121.4 +/- 7.3 eV"). Fitted on the record's
// width, the major's lines took the minor's counts: "Sb 1.000 +/- 0.001" with tellurium standing 58
// deviations, "Ag 1.000 +/- 0.000" for Ag-1Cd at 10^7 counts (40 deviations); and on a detector
// 10 eV wider, potassium and argon were invented on the wider L lines of indium and palladium
// ("K 0.011 In 0.989" for pure indium at 10^6 counts).

#include "IdentificationOutcome.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace IdentificationLBetaWidthTest {

using namespace BrixRendered;

namespace {

struct Row {
    Specimen specimen;
    double total, fwhm;
    unsigned seed;
    bool simulated;
    int minor;   // the element under the major's L-beta1 (0: none)
};

Case CaseOf(const Row& r)
{
    Case c{"lbeta width", r.specimen, {}, r.seed};
    c.acquisition.totalCounts = r.total;
    c.acquisition.detector.fwhmAtMnKa = r.fwhm;
    c.acquisition.recordedFwhm = 130;
    c.simulated = r.simulated;
    return c;
}

bool Named(const PeakIdFindings& findings, int z)
{
    return std::any_of(findings.undecided.begin(), findings.undecided.end(),
                       [&](const PeakIdFindings::Undecided& u) { return u.atomicNumber == z; });
}

std::string Trace(const Row& r)
{
    return r.specimen.name + " at " + Fixed(r.total, 0) + " counts, " + Fixed(r.fwhm, 0) + " eV, seed " + std::to_string(r.seed) +
           (r.simulated ? ", simulated" : ", rendered");
}

} // namespace

// The width the lines show is taken (within three of its errors of the detector's own), and the
// minor is identified or named possibly present, never lost.
TEST(IdentificationLBetaWidth, AMinorUnderAnLBetaOnADetectorNarrowerThanItsRecord)
{
    const Specimen sbte{"Sb-3Te", {{51, 0.97}, {52, 0.03}}};
    const Specimen agcd{"Ag-1Cd", {{47, 0.99}, {48, 0.01}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{sbte, 1e6, 120, 5000, true, 52}, Row{agcd, 1e7, 120, 5000, false, 48}}) {
        SCOPED_TRACE(Trace(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(CaseOf(r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << judged.composition << " " << judged.faults << NotesOf(judged);
        EXPECT_TRUE(judged.elements.count(r.minor) || Named(findings, r.minor)) << Symbol(r.minor) << ": " << judged.composition << NotesOf(judged);
        EXPECT_TRUE(findings.axis.widthMeasured) << findings.axis.width << " +/- " << findings.axis.widthError;
        EXPECT_NEAR(findings.axis.width, r.fwhm, 3 * findings.axis.widthError);
    }
}

// On a detector 10 eV wider than its record no element is invented from the major's L lines (K
// under indium's, Ar under palladium's).
TEST(IdentificationLBetaWidth, NothingInventedOnTheLLinesOfADetectorWiderThanItsRecord)
{
    const Specimen in{"In", {{49, 1.0}}};
    const Specimen pdag{"Pd-3Ag", {{46, 0.97}, {47, 0.03}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{in, 1e6, 140, 5000, false, 0}, Row{pdag, 1e6, 140, 5037, true, 47}}) {
        SCOPED_TRACE(Trace(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(CaseOf(r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << judged.composition << " " << judged.faults << NotesOf(judged);
        for (const int z : judged.elements)
            EXPECT_TRUE(r.specimen.truth.count(z)) << Symbol(z) << " listed: " << judged.composition << NotesOf(judged);
        if (r.minor)
            EXPECT_TRUE(judged.elements.count(r.minor) || Named(findings, r.minor)) << Symbol(r.minor) << ": " << judged.composition;
        EXPECT_TRUE(findings.axis.widthMeasured) << findings.axis.width << " +/- " << findings.axis.widthError;
        EXPECT_NEAR(findings.axis.width, r.fwhm, 3 * findings.axis.widthError);
    }
}

} // namespace IdentificationLBetaWidthTest
