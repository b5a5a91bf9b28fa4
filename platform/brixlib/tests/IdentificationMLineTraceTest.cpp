// A light element whose K-alpha lies under a heavy element's M lines or L-alpha (silicon between
// tantalum's M-alpha and M-beta, arsenic under lead's L-alpha), identified automatically at
// 10^4-10^6 counts and judged against the truth the spectrum was made from
// (IdentificationOutcome.h): identified, or named possibly present with the major's error taking
// what it could hold; never "Ta 1.000 +/- 0.000" beside silicon standing 10-30 deviations. And the
// heavy elements alone, which must not have the light element named.
//
// Before, 1 % of silicon in tantalum at 10^5 and 10^6 counts read "Ta 1.000 +/- 0.000" without a
// word: tantalum's M lines freed by half take every count of a line between them, so the test
// that named an element under another's L-beta never could. Named on the counts with the lines at
// their model's ratios instead, pure tantalum from the renderer named silicon at 5-20 deviations:
// its M4 lines (M-beta, M-zeta2) were typed half as strong again as the M4 fluorescence yields
// give them (RenderedSpectra.h).

#include "IdentificationOutcome.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace IdentificationMLineTraceTest {

using namespace BrixRendered;

namespace {

struct Row {
    Specimen specimen;
    double total;
    unsigned seed;
    bool simulated;
    int light;   // the light element under the heavy one's lines (to be found, or not named)
};

Case CaseOf(const Row& r)
{
    Case c{"mline", r.specimen, {}, r.seed};
    c.acquisition.totalCounts = r.total;
    c.simulated = r.simulated;
    return c;
}

bool Named(const PeakIdFindings& findings, int z)
{
    return std::any_of(findings.undecided.begin(), findings.undecided.end(),
                       [&](const PeakIdFindings::Undecided& u) { return u.atomicNumber == z; });
}

std::string Where(const Row& r)
{
    return r.specimen.name + " at " + std::to_string(static_cast<long long>(r.total)) + " counts, seed " + std::to_string(r.seed) +
           (r.simulated ? ", simulated" : ", rendered");
}

} // namespace

// The light element is identified or named possibly present, the major's error then as large as
// what it could take, and nothing is invented.
TEST(IdentificationMLineTrace, ALightElementUnderHeavyLinesIsIdentifiedOrNamed)
{
    const Specimen tasi{"Ta-1Si", {{14, 0.01}, {73, 0.99}}};
    const Specimen pbas{"Pb-2As", {{33, 0.02}, {82, 0.98}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{tasi, 1e5, 7, false, 14}, Row{tasi, 1e6, 7, false, 14}, Row{tasi, 1e5, 11, true, 14},
                         Row{pbas, 1e4, 7, false, 33}}) {
        SCOPED_TRACE(Where(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(CaseOf(r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << judged.composition << " " << judged.faults << NotesOf(judged);
        for (const int z : judged.elements)
            EXPECT_TRUE(r.specimen.truth.count(z)) << Symbol(z) << " in " << judged.composition << NotesOf(judged);
        EXPECT_TRUE(judged.elements.count(r.light) || Named(findings, r.light)) << Symbol(r.light) << ": " << judged.composition << NotesOf(judged);
    }
}

// The heavy element alone, from both sources: the light element is neither identified nor named.
TEST(IdentificationMLineTrace, AHeavyElementAloneNamesNoLightElement)
{
    const Specimen ta{"Ta", {{73, 1.0}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{ta, 1e5, 7, false, 14}, Row{ta, 1e6, 7, false, 14}, Row{ta, 1e5, 11, true, 14}}) {
        SCOPED_TRACE(Where(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(CaseOf(r), &pool, &findings);
        EXPECT_EQ(judged.outcome, Outcome::Right) << judged.composition << " " << judged.faults << NotesOf(judged);
        EXPECT_FALSE(judged.elements.count(r.light) || Named(findings, r.light)) << judged.composition << NotesOf(judged);
    }
}

} // namespace IdentificationMLineTraceTest
