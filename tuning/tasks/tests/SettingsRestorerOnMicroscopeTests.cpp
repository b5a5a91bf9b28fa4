// The settings restorer's recording with the multipoles and its putting back of what changed, on
// the simulated microscope's in-column filter through Gantry's access and the Orrery plug-in, in
// simulated time. Every change is made, and every result read, on the server's own state.
#include "MicroscopeTestSupport.h"

#include "energy-filter/EnergyFilterSettingsRestorer.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace SettingsRestorerOnMicroscopeTests {

using namespace MicroscopeTestSupport;
using Qyr::Prismo::Tasks::EnergyFilter::EnergyFilterSettingsRestorer;

class RestorerOnMicroscope : public MicroscopeTest {
protected:
    RestorerOnMicroscope()
    {
        // Recorded values of the host's own: the adjustable drift tube at 50 V, the slit out.
        Server::Set("EnergyFilter.DriftTube.1.Value", 50.0);
        Server::Set("EnergyFilter.DriftTube.Active", std::int32_t{1});
        Server::Set("EnergyFilter.Slit.Inserted", std::int32_t{0});
        Server::Set("EnergyFilter.PrismShift", 2.5);
        Server::Set("EnergyFilter.ZeroLossCalibration", 1.5);
    }
    std::unique_ptr<EnergyFilterSettingsRestorer> Record()
    {
        Instrument();   // the access bridge's instrument, held by the test
        return std::make_unique<EnergyFilterSettingsRestorer>(m_control, EnergyFilterSettingsRestorer::Scope::FilterSettingsAndMultipoles);
    }
    static double Multipole(int index) { return Server::GetDouble("EnergyFilter.Multipole." + std::to_string(index) + ".Value"); }
    static void SetMultipole(int index, double value) { Server::Set("EnergyFilter.Multipole." + std::to_string(index) + ".Value", value); }
};

// Every kind of setting changed after the recording is put back, in the restorer's order, each
// line naming the value found and the value recorded; what changed by less than its read-back
// precision (a multipole's resolution) is left alone; afterwards the destructor writes nothing.
TEST_F(RestorerOnMicroscope, PutsBackWhatChangedInOrderAndOnlyThat)
{
    const FilterState rest = FilterState::Read();
    const double multipole0 = Multipole(0), multipole6 = Multipole(6);
    const double resolution6 = Server::GetDouble("EnergyFilter.Multipole.6.Resolution");
    auto restorer = Record();
    Server::Set("EnergyFilter.PrismShift", -4.0);
    Server::Set("EnergyFilter.ZeroLossCalibration", 3.25);
    Server::Set("EnergyFilter.DriftTube.1.Value", 80.0);
    Server::Set("EnergyFilter.HighTensionShift", 12.0);
    Server::Set("EnergyFilter.Slit.Width", 20.0);
    Server::Set("EnergyFilter.Slit.Inserted", std::int32_t{-1});
    SetMultipole(0, multipole0 + 1.0);
    SetMultipole(3, -1.25);
    SetMultipole(6, multipole6 + resolution6 / 2);   // within its read-back precision
    const std::vector<std::string> lines = restorer->PutBackChanged();
    // The server's multipoles 0 and 20 are the object model's 0 and 22.
    EXPECT_EQ(lines, (std::vector<std::string>{"prism energy shift: -4.000000 -> 2.500000", "zero-loss-peak calibration: 3.250000 -> 1.500000",
                                               "drift-tube voltage: 80.000000 -> 50.000000", "high-tension energy shift: 12.000000 -> 0.000000",
                                               "slit width: 20.000000 -> 10.000000", "slit: inserted -> retracted",
                                               "multipole 0: 1.000000 -> 0.000000", "multipole 22: -1.250000 -> 0.250000"}));
    EXPECT_EQ(FilterState::Read(), rest);
    EXPECT_EQ(Server::GetDouble("EnergyFilter.ZeroLossCalibration"), 1.5);
    EXPECT_EQ(Multipole(0), multipole0);
    EXPECT_EQ(Multipole(3), 0.25);
    EXPECT_EQ(Multipole(6), multipole6 + resolution6 / 2);
    // Nothing is left to put back, and once put back the destructor writes nothing.
    EXPECT_TRUE(restorer->PutBackChanged().empty());
    SetMultipole(3, 1.0);
    restorer.reset();
    EXPECT_EQ(Multipole(3), 1.0);
}

// KeepAll: the destructor writes nothing, the run's values stay.
TEST_F(RestorerOnMicroscope, KeepAllLeavesEveryValue)
{
    auto restorer = Record();
    Server::Set("EnergyFilter.ZeroLossCalibration", 3.25);
    SetMultipole(4, 0.5);
    restorer->KeepAll();
    restorer.reset();
    EXPECT_EQ(Server::GetDouble("EnergyFilter.ZeroLossCalibration"), 3.25);
    EXPECT_EQ(Multipole(4), 0.5);
}

// A value the instrument refuses to take back: every other one is put back, and the error names
// each that is left changed with the value recorded and the instrument's reason.
TEST_F(RestorerOnMicroscope, WhatCannotBePutBackIsNamedAndTheRestIsPutBack)
{
    auto restorer = Record();
    Server::Set("EnergyFilter.ZeroLossCalibration", 3.25);
    SetMultipole(3, -1.25);
    // The calibration's range no longer holds the recorded value.
    Server::Set("EnergyFilter.ZeroLossCalibrationMin", 2.0);
    try {
        restorer->PutBackChanged();
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Could not put back zero-loss-peak calibration (recorded 1.500000): ", 0), 0u) << text;
        EXPECT_EQ(text.find("multipole"), std::string::npos) << text;
    }
    EXPECT_EQ(Server::GetDouble("EnergyFilter.ZeroLossCalibration"), 3.25);
    EXPECT_EQ(Multipole(3), 0.25);
}

} // namespace SettingsRestorerOnMicroscopeTests
