// The vacuum facade on the simulated server: the two vacuum interfaces, the enumeration ranges,
// the settling-time records, the gauges and their pressure events, the buffer and cryo cycles.
#include "OpticsTestSupport.h"

#include "Base/Instrument.h"
#include "Base/Vacuum.h"

#include <QyrClock/Clock.h>
#include <RaskVacuumLib/RaskVacuumLib.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace VacuumTests {

namespace Server = Qyr::InstrumentServer;
namespace VacuumLib = Qyr::Tem::Rask4::Com::RaskVacuumLib;
using namespace Qyr::Tem::Kelvo;
using OrreryTest::Adopt;
using OrreryTest::Eventually;

class VacuumFixture : public OrreryTest::OpticsFixture {
protected:
    // The server's vacuum object, reached as the instrument hands it out (member 1).
    static ATL::CComPtr<IUnknown> ServerVacuum()
    {
        namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
        ATL::CComPtr<IUnknown> vacuum;
        ::MultiThreadedApartment::GetInstance()->Invoke([&] {
            ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
            ATL::CComPtr<IUnknown> instrument;
            ATL::CComPtr<InstrumentLib::IInstrument> typed;
            if (FAILED(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23, __uuidof(InstrumentLib::IInstrument4Connection),
                                        reinterpret_cast<void**>(&connection))) ||
                FAILED(connection->Connect()) || FAILED(connection->GetInstrument(&instrument)) ||
                FAILED(instrument->QueryInterface(__uuidof(InstrumentLib::IInstrument), reinterpret_cast<void**>(&typed))) ||
                FAILED(typed->GetVacuum(&vacuum)))
                vacuum.Release();
        });
        EXPECT_TRUE(vacuum) << "the server's vacuum object cannot be reached";
        return vacuum;
    }
    std::shared_ptr<Base::Vacuum> MakeVacuum() { return std::make_shared<Base::Vacuum>(ServerVacuum().p, m_latency); }

    // Which vacuum interfaces the server's object answers: 1 the first, 2 the second, 3 both.
    static void OfferInterfaces(int which)
    {
        if (!(which & 1))
            Server::DropInterface("Vacuum", __uuidof(VacuumLib::IVacuum2));
        if (!(which & 2))
            Server::DropInterface("Vacuum", __uuidof(VacuumLib::IVacuum));
    }

    static std::string Failure(const std::function<void()>& work)
    {
        try {
            work();
        } catch (const KelvoException& e) {
            return e.what();
        }
        return "";
    }
};

// The interface each operation uses, and the support answers, for each offer of interfaces.
TEST_F(VacuumFixture, OperationsUseTheFirstInterfaceElseTheSecond)
{
    const IID first = __uuidof(VacuumLib::IVacuum2);
    const IID second = __uuidof(VacuumLib::IVacuum);
    struct Row {
        const char* name;
        std::function<void(IVacuum&)> work;
        int firstPosition;
        int secondPosition;
    };
    const Row rows[] = {
        {"state", [](IVacuum& v) { EXPECT_EQ(v.GetState(), VacuumState::Ready); }, 1, 1},
        {"column valves", [](IVacuum& v) { EXPECT_EQ(v.GetColumnValveState(), ColumnValvesState::Closed); }, 2, 3},
        {"close valves", [](IVacuum& v) { v.CloseColumnValves(); }, 14, 5},
        {"open valves", [](IVacuum& v) { v.OpenColumnValves(); }, 13, 4},
        {"gauges", [](IVacuum& v) { EXPECT_EQ(v.GetGauges().Count(), 3u); }, 3, 11},
    };
    for (int offer : {1, 2, 3}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " offer " + std::to_string(offer));
            Server::Reset();
            OfferInterfaces(offer);
            auto vacuum = MakeVacuum();
            const auto calls = MethodCalls("Vacuum", [&] { row.work(*vacuum); });
            ASSERT_FALSE(calls.empty());
            const bool useFirst = offer & 1;
            EXPECT_EQ(calls.back().iid, useFirst ? first : second);
            EXPECT_EQ(calls.back().position, useFirst ? row.firstPosition : row.secondPosition);
        }
        Server::Reset();
        OfferInterfaces(offer);
        auto vacuum = MakeVacuum();
        // The second interface hands out both cycle objects; the first answers by its presence.
        EXPECT_TRUE(vacuum->IsBufferCycleSupported());
        EXPECT_TRUE(vacuum->IsCryoCycleSupported());
        EXPECT_EQ(vacuum->GetBufferCycle().GetState(), BufferCycleState::Idle);
        EXPECT_EQ(vacuum->GetCryoCycle()->GetState(), CryoCycleState::Idle);
    }
    Server::Reset();
    OfferInterfaces(0);
    auto vacuum = MakeVacuum();
    EXPECT_EQ(Failure([&] { vacuum->GetState(); }), "Not Supported");
    EXPECT_EQ(Failure([&] { vacuum->Evacuate(); }), "Not Supported");
    EXPECT_FALSE(vacuum->IsBufferCycleSupported());
    EXPECT_EQ(Failure([&] { vacuum->GetCryoCycle(); }), "Not Supported");
}

