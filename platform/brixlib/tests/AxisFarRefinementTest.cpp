// Spectra whose axis lies beyond what a detector moves, and whose lines an identification on an
// axis within reach explains as other elements, judged against the truth the spectrum was made from
// (IdentificationOutcome.h). The axes searched farther off lie between such an axis and the
// record; the elements found on one of them measure the true axis, and only identified again there
// do they show how much better they explain the spectrum. Without that, Fe2O3 80 eV low on a
// dispersion 1 % low read "N 0.355 Fe 0.645" (nitrogen's K line on oxygen's, the axis 16 eV off),
// and zirconia 130 eV low on the same dispersion "N 0.290 Si 0.010 P 0.182 Zr 0.518" (phosphorus's
// K line on zirconium's L-alpha), each with no word that the axis fits only beyond reach; on a
// dispersion 3 % large, whose lines of high energy stay near the record while oxygen's moves 114 eV,
// zirconia 130 eV low read "N 0.611 Si 0.016 P 0.373".
// Within reach, the same specimens stay right.

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

namespace AxisFarRefinementTest {

using namespace BrixRendered;

using Row = AxisRow;

TEST(AxisFarRefinement, LinesThatFitOnlyBeyondReachAreRefusedNotReadAsOtherElements)
{
    const Specimen fe2o3{"Fe2O3", {{8, 0.3006}, {26, 0.6994}}};
    const Specimen zirconia{"ZrO2", {{8, 0.2597}, {40, 0.7403}}};
    const Specimen tin{"TiN", {{7, 0.2264}, {22, 0.7736}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{&fe2o3, -80, 0.01, false, 1e4, false}, Row{&zirconia, -130, 0.01, false, 1e4, false},
                         Row{&zirconia, 130, -0.01, false, 1e4, false}, Row{&zirconia, -130, 0.03, false, 1e4, false},
                         Row{&fe2o3, 0, -0.01, false, 1e4, true},
                         Row{&zirconia, -30, 0.01, false, 1e4, true},
                         // (Searched 140 eV low on a dispersion 3 % large, TiN 8 eV low on a 136 eV
                         // detector found oxygen and titanium, and titanium alone on its axis: "Ti 1.000".)
                         Row{&tin, -8, 0, true, 1e4, true, 136.0, 6041}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(OffAxis(r), &pool, &findings);
        ExpectNoneInvented(judged, *r.specimen);
        if (r.decided)
            EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
        else
            ExpectRefusedBeyondReach(judged, findings, "too far");
    }
}

} // namespace AxisFarRefinementTest
