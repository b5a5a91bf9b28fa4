// A minor element whose K-alpha lies under a major element's K-beta, on the short spectra users
// take and on a detector a few eV wider or narrower than its record (130 eV recorded), identified
// automatically, judged against the truth the spectrum was made from (IdentificationOutcome.h).
//
// Before, Fe-5Cr-3Mn at 10^4 counts on a 138 eV detector read "Cr 0.054 Fe 0.878 Eu 0.068": the L
// lines of europium took manganese's K-alpha under chromium's K-beta, and manganese, standing 10.8
// deviations in europium's place, was only named as possibly present beside the invented element.
// And V-5Cr-3Ti at 3,000 counts on a 140 eV detector read "V 1.000" with no word of titanium,
// standing 5.6 deviations by its K-alpha: it was put away as a rival of chromium by their weak L
// lines at the detector's lower limit, 30 eV apart.

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

namespace IdentificationUnderKBetaPlaceTest {

using namespace BrixRendered;

namespace {

struct Row {
    Specimen specimen;
    double total, fwhm;
    unsigned seed;
    bool simulated;
    // Right, not merely undecided: the evidence decides it.
    bool decided;
};

} // namespace

// Each row is right or names what it cannot decide; never an element lost or invented without a
// word. Where the minor element stands by its K-alpha beside the other elements (manganese in
// Fe-5Cr-3Mn), no element of another's lines takes its place.
TEST(IdentificationUnderAKBeta, AnElementUnderAKBetaIsNotReplacedByOneWhoseLinesMerelyLieThere)
{
    const Specimen fecrmn{"Fe-5Cr-3Mn", {{24, 0.05}, {25, 0.03}, {26, 0.92}}};
    const Specimen vcrti{"V-5Cr-3Ti", {{22, 0.03}, {23, 0.92}, {24, 0.05}}};
    const Specimen crmnv{"Cr-5Mn-3V", {{23, 0.03}, {24, 0.92}, {25, 0.05}}};
    const Specimen fecomn{"Fe-5Co-3Mn", {{25, 0.03}, {26, 0.92}, {27, 0.05}}};
    const Specimen coni{"Co-5Ni-3Fe", {{26, 0.03}, {27, 0.92}, {28, 0.05}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{fecrmn, 1e4, 138, 5037, true, true}, Row{fecrmn, 1e4, 138, 5000, true, true},
                         Row{fecrmn, 1e4, 124, 5074, false, true}, Row{fecrmn, 3e4, 134, 5111, true, true},
                         Row{vcrti, 3e3, 140, 5037, true, false}, Row{crmnv, 1e4, 120, 5111, false, true},
                         Row{fecomn, 1e4, 138, 5074, true, true}, Row{coni, 3e4, 124, 5074, false, true}}) {
        SCOPED_TRACE(Described(r.specimen, r.total, r.fwhm, r.seed, r.simulated));
        const Judged judged = Automatic(OnDetector("kbeta", r.specimen, r.total, r.fwhm, r.seed, r.simulated), &pool);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << Said(judged);
        if (r.decided)
            EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
        ExpectNoneInvented(judged, r.specimen);
    }
}

} // namespace IdentificationUnderKBetaPlaceTest
