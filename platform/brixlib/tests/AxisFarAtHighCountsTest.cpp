// Spectra of 10^6 counts whose energy axis lies hundreds of eV or a 3 % dispersion off its record,
// judged against the truth they were drawn from (IdentificationOutcome.h). Every line moved so lies
// on other elements' lines, and the identification on the record's axis measured an axis within
// reach for those elements: CaTiO3 200 eV high read "I 0.584 La 0.416", Fe2O3 on a dispersion 3 %
// small "O F Tb" and "O F Tb Ho", zirconia 200 eV low on a dispersion 3 % large "Bi 1.000", each
// without a note that the axis lies too far off. They are refused, none of their elements named;
// from the renderer and the simulator. A spectrum on an axis within reach whose identification
// leaves a misfit far above the counts' (zirconia with the dispersion 1 % large, rendered: about
// 110 per channel) is still identified, right.
#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <string>

namespace AxisFarAtHighCountsTest {

using namespace BrixRendered;

TEST(AxisFarAtHighCounts, LinesMovedOntoOtherElementsAreRefused)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Specimen catio3{"CaTiO3", {{8, 0.3530}, {20, 0.2948}, {22, 0.3522}}};
    const Specimen fe2o3{"Fe2O3", {{8, 0.3006}, {26, 0.6994}}};
    const Specimen zirconia{"ZrO2", {{8, 0.2597}, {40, 0.7403}}};
    for (const AxisRow& r : {AxisRow{&catio3, 200, 0, false, 1e6, false}, AxisRow{&fe2o3, 0, -0.03, false, 1e6, false},
                             AxisRow{&fe2o3, 0, -0.03, true, 1e6, false}, AxisRow{&zirconia, -200, 0.03, false, 1e6, false}}) {
        const Case c = OffAxis(r);
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(c, &pool, &findings);
        EXPECT_EQ(findings.axis.state, EnergyAxisMeasurement::TooFarOff) << Said(judged);
        EXPECT_TRUE(judged.elements.empty()) << Said(judged);
        EXPECT_EQ(judged.outcome, Outcome::Undecided) << Said(judged);
    }
}

TEST(AxisFarAtHighCounts, AnAxisWithinReachLeavingMuchMisfitIsIdentified)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Specimen zirconia{"ZrO2", {{8, 0.2597}, {40, 0.7403}}};
    const AxisRow r{&zirconia, 0, 0.01, false, 1e6, true};
    const Case c = OffAxis(r);
    SCOPED_TRACE(Described(r));
    PeakIdFindings findings;
    const Judged judged = Automatic(c, &pool, &findings);
    EXPECT_NE(findings.axis.state, EnergyAxisMeasurement::TooFarOff) << Said(judged);
    for (const auto& note : findings.notes)
        EXPECT_EQ(note.find("too far"), std::string::npos) << note;
    EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
}

} // namespace AxisFarAtHighCountsTest
