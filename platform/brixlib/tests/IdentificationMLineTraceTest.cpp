// A light element whose K-alpha lies under a heavy element's M lines or L-alpha (silicon between
// tantalum's M-alpha and M-beta, arsenic under lead's L-alpha), identified automatically at
// 10^4-10^6 counts and judged against the truth the spectrum was made from
// (IdentificationOutcome.h): identified, or named possibly present with the major's error taking
// what it could hold; never "Ta 1.000 +/- 0.000" beside silicon standing 10-30 deviations. And the
// heavy element alone, which must not have the light element named.
//
// Before, 1 % of silicon in tantalum at 10^5 and 10^6 counts read "Ta 1.000 +/- 0.000" without a
// word: tantalum's M lines freed by half take every count of a line between them, so the test
// that named an element under another's L-beta never could. Named on the counts with the lines at
// their model's ratios instead, pure tantalum from the renderer named silicon at 5-20 deviations:
// its M4 lines (M-beta, M-zeta2) were typed half as strong again as the M4 fluorescence yields
// give them (RenderedSpectra.h).

#include "SpectrumScenes.h"

#include <string>

namespace IdentificationMLineTraceTest {

using namespace BrixRendered;

namespace {

// On the renderer's default detector, its record the detector's own width.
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

std::string Where(const Row& r)
{
    return Described(r.specimen, r.total, Acquisition{}.detector.fwhmAtMnKa, r.seed, r.simulated);
}

} // namespace

// The light element is identified or named possibly present, the major's error then as large as
// what it could take, and nothing is invented.
TEST(IdentificationMLineTrace, ALightElementUnderHeavyLinesIsIdentifiedOrNamed)
{
    const Specimen tasi{"Ta-1Si", {{14, 0.01}, {73, 0.99}}};
    const Specimen pbas{"Pb-2As", {{33, 0.02}, {82, 0.98}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{tasi, 1e5, 7, false, 14}, Row{tasi, 1e6, 7, false, 14}, Row{pbas, 1e4, 7, false, 33}}) {
        SCOPED_TRACE(Where(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(CaseOf(r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << Said(judged);
        ExpectNoneInvented(judged, r.specimen);
        ExpectFoundOrNamed(judged, findings, r.light);
    }
}

// The heavy element alone, from both sources: the light element is neither identified nor named
// (lead from the renderer too, whose M-beta and M-alpha2 lines lie 0.9 and 0.7 eV off the
// library's).
TEST(IdentificationMLineTrace, AHeavyElementAloneNamesNoLightElement)
{
    const Specimen ta{"Ta", {{73, 1.0}}};
    const Specimen pb{"Pb", {{82, 1.0}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{ta, 1e5, 7, false, 14}, Row{ta, 1e6, 7, false, 14}, Row{ta, 1e5, 11, true, 14},
                         Row{pb, 1e5, 7, false, 16}}) {
        SCOPED_TRACE(Where(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(CaseOf(r), &pool, &findings);
        EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
        ExpectNeitherFoundNorNamed(judged, findings, r.light);
    }
}

} // namespace IdentificationMLineTraceTest
