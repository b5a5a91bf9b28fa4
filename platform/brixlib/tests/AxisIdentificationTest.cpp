// Elements identified automatically on an energy axis off its record, judged against the truth the
// spectrum was made from (IdentificationOutcome.h). An identification on the record's axis of lines
// moved far enough lands on other elements' lines, and the axis measured against those lines lies on
// the record: Fe2O3 130 eV high read "F 0.157 Ne 0.040 Dy 0.803" (dysprosium's L-alpha and L-beta on
// iron's K-alpha and K-beta, fluorine's K line on oxygen's, neon's on iron's L lines), and Fe2O3 on a
// dispersion 1 % low (iron's lines 64 eV low) "O 0.228 Fe 0.316 Tb 0.456", with no word of either.

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

namespace AxisIdentificationTest {

using namespace BrixRendered;

using Row = AxisRow;

// Each row is right on an axis a detector can have, or refused where its lines fit only beyond it;
// never a composition of elements whose lines the axis moved onto the specimen's.
TEST(AxisIdentification, LinesMovedOntoOtherElementsAreNeverIdentifiedAsThem)
{
    const Specimen fe2o3{"Fe2O3", {{8, 0.3006}, {26, 0.6994}}};
    const Specimen catio3{"CaTiO3", {{8, 0.3530}, {20, 0.2948}, {22, 0.3522}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    // (CaTiO3 80 eV low on a dispersion 3 % low is found by the axis searched 2 % off as antimony and
    // barium on an axis 22 eV and 2.4 +/- 0.3 % off: refused, not read as "Sb 0.596 Ba 0.404".)
    // (Fe2O3 130 eV low at 10^5 counts read "N 0.244 O 0.040 Tb 0.716".)
    for (const Row& r : {Row{&fe2o3, 130, 0, false, 1e4, false}, Row{&fe2o3, 130, 0, true, 1e4, false},
                         Row{&fe2o3, 0, -0.01, false, 1e4, true}, Row{&fe2o3, 0, 0.03, false, 1e4, false},
                         Row{&catio3, -80, -0.03, false, 1e4, false}, Row{&fe2o3, -130, 0, false, 1e5, false}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(OffAxis(r), &pool, &findings);
        if (r.decided) {
            EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
        } else {
            EXPECT_EQ(findings.axis.state, EnergyAxisMeasurement::TooFarOff) << Said(judged);
            EXPECT_FALSE(findings.notes.empty());
        }
        ExpectNoneInvented(judged, *r.specimen);
    }
}

} // namespace AxisIdentificationTest
