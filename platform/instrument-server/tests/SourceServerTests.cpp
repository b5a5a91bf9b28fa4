// The simulated source beyond the field-emission gun: the high tension's ramp, the thermionic
// service's type library and emission model, and the monochromator's hand-out and refusals.
#include "InstrumentServer/InstrumentServer.h"
#include "ServerTestSupport.h"
#include "RaskGunLib/RaskGunLib.h"
#include "RaskInstrumentLib/RaskInstrumentLib.h"
#include "RaskMonochromatorLib/RaskMonochromatorLib.h"
#include "RaskOpticsLib/RaskOpticsLib.h"
#include "RaskServiceLib/RaskServiceLib.h"

#include <QyrClock/Clock.h>
#include <atlbase.h>
#include <oleauto.h>
#include <win32testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace SourceServerTests {

using namespace Qyr::Tem::Rask4::Com;
namespace Server = Qyr::InstrumentServer;
namespace ServiceLib = Qyr::Tem::Rask::Com::RASKServiceLib;
using ATL::CComPtr;
using ServerTestSupport::ErrorText;
using ServerTestSupport::Eventually;

class SourceServerFixture : public ServerTestSupport::InstalledServerFixture {
protected:
    template <typename I>
    static CComPtr<I> As(IUnknown* object)
    {
        CComPtr<I> typed;
        if (object)
            object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&typed));
        return typed;
    }
    // The gun object, as a client reaches it.
    static CComPtr<IUnknown> Gun()
    {
        CComPtr<RaskInstrumentLib::IInstrument4Connection> connection;
        EXPECT_EQ(CoCreateInstance(RaskInstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                                   __uuidof(RaskInstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection)),
                  S_OK);
        EXPECT_EQ(connection->Connect(), S_OK);
        CComPtr<IUnknown> instrument, column, gun;
        EXPECT_EQ(connection->GetInstrument(&instrument), S_OK);
        EXPECT_EQ(As<RaskInstrumentLib::IInstrument>(instrument)->GetColumn(&column), S_OK);
        EXPECT_EQ(As<RaskOpticsLib::IColumnAccess>(column)->GetSource(&gun), S_OK);
        return gun;
    }
};

