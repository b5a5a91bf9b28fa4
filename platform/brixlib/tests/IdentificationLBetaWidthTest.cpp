// An element whose L-alpha lies under a major element's L-beta1, at 10^6 to 10^7 counts, on a
// detector 10 eV narrower or wider than its record, identified automatically and judged against
// the truth the spectrum was made from (IdentificationOutcome.h); and the majors alone on such a
// detector.
//
// Before, the width the lines showed was measured right (Sb-3Te at 10^6 counts on a 120 eV detector
// with a 130 eV record: 121.4 eV) but not taken: its error, the line model's 2 % of the width,
// was scaled by the misfit of the elements identified so far, and the minor not yet identified
// left a misfit of 4-8 times the counts' scatter ("121.4 +/- 7.3 eV"). Fitted on the record's
// width, the major's lines took the minor's counts: "Sb 1.000 +/- 0.001" with tellurium standing 58
// deviations, "Ag 1.000 +/- 0.000" for Ag-1Cd at 10^7 counts (40 deviations); and on a detector
// 10 eV wider, potassium and argon were invented on the wider L lines of indium and palladium
// ("K 0.011 In 0.989" for pure indium at 10^6 counts).

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

namespace IdentificationLBetaWidthTest {

using namespace BrixRendered;

// (A row's minor: the element under the major's L-beta1, 0 for none.)

// The width the lines show is taken (within three of its errors of the detector's own), and the
// minor is identified or named possibly present, never lost.
TEST(IdentificationLBetaWidth, AMinorUnderAnLBetaOnADetectorNarrowerThanItsRecord)
{
    const Specimen sbte{"Sb-3Te", {{51, 0.97}, {52, 0.03}}};
    const Specimen agcd{"Ag-1Cd", {{47, 0.99}, {48, 0.01}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const DetectorRow& r : {DetectorRow{sbte, 1e6, 120, 5000, true, 52}, DetectorRow{agcd, 1e7, 120, 5000, false, 48}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(OnDetector("lbeta width", r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << Said(judged);
        ExpectFoundOrNamed(judged, findings, r.minor);
        EXPECT_TRUE(findings.axis.widthMeasured) << findings.axis.width << " +/- " << findings.axis.widthError;
        EXPECT_NEAR(findings.axis.width, r.fwhm, 3 * findings.axis.widthError);
    }
}

// On a detector 10 eV wider than its record no element is invented from the major's L lines (K
// under indium's, Ar under palladium's).
TEST(IdentificationLBetaWidth, NothingInventedOnTheLLinesOfADetectorWiderThanItsRecord)
{
    const Specimen in{"In", {{49, 1.0}}};
    const Specimen pdag{"Pd-3Ag", {{46, 0.97}, {47, 0.03}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const DetectorRow& r : {DetectorRow{in, 1e6, 140, 5000, false, 0}, DetectorRow{pdag, 1e6, 140, 5037, true, 47}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(OnDetector("lbeta width", r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << Said(judged);
        ExpectNoneInvented(judged, r.specimen);
        if (r.minor)
            ExpectFoundOrNamed(judged, findings, r.minor);
        EXPECT_TRUE(findings.axis.widthMeasured) << findings.axis.width << " +/- " << findings.axis.widthError;
        EXPECT_NEAR(findings.axis.width, r.fwhm, 3 * findings.axis.widthError);
    }
}

} // namespace IdentificationLBetaWidthTest