TEST_F(VacuumFixture, SecondInterfaceWithoutCycleObjects)
{
    OfferInterfaces(2);
    Server::Set("Vacuum.BufferCycle.Present", std::int32_t{0});
    Server::Set("Vacuum.CryoCycle.Present", std::int32_t{0});
    auto vacuum = MakeVacuum();
    EXPECT_FALSE(vacuum->IsBufferCycleSupported());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Failure([&] { vacuum->GetBufferCycle(); }), "Not Supported");
    EXPECT_FALSE(vacuum->IsCryoCycleSupported());
    // The first interface answers the support query by its presence, but hands out no cryo cycle.
    Server::Reset();
    OfferInterfaces(1);
    Server::Set("Vacuum.CryoCycle.Present", std::int32_t{0});
    auto first = MakeVacuum();
    EXPECT_TRUE(first->IsCryoCycleSupported());
    EXPECT_EQ(Failure([&] { first->GetCryoCycle(); }), "Not Supported");
    // Two cryo cycles are two objects; the buffer cycle and the gauges are kept.
    Server::Set("Vacuum.CryoCycle.Present", std::int32_t{-1});
    EXPECT_NE(first->GetCryoCycle(), first->GetCryoCycle());
    EXPECT_EQ(&first->GetBufferCycle(), &first->GetBufferCycle());
    EXPECT_EQ(&first->GetGauges(), &first->GetGauges());
}

