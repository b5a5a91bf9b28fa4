// One per cent of the element whose K-alpha lies under a major element's K-beta, at the 3 x 10^4
// counts of a point spectrum, on a calibrated detector and on one a few eV narrower than its record,
// identified automatically and judged against the truth the spectrum was made from
// (IdentificationOutcome.h); and the pure majors on the same draws, which must not gain the
// neighbour.
//
// Before, rendered Cr-1Mn on a calibrated 130 eV detector read "Cr 1.000 +/- 0.000" without a word,
// manganese standing 5.6 deviations with its elements chosen by hand; simulated Fe-1Co on a 126 eV
// detector (130 eV recorded) read "Fe 1.000 +/- 0.000" the same way, cobalt standing 7.6, and
// simulated Cr-1Mn on that detector "Cr 1.000 +/- 0.000" on another draw. The
// neighbour's lines, 6.2-6.3 errors on the counts with the K-beta at its model's ratio, were judged
// with the lines' misfit in their variance, where they stood 0.4 and 2.4.

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

namespace IdentificationKBetaHeldOnCountsTest {

using namespace BrixRendered;

// The minor is identified or named possibly present, and the result is not wrong; no element is
// invented.
TEST(IdentificationKBetaHeldOnCounts, OnePerCentUnderAMajorsKBetaAtThirtyThousandCountsIsNotLost)
{
    const Specimen crmn{"Cr-1Mn", {{24, 0.99}, {25, 0.01}}};
    const Specimen feco{"Fe-1Co", {{26, 0.99}, {27, 0.01}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const DetectorRow& r : {DetectorRow{crmn, 3e4, 130, 6041, false, 25}, DetectorRow{feco, 3e4, 126, 6000, true, 27},
                                 DetectorRow{crmn, 3e4, 126, 6328, true, 25}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(OnDetector("kbeta", r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << Said(judged);
        ExpectNoneInvented(judged, r.specimen);
        ExpectFoundOrNamed(judged, findings, r.minor);
    }
}

// The pure majors on the same detectors and draws: right, the neighbour neither found nor named.
TEST(IdentificationKBetaHeldOnCounts, APureMajorOnTheSameDrawsGainsNoNeighbour)
{
    const Specimen cr{"Cr", {{24, 1.0}}};
    const Specimen fe{"Fe", {{26, 1.0}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const DetectorRow& r : {DetectorRow{cr, 3e4, 130, 6041, false, 25}, DetectorRow{fe, 3e4, 126, 6000, true, 27},
                                 DetectorRow{cr, 3e4, 126, 6328, true, 25}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(OnDetector("kbeta", r), &pool, &findings);
        EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
        ExpectNeitherFoundNorNamed(judged, findings, r.minor);
    }
}

} // namespace IdentificationKBetaHeldOnCountsTest
