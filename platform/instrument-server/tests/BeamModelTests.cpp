// The server's one beam: the current at the specimen from the source, the gun lens, the C2
// aperture, the spot size and the blanker, against currents worked out by hand.
#include "../src/BeamModel.h"
#include "../src/GunModel.h"
#include "../src/SourceModel.h"
#include "InstrumentServer/Cameras.h"
#include "InstrumentServer/InstrumentServer.h"

#include <QyrClock/Clock.h>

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
        {"the beam stopper inserted", [] { Server::Set("BeamStopper.State", std::int32_t{1}); }, 0.0},
        {"the beam stopper halfway", [] { Server::Set("BeamStopper.State", std::int32_t{2}); }, 0.0},
        {"the beam stopper moving", [] { Server::Set("BeamStopper.State", std::int32_t{3}); }, 0.0},
        {"the beam stopper in error", [] { Server::Set("BeamStopper.State", std::int32_t{4}); }, 0.0},
        {"no beam stopper (its state says nothing)",
         [] {
             Server::Set("BeamStopper.Available", std::int32_t{0});
             Server::Set("BeamStopper.State", std::int32_t{1});
         },
         2.2222222e-8},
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

// The cameras' beam is the specimen's, stopped by the inserted fluorescent screen and by the
// inserted beam stopper; the screen's own place is lit only while the screen is in.
TEST_F(BeamModelFixture, TheCamerasBeamIsTheSpecimensUnlessTheScreenIsIn)
{
    namespace Beam = Qyr::InstrumentServer::Detail::Beam;
    EXPECT_NEAR(Server::BeamCurrent(), 2.2222222e-8, 1e-14);
    EXPECT_EQ(Beam::CurrentAt(Beam::Place::OnTheScreen), 0.0);
    Server::Set("Glowpane.InsertionState", std::int32_t{1});
    EXPECT_EQ(Server::BeamCurrent(), 0.0);
    EXPECT_NEAR(Server::ColumnBeamCurrent(), 2.2222222e-8, 1e-14);
    EXPECT_NEAR(Beam::CurrentAt(Beam::Place::OnTheScreen), 2.2222222e-8, 1e-14);
    Server::Set("Glowpane.InsertionState", std::int32_t{3});   // moving: in the beam's way, not yet a screen
    EXPECT_EQ(Server::BeamCurrent(), 0.0);
    EXPECT_EQ(Beam::CurrentAt(Beam::Place::OnTheScreen), 0.0);
    Server::Set("Glowpane.InsertionState", std::int32_t{2});
    Server::Set("BeamStopper.State", std::int32_t{1});
    EXPECT_EQ(Server::BeamCurrent(), 0.0);
    EXPECT_EQ(Server::ColumnBeamCurrent(), 0.0);
    EXPECT_NEAR(Beam::Read().columnCurrent, 2.2222222e-8, 1e-14);   // above the stopper
}

