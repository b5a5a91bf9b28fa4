// The simulated energy filter's model: the spectrum the slit cuts, the loss at a slit position
// with its contributions, the hidden zero-loss position drifting on the clock, the aperture's
// share and the objects' pending sets and refusals.
#include "InstrumentServer/InstrumentServer.h"
#include "RaskEnergyFilterTypeLib/RaskEnergyFilter.h"
#include "RaskEnergyFilterTypeLib/RaskEnergyFilterItems.h"
#include "RaskEnergyFilterTypeLib/RaskEnergyFilterSlit.h"
#include "RaskInstrumentLib/RaskInstrumentLib.h"

#include <QyrClock/Clock.h>
#include <atlbase.h>
#include <oleauto.h>
#include <win32testing.h>

#include <gtest/gtest.h>

#include <cmath>

namespace EnergyFilterModelTestsDetail {

namespace Server = Qyr::InstrumentServer;
namespace FilterLib = Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib;
namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;

class EnergyFilterModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Server::Reset();
        Server::Install(m_folder / "Server");
        Server::Set("Units.EnergyFilter", std::int32_t{-1});
    }
    void TearDown() override
    {
        Server::DrainEvents();
        Server::Uninstall();
        Server::Reset();
        CoUninitialize();
    }
    ATL::CComPtr<FilterLib::IEnergyFilter2> Filter()
    {
        ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
        CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23, __uuidof(InstrumentLib::IInstrument4Connection),
                         reinterpret_cast<void**>(&connection));
        EXPECT_TRUE(connection);
        connection->Connect();
        ATL::CComPtr<IUnknown> object, filter;
        connection->GetInstrument(&object);
        ATL::CComPtr<InstrumentLib::IInstrument> instrument;
        object->QueryInterface(__uuidof(InstrumentLib::IInstrument), reinterpret_cast<void**>(&instrument));
        instrument->GetEnergyFilter(&filter);
        ATL::CComPtr<FilterLib::IEnergyFilter2> typed;
        filter->QueryInterface(__uuidof(FilterLib::IEnergyFilter2), reinterpret_cast<void**>(&typed));
        return typed;
    }

    Win32Testing::ScopedRegistryRoot m_registry;
    Win32Testing::ScratchFolder m_folder;
};


TEST_F(EnergyFilterModel, TheLossAtTheSlitSumsTheShiftsTheDriftTubeAndTheCalibration)
{
    Server::Set("EnergyFilter.ZeroLossPosition", 7.5);
    EXPECT_DOUBLE_EQ(Server::EnergyFilterLossAtSlitPosition(0.0), -7.5);
    Server::Set("EnergyFilter.ZeroLossCalibration", 2.0);
    Server::Set("EnergyFilter.PrismShift", 1.0);
    Server::Set("EnergyFilter.HighTensionShift", 0.5);
    Server::Set("EnergyFilter.DriftTube.1.Value", 10.0);
    EXPECT_DOUBLE_EQ(Server::EnergyFilterLossAtSlitPosition(1.0), 2.0 + 1.0 + 0.5 + 0.0 + 1.0 - 7.5);   // drift tube 0 active
    Server::Set("EnergyFilter.DriftTube.Active", std::int32_t{1});
    EXPECT_DOUBLE_EQ(Server::EnergyFilterLossAtSlitPosition(1.0), 2.0 + 1.0 + 0.5 + 10.0 + 1.0 - 7.5);
}

TEST_F(EnergyFilterModel, TheHiddenPositionDriftsAtItsRateOnTheClock)
{
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    Server::Set("EnergyFilter.ZeroLossDriftRate", 0.25);
    const double start = Server::EnergyFilterLossAtSlitPosition(0.0);
    Qyr::Clock::Advance(std::chrono::seconds(8));
    EXPECT_NEAR(Server::EnergyFilterLossAtSlitPosition(0.0), start - 2.0, 1e-9);
}

TEST_F(EnergyFilterModel, TheSlitWindowCutsTheSpectrumAndThickSpecimensAddLosses)
{
    Server::Set("EnergyFilter.Slit.Width", 4.0);
    // The window straddles the peak: nearly all of it in vacuum.
    Server::Set("EnergyFilter.ZeroLossPosition", 0.0);
    EXPECT_GT(Server::EnergyFilterTransmission(), 0.99);
    // A thickness of one mean free path leaves e^-1 in the peak, and the window around the plasmon
    // then passes part of the rest.
    Server::Set("EnergyFilter.Spectrum.Thickness", 1.0);
    EXPECT_NEAR(Server::EnergyFilterTransmission(), std::exp(-1.0), 0.01);
    Server::Set("EnergyFilter.ZeroLossPosition", -20.0);
    const double plasmon = Server::EnergyFilterTransmission();
    EXPECT_GT(plasmon, 0.05);
    EXPECT_LT(plasmon, std::exp(-1.0));
    // Nothing below the peak.
    Server::Set("EnergyFilter.ZeroLossPosition", 10.0);
    EXPECT_LT(Server::EnergyFilterTransmission(), 1e-6);
    // Spectroscopy mode and a retracted slit pass everything.
    Server::Set("EnergyFilter.Slit.Inserted", std::int32_t{0});
    EXPECT_DOUBLE_EQ(Server::EnergyFilterTransmission(), 1.0);
}

