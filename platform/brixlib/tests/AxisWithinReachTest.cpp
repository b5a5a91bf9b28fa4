// Spectra whose energy axis lies within what a detector moves (its zero by tens of eV, its
// dispersion by about a per cent), judged against the truth they were rendered from
// (IdentificationOutcome.h): their elements are identified, never refused with a note that the axis
// lies too far off.
// - Line ratios off their model: every line but each family's strongest rendered 15 % stronger
//   than the library's model gives it. Barium's L lines so weighed under titanium's K lines in
//   BaTiO3 measured titanium's dispersion 3.4 % off on a calibrated axis, molybdenum's K-beta lines
//   in PbMoO4 at 10^6 counts its dispersion 0.6 % off (the zero 110 eV): both were refused.
// - A trace named possibly present by its K line under the major's K-beta: its L family, fitted
//   free of its K family, took the counts beside the major's L lines two widths off, which then
//   measured an axis 59 eV high (V 0.5 and 1 % in Ti at 10^4 counts).
// - A zero 30 eV low with the dispersion 1 % large: a 316 steel's lines lie 87 eV low at 5.7 keV,
//   and at 10^6 counts the axis measured there was refused on that shift.

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <string>

namespace AxisWithinReachTest {

using namespace BrixRendered;

namespace {

struct Row {
    AxisRow axis;
    double otherLines;   // every line but each family's strongest, against the model
};

void Check(const Row& r, Qyr::Imaging::Thread::ThreadPool* pool)
{
    Case c = OffAxis(r.axis);
    c.acquisition.otherLines = r.otherLines;
    SCOPED_TRACE(testing::Message() << Described(r.axis) << ", other lines x" << r.otherLines << ", seed " << r.axis.seed);
    PeakIdFindings findings;
    const Judged judged = Automatic(c, pool, &findings);
    EXPECT_NE(findings.axis.state, EnergyAxisMeasurement::TooFarOff) << Said(judged);
    for (const auto& note : findings.notes)
        EXPECT_EQ(note.find("too far"), std::string::npos) << note;
    ExpectNoneInvented(judged, *r.axis.specimen);
    EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
}

} // namespace

TEST(AxisWithinReach, LineRatiosOffTheirModelAreNoAxisBeyondReach)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Specimen batio3{"BaTiO3", {{8, 0.2058}, {22, 0.2053}, {56, 0.5889}}};
    const Specimen pbmoo4{"PbMoO4", {{8, 0.1743}, {42, 0.2613}, {82, 0.5644}}};
    for (const Row& r : {Row{{&batio3, 0, 0, false, 1e5, true, 0, 5074}, 1.15}, Row{{&pbmoo4, 0, 0, false, 1e6, true, 0, 5074}, 1.15}})
        Check(r, &pool);
}

TEST(AxisWithinReach, ATracesOwnFamiliesStandTogetherBesideTheMajorsLines)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Specimen half{"V 0.5 % in Ti", {{22, 0.995}, {23, 0.005}}};
    const Specimen one{"V 1 % in Ti", {{22, 0.99}, {23, 0.01}}};
    for (const Row& r : {Row{{&half, 0, 0, false, 1e4, true, 0, 5000}, 1.0}, Row{{&one, 0, 0, false, 1e4, true, 0, 5000}, 1.0}})
        Check(r, &pool);
}

TEST(AxisWithinReach, AZeroAndADispersionWithinReachFarFromTheLinesCentroidAreIdentified)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Specimen steel{"316 steel", {{14, 0.01}, {24, 0.17}, {25, 0.02}, {26, 0.655}, {28, 0.12}, {42, 0.025}}};
    Check(Row{{&steel, -30, -0.01, false, 1e6, true}, 1.0}, &pool);
}

} // namespace AxisWithinReachTest