TEST_F(VacuumFixture, ServerValuesOutsideTheirRangesFail)
{
    struct Row {
        const char* setting;
        std::int32_t value;
        std::function<void(IVacuum&)> work;
        const char* text;
    };
    const Row rows[] = {
        {"Vacuum.State", 7, [](IVacuum& v) { v.GetState(); },
         "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::VacuumState>(enum Qyr::Tem::Rask4::Com::RaskVacuumLib::enVacuumState(7))"},
        {"Vacuum.ColumnValves", 3, [](IVacuum& v) { v.GetColumnValveState(); },
         "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::ColumnValvesState>(enum Qyr::Tem::Rask4::Com::RaskVacuumLib::enColumnValvesState(3))"},
        {"Vacuum.Gauge1.State", 5, [](IVacuum& v) { v.GetGauges()[0].GetState(); },
         "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::GaugeState>(enum Qyr::Tem::Rask4::Com::RaskVacuumLib::enGaugeState(5))"},
        {"Vacuum.BufferCycle.State", 5, [](IVacuum& v) { v.GetBufferCycle().GetState(); },
         "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::BufferCycleState>(enum Qyr::Tem::Rask4::Com::RaskVacuumLib::enBufferCycleState(5))"},
        {"Vacuum.CryoCycle.State", 6, [](IVacuum& v) { v.GetCryoCycle()->GetState(); },
         "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::CryoCycleState>(enum Qyr::Tem::Rask4::Com::RaskVacuumLib::enCryoCycleState(6))"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        Server::Reset();
        Server::Set(row.setting, row.value);
        auto vacuum = MakeVacuum();
        EXPECT_EQ(Failure([&] { row.work(*vacuum); }), row.text);
    }
}

TEST_F(VacuumFixture, GaugeCountsOfZeroAndBelow)
{
    Server::Set("Vacuum.GaugeCount", std::int32_t{0});
    auto vacuum = MakeVacuum();
    IGaugeCollection& gauges = vacuum->GetGauges();
    EXPECT_EQ(gauges.Count(), 0u);
    EXPECT_TRUE(gauges.begin() == gauges.end());
    EXPECT_EQ(Failure([&] { gauges[0]; }), "invalid vector<T> subscript");

    // A negative count fails with a clear message, stores nothing, and the next call reads again.
    Server::Reset();
    Server::Set("Vacuum.GaugeCount", std::int32_t{-1});
    auto negative = MakeVacuum();
    EXPECT_EQ(Failure([&] { negative->GetGauges(); }), "The server reports a negative number of gauges (-1)");
    Server::Set("Vacuum.GaugeCount", std::int32_t{2});
    EXPECT_EQ(negative->GetGauges().Count(), 2u);
}

TEST_F(VacuumFixture, EvacuateDoesNothingInStatesOneAndThree)
{
    for (int offer : {1, 2}) {
        for (std::int32_t state : {0, 1, 2, 3, 4, 5, 6}) {
            SCOPED_TRACE("offer " + std::to_string(offer) + " state " + std::to_string(state));
            Server::Reset();
            OfferInterfaces(offer);
            Server::Set("Vacuum.State", state);
            auto vacuum = MakeVacuum();
            m_latency->TakeKeys();
            const Server::Method evacuate = offer == 1 ? Server::Method{"Vacuum", __uuidof(VacuumLib::IVacuum2), 11}
                                                       : Server::Method{"Vacuum", __uuidof(VacuumLib::IVacuum), 2};
            const bool skipped = state == 1 || state == 3;
            vacuum->Evacuate();
            EXPECT_EQ(Server::CallCount(evacuate), skipped ? 0 : 1);
            EXPECT_EQ(m_latency->TakeKeys().size(), skipped ? 0u : 1u);
        }
    }
}

TEST_F(VacuumFixture, ValveActionsAreRecordedAndRefusedAtAPoorVacuum)
{
    auto vacuum = MakeVacuum();
    m_latency->TakeKeys();
    vacuum->OpenColumnValves();
    EXPECT_EQ(vacuum->GetColumnValveState(), ColumnValvesState::Open);
    vacuum->CloseColumnValves();
    EXPECT_EQ(vacuum->GetColumnValveState(), ColumnValvesState::Closed);
    EXPECT_EQ(m_latency->TakeKeys().size(), 2u);

    Server::Set("Vacuum.Gauge1.Pressure", 1.0e-2);
    EXPECT_NE(Failure([&] { vacuum->OpenColumnValves(); }).find("The vacuum does not allow opening the column valves."), std::string::npos);
    EXPECT_EQ(vacuum->GetColumnValveState(), ColumnValvesState::Closed);
    EXPECT_EQ(m_latency->TakeKeys().size(), 1u);   // recorded before the call that failed
}

// The ticker moves the pressures on every tick, but a stored state that the pressures do not decide
// (unknown, off, camera air, cryo) holds; ready follows the pressure to column air when the column
// is vented (and from then on the column leaks).
// A ready vacuum's pumps hold the column: however long the microscope is used, no pressure rises
// and the open column valves stay open.
TEST_F(VacuumFixture, AReadyColumnHoldsItsPressureAndItsValvesStayOpen)
{
    Server::Set("Vacuum.TickSeconds", 0.005);
    Server::Set("Vacuum.LeakFactor", 2.0);   // a leak that would close the valves within a few ticks
    auto vacuum = MakeVacuum();
    ASSERT_EQ(vacuum->GetState(), VacuumState::Ready);
    vacuum->OpenColumnValves();
    const double column = Server::GetDouble("Vacuum.Gauge1.Pressure");
    const double tank = Server::GetDouble("Vacuum.Gauge3.Pressure");
    vacuum->GetGauges();   // the server's vacuum is handed out: its ticker runs
    // Forty ticks of the server's clock.
    const auto start = Qyr::Clock::SteadyNow();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Qyr::Clock::SteadyNow() - start < std::chrono::milliseconds(200) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(Qyr::Clock::SteadyNow() - start, std::chrono::milliseconds(200)) << "the clock did not run";
    EXPECT_EQ(Server::GetDouble("Vacuum.Gauge1.Pressure"), column);
    EXPECT_EQ(Server::GetDouble("Vacuum.Gauge3.Pressure"), tank);
    EXPECT_EQ(vacuum->GetColumnValveState(), ColumnValvesState::Open);
    EXPECT_EQ(vacuum->GetState(), VacuumState::Ready);
}

// A vacuum at rest keeps no sleeper on the server's clock: under automatic simulated time the clock
// stands still while nothing in the vacuum changes, and the ticker ticks on it again once the
// pressure rises.
TEST_F(VacuumFixture, AVacuumAtRestLeavesTheSimulatedClockStillAndTicksOnceSomethingChanges)
{
    Qyr::Clock::ScopedSimulatedTime simulated;   // automatic
    auto vacuum = MakeVacuum();
    vacuum->OpenColumnValves();
    vacuum->GetGauges();   // the server's vacuum is handed out: its ticker runs
    const auto start = Qyr::Clock::SteadyNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Qyr::Clock::SteadyNow(), start);
    EXPECT_EQ(Qyr::Clock::PendingCount(), 0);
    EXPECT_EQ(vacuum->GetColumnValveState(), ColumnValvesState::Open);
    // A stored state that leaks: the pressure doubles per 1 s tick and the valves close.
    Server::Set("Vacuum.LeakFactor", 2.0);
    Server::Set("Vacuum.State", std::int32_t{VacuumLib::VacuumState_Off});
    ASSERT_TRUE(Eventually([&] { return vacuum->GetColumnValveState() == ColumnValvesState::Closed; }));
    const double ticks = std::chrono::duration<double>(Qyr::Clock::SteadyNow() - start).count();
    EXPECT_GE(ticks, 1.0);
    EXPECT_EQ(ticks, std::round(ticks));   // whole ticks of the clock
}

