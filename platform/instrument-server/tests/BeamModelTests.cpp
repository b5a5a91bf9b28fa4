// The server's one beam: the current at the specimen from the source, the gun lens, the C2
// aperture, the spot size and the blanker, against currents worked out by hand.
#include "../src/BeamModel.h"
#include "InstrumentServer/Cameras.h"
#include "InstrumentServer/InstrumentServer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace BeamModelTestsDetail {

namespace Server = Qyr::InstrumentServer;

class BeamModelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Server::Reset();
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});   // open
    }
    void TearDown() override { Server::Reset(); }
};

struct Row {
    const char* name;
    std::function<void()> setup;
    double amperes;
};

// The fresh thermionic source: a filament of 2.5 W between the emission threshold of 1.5 W and the
// saturation at 3.0 W (x = 2/3) emits 100 uA x (1 - (1/3)^2) = 88.889 uA; 1e-3 of it enters the
// column: 88.889 nA at spot 1, the reference 150 um C2 aperture and the reference gun lens.
constexpr double FreshSpot1 = 100e-6 * (8.0 / 9.0) * 1e-3;

TEST_F(BeamModelFixture, TheSpecimenCurrentFollowsSourceGunLensApertureSpotAndBlanker)
{
    const std::vector<Row> rows = {
        {"a fresh instrument: spot 3", [] {}, 2.2222222e-8},
        {"spot 1", [] { Server::Set("Optics.SpotSizeIndex", std::int32_t{1}); }, 8.8888889e-8},
        {"spot 5", [] { Server::Set("Optics.SpotSizeIndex", std::int32_t{5}); }, 5.5555556e-9},
        {"C2 100 um", [] { Server::Set("Apertures.1.Selected", std::int32_t{1}); }, 9.8765432e-9},
        {"C2 50 um", [] { Server::Set("Apertures.1.Selected", std::int32_t{2}); }, 2.4691358e-9},
        {"C2 retracted: 70 um", [] { Server::Set("Apertures.1.State", std::int32_t{5}); }, 4.8395062e-9},
        {"a filament at saturation", [] { Server::Set("Thermionic.FilamentPower", 3.0); }, 2.5e-8},
        {"the filament off",
         [] { Server::Set("Thermionic.FilamentControlState", std::int32_t{1}); }, 0.0},
        {"the high tension off", [] { Server::Set("Source.HighTensionState", std::int32_t{0}); }, 0.0},
        {"blanked", [] { Server::Set("Column.Blanked", std::int32_t{-1}); }, 0.0},
        {"the column valves closed", [] { Server::Set("Vacuum.ColumnValves", std::int32_t{3}); }, 0.0},
        {"brightness 0.5", [] { Server::Set("Beam.Brightness", 0.5); }, 1.1111111e-8},
        // The field-emission gun in operate: 75 nA at gun lens 1; gun lens 4 gives (2/3)^3.
        {"field emission, gun lens 4, spot 3", [] { Server::Set("Source.Type", std::int32_t{1}); }, 5.5555556e-9},
        {"field emission, gun lens 1, spot 1",
         [] {
             Server::Set("Source.Type", std::int32_t{1});
             Server::Set("Feg.GunLens", 1.0);
             Server::Set("Optics.SpotSizeIndex", std::int32_t{1});
         },
         7.5e-8},
        {"field emission powered up only",
         [] {
             Server::Set("Source.Type", std::int32_t{1});
             Server::Set("Feg.SourceState", std::int32_t{3});
         },
         0.0},
        {"field emission off",
         [] {
             Server::Set("Source.Type", std::int32_t{1});
             Server::Set("Feg.SourceState", std::int32_t{0});
         },
         0.0},
    };
    EXPECT_NEAR(FreshSpot1, 8.8888889e-8, 1e-15);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Reset();
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});
        row.setup();
        EXPECT_NEAR(Server::ColumnBeamCurrent(), row.amperes, row.amperes * 1e-6 + 1e-18);
    }
}

// The cameras' beam is the specimen's, stopped by the inserted fluorescent screen.
TEST_F(BeamModelFixture, TheCamerasBeamIsTheSpecimensUnlessTheScreenIsIn)
{
    EXPECT_NEAR(Server::BeamCurrent(), 2.2222222e-8, 1e-14);
    Server::Set("Glowpane.InsertionState", std::int32_t{1});
    EXPECT_EQ(Server::BeamCurrent(), 0.0);
    EXPECT_NEAR(Server::ColumnBeamCurrent(), 2.2222222e-8, 1e-14);
}

// What a STEM pixel's dwell receives: the specimen current times the dwell over the elementary
// charge; nothing while blanked or with the source off.
TEST_F(BeamModelFixture, ADwellReceivesTheSpecimenCurrentTimesItsTimeInElectrons)
{
    namespace Beam = Qyr::InstrumentServer::Detail::Beam;
    // 22.222 nA x 1 us / 1.602176634e-19 C.
    EXPECT_NEAR(Beam::ElectronsIn(1e-6), 138700.20, 0.01);
    EXPECT_NEAR(Beam::ElectronsIn(4e-6), 4 * 138700.20, 0.04);
    EXPECT_EQ(Beam::ElectronsIn(0.0), 0.0);
    EXPECT_FALSE(Beam::Blanked());
    // The field-emission gun in operate: 5.5556 nA for 2 us.
    Server::Set("Source.Type", std::int32_t{1});
    EXPECT_NEAR(Beam::ElectronsIn(2e-6), 69350.10, 0.01);
    Server::Set("Feg.SourceState", std::int32_t{0});
    EXPECT_EQ(Beam::ElectronsIn(2e-6), 0.0);
    EXPECT_FALSE(Beam::Read().sourceOn);
    Server::Set("Feg.SourceState", std::int32_t{6});
    Server::Set("Column.Blanked", std::int32_t{-1});
    EXPECT_TRUE(Beam::Blanked());
    EXPECT_EQ(Beam::ElectronsIn(2e-6), 0.0);
    EXPECT_TRUE(Beam::Read().sourceOn);
    EXPECT_NEAR(Beam::Read().columnCurrent, 5.5555556e-9, 1e-15);   // the beam above the blanker
}

// A flat beam sets the brightness that gives the asked electrons per pixel of a 4096^2 sensor.
TEST_F(BeamModelFixture, AFlatBeamGivesTheAskedElectronsPerPixelAndSecond)
{
    Server::SetFlatBeam(2000.0);
    // 2000 e/px/s x 4096^2 px x 1.602176634e-19 C = 5.37601e-9 A.
    EXPECT_NEAR(Server::ColumnBeamCurrent(), 5.3760127e-9, 1e-15);
    Server::Set("Optics.SpotSizeIndex", std::int32_t{2});
    EXPECT_NEAR(Server::ColumnBeamCurrent(), 2.6880063e-9, 1e-15);
    Server::Set("Source.HighTensionState", std::int32_t{0});
    EXPECT_THROW(Server::SetFlatBeam(2000.0), std::logic_error);
}

} // namespace BeamModelTestsDetail
