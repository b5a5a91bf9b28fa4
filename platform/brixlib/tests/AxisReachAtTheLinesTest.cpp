// Spectra whose energy axis lies within what a detector moves, its zero up to 30 eV off and its
// dispersion 1 % off, at 10^6 counts, judged against the truth they were drawn from
// (IdentificationOutcome.h): a dispersion 1 % off moves a line at energy E by 0.01 E besides the
// zero, so the shift at the lines may exceed the zero's limit while the axis stays within reach.
// Where the lines do not measure the dispersion (one line alone, or a dispersion the measurement
// does not take), that shift was refused as "too far to identify the elements":
// - aluminium's K line alone, 30 eV high on a dispersion 1 % large: 45 eV high at 1.49 keV;
// - a 316 steel on its record's zero with the dispersion 1 % off: 59 eV at 5.9 keV, the dispersion
//   measured 0.94 +/- 0.15 % but not taken;
// - Fe2O3 30 eV low on a dispersion 1 % small, simulated: 51 eV low at 2.9 keV.
// Each is identified and right, with no note that the axis lies too far off.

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

} // namespace

TEST(AxisReachAtTheLines, AShiftAZeroAndADispersionWithinReachGiveAtTheLinesIsIdentified)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Specimen alloy{"Al-3Mg-2Si", {{12, 0.03}, {13, 0.95}, {14, 0.02}}};
    const Specimen steel{"316 steel", {{14, 0.01}, {24, 0.17}, {25, 0.02}, {26, 0.655}, {28, 0.12}, {42, 0.025}}};
    const Specimen fe2o3{"Fe2O3", {{8, 0.3006}, {26, 0.6994}}};
    for (const AxisRow& r : {AxisRow{&alloy, 30, 0.01, false, 1e6, true}, AxisRow{&steel, 0, 0.01, false, 1e6, true},
                             AxisRow{&fe2o3, -30, -0.01, true, 1e6, true}})
        ExpectIdentified(r, &pool);
}

} // namespace AxisReachAtTheLinesTest