TEST_F(VacuumFixture, StoredStatesHoldWhileTheClockTicks)
{
    Server::Set("Vacuum.TickSeconds", 0.005);
    Server::Set("Vacuum.LeakFactor", 2.0);
    struct Row {
        std::int32_t stored;
        double column;         // the column gauge's pressure before the ticks (Pa)
        std::int32_t expected;
    };
    const Row rows[] = {{VacuumLib::VacuumState_Unknown, 1.0e-3, VacuumLib::VacuumState_Unknown},
                        {VacuumLib::VacuumState_Off, 1.0e-3, VacuumLib::VacuumState_Off},
                        {VacuumLib::VacuumState_CameraAir, 5.0e-6, VacuumLib::VacuumState_CameraAir},
                        {VacuumLib::VacuumState_Cryo, 5.0e-6, VacuumLib::VacuumState_Cryo},
                        {VacuumLib::VacuumState_Ready, 5.0, VacuumLib::VacuumState_ColumnAir}};
    auto vacuum = MakeVacuum();
    vacuum->GetGauges();   // the server's vacuum is handed out: its ticker runs
    for (const Row& row : rows) {
        SCOPED_TRACE("stored state " + std::to_string(row.stored));
        Server::Set("Vacuum.Gauge1.Pressure", row.column);
        Server::Set("Vacuum.State", row.stored);
        // Enough ticks that the leak has doubled the pressure several times.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Server::GetDouble("Vacuum.Gauge1.Pressure") < 16 * row.column && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_GE(Server::GetDouble("Vacuum.Gauge1.Pressure"), 16 * row.column) << "the clock did not tick";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(Server::GetInt("Vacuum.State"), row.expected);
        EXPECT_EQ(static_cast<std::int32_t>(vacuum->GetState()), row.expected);
    }
    // In the off state an evacuation is refused: the state and the pressure stay.
    Server::Set("Vacuum.State", std::int32_t{VacuumLib::VacuumState_Off});
    vacuum->Evacuate();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Server::GetInt("Vacuum.State"), VacuumLib::VacuumState_Off);
    EXPECT_EQ(Server::GetInt("Vacuum.Evacuating"), 0);
}

