// A few per cent of the element whose K-alpha lies under a major element's K-beta, at the 3,000
// counts of a short point spectrum, and a steel's low-energy L lines on a detector whose width the
// identification measures narrower than its record, identified automatically and judged against the
// truth the spectrum was made from (IdentificationOutcome.h).
//
// Before, Mn-3Fe and Fe-3Co at 3,000 counts on a 122 eV detector (130 eV recorded) read "Mn 1.000
// +/- 0.000" and "Fe 1.000 +/- 0.000" without a word: the minor's K-alpha, standing 5-6 deviations
// in the counts expected, stood 2.6-4.7 in the fit, short of the 5 a candidate under other lines had
// to stand to be named. And Fe-5Cr-3Mn at 10^4 counts on a 120 eV detector (130 eV recorded) read
// "F 0.061 Cr 0.045 Mn 0.027 Fe 0.868": on the measured width, 2 eV narrower than the detector's,
// iron's and manganese's L lines were an eighth too narrow at 0.7 keV and left fluorine's K line
// between them standing 6.3 deviations.

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

namespace IdentificationKBetaNeighbourTest {

using namespace BrixRendered;

// The minor element is identified or named possibly present (and the major's fraction's error then
// takes what it could hold); no element is invented.
TEST(IdentificationKBetaNeighbour, AMinorUnderAMajorsKBetaInAShortSpectrumIsIdentifiedOrNamed)
{
    const Specimen mnfe{"Mn-3Fe", {{25, 0.97}, {26, 0.03}}};
    const Specimen feco{"Fe-3Co", {{26, 0.97}, {27, 0.03}}};
    const Specimen fecrmn{"Fe-5Cr-3Mn", {{24, 0.05}, {25, 0.03}, {26, 0.92}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    // (A row's minor: the element under the major's K-beta, 0 for none to look for.)
    for (const DetectorRow& r : {DetectorRow{mnfe, 3e3, 122, 5111, false, 26}, DetectorRow{mnfe, 3e3, 122, 5000, true, 26},
                                 DetectorRow{mnfe, 3e3, 122, 5037, true, 26}, DetectorRow{feco, 3e3, 122, 5000, true, 27},
                                 DetectorRow{feco, 3e3, 122, 5037, true, 27}, DetectorRow{fecrmn, 1e4, 120, 5111, true, 0}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(OnDetector("kbeta", r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << Said(judged);
        ExpectNoneInvented(judged, r.specimen);
        if (r.minor)
            ExpectFoundOrNamed(judged, findings, r.minor);
    }
}

} // namespace IdentificationKBetaNeighbourTest