// The slit-service elements are the window's blades: at their default positions the window is the
// facade's; element 0 moves the whole window, element 1 the far blade (clear of the spectrum at
// 0, past element 0's edge at 200). Element 0's edge is the lower one for a positive prism
// calibration and the upper one for a negative one, so the window passes the losses on the side
// of element 0's edge that the prism's deflection gives.
TEST_F(EnergyFilterModel, TheSlitElementsAreTheWindowsBladesOnTheSidesThePrismGives)
{
    Server::Set("EnergyFilter.Slit.Width", 4.0);
    struct Row {
        const char* name;
        std::int32_t sign;
        double element0, element1, edge0, edge1;
    };
    const Row rows[] = {
        {"default, positive", 1, 12.5, 100.0, -2.0, 2.0},     {"default, negative", -1, 12.5, 100.0, 2.0, -2.0},
        {"set up, positive", 1, 12.5, 0.0, -2.0, 102.0},      {"set up, negative", -1, 12.5, 0.0, 2.0, -102.0},
        {"element 0 moved", 1, 15.5, 0.0, 1.0, 105.0},        {"closed", 1, 12.5, 200.0, -2.0, -98.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Set("EnergyFilter.Prism.Sign", row.sign);
        Server::Set("EnergyFilter.QyrSlit.0.Position", row.element0);
        Server::Set("EnergyFilter.QyrSlit.1.Position", row.element1);
        EXPECT_DOUBLE_EQ(Server::EnergyFilterSlitEdge(0), row.edge0);
        EXPECT_DOUBLE_EQ(Server::EnergyFilterSlitEdge(1), row.edge1);
    }
    // With the calibration at 0 the zero-loss peak sits at the slit position of the hidden
    // position; after the set-up it passes on one side of element 0's edge only.
    struct Pass {
        std::int32_t sign;
        double peakAt;
        double low, high;   // the transmission expected
    };
    const Pass passes[] = {
        {1, 0.0, 0.99, 1.0},   {1, -6.0, 0.0, 1e-6},  {1, -2.0, 0.49, 0.51}, {1, 50.0, 0.99, 1.0},
        {-1, 0.0, 0.99, 1.0},  {-1, 6.0, 0.0, 1e-6},  {-1, 2.0, 0.49, 0.51}, {-1, -50.0, 0.99, 1.0},
    };
    Server::Set("EnergyFilter.QyrSlit.0.Position", 12.5);
    Server::Set("EnergyFilter.QyrSlit.1.Position", 0.0);
    for (const Pass& pass : passes) {
        SCOPED_TRACE(std::to_string(pass.sign) + " at " + std::to_string(pass.peakAt));
        Server::Set("EnergyFilter.Prism.Sign", pass.sign);
        Server::Set("EnergyFilter.ZeroLossPosition", pass.peakAt);
        const double transmission = Server::EnergyFilterTransmission();
        EXPECT_GE(transmission, pass.low);
        EXPECT_LE(transmission, pass.high);
    }
    // At the default positions the far blade stands at the facade's edge: a peak 50 eV off is cut.
    Server::Set("EnergyFilter.QyrSlit.1.Position", 100.0);
    EXPECT_LT(Server::EnergyFilterTransmission(), 1e-6);
    // A closed far blade leaves no window.
    Server::Set("EnergyFilter.ZeroLossPosition", 0.0);
    Server::Set("EnergyFilter.QyrSlit.1.Position", 200.0);
    EXPECT_EQ(Server::EnergyFilterTransmission(), 0.0);
}

TEST_F(EnergyFilterModel, SetsWaitForTheirFollowUpCall)
{
    auto filter = Filter();
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->SetMode(FilterLib::efmSpectroscopy), S_OK);
    EXPECT_EQ(Server::GetInt("EnergyFilter.Mode"), 0);
    EXPECT_EQ(filter->ModeChanged(), S_OK);
    EXPECT_EQ(Server::GetInt("EnergyFilter.Mode"), 1);
    EXPECT_EQ(filter->SetMode(static_cast<FilterLib::enEnergyFilterMode>(7)), E_INVALIDARG);
    EXPECT_EQ(filter->SetPrismEnergyShift(1e6), E_INVALIDARG);
    EXPECT_EQ(filter->SetMagnification(nullptr), E_INVALIDARG);
}

TEST_F(EnergyFilterModel, TheSlitReportsItsNewPositionOnlyAfterItsMovement)
{
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    auto filter = Filter();
    ATL::CComPtr<IUnknown> object;
    ASSERT_EQ(filter->GetSlit(&object), S_OK);
    ATL::CComPtr<FilterLib::IEnergyFilterSlit> slit;
    object->QueryInterface(__uuidof(FilterLib::IEnergyFilterSlit), reinterpret_cast<void**>(&slit));
    ASSERT_TRUE(slit);
    VARIANT_BOOL inserted = 0;
    ASSERT_EQ(slit->Retract(), S_OK);
    slit->GetIsInserted(&inserted);
    EXPECT_NE(inserted, 0);
    Qyr::Clock::Advance(std::chrono::milliseconds(1499));
    slit->GetIsInserted(&inserted);
    EXPECT_NE(inserted, 0);
    Qyr::Clock::Advance(std::chrono::milliseconds(1));
    slit->GetIsInserted(&inserted);
    EXPECT_EQ(inserted, 0);
    EXPECT_EQ(slit->SetWidth(0.1), E_INVALIDARG);
}

} // namespace EnergyFilterModelTestsDetail