// A pressure set while the ticker ticks is the one the next ticks start from: what is read back
// is the value set, doubled by whole ticks of a leak of 2 (a doubling keeps the mantissa exactly),
// never a tick's result from the value before it. The test sets and reads back until it has seen
// a few hundred ticks between a set and its read. A read that finds the leak's ceiling (the test's
// thread held off for a thousand ticks) tells nothing and is not counted.
TEST_F(VacuumFixture, APressureSetWhileTheClockTicksIsWhatTheTicksGoOnFrom)
{
    constexpr double ceiling = 1.0e300;
    Server::Set("Vacuum.TickSeconds", 0.0002);
    Server::Set("Vacuum.LeakFactor", 2.0);
    Server::Set("Vacuum.AtmosphericPressure", ceiling);
    Server::Set("Vacuum.State", std::int32_t{VacuumLib::VacuumState_Off});   // leaks, and the state holds
    auto vacuum = MakeVacuum();
    vacuum->GetGauges();   // the server's vacuum is handed out: its ticker runs
    const auto mantissa = [](double value) {
        int exponent = 0;
        return std::frexp(value, &exponent);
    };
    constexpr int enough = 300;
    int ticked = 0;   // reads that found the value set leaked further: the ticker ran between
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; ticked < enough && std::chrono::steady_clock::now() < deadline; ++i) {
        const double set = 1.0e-3 * (1.0 + (i % 4096) / 8192.0);   // no two in a row differ by a power of two
        Server::Set("Vacuum.Gauge1.Pressure", set);
        const double read = Server::GetDouble("Vacuum.Gauge1.Pressure");
        ASSERT_GE(read, set) << "set " << i;
        if (read == ceiling)
            continue;
        ASSERT_EQ(mantissa(read), mantissa(set)) << "set " << i << ": " << set << " Pa set, " << read
                                                 << " Pa read: a tick wrote over the value set";
        ticked += read > set;
    }
    EXPECT_GE(ticked, enough) << "the ticker did not tick between sets and their reads";
}

