// A minor element whose line lies on a major line's flank, on a detector wider than its record,
// identified automatically and judged against the truth the spectrum was made from
// (IdentificationOutcome.h); and the majors alone on the same detectors.
//
// Before, the variance each test took from the counts smoothed over half a width stood 2-4 times
// the counts a channel holds on the major line's flank, and the minor lost a sixth to a fifth of
// its significance there: aluminium in silicon at 10^4 and 3 x 10^4 counts on a 180 eV detector
// recorded as 130 eV, standing 6.0 deviations in the counts expected, read "Si 1.000 +/- 0.000"
// without a word (now named possibly present, standing 5.2 where 5 is needed).

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

namespace IdentificationOnALineFlankTest {

using namespace BrixRendered;

// The minor is identified or named possibly present; nothing is invented.
TEST(IdentificationOnALineFlank, AMinorOnAMajorLinesFlankIsIdentifiedOrNamed)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Specimen siAl1{"Si-1Al", {{13, 0.01}, {14, 0.99}}};
    const Specimen siAl05{"Si-0.5Al", {{13, 0.005}, {14, 0.995}}};
    // (A row's minor: the element on the major line's flank.)
    for (const DetectorRow& r : {DetectorRow{siAl05, 3e4, 180, 5007, false, 13}, DetectorRow{siAl1, 1e4, 180, 5009, true, 13},
                                 DetectorRow{siAl05, 3e4, 180, 5037, true, 13}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(OnDetector("flank", r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << Said(judged);
        ExpectNoneInvented(judged, r.specimen);
        ExpectFoundOrNamed(judged, findings, r.minor);
    }
}

// The majors alone on the same detectors: right, and nothing named possibly present.
TEST(IdentificationOnALineFlank, TheMajorsAloneNameNothing)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Specimen si{"Si", {{14, 1.0}}};
    for (const DetectorRow& r : {DetectorRow{si, 3e4, 180, 5007, false, 0}, DetectorRow{si, 1e4, 180, 5009, true, 0},
                                 DetectorRow{si, 3e4, 180, 5037, true, 0}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(OnDetector("flank", r), &pool, &findings);
        EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
        ExpectNoneNamed(judged, findings);
    }
}

} // namespace IdentificationOnALineFlankTest
