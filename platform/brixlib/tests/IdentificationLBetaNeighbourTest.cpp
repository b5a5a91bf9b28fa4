// An element whose L-alpha lies under a major element's L-beta1, in the spectra the point
// identification meets beside the short ones: 10^6 counts, where the model's line ratios, not the
// counts, limit what the L-beta1 can say, and a spectrum whose named candidates' lines lie on
// another candidate's. Identified automatically and judged against the truth the spectrum was made
// from (IdentificationOutcome.h); and the majors alone, which must not have their neighbour named.
//
// Before, 3 % of cadmium in silver and of tin in indium at 10^6 counts (standing 34 and 40
// deviations) read "Ag 1.000 +/- 0.000" and "In 1.000 +/- 0.000" without a word: the L-beta
// neighbour was examined only below 10^5 counts. And 1 % of platinum in tantalum at 3 x 10^4
// counts, standing 7 deviations, was lost to zirconium, named possibly present for its L lines on
// platinum's M lines, which put platinum away as its rival.

#include "IdentificationOutcome.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace IdentificationLBetaNeighbourTest {

using namespace BrixRendered;

namespace {

struct Row {
    Specimen specimen;
    double total, fwhm;
    unsigned seed;
    bool simulated;
    int minor;   // the element under the major's L-beta1, or the major's neighbour it must not name
};

Case CaseOf(const Row& r)
{
    Case c{"lbeta", r.specimen, {}, r.seed};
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

// The minor is identified or named possibly present, never lost without a word; the major's
// fraction then holds its truth within three of its errors.
TEST(IdentificationLBetaNeighbour, AMinorUnderAnLBetaIsIdentifiedOrNamedAtAnyCount)
{
    const Specimen agcd{"Ag-3Cd", {{47, 0.97}, {48, 0.03}}};
    const Specimen insn{"In-3Sn", {{49, 0.97}, {50, 0.03}}};
    const Specimen tapt{"Ta-1Pt", {{73, 0.99}, {78, 0.01}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{agcd, 1e6, 130, 5000, false, 48}, Row{insn, 1e6, 130, 5000, false, 50}, Row{tapt, 3e4, 130, 5000, true, 78}}) {
        SCOPED_TRACE(Trace(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(CaseOf(r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << judged.composition << " " << judged.faults << NotesOf(judged);
        EXPECT_TRUE(judged.elements.count(r.minor) || Named(findings, r.minor)) << Symbol(r.minor) << ": " << judged.composition << NotesOf(judged);
    }
}

// A pure major at those counts: its neighbour is neither identified nor named.
TEST(IdentificationLBetaNeighbour, APureMajorDoesNotNameItsNeighbourAtHighCounts)
{
    const Specimen ag{"Ag", {{47, 1.0}}};
    const Specimen in{"In", {{49, 1.0}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{ag, 1e6, 120, 5037, false, 48}, Row{ag, 1e7, 130, 5000, false, 48}, Row{in, 1e6, 120, 5037, false, 50}}) {
        SCOPED_TRACE(Trace(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(CaseOf(r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << judged.composition << " " << judged.faults << NotesOf(judged);
        EXPECT_FALSE(judged.elements.count(r.minor) || Named(findings, r.minor)) << Symbol(r.minor) << ": " << judged.composition << NotesOf(judged);
    }
}

} // namespace IdentificationLBetaNeighbourTest
