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

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

namespace IdentificationLBetaNeighbourTest {

using namespace BrixRendered;

// (A row's minor: the element under the major's L-beta1, or the major's neighbour it must not name.)

// The minor is identified or named possibly present, never lost without a word; the major's
// fraction then holds its truth within three of its errors.
TEST(IdentificationLBetaNeighbour, AMinorUnderAnLBetaIsIdentifiedOrNamedAtAnyCount)
{
    const Specimen agcd{"Ag-3Cd", {{47, 0.97}, {48, 0.03}}};
    const Specimen insn{"In-3Sn", {{49, 0.97}, {50, 0.03}}};
    const Specimen tapt{"Ta-1Pt", {{73, 0.99}, {78, 0.01}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const DetectorRow& r : {DetectorRow{agcd, 1e6, 130, 5000, false, 48}, DetectorRow{insn, 1e6, 130, 5000, false, 50},
                                 DetectorRow{tapt, 3e4, 130, 5000, true, 78}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(OnDetector("lbeta", r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << Said(judged);
        ExpectFoundOrNamed(judged, findings, r.minor);
    }
}

// A pure major at those counts: its neighbour is neither identified nor named.
TEST(IdentificationLBetaNeighbour, APureMajorDoesNotNameItsNeighbourAtHighCounts)
{
    const Specimen ag{"Ag", {{47, 1.0}}};
    const Specimen in{"In", {{49, 1.0}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const DetectorRow& r : {DetectorRow{ag, 1e6, 120, 5037, false, 48}, DetectorRow{ag, 1e7, 130, 5000, false, 48},
                                 DetectorRow{in, 1e6, 120, 5037, false, 50}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(OnDetector("lbeta", r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << Said(judged);
        ExpectNeitherFoundNorNamed(judged, findings, r.minor);
    }
}

} // namespace IdentificationLBetaNeighbourTest
