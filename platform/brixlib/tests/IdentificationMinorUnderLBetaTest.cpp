// A few per cent of the element whose L-alpha lies under a major element's L-beta1 (cadmium in
// silver, tin in indium), at the 10^4 to 3 x 10^4 counts of a point spectrum, on a calibrated
// detector and on one 10 eV wider or narrower than its record, identified automatically and judged
// against the truth the spectrum was made from (IdentificationOutcome.h); and the majors alone,
// which must not have their neighbour named.
//
// Before, 3 % of cadmium in silver and of tin in indium at 3 x 10^4 counts read "Ag 1.000 +/- 0.000"
// and "In 1.000 +/- 0.000" without a word, the minor standing 6-7 deviations: against the findings'
// misfit of the identified lines, measured away from the minor's lines, the minor's counts under
// the L-beta1 stood 0.1 errors (the misfit came out at 1.6 times the major's lines), where on the
// counts they stood 3 to 6. (And the renderer lacked silver's, cadmium's and indium's L-gamma2 and
// L-gamma3 lines, whose absence took three quarters of cadmium's counts from the fit.)

#include "IdentificationOutcome.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace IdentificationMinorUnderLBetaTest {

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

} // namespace

// The minor element is identified or named possibly present (and the major's fraction's error then
// takes what it could hold); no element is invented.
TEST(IdentificationMinorUnderLBeta, AMinorUnderAMajorsLBetaIsIdentifiedOrNamed)
{
    const Specimen agcd{"Ag-3Cd", {{47, 0.97}, {48, 0.03}}};
    const Specimen insn{"In-3Sn", {{49, 0.97}, {50, 0.03}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{agcd, 3e4, 120, 5000, false, 48}, Row{agcd, 3e4, 130, 5037, false, 48}, Row{agcd, 3e4, 140, 5000, false, 48},
                         Row{insn, 3e4, 120, 5037, false, 50}, Row{insn, 3e4, 130, 5000, false, 50}, Row{insn, 3e4, 140, 5037, false, 50}}) {
        const Case c = CaseOf(r);
        SCOPED_TRACE(testing::Message() << r.specimen.name << " at " << r.total << " counts, " << r.fwhm << " eV, seed " << r.seed
                                        << (r.simulated ? ", simulated" : ", rendered"));
        PeakIdFindings findings;
        const Judged judged = Automatic(c, &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << judged.composition << " " << judged.faults << NotesOf(judged);
        for (const int z : judged.elements)
            EXPECT_TRUE(r.specimen.truth.count(z)) << Symbol(z) << " in " << judged.composition << NotesOf(judged);
        EXPECT_TRUE(judged.elements.count(r.minor) || Named(findings, r.minor)) << Symbol(r.minor) << ": " << judged.composition << NotesOf(judged);
    }
}

// A pure major on the same detectors: its neighbour is neither identified nor named.
TEST(IdentificationMinorUnderLBeta, APureMajorDoesNotNameItsNeighbour)
{
    const Specimen ag{"Ag", {{47, 1.0}}};
    const Specimen in{"In", {{49, 1.0}}};
    // (Zirconium's rendered L-beta1 lies off the library's ratio: at 10^5 counts it stood for
    // niobium 22 errors on the counts, and nothing with the lines freed.)
    const Specimen zr{"Zr", {{40, 1.0}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{ag, 3e4, 140, 5000, false, 48}, Row{ag, 1e4, 130, 5037, true, 48}, Row{in, 3e4, 140, 5037, true, 50},
                         Row{in, 3e4, 120, 5000, false, 50}, Row{zr, 1e5, 136, 6000, false, 41}}) {
        const Case c = CaseOf(r);
        SCOPED_TRACE(testing::Message() << r.specimen.name << " at " << r.total << " counts, " << r.fwhm << " eV, seed " << r.seed
                                        << (r.simulated ? ", simulated" : ", rendered"));
        PeakIdFindings findings;
        const Judged judged = Automatic(c, &pool, &findings);
        EXPECT_EQ(judged.outcome, Outcome::Right) << judged.composition << " " << judged.faults << NotesOf(judged);
        EXPECT_FALSE(judged.elements.count(r.minor) || Named(findings, r.minor)) << Symbol(r.minor) << ": " << judged.composition << NotesOf(judged);
    }
}

} // namespace IdentificationMinorUnderLBetaTest