// While the column is evacuated the gauges' pressures fall, tick by tick, each change an event on
// the server's thread, until the vacuum is ready; a destroyed gauge hears nothing more.
TEST_F(VacuumFixture, PressureEventsArriveInOrderWhileEvacuating)
{
    Server::Set("Vacuum.TickSeconds", 0.01);
    Server::Set("Vacuum.Gauge1.Pressure", 1.0e-3);
    Server::Set("Vacuum.State", std::int32_t{6});
    auto vacuum = MakeVacuum();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> pressures;
    std::vector<double> second;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    IGauge& column = vacuum->GetGauges()[0];
    auto subscription = column.SubscribePressureChanged([&](double p) {
        onCaller = onCaller || std::this_thread::get_id() == caller;
        std::lock_guard lock(mutex);
        pressures.push_back(p);
        changed.notify_all();
    });
    auto another = column.SubscribePressureChanged([&](double p) {
        std::lock_guard lock(mutex);
        second.push_back(p);
    });
    vacuum->Evacuate();
    {
        // Any event at the base pressure: the leak raises it again one tick later, which a waiter
        // woken late on a loaded machine would see as the last value.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::any_of(pressures.begin(), pressures.end(), [](double p) { return p <= 5.0e-6; });
        }));
    }
    for (int i = 0; i < 200 && vacuum->GetState() != VacuumState::Ready; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(vacuum->GetState(), VacuumState::Ready);
    // The leak raises the pressure on every tick from now on, so events keep coming. The vacuum
    // goes first: its gauges wait for a delivery in progress (both subscribers) and hear nothing
    // more, so the logs are complete and untouched while they are read and destroyed.
    vacuum.reset();
    std::lock_guard lock(mutex);
    EXPECT_FALSE(onCaller);
    // From the first pumped value on (a leak tick may come first), each event is lower than the
    // one before until the base pressure.
    const auto pumped = std::find_if(pressures.begin(), pressures.end(), [](double p) { return p < 1.0e-3; });
    ASSERT_NE(pumped, pressures.end());
    // About half the starting pressure, plus what the leak adds while the pump starts (more ticks
    // pass on a loaded machine).
    EXPECT_LE(*pumped, 5.1e-4);
    for (auto it = std::next(pumped); it != pressures.end() && *it > 5.0e-6; ++it) {
        EXPECT_LT(*it, *std::prev(it));
    }
    EXPECT_EQ(second.size(), pressures.size());
}