// A dose meter on the stepped clock: the mean current of each part of an exposure follows every
// change of the beam during it, at the moment of the change; a change after the end does not count.
TEST_F(BeamModelFixture, ADoseMeterFollowsTheBeamOverItsExposure)
{
    namespace Beam = Qyr::InstrumentServer::Detail::Beam;
    namespace Clock = Qyr::Clock;
    const Clock::ScopedSimulatedTime time(Clock::Mode::Simulated);
    constexpr double I = 2.2222222222222e-8;   // a fresh instrument's beam
    using Step = std::pair<double, std::function<void()>>;   // at seconds into the exposure
    struct Row {
        const char* name;
        Beam::Place place;
        int parts;
        std::vector<Step> steps;
        std::vector<double> means;   // in units of I
    };
    const auto set = [](const char* name, Server::Value value) { return [name, value] { Server::Set(name, value); }; };
    const std::vector<Row> rows = {
        {"steady", Beam::Place::BelowTheScreen, 1, {}, {1.0}},
        {"an unrelated change does not split a steady beam", Beam::Place::BelowTheScreen, 1, {{0.7, set("Lenses.1.Output", 0.5)}}, {1.0}},
        {"blanked after 1 s of 2", Beam::Place::BelowTheScreen, 1, {{1.0, set("Column.Blanked", std::int32_t{-1})}}, {0.5}},
        {"blanked for the middle second", Beam::Place::BelowTheScreen, 1,
         {{0.5, set("Column.Blanked", std::int32_t{-1})}, {1.5, set("Column.Blanked", std::int32_t{0})}}, {0.5}},
        {"a spot-size step after 1 s", Beam::Place::BelowTheScreen, 1, {{1.0, set("Optics.SpotSizeIndex", std::int32_t{4})}}, {0.75}},
        {"the valves closed after 0.5 s", Beam::Place::BelowTheScreen, 1, {{0.5, set("Vacuum.ColumnValves", std::int32_t{3})}}, {0.25}},
        {"the stopper in after 1.5 s", Beam::Place::BelowTheScreen, 1, {{1.5, set("BeamStopper.State", std::int32_t{1})}}, {0.75}},
        {"the high tension switched off after 1 s", Beam::Place::BelowTheScreen, 1,
         {{1.0, [] { Qyr::InstrumentServer::Detail::SourceModel::SwitchHighTension(false); }}}, {0.5}},
        {"the field-emission gun powered down after 1 s", Beam::Place::BelowTheScreen, 1,
         {{0.0, set("Source.Type", std::int32_t{1})}, {1.0, [] { (void)Qyr::InstrumentServer::Detail::GunModel::PowerDown(); }}},
         {0.5 * 5.5555556e-9 / I}},
        {"the screen inserted after 1 s, below it", Beam::Place::BelowTheScreen, 1, {{1.0, set("Glowpane.InsertionState", std::int32_t{1})}}, {0.5}},
        {"the screen inserted after 1 s, on it", Beam::Place::OnTheScreen, 1, {{1.0, set("Glowpane.InsertionState", std::int32_t{1})}}, {0.5}},
        {"four parts, blanked after 1 s", Beam::Place::BelowTheScreen, 4, {{1.0, set("Column.Blanked", std::int32_t{-1})}}, {1, 1, 0, 0}},
        {"four parts, blanked after 0.75 s", Beam::Place::BelowTheScreen, 4, {{0.75, set("Column.Blanked", std::int32_t{-1})}},
         {1, 0.5, 0, 0}},
        {"four parts, unblanked after 1.25 s", Beam::Place::BelowTheScreen, 4,
         {{0.0, set("Column.Blanked", std::int32_t{-1})}, {1.25, set("Column.Blanked", std::int32_t{0})}}, {0, 0, 0.5, 1}},
        {"blanked after the end", Beam::Place::BelowTheScreen, 2, {{2.5, set("Column.Blanked", std::int32_t{-1})}}, {1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Reset();
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});
        double at = 0;
        std::size_t next = 0;
        for (; next < row.steps.size() && row.steps[next].first == 0.0; ++next)
            row.steps[next].second();   // the state the exposure starts in
        Beam::DoseMeter meter(row.place, Clock::SteadyNow(), 2.0, row.parts);
        for (; next < row.steps.size(); ++next) {
            Clock::Advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(row.steps[next].first - at)));
            at = row.steps[next].first;
            row.steps[next].second();
        }
        if (at < 2.0)
            Clock::Advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(2.0 - at)));
        const std::vector<double> means = meter.Close();
        ASSERT_EQ(means.size(), row.means.size());
        for (std::size_t k = 0; k < means.size(); ++k)
            EXPECT_NEAR(means[k], row.means[k] * I, I * 1e-6) << "part " << k;
        if (row.steps.empty()) {
            EXPECT_EQ(means[0], Server::ColumnBeamCurrent());   // a steady beam gives its current exactly
        }
    }
    // An exposure of no time: the current at its start.
    Server::Reset();
    Server::Set("Vacuum.ColumnValves", std::int32_t{2});
    Beam::DoseMeter instant(Beam::Place::BelowTheScreen, Clock::SteadyNow(), 0.0);
    EXPECT_NEAR(instant.Close().at(0), I, I * 1e-6);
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
