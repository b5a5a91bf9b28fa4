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

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

namespace IdentificationMinorUnderLBetaTest {

using namespace BrixRendered;

// (A row's minor: the element under the major's L-beta1, or the major's neighbour it must not name.)

// The minor element is identified or named possibly present (and the major's fraction's error then
// takes what it could hold); no element is invented.
TEST(IdentificationMinorUnderLBeta, AMinorUnderAMajorsLBetaIsIdentifiedOrNamed)
{
    const Specimen agcd{"Ag-3Cd", {{47, 0.97}, {48, 0.03}}};
    const Specimen insn{"In-3Sn", {{49, 0.97}, {50, 0.03}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const DetectorRow& r : {DetectorRow{agcd, 3e4, 120, 5000, false, 48}, DetectorRow{agcd, 3e4, 130, 5037, false, 48},
                                 DetectorRow{agcd, 3e4, 140, 5000, false, 48}, DetectorRow{insn, 3e4, 120, 5037, false, 50},
                                 DetectorRow{insn, 3e4, 130, 5000, false, 50}, DetectorRow{insn, 3e4, 140, 5037, false, 50}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(OnDetector("lbeta", r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << Said(judged);
        ExpectNoneInvented(judged, r.specimen);
        ExpectFoundOrNamed(judged, findings, r.minor);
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
    for (const DetectorRow& r : {DetectorRow{ag, 3e4, 140, 5000, false, 48}, DetectorRow{ag, 1e4, 130, 5037, true, 48},
                                 DetectorRow{in, 3e4, 140, 5037, true, 50}, DetectorRow{in, 3e4, 120, 5000, false, 50},
                                 DetectorRow{zr, 1e5, 136, 6000, false, 41}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(OnDetector("lbeta", r), &pool, &findings);
        EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
        ExpectNeitherFoundNorNamed(judged, findings, r.minor);
    }
}

} // namespace IdentificationMinorUnderLBetaTest