TEST_F(VacuumFixture, NoEventReachesAGaugeThatIsGone)
{
    for (bool failUnadvise : {false, true}) {
        SCOPED_TRACE(failUnadvise ? "unadvise fails" : "unadvise succeeds");
        Server::Reset();
        if (failUnadvise)
            Server::FailUnadvise(__uuidof(VacuumLib::IGaugeEvents));
        std::atomic<int> calls{0};
        {
            auto vacuum = MakeVacuum();
            auto subscription = vacuum->GetGauges()[1].SubscribePressureChanged([&](double) { ++calls; });
            Server::Set("Vacuum.Gauge2.Pressure", 3.0e-3);
            Server::DrainEvents();
            EXPECT_EQ(calls, 1);
            // Events keep coming while the facade goes.
            std::atomic<bool> stop{false};
            std::thread firing([&] {
                for (int i = 0; !stop; ++i)
                    Server::Set("Vacuum.Gauge2.Pressure", 2.0e-3 + i * 1.0e-6);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            vacuum.reset();
            const int atDestruction = calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            stop = true;
            firing.join();
            Server::DrainEvents();
            EXPECT_EQ(calls, atDestruction);
        }
    }
}

// A pressure subscriber that throws does not reach the server, and later subscribers of that event
// are skipped; the next event is delivered again.
TEST_F(VacuumFixture, AThrowingSubscriberIsLoggedAndTheEventAnswered)
{
    auto vacuum = MakeVacuum();
    IGauge& gauge = vacuum->GetGauges()[2];
    std::atomic<int> thrown{0};
    auto first = gauge.SubscribePressureChanged([&](double) {
        ++thrown;
        throw 42;   // not a std::exception
    });
    Server::Set("Vacuum.Gauge3.Pressure", 0.5);
    Server::Set("Vacuum.Gauge3.Pressure", 0.6);
    Server::DrainEvents();
    EXPECT_EQ(thrown, 2);
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::Base::GaugeComEventHandler::PressureChanged failed due to unknown exception"));
    EXPECT_EQ(gauge.GetName(), L"Buffer tank");
    EXPECT_DOUBLE_EQ(gauge.GetPressure(), 0.6);
    EXPECT_EQ(gauge.GetState(), GaugeState::Valid);
}

TEST_F(VacuumFixture, TheInstrumentHandsOutOneVacuum)
{
    auto instrument = Base::Instrument::GetInstance();
    IVacuum& vacuum = instrument->GetVacuum();
    EXPECT_EQ(&vacuum, &instrument->GetVacuum());
    vacuum.OpenColumnValves();
    // The zero-loss-peak tuning's precondition reads 2 for open valves.
    EXPECT_EQ(static_cast<int>(vacuum.GetColumnValveState()), 2);
}

TEST_F(VacuumFixture, BufferCycleRunsForAWhile)
{
    Server::Set("Vacuum.BufferCycle.Seconds", 0.05);
    for (int offer : {1, 2}) {
        SCOPED_TRACE(offer);
        Server::Reset();
        Server::Set("Vacuum.BufferCycle.Seconds", 0.05);
        OfferInterfaces(offer);
        auto vacuum = MakeVacuum();
        IBufferCycle& cycle = vacuum->GetBufferCycle();
        m_latency->TakeKeys();
        cycle.Run();
        EXPECT_NE(cycle.GetState(), BufferCycleState::Idle);
        for (int i = 0; i < 500 && cycle.GetState() != BufferCycleState::Finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(cycle.GetState(), BufferCycleState::Finished);
        EXPECT_TRUE(m_latency->TakeKeys().empty());
    }
}

TEST_F(VacuumFixture, AResetEndsTheBufferCycleMidWayAndABadCycleTimeIsRefused)
{
    namespace Clock = Qyr::Clock;
    Clock::ScopedSimulatedTime simulated(Clock::Mode::Simulated);   // time moves only when the test moves it
    Server::Set("Vacuum.BufferCycle.Seconds", 10.0);
    auto vacuum = MakeVacuum();
    IBufferCycle& cycle = vacuum->GetBufferCycle();
    const auto state = [] { return Server::GetInt("Vacuum.BufferCycle.State"); };
    EXPECT_EQ(Clock::PendingCount(), 0);   // a vacuum at rest keeps no sleeper on the clock
    cycle.Run();
    EXPECT_EQ(state(), VacuumLib::BufferCycleState_Starting);
    ASSERT_TRUE(Eventually([] { return Clock::PendingCount() == 1; }));   // the cycle
    Clock::Advance(std::chrono::seconds(1));   // a tenth of its time: pumping
    ASSERT_TRUE(Eventually([&] { return state() == VacuumLib::BufferCycleState_Pumping; })) << state();
    // A reset mid-way ends the cycle: its remaining time passes and it never finishes.
    Server::Reset();
    Server::Set("Vacuum.BufferCycle.State", std::int32_t{VacuumLib::BufferCycleState_Pumping});   // as the reset found it
    Clock::Advance(std::chrono::seconds(10));
    ASSERT_TRUE(Eventually([] { return Clock::PendingCount() == 0; }));
    EXPECT_EQ(state(), VacuumLib::BufferCycleState_Pumping);

    // Cycle times that are no finite number of seconds of at least 0: refused, nothing starts.
    Server::Set("Vacuum.BufferCycle.State", std::int32_t{VacuumLib::BufferCycleState_Finished});
    const struct {
        double seconds;
        const char* text;
    } refused[] = {{std::nan(""), "The buffer cycle's time must be a finite number."},
                   {HUGE_VAL, "The buffer cycle's time must be a finite number."},
                   {-HUGE_VAL, "The buffer cycle's time must be a finite number."},
                   {-1.0, "The buffer cycle's time is outside its limits."}};
    for (const auto& row : refused) {
        SCOPED_TRACE(row.seconds);
        Server::Set("Vacuum.BufferCycle.Seconds", row.seconds);
        const int pending = Clock::PendingCount();
        const std::string failure = Failure([&] { cycle.Run(); });
        EXPECT_NE(failure.find(row.text), std::string::npos) << failure;
        EXPECT_EQ(state(), VacuumLib::BufferCycleState_Finished);
        EXPECT_EQ(Clock::PendingCount(), pending);
    }
}

} // namespace VacuumTests
