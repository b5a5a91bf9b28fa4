// Spectra whose energy axis lies within what a detector moves, its zero 30 eV off and its
// dispersion 1 % off the same way, at 10^6 counts, judged against the truth they were drawn from
// (IdentificationOutcome.h): a dispersion 1 % off moves a line at energy E by 0.01 E besides the
// zero, so the shift at the lines may exceed the zero's limit while the axis stays within reach.
// Where the lines do not measure the dispersion (aluminium's K line alone: 45 eV off at 1.49 keV,
// placed to 2 eV), that shift was refused as "too far to identify the elements". Each is identified
// and right, with no note that the axis lies too far off; from the renderer and the simulator.
// Lines the first identification's elements place loosely (tens of eV) are other elements' lines
// moved there by an axis beyond reach, and stay refused: CaTiO3 200 eV high read as F, Te, I and La
// (45 +/- 41 eV at 1.82 keV), Fe2O3 on a dispersion 3 % off as O, Gd and Dy (41 +/- 39 eV); so do
// lines that span enough to give the dispersion, placed tightly, where a within-reach zero is the
// zero's limit alone: zirconia 200 eV low on a dispersion 3 % small at 10^4 counts read as C, Si and
// Y (39.5 +/- 3.7 eV at 2.15 keV).
#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <string>

namespace AxisReachAtTheLinesTest {

using namespace BrixRendered;

namespace {

void ExpectIdentified(const AxisRow& r, Qyr::Imaging::Thread::ThreadPool* pool)
{
    const Case c = OffAxis(r);
    SCOPED_TRACE(Described(r));
    PeakIdFindings findings;
    const Judged judged = Automatic(c, pool, &findings);
    EXPECT_NE(findings.axis.state, EnergyAxisMeasurement::TooFarOff) << Said(judged);
    for (const auto& note : findings.notes)
        EXPECT_EQ(note.find("too far"), std::string::npos) << note;
    EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
}

void ExpectRefused(const AxisRow& r, Qyr::Imaging::Thread::ThreadPool* pool)
{
    const Case c = OffAxis(r);
    SCOPED_TRACE(Described(r));
    PeakIdFindings findings;
    const Judged judged = Automatic(c, pool, &findings);
    EXPECT_EQ(findings.axis.state, EnergyAxisMeasurement::TooFarOff) << Said(judged);
    EXPECT_TRUE(judged.elements.empty()) << Said(judged);
    EXPECT_EQ(judged.outcome, Outcome::Undecided) << Said(judged);
}

} // namespace

TEST(AxisReachAtTheLines, AShiftThatAZeroAndADispersionWithinReachGiveAtOneLineIsIdentified)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Specimen alloy{"Al-3Mg-2Si", {{12, 0.03}, {13, 0.95}, {14, 0.02}}};
    for (const bool simulated : {false, true})
        for (const AxisRow& r : {AxisRow{&alloy, 30, 0.01, simulated, 1e6, true}, AxisRow{&alloy, -30, -0.01, simulated, 1e6, true}})
            ExpectIdentified(r, &pool);
}

TEST(AxisReachAtTheLines, LinesPlacedLooselyFarFromTheirRecordStayRefused)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Specimen catio3{"CaTiO3", {{8, 0.3530}, {20, 0.2948}, {22, 0.3522}}};
    const Specimen fe2o3{"Fe2O3", {{8, 0.3006}, {26, 0.6994}}};
    const Specimen zirconia{"ZrO2", {{8, 0.2597}, {40, 0.7403}}};
    for (const AxisRow& r : {AxisRow{&catio3, 200, 0, true, 1e6, false}, AxisRow{&fe2o3, 0, 0.03, true, 1e6, false},
                             AxisRow{&zirconia, -200, -0.03, false, 1e4, false}})
        ExpectRefused(r, &pool);
}

} // namespace AxisReachAtTheLinesTest