TEST_F(SourceServerFixture, TheHighTensionRampsToTheValueSetAndMeasuresZeroWhileOff)
{
    Qyr::Clock::ScopedSimulatedTime simulated;   // each step's sleep returns at once
    auto gun = As<RaskGunLib::IGun>(Gun());
    EXPECT_EQ(gun->SetHighVoltageAsync(-1.0), E_INVALIDARG);
    ASSERT_EQ(gun->SetHighVoltageAsync(170000.0), S_OK);
    double set = 0;
    ASSERT_EQ(gun->GetHighVoltage(&set), S_OK);
    EXPECT_EQ(set, 170000.0);
    double measured = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (gun->MeasureHighVoltage(&measured) == S_OK && measured != 170000.0 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    EXPECT_EQ(measured, 170000.0);
    ASSERT_EQ(gun->SetHighVoltageOff(), S_OK);
    ASSERT_EQ(gun->MeasureHighVoltage(&measured), S_OK);
    EXPECT_EQ(measured, 0.0);
}



TEST_F(SourceServerFixture, ANewTargetEndsTheRampInProgressAndABadTargetChangesNothing)
{
    namespace Clock = Qyr::Clock;
    Clock::ScopedSimulatedTime simulated(Clock::Mode::Simulated);   // time moves only when the test moves it
    auto gun = As<RaskGunLib::IGun>(Gun());
    const auto measured = [&gun] {
        double volts = -1;
        gun->MeasureHighVoltage(&volts);
        return volts;
    };
    // 10 kV per 1 s step from 200 kV towards 150 kV.
    ASSERT_EQ(gun->SetHighVoltageAsync(150000.0), S_OK);
    ASSERT_TRUE(Eventually([] { return Clock::PendingCount() == 1; }));
    Clock::Advance(std::chrono::seconds(1));
    ASSERT_TRUE(Eventually([&] { return measured() == 190000.0; })) << measured();
    // A new target mid-way: the first ramp ends, the second starts from 190 kV.
    ASSERT_EQ(gun->SetHighVoltageAsync(250000.0), S_OK);
    ASSERT_TRUE(Eventually([] { return Clock::PendingCount() == 2; }));   // the old ramp's step still sleeps
    Clock::Advance(std::chrono::seconds(1));
    ASSERT_TRUE(Eventually([&] { return measured() == 200000.0; })) << measured();
    ASSERT_TRUE(Eventually([] { return Clock::PendingCount() == 1; }));   // only the new ramp goes on
    EXPECT_EQ(measured(), 200000.0);

    // Targets that are no finite number of volts of at least 0: refused, the ramp in progress goes on.
    const struct {
        double volts;
        const wchar_t* text;
    } refused[] = {{std::nan(""), L"The high tension must be a finite number."},
                   {HUGE_VAL, L"The high tension must be a finite number."},
                   {-HUGE_VAL, L"The high tension must be a finite number."},
                   {-1.0, L"The high tension is outside its limits."}};
    for (const auto& row : refused) {
        SCOPED_TRACE(row.volts);
        EXPECT_EQ(gun->SetHighVoltageAsync(row.volts), E_INVALIDARG);
        EXPECT_EQ(ErrorText(), row.text);
        double set = 0;
        ASSERT_EQ(gun->GetHighVoltage(&set), S_OK);
        EXPECT_EQ(set, 250000.0);
        EXPECT_EQ(Clock::PendingCount(), 1);
    }
    Clock::Advance(std::chrono::seconds(1));
    EXPECT_TRUE(Eventually([&] { return measured() == 210000.0; })) << measured();
    // A reset ends the ramp: time passes and nothing steps.
    Server::Reset();
    Clock::Advance(std::chrono::seconds(1));
    EXPECT_TRUE(Eventually([] { return Clock::PendingCount() == 0; }));
}

// The instrument's own high tensions are 80, 200 and 300 kV (the filter's list; the gun's fixed
// values 80, 120 and 200 kV lie within): a value set outside 80 to 300 kV is refused with the
// server's text for a value out of its limits and changes nothing; the ends and the values
// between them are taken. The range follows the lists when a test changes them.
TEST_F(SourceServerFixture, AHighTensionOutsideTheInstrumentsRangeIsRefused)
{
    Qyr::Clock::ScopedSimulatedTime simulated;
    auto gun = As<RaskGunLib::IGun>(Gun());
    const struct {
        double volts;
        bool taken;
    } rows[] = {{0.0, false},       {79999.0, false}, {79999.999, false}, {80000.0, true}, {120000.0, true}, {170000.0, true},
                {300000.0, true},   {300000.001, false}, {300001.0, false}, {3e6, false}, {1e12, false}, {-80000.0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.volts);
        double before = 0;
        ASSERT_EQ(gun->GetHighVoltage(&before), S_OK);
        if (row.taken) {
            EXPECT_EQ(gun->SetHighVoltageAsync(row.volts), S_OK);
            double set = 0;
            ASSERT_EQ(gun->GetHighVoltage(&set), S_OK);
            EXPECT_EQ(set, row.volts);
        } else {
            EXPECT_EQ(gun->SetHighVoltageAsync(row.volts), E_INVALIDARG);
            EXPECT_EQ(ErrorText(), L"The high tension is outside its limits.");
            double set = 0;
            ASSERT_EQ(gun->GetHighVoltage(&set), S_OK);
            EXPECT_EQ(set, before);
        }
    }
    // A filter list reaching only 200 kV: 300 kV is now beyond the instrument's range.
    Server::Set("EnergyFilter.HighTension.Count", std::int32_t{2});
    EXPECT_EQ(gun->SetHighVoltageAsync(300000.0), E_INVALIDARG);
    EXPECT_EQ(gun->SetHighVoltageAsync(200000.0), S_OK);
}

TEST_F(SourceServerFixture, TheServiceLibraryIsRegisteredWhileInstalledAndTheServiceOnlyOnAThermionicGun)
{
    CComPtr<ITypeLib> library;
    ASSERT_EQ(LoadRegTypeLib(__uuidof(ServiceLib::RASKServiceLibrary), 1, 0, 0, &library), S_OK);
    CComPtr<ITypeInfo> events;
    EXPECT_EQ(library->GetTypeInfoOfGuid(__uuidof(ServiceLib::_IThermionicSourceServiceEvents), &events), S_OK);
    library.Release();

    EXPECT_TRUE(As<ServiceLib::IThermionicSourceService>(Gun()));
    EXPECT_TRUE(As<IConnectionPointContainer>(Gun()));
    Server::Set("Source.Type", std::int32_t{1});
    EXPECT_FALSE(As<ServiceLib::IThermionicSourceService>(Gun()));
    EXPECT_FALSE(As<IConnectionPointContainer>(Gun()));

    Server::Uninstall();
    EXPECT_NE(LoadRegTypeLib(__uuidof(ServiceLib::RASKServiceLibrary), 1, 0, 0, &library), S_OK);
    Server::Install(m_folder / "Server");
}

TEST_F(SourceServerFixture, TheMonochromatorIsHandedOutWhenConfiguredAndRefusesWhatItCannotDo)
{
    auto gun = As<RaskGunLib::IGun>(Gun());
    CComPtr<IUnknown> monochromator;
    ASSERT_EQ(gun->GetMonochromator(&monochromator), S_OK);
    EXPECT_FALSE(monochromator);
    Server::Set("Configuration.Monochromator", std::int32_t{-1});
    ASSERT_EQ(gun->GetMonochromator(&monochromator), S_OK);
    ASSERT_TRUE(monochromator);
    auto base = As<RaskMonochromatorLib::IMonochromator>(monochromator);
    auto extended = As<RaskMonochromatorLib::IMonochromator2>(monochromator);
    ASSERT_TRUE(base);
    ASSERT_TRUE(extended);
    EXPECT_EQ(extended->Reserved6(), E_NOTIMPL);

    CComPtr<IUnknown> potentialObject;
    ASSERT_EQ(base->GetPotential(&potentialObject), S_OK);
    auto potential = As<RaskMonochromatorLib::IMonochromatorPotential>(potentialObject);
    EXPECT_EQ(potential->SetOffset(50.5), E_INVALIDARG);
    EXPECT_EQ(potential->SetOffset(-50.0), S_OK);
    // The setpoint lies between 0 and the maximum the potential reports (5000 V, then 8000 V):
    // outside, it is refused with the range text and nothing changes.
    struct Setpoint {
        double maximum, volts;
        bool taken;
    };
    for (const Setpoint& row : {Setpoint{5000, 20000, false}, Setpoint{5000, 5000.5, false}, Setpoint{5000, -1, false}, Setpoint{5000, 5000, true},
                                Setpoint{5000, 0, true}, Setpoint{5000, 2500, true}, Setpoint{8000, 6000, true}, Setpoint{8000, 8000.5, false}}) {
        SCOPED_TRACE(std::to_string(row.volts) + " V of at most " + std::to_string(row.maximum));
        Server::Set("Monochromator.Potential.Maximum", row.maximum);
        double maximum = 0;
        ASSERT_EQ(potential->GetMaximum(&maximum), S_OK);
        EXPECT_EQ(maximum, row.maximum);
        double before = 0;
        ASSERT_EQ(potential->GetSetpoint(&before), S_OK);
        EXPECT_EQ(potential->SetSetpoint(row.volts), row.taken ? S_OK : E_INVALIDARG);
        double after = 0;
        ASSERT_EQ(potential->GetSetpoint(&after), S_OK);
        EXPECT_EQ(after, row.taken ? row.volts : before);
        if (!row.taken) {
            EXPECT_EQ(ServerTestSupport::ErrorText(), L"The potential setpoint is outside its range.");
        }
    }

    // The low-energy-spread waits fail when nothing moves towards their state.
    CComPtr<IUnknown> spreadObject;
    ASSERT_EQ(extended->GetLowEnergySpread(&spreadObject), S_OK);
    auto spread = As<RaskMonochromatorLib::IMonochromatorLowEnergySpread>(spreadObject);
    EXPECT_EQ(spread->WaitForActivated(), E_FAIL);
    EXPECT_EQ(spread->WaitForDeactivated(), S_OK);

    Server::DropInterface("Monochromator", __uuidof(RaskMonochromatorLib::IMonochromator2));
    EXPECT_FALSE(As<RaskMonochromatorLib::IMonochromator2>(monochromator));
    EXPECT_TRUE(As<RaskMonochromatorLib::IMonochromator>(monochromator));
}

} // namespace SourceServerTests
