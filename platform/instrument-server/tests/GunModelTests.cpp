// The simulated field-emission gun as a COM client sees it, in simulated time: timed changes that
// reach their states, stall or fall back; the server's own waits; refused commands; flashing; the
// high tension switched off; the extractor-voltage ramp; and the server versions that offer each
// gun interface.
#include "InstrumentServer/Cameras.h"
#include "InstrumentServer/InstrumentServer.h"
#include "RaskGunLib/RaskGunLib.h"
#include "RaskGunServiceLib/RaskGunServiceLib.h"
#include "RaskInstrumentLib/RaskInstrumentLib.h"
#include "RaskOpticsLib/RaskOpticsLib.h"

#include <QyrClock/Clock.h>
#include <atlbase.h>
#include <oleauto.h>
#include <win32testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace GunModelTests {

namespace Server = Qyr::InstrumentServer;
namespace Clock = Qyr::Clock;
namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
namespace OpticsLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
namespace GunLib = Qyr::Tem::Rask4::Com::RaskGunLib;
namespace GunServiceLib = Qyr::Tem::Rask4::Com::RaskGunServiceLib;
using ATL::CComPtr;

// Expected word for word wherever a wait ends in E_FAIL and its text is checked, so it has to
// match the server's own text exactly.
constexpr const wchar_t* NotReachedText = L"The gun did not reach the state waited for.";

// A null object and a refused QueryInterface both give a null pointer, and the HRESULT is dropped
// on purpose. Connect builds its chains on this, and the version test reads a null as "not
// offered".
template <typename I>
CComPtr<I> Query(IUnknown* object)
{
    CComPtr<I> typed;
    if (object)
        object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&typed));
    return typed;
}

// The object a getter hands out, as interface I (null when it hands out none).
template <typename I, typename Owner>
CComPtr<I> Child(Owner* owner, HRESULT (Owner::*getter)(IUnknown**))
{
    // A null owner passes its null on without a failure, so an interface that a server version
    // lacks leaves everything fetched through it null as well.
    if (!owner)
        return nullptr;
    CComPtr<IUnknown> object;
    // The getter has to answer S_OK even when it hands out no object: an absent object is a null
    // with S_OK, not an error. Owner is deduced both from the pointer and from the getter, which
    // is why callers pass the raw `.p` and name a getter declared by that very interface.
    EXPECT_EQ((owner->*getter)(&object), S_OK);
    return Query<I>(object);
}

// The error text the last failed call left on this thread.
std::wstring TakeErrorText()
{
    // GetErrorInfo hands over the calling thread's error object and clears it, so a second call
    // finds nothing. The text must therefore be taken on the thread that made the failing call.
    // With no error object the answer is S_FALSE, a success code, hence the comparison with S_OK.
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::wstring result = text ? text : L"";
    // The caller owns the description. SysFreeString accepts the null that stays in place when no
    // description came.
    SysFreeString(text);
    return result;
}

Clock::Duration Seconds(double seconds)
{
    // Goes through a floating-point duration so that fractions such as 0.5 s can be passed. The
    // cast then truncates towards zero to whole ticks of the clock.
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
}

// A call's result with the error text it left on its thread.
struct CallResult {
    // The default matches neither S_OK nor E_FAIL, the two results the tests expect, so the empty
    // result EndOf returns for a hung wait fails their checks too.
    HRESULT hr = E_UNEXPECTED;
    std::wstring text;
};

// (source state of the source alignments, gun state of the gun's state object)
using States = std::pair<int, int>;

// A field-emission microscope on the simulated server, and every gun object its version offers.
class GunServerTest : public ::testing::Test {
protected:
    // The thread joins the multithreaded apartment, as the threads of WaitOnOtherThread do, so the
    // interface pointers fetched here can be called from those threads without marshalling. The
    // source type is set after the reset so that a test which doesn't call ResetServer also begins
    // with a field-emission source.
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Server::Reset();
        Server::Install(m_folder / "Server");
        Server::Set("Source.Type", std::int32_t{1});
    }
    // The interface pointers go first: left to the fixture's destructor, they would be released
    // after the server is uninstalled and COM is shut down on this thread.
    void TearDown() override
    {
        Disconnect();
        Server::DrainEvents();
        Server::Uninstall();
        Server::Reset();
        CoUninitialize();
    }

    // A fresh server state for one row: field emission, the source state, the outcome of changes.
    static void ResetServer(std::int32_t sourceState, std::int32_t outcome = 0)
    {
        // The settings follow the reset so that they apply to the fresh state. A row that needs
        // more, such as a duration, the high tension or another source type, sets it after this
        // call and before Connect.
        Server::Reset();
        Server::Set("Source.Type", std::int32_t{1});
        Server::Set("Feg.SourceState", sourceState);
        Server::Set("Feg.Outcome", outcome);
    }

    // Fetches every pointer anew, so a test can call it once per row after changing the server's
    // state or version. A failing ASSERT here leaves only this function, not the test; that is why
    // most tests assert the pointers they need straight afterwards.
    void Connect()
    {
        Disconnect();
        CComPtr<InstrumentLib::IInstrument4Connection> connection;
        ASSERT_EQ(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                                   __uuidof(InstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection)),
                  S_OK);
        ASSERT_EQ(connection->Connect(), S_OK);
        CComPtr<IUnknown> instrument;
        ASSERT_EQ(connection->GetInstrument(&instrument), S_OK);
        auto column = Child<OpticsLib::IColumnAccess>(Query<InstrumentLib::IInstrument>(instrument).p, &InstrumentLib::IInstrument::GetColumn);
        ASSERT_TRUE(column);
        CComPtr<IUnknown> source;
        ASSERT_EQ(column->GetSource(&source), S_OK);
        // One source object is asked for three interfaces: the gun itself, its alignments, and the
        // IGunA that leads to the field-emission gun. The other pointers hang off these, so the
        // order of the lines below matters: each owner must be filled before its children are
        // fetched.
        m_source = Query<GunLib::IGun>(source);
        m_alignments = Query<GunLib::ISourceAlignments>(source);
        m_gun = Child<GunLib::IFieldEmissionGun>(Query<GunLib::IGunA>(source).p, &GunLib::IGunA::GetFieldEmissionGun);
        m_state = Child<GunLib::IFieldEmissionGunState>(m_gun.p, &GunLib::IFieldEmissionGun::GetStateObject);
        m_flashing = Child<GunLib::IFieldEmissionGunFlashing>(m_gun.p, &GunLib::IFieldEmissionGun::GetFlashingObject);
        m_readouts = Child<GunLib::IFieldEmissionGunReadouts>(m_gun.p, &GunLib::IFieldEmissionGun::GetReadoutsObject);
        m_information = Child<GunLib::IFieldEmissionGunInformation>(m_gun.p, &GunLib::IFieldEmissionGun::GetInformationObject);
        // The service interface is another face of the gun object, while the state service,
        // flashing service and filament service are objects fetched through it. If the query
        // fails, all three stay null.
        m_service = Query<GunLib::IFieldEmissionGunService>(m_gun);
        m_stateService = Child<GunServiceLib::IFieldEmissionGunStateService>(m_service.p, &GunLib::IFieldEmissionGunService::GetStateServiceObject);
        m_flashingService = Child<GunLib::IFieldEmissionGunFlashingService>(m_service.p, &GunLib::IFieldEmissionGunService::GetFlashingServiceObject);
        m_filament = Child<GunLib::IFieldEmissionGunFilamentService>(m_service.p, &GunLib::IFieldEmissionGunService::GetFilamentServiceObject);
        m_wobbler = Child<GunLib::ISourceWobbler>(m_alignments.p, &GunLib::ISourceAlignments::GetSourceWobbler);
    }
    void Disconnect()
    {
        // Releasing an empty CComPtr does nothing, so this can run before the first Connect and
        // more than once in a row. A wait on another thread calls through these pointers and must
        // have ended before they are released.
        m_source.Release();
        m_alignments.Release();
        m_gun.Release();
        m_state.Release();
        m_flashing.Release();
        m_readouts.Release();
        m_information.Release();
        m_service.Release();
        m_stateService.Release();
        m_flashingService.Release();
        m_filament.Release();
        m_wobbler.Release();
    }

    // Both pointers must be set. The tests compare the pair because neither number tells the whole
    // story: source states 3 and 7 both occur with gun state 2, 4 and 5 both with 3, and source
    // state 7 occurs with gun state 5 as well while the gun ramps down.
    States ReadStates()
    {
        GunLib::enSourceState source{};
        GunLib::enFegState gun{};
        EXPECT_EQ(m_alignments->GetSourceState(&source), S_OK);
        EXPECT_EQ(m_state->GetState(&gun), S_OK);
        return {source, gun};
    }
    std::int32_t RemainingSeconds()
    {
        // Starts at -1 so that a call which leaves the value untouched can't pass for a countdown
        // that reached 0.
        std::int32_t seconds = -1;
        EXPECT_EQ(m_state->GetRemainingRampingTime(&seconds), S_OK);
        return seconds;
    }
    std::int32_t WobblerState()
    {
        GunLib::enWobblerState state{};
        EXPECT_EQ(m_wobbler->GetState(&state), S_OK);
        return state;
    }

    // Runs a server wait on a thread of its own (an MTA thread, as a client's would be).
    static std::future<CallResult> WaitOnOtherThread(std::function<HRESULT()> wait)
    {
        // The error text is collected on the waiting thread, because error information belongs to
        // the thread that made the call, and before COM is shut down there. The wait is moved into
        // the task, so the caller's function object need not outlive this call.
        return std::async(std::launch::async, [wait = std::move(wait)] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            CallResult result;
            result.hr = wait();
            result.text = TakeErrorText();
            CoUninitialize();
            return result;
        });
    }
    // Returns once more deadline waits are pending on the clock than `before`: the wait has reached
    // its timed wait and can return only when time moves or the model changes.
    static void AwaitPendingWaits(int before)
    {
        // The guard runs on real time, since simulated time stands still while the tests spin
        // here. The caller must take `before` ahead of starting the wait: with 1 pending then, the
        // loop ends at 2, but a count that already included the new wait would leave it spinning
        // until the guard fails.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Clock::PendingCount() <= before) {
            ASSERT_LT(std::chrono::steady_clock::now(), guard) << "the wait never blocked";
            std::this_thread::yield();
        }
    }
    // A timeout of zero only polls, so asking doesn't hold up the test.
    static bool Finished(std::future<CallResult>& result) { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    // Waits for a wait that must end now (generous guard against a hang).
    static CallResult EndOf(std::future<CallResult>& result)
    {
        // The time limit is real time, not simulated time. On success get() consumes the future,
        // so each wait can be collected only once.
        if (result.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            ADD_FAILURE() << "the wait did not end";
            return {};
        }
        return result.get();
    }

    // As members, the registry root and the folder exist before SetUp installs the server into the
    // folder. Being declared ahead of the pointers, they are also destroyed after them.
    Win32Testing::ScopedRegistryRoot m_registry;
    Win32Testing::ScratchFolder m_folder;
    CComPtr<GunLib::IGun> m_source;
    CComPtr<GunLib::ISourceAlignments> m_alignments;
    CComPtr<GunLib::IFieldEmissionGun> m_gun;
    CComPtr<GunLib::IFieldEmissionGunState> m_state;
    CComPtr<GunLib::IFieldEmissionGunFlashing> m_flashing;
    CComPtr<GunLib::IFieldEmissionGunReadouts> m_readouts;
    CComPtr<GunLib::IFieldEmissionGunInformation> m_information;
    CComPtr<GunLib::IFieldEmissionGunService> m_service;
    CComPtr<GunServiceLib::IFieldEmissionGunStateService> m_stateService;
    CComPtr<GunLib::IFieldEmissionGunFlashingService> m_flashingService;
    CComPtr<GunLib::IFieldEmissionGunFilamentService> m_filament;
    CComPtr<GunLib::ISourceWobbler> m_wobbler;
};

// ---- timed changes -------------------------------------------------------------------------------

TEST_F(GunServerTest, TimedChangesReachTheirStatesStallOrFallBackAndTheWaitsFollow)
{
    struct Row {
        const char* name;
        std::int32_t from;            // source state before the command
        const char* durationSetting;
        // What is written to the setting, which is not always what the change takes: with 120 s
        // set, the slow ramp takes 240 s and the fast one 60 s.
        double settingSeconds;
        double seconds;               // the modelled time of the change
        std::function<HRESULT()> command;
        std::function<HRESULT()> wait;   // the server's wait for the change (null: none)
        // The state pairs while the change runs, after it succeeds and after it fails. Falling
        // back mostly returns to the starting state, but ramping down starts from source state 6
        // and falls back to 7.
        States running, reached, fellBack;
        bool counted;                 // the remaining ramping time counts the change down
    };
    // The lambdas capture by reference and read the fixture's pointers only when called. The table
    // can thus be built before the first Connect and stays valid across the reconnects of each
    // run.
    const Row rows[] = {
        {"power up", 0, "Feg.PowerUpSeconds", 600, 600, [&] { return m_alignments->PowerUp(); }, [&] { return m_state->WaitForPoweredOn(); },
         {1, 1}, {3, 2}, {0, 0}, false},
        {"powering on", 0, "Feg.PowerUpSeconds", 90, 90, [&] { return m_state->StartPoweringOn(); }, [&] { return m_state->WaitForPoweredOn(); },
         {1, 1}, {3, 2}, {0, 0}, false},
        {"powering off", 3, "Feg.PowerDownSeconds", 60, 60, [&] { return m_state->StartPoweringOff(); },
         [&] { return m_state->WaitForPoweredOff(); }, {2, 6}, {0, 0}, {3, 2}, false},
        {"warm start", 3, "Feg.WarmStartSeconds", 300, 300, [&] { return m_alignments->WarmStart(); }, nullptr, {4, 3}, {7, 2}, {3, 2}, true},
        {"cold start", 3, "Feg.ColdStartSeconds", 3600, 3600, [&] { return m_alignments->ColdStart(); }, nullptr, {5, 3}, {7, 2}, {3, 2}, true},
        {"operate", 7, "Feg.OperateSeconds", 30, 30, [&] { return m_alignments->Operate(); }, [&] { return m_state->WaitForOperate(); },
         {7, 2}, {6, 4}, {7, 2}, false},
        {"ramping up", 3, "Feg.WarmStartSeconds", 200, 200, [&] { return m_state->StartRampingUp(); }, [&] { return m_state->WaitForOperate(); },
         {4, 3}, {6, 4}, {3, 2}, true},
        {"ramping down", 6, "Feg.RampSeconds", 120, 120, [&] { return m_state->StartRampingDown(); }, nullptr, {7, 5}, {3, 2}, {7, 2}, true},
        {"ramping without flashing, slow", 3, "Feg.RampSeconds", 120, 240,
         [&] { return m_stateService->StartRampingNoFlashing(GunServiceLib::RampingAlgorithm_Slow, 1.5); },
         [&] { return m_stateService->WaitForRampingNoFlashingCompleted(); }, {4, 3}, {7, 2}, {3, 2}, true},
        {"ramping without flashing, fast", 3, "Feg.RampSeconds", 120, 60,
         [&] { return m_stateService->StartRampingNoFlashing(GunServiceLib::RampingAlgorithm_Fast, 1.5); },
         [&] { return m_stateService->WaitForRampingNoFlashingCompleted(); }, {4, 3}, {7, 2}, {3, 2}, true},
    };
    // The values are the numbers ResetServer writes to "Feg.Outcome", so they can't be renumbered
    // freely. The flashing test passes the same 0 and 2 directly.
    enum ChangeOutcome { Reaches = 0, Stalls = 1, FallsBack = 2 };
    // Each change runs once per outcome on a fresh server, in a simulated time of its own, so
    // nothing carries over from one run to the next.
    for (const Row& row : rows) {
        for (const int outcome : {Reaches, Stalls, FallsBack}) {
            SCOPED_TRACE(std::string(row.name) + (outcome == Reaches ? ", reaches" : outcome == Stalls ? ", stalls" : ", falls back"));
            ResetServer(row.from, outcome);
            Server::Set(row.durationSetting, row.settingSeconds);
            Clock::ScopedSimulatedTime time(Clock::Mode::Simulated);
            Connect();
            ASSERT_TRUE(m_state && m_stateService);

            ASSERT_EQ(row.command(), S_OK);   // returns at once: time has not moved
            EXPECT_EQ(ReadStates(), row.running);
            // Stops one second short of the end: for the 240 s slow ramp this is 239 s, where the
            // states must still be the running ones and the remaining time must read 1.
            Clock::Advance(Seconds(row.seconds - 1));
            EXPECT_EQ(ReadStates(), row.running);
            if (row.counted) {
                EXPECT_EQ(RemainingSeconds(), 1);
            }

            std::optional<std::future<CallResult>> waiting;
            // A stalled change gets no wait, because the state it would wait for does not come.
            if (row.wait && outcome != Stalls) {
                const int before = Clock::PendingCount();
                waiting = WaitOnOtherThread(row.wait);
                // The wait must be blocked before the last second passes. Otherwise it could start
                // after the change had ended and answer from the finished state, which would not
                // show that the change woke it.
                AwaitPendingWaits(before);
                EXPECT_FALSE(Finished(*waiting)) << "the wait returned before the change";
            }
            Clock::Advance(Seconds(1));
            if (waiting) {
                const CallResult result = EndOf(*waiting);
                // A change that falls back ends the wait just as one that succeeds does, but with
                // E_FAIL and the text. The wait reports whether the state was reached, not merely
                // that the change is over.
                EXPECT_EQ(result.hr, outcome == Reaches ? S_OK : E_FAIL);
                EXPECT_EQ(result.text, outcome == Reaches ? L"" : NotReachedText);
            }
            EXPECT_EQ(ReadStates(), outcome == Reaches ? row.reached : outcome == Stalls ? row.running : row.fellBack);
            if (outcome == Stalls) {
                // A stalled change never comes, however long one waits.
                Clock::Advance(Seconds(row.seconds * 10));
                EXPECT_EQ(ReadStates(), row.running);
                if (row.counted) {
                    // The countdown stops at zero instead of going negative: for a 120 s ramp,
                    // 1320 s have passed by now, 1200 s more than its time.
                    EXPECT_EQ(RemainingSeconds(), 0);
                }
            }
            Disconnect();
        }
    }
}

// With no change on its way, a wait can only answer from the present state: S_OK if the gun is
// already there, E_FAIL with the text if nothing is going to bring it there. Waits for a flashing
// or a ramp succeed when none is running.
TEST_F(GunServerTest, WaitsWithNothingRunningAnswerAtOnce)
{
    struct Row {
        const char* name;
        std::int32_t state;
        std::function<HRESULT()> wait;
        HRESULT hr;
    };
    const Row rows[] = {
        {"powered on, already", 3, [&] { return m_state->WaitForPoweredOn(); }, S_OK},
        {"powered on, from off", 0, [&] { return m_state->WaitForPoweredOn(); }, E_FAIL},
        {"powered off, already", 0, [&] { return m_state->WaitForPoweredOff(); }, S_OK},
        {"powered off, from on", 3, [&] { return m_state->WaitForPoweredOff(); }, E_FAIL},
        {"operate, already", 6, [&] { return m_state->WaitForOperate(); }, S_OK},
        {"operate, from standby", 7, [&] { return m_state->WaitForOperate(); }, E_FAIL},
        {"flashing, none", 3, [&] { return m_flashing->WaitForFlashingCompleted(); }, S_OK},
        {"ramping, none", 3, [&] { return m_stateService->WaitForRampingNoFlashingCompleted(); }, S_OK},
    };
    Clock::ScopedSimulatedTime time(Clock::Mode::Simulated);   // a wait that blocked would block for good
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetServer(row.state);
        Connect();
        ASSERT_TRUE(m_state && m_flashing && m_stateService);
        // Throws away any text still held by this thread, so that what is read after the wait can
        // only come from the wait itself.
        TakeErrorText();
        EXPECT_EQ(row.wait(), row.hr);
        EXPECT_EQ(TakeErrorText(), row.hr == S_OK ? L"" : NotReachedText);
        EXPECT_EQ(ReadStates().first, row.state);
    }
}

TEST_F(GunServerTest, RefusedCommandsChangeNothingAndSayWhy)
{
    struct Row {
        const char* name;
        std::int32_t state;
        // 1 for on, 0 for off. It is set for every row, so a refusal because of the source state
        // is tested with the high tension on.
        std::int32_t highTension;
        std::function<HRESULT()> command;
        // Two kinds of refusal: E_FAIL when the gun's condition forbids the command, with a text
        // giving the reason, and E_INVALIDARG when an argument is outside its range, where the
        // text is not checked. The ramping algorithm row starts from source state 3, from which a
        // valid algorithm does start a ramp, so only the value 3 can be the cause.
        HRESULT hr;
        const wchar_t* text;   // null: not looked at
    };
    const Row rows[] = {
        {"warm start when powered down", 0, 1, [&] { return m_alignments->WarmStart(); }, E_FAIL, L"The source is not powered up."},
        {"cold start when powering up", 1, 1, [&] { return m_alignments->ColdStart(); }, E_FAIL, L"The source is not powered up."},
        {"ramping up when powered down", 0, 1, [&] { return m_state->StartRampingUp(); }, E_FAIL, L"The source is not powered up."},
        {"operate when powered up", 3, 1, [&] { return m_alignments->Operate(); }, E_FAIL, L"The source is not started."},
        {"operate without high tension", 7, 0, [&] { return m_alignments->Operate(); }, E_FAIL, L"Operate needs the high tension on."},
        {"ramping down when powered up", 3, 1, [&] { return m_state->StartRampingDown(); }, E_FAIL, L"The gun is not ramped up."},
        {"ramping without flashing when started", 7, 1,
         [&] { return m_stateService->StartRampingNoFlashing(GunServiceLib::RampingAlgorithm_Normal, 1.0); }, E_FAIL,
         L"The source is not powered up."},
        {"ramping algorithm 3", 3, 1,
         [&] { return m_stateService->StartRampingNoFlashing(static_cast<GunServiceLib::enRampingAlgorithm>(3), 1.0); }, E_INVALIDARG, nullptr},
        {"flashing when powered down", 0, 1, [&] { return m_flashing->StartHighTemperatureFlashing(); }, E_FAIL,
         L"Flashing needs the source powered up."},
        {"safety monitor 2", 3, 1,
         [&] { return m_stateService->SetSafetyMonitorStatus(static_cast<GunServiceLib::enSafetyMonitor>(2), GunServiceLib::SafetyMonitorStatus_Enabled); },
         E_INVALIDARG, nullptr},
        {"safety monitor status 5", 3, 1,
         [&] { return m_stateService->SetSafetyMonitorStatus(GunServiceLib::SafetyMonitor_Vacuum, static_cast<GunServiceLib::enSafetyMonitorStatus>(5)); },
         E_INVALIDARG, nullptr},
        {"wobbler without high tension", 7, 0, [&] { return m_wobbler->Start(1.0, 5.0); }, E_FAIL, L"The wobbler needs the high tension on."},
        {"wobbler at no frequency", 7, 1, [&] { return m_wobbler->Start(1.0, 0.0); }, E_INVALIDARG, nullptr},
        {"extractor voltage above 8 kV", 7, 1, [&] { return m_alignments->SetExtractorVoltage(8000.5); }, E_INVALIDARG, nullptr},
        {"extractor voltage below zero", 7, 1, [&] { return m_alignments->SetExtractorVoltage(-1.0); }, E_INVALIDARG, nullptr},
    };
    Clock::ScopedSimulatedTime time(Clock::Mode::Simulated);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetServer(row.state);
        Server::Set("Source.HighTensionState", row.highTension);
        Connect();
        ASSERT_TRUE(m_state && m_flashing && m_stateService && m_wobbler);
        // Clears this thread's error information, so a text left by an earlier call can't be taken
        // for this command's reason.
        TakeErrorText();
        EXPECT_EQ(row.command(), row.hr);
        if (row.text) {
            EXPECT_EQ(TakeErrorText(), row.text);
        }
        // Lets two simulated hours pass, so that a change wrongly started by the refused command
        // would have time to show in the source state read next.
        Clock::Advance(std::chrono::hours(2));
        EXPECT_EQ(ReadStates().first, row.state);
        double volts = 0;
        EXPECT_EQ(m_alignments->GetExtractorVoltage(&volts), S_OK);
        // The voltage a fresh server starts with. Neither 8000.5 nor -1 may be taken over, nor may
        // the voltage be moved to the nearest limit: after the two hours a ramp towards either
        // would show here.
        EXPECT_EQ(volts, 4000.0);
        EXPECT_EQ(WobblerState(), GunLib::WobblerState_Stopped);
        GunServiceLib::enSafetyMonitorStatus status{};
        EXPECT_EQ(m_stateService->GetSafetyMonitorStatus(GunServiceLib::SafetyMonitor_Vacuum, &status), S_OK);
        // Aimed mainly at the row that sends status 5 to this monitor: the invalid value must
        // leave the previous status in place.
        EXPECT_EQ(status, GunServiceLib::SafetyMonitorStatus_Enabled);
    }
}

// ---- flashing ------------------------------------------------------------------------------------

TEST_F(GunServerTest, FlashingHeatsTheTipForItsTimeAndCountsTheHighTemperatureOnes)
{
    struct Row {
        const char* name;
        // The flashing time is set to 20 s for every row. High-temperature flashing takes all of
        // it, low-temperature flashing half, 10 s, and the long one three times as much, 60 s.
        double seconds;   // of a flashing time of 20 s
        std::function<HRESULT()> start;
        std::function<HRESULT()> wait;
        double hot;       // the tip's temperature while it runs
        // What a completed flashing adds to the count: 1 for the high-temperature kinds, the long
        // one included, and 0 for the low-temperature kinds.
        std::int32_t counted;
    };
    const Row rows[] = {
        {"high temperature", 20, [&] { return m_flashing->StartHighTemperatureFlashing(); }, [&] { return m_flashing->WaitForFlashingCompleted(); },
         2400, 1},
        {"low temperature", 10, [&] { return m_flashing->StartLowTemperatureFlashing(); }, [&] { return m_flashing->WaitForFlashingCompleted(); },
         1900, 0},
        {"high temperature without ramping", 20, [&] { return m_flashingService->StartHighTemperatureFlashingNoRamping(); },
         [&] { return m_flashingService->WaitForFlashingNoRampingCompleted(); }, 2400, 1},
        {"long high temperature without ramping", 60, [&] { return m_flashingService->StartLongHighTemperatureFlashingNoRamping(); },
         [&] { return m_flashingService->WaitForFlashingNoRampingCompleted(); }, 2400, 1},
        {"low temperature without ramping", 10, [&] { return m_flashingService->StartLowTemperatureFlashingNoRamping(); },
         [&] { return m_flashingService->WaitForFlashingNoRampingCompleted(); }, 1900, 0},
    };
    // This reader and the two below capture by reference, so they use whichever pointers the
    // latest Connect fetched.
    const auto temperature = [&] {
        double kelvin = 0;
        EXPECT_EQ(m_readouts->GetTemperature(&kelvin), S_OK);
        return kelvin;
    };
    const auto count = [&] {
        std::int32_t n = -1;
        EXPECT_EQ(m_flashing->GetHighTemperatureFlashingCount(&n), S_OK);
        return n;
    };
    const auto advised = [&] {
        GunLib::enFlashingType type{};
        EXPECT_EQ(m_flashing->GetAdvisedFlashing(&type), S_OK);
        return type;
    };
    for (const Row& row : rows) {
        for (const bool fallsBack : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (fallsBack ? ", falls back" : ", completes"));
            ResetServer(3, fallsBack ? 2 : 0);
            Server::Set("Feg.FlashingSeconds", 20.0);
            // Starting from 4 rather than 0 separates "one added" from "set to one": a completed
            // high-temperature flashing must give 5, a low-temperature one or one that falls back
            // must leave 4.
            Server::Set("Feg.FlashingCount", std::int32_t{4});
            Server::Set("Feg.AdvisedFlashing", std::int32_t{GunLib::FlashingType_HighTemperature});
            Clock::ScopedSimulatedTime time(Clock::Mode::Simulated);
            Connect();
            ASSERT_TRUE(m_flashing && m_flashingService && m_readouts);
            EXPECT_EQ(temperature(), 1800.0);

            ASSERT_EQ(row.start(), S_OK);
            EXPECT_EQ(temperature(), row.hot);
            // Tried through the gun's flashing object whichever object started the running one, so
            // the rows that start theirs through the flashing service show that both share a
            // single flashing. The error text has to be read next, before another call on this
            // thread can replace it.
            EXPECT_EQ(m_flashing->StartHighTemperatureFlashing(), E_FAIL);   // one at a time
            EXPECT_EQ(TakeErrorText(), L"A flashing is running.");
            Clock::Advance(Seconds(row.seconds - 1));
            EXPECT_EQ(temperature(), row.hot);

            const int before = Clock::PendingCount();
            auto waiting = WaitOnOtherThread(row.wait);
            // Makes sure the wait is blocked one second before the end, so that it is the passing
            // of that second which ends it.
            AwaitPendingWaits(before);
            EXPECT_FALSE(Finished(waiting));
            Clock::Advance(Seconds(1));
            const CallResult result = EndOf(waiting);
            EXPECT_EQ(result.hr, fallsBack ? E_FAIL : S_OK);
            EXPECT_EQ(temperature(), 1800.0);
            EXPECT_EQ(count(), 4 + (fallsBack ? 0 : row.counted));
            // Any completed flashing clears the advice, even a low-temperature one when a
            // high-temperature one was advised. A flashing that falls back leaves the advice
            // standing.
            EXPECT_EQ(advised(), fallsBack ? GunLib::FlashingType_HighTemperature : GunLib::FlashingType_None);
            EXPECT_EQ(ReadStates(), (States{3, 2}));   // flashing leaves the source state alone
            Disconnect();
        }
    }
    // The last run disconnected, so the pointers are fetched again. It also fell back and left the
    // count at 4, so the 0 read below can only come from the reset.
    Connect();
    ASSERT_EQ(m_flashingService->ResetHighTemperatureFlashingCount(), S_OK);
    EXPECT_EQ(count(), 0);
}

// ---- the high tension ----------------------------------------------------------------------------

TEST_F(GunServerTest, SwitchingTheHighTensionOffEndsStartsAndOperateAndStopsTheWobbler)
{
    struct Row {
        const char* name;
        std::int32_t from;
        std::function<HRESULT()> command;   // null: none
        bool waitsForOperate;               // a client waits for operate meanwhile
        // 3 for a source that was powered up, starting, started or in operate. Powering up is the
        // exception: it does not depend on the high tension and stays in state 1.
        std::int32_t after;                 // the source state once the high tension is off
    };
    const Row rows[] = {
        {"warm starting", 3, [&] { return m_alignments->WarmStart(); }, false, 3},
        {"cold starting", 3, [&] { return m_alignments->ColdStart(); }, false, 3},
        {"ramping up, waited for", 3, [&] { return m_state->StartRampingUp(); }, true, 3},
        {"operate on its way, waited for", 7, [&] { return m_alignments->Operate(); }, true, 3},
        {"in operate", 6, nullptr, false, 3},
        {"started", 7, nullptr, false, 3},
        {"powered up", 3, nullptr, false, 3},
        {"powering up", 0, [&] { return m_alignments->PowerUp(); }, false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetServer(row.from);
        Clock::ScopedSimulatedTime time(Clock::Mode::Simulated);
        Connect();
        ASSERT_TRUE(m_state && m_wobbler);
        // The wobbler is started in every row, whatever the source state, so each one also checks
        // that it stops. That it starts at all shows that a fresh server has the high tension on,
        // since it is refused otherwise.
        ASSERT_EQ(m_wobbler->Start(2.0, 10.0), S_OK);
        EXPECT_EQ(WobblerState(), GunLib::WobblerState_Running);
        if (row.command) {
            ASSERT_EQ(row.command(), S_OK);
        }
        std::optional<std::future<CallResult>> waiting;
        if (row.waitsForOperate) {
            const int before = Clock::PendingCount();
            waiting = WaitOnOtherThread([&] { return m_state->WaitForOperate(); });
            // The wait has to be blocked before the switch. No simulated time passes between here
            // and the wait's end, so it is the switch alone that wakes it, not a deadline.
            AwaitPendingWaits(before);
        }

        ASSERT_EQ(m_source->SetHighVoltageOff(), S_OK);
        if (waiting) {
            const CallResult result = EndOf(*waiting);
            EXPECT_EQ(result.hr, E_FAIL);
            EXPECT_EQ(result.text, NotReachedText);
        }
        EXPECT_EQ(ReadStates().first, row.after);
        EXPECT_EQ(WobblerState(), GunLib::WobblerState_Stopped);
        // The row still powering up is left out, as its change is not ended by the switch.
        if (row.after == 3) {
            EXPECT_EQ(RemainingSeconds(), 0);
        }
        // What was ended does not come later either.
        Clock::Advance(std::chrono::hours(2));
        // Powering up went on undisturbed and has reached 3 by now. In the other rows the source
        // must still be where the switch left it, which shows that the cancelled change was
        // dropped and not merely hidden.
        EXPECT_EQ(ReadStates().first, row.from == 0 ? 3 : row.after);
        Disconnect();
    }
}

// ---- the extractor voltage -----------------------------------------------------------------------

TEST_F(GunServerTest, TheExtractorVoltageMovesToItsSetValueAtItsRate)
{
    Server::Set("Feg.ExtractorRate", 50.0);   // volts per second
    Clock::ScopedSimulatedTime time(Clock::Mode::Simulated);
    Connect();
    ASSERT_TRUE(m_alignments);
    struct Step {
        const char* name;
        std::optional<double> set;   // the value set, or
        double advance;              // the seconds that pass
        double reading;
    };
    // The steps build on one another, so their order matters. At 50 V/s, 4000 to 4100 V takes two
    // seconds. On the way down from 4100 to 3900 the reading is 4050 after one second; setting
    // 4200 there starts the new ramp from 4050, giving 4100 a second later and 4200 after two
    // more. The final 1 V step needs 0.02 s, so after 0.5 s the reading must be 4201 and not 4225:
    // the ramp stops at its target.
    const Step steps[] = {
        {"at rest", std::nullopt, 0, 4000},
        {"set up", 4100.0, 0, 4000},
        {"one second", std::nullopt, 1, 4050},
        {"two seconds", std::nullopt, 1, 4100},
        {"it stays", std::nullopt, 5, 4100},
        {"set down", 3900.0, 0, 4100},
        {"half way", std::nullopt, 1, 4050},
        {"set again half way", 4200.0, 0, 4050},
        {"from where it was", std::nullopt, 1, 4100},
        {"there", std::nullopt, 2, 4200},
        {"a small step", 4201.0, 0, 4200},
        {"within a second", std::nullopt, 0.5, 4201},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.set) {
            ASSERT_EQ(m_alignments->SetExtractorVoltage(*step.set), S_OK);
        }
        // Steps that set a value advance by 0 s, so their reading shows that setting alone doesn't
        // make the voltage jump.
        Clock::Advance(Seconds(step.advance));
        double volts = 0;
        ASSERT_EQ(m_alignments->GetExtractorVoltage(&volts), S_OK);
        EXPECT_DOUBLE_EQ(volts, step.reading);
    }
    // The emission current follows the voltage once the source is started.
    Server::Set("Feg.SourceState", std::int32_t{0});
    // Starts at -1, so the zero expected for a source that is powered down must come from the
    // call.
    double current = -1;
    EXPECT_EQ(m_alignments->GetEmissionCurrent(&current), S_OK);
    EXPECT_EQ(current, 0.0);
    Server::Set("Feg.SourceState", std::int32_t{7});
    EXPECT_EQ(m_alignments->GetEmissionCurrent(&current), S_OK);
    // The steps ended at 4201 V and nothing has moved the voltage since. The current reads a
    // thousandth of that number, 4.201.
    EXPECT_DOUBLE_EQ(current, 4.201);
}

// A fresh gun is in operate and reads the beam the cameras see: 75 nA x (2/3)^(gun lens 4 - 1) at
// the reference 150 um C2 aperture, halved twice for spot 3 = 5.5556 nA; blanking stops it below
// the gun, a gun that is not in operate sends none.
TEST_F(GunServerTest, TheGunReadsTheBeamTheCamerasSee)
{
    Server::Set("Vacuum.ColumnValves", std::int32_t{2});
    Connect();
    ASSERT_TRUE(m_readouts);
    GunLib::enSourceState source{};
    ASSERT_EQ(m_alignments->GetSourceState(&source), S_OK);
    EXPECT_EQ(source, 6);
    double nanoamperes = -1;
    ASSERT_EQ(m_readouts->GetBeamCurrent(&nanoamperes), S_OK);
    // Worked through: (2/3)^3 is 8/27, so 75 nA becomes 22.222 nA, and halving it twice gives
    // 5.5556 nA.
    EXPECT_NEAR(nanoamperes, 5.5555556, 1e-6);
    // The server gives the same current in amperes while the readout gives nanoamperes, hence the
    // factor of 1e-9. The tolerance is scaled alike: 1e-15 A is 1e-6 nA.
    EXPECT_NEAR(Server::BeamCurrent(), 5.5555556e-9, 1e-15);
    Server::Set("Column.Blanked", std::int32_t{-1});
    ASSERT_EQ(m_readouts->GetBeamCurrent(&nanoamperes), S_OK);
    EXPECT_NEAR(nanoamperes, 5.5555556, 1e-6);
    EXPECT_EQ(Server::BeamCurrent(), 0.0);
    // Blanking is lifted before the source leaves operate, so the zero read from the server below
    // comes from the source state and not from the blanking.
    Server::Set("Column.Blanked", std::int32_t{0});
    Server::Set("Feg.SourceState", std::int32_t{3});
    ASSERT_EQ(m_readouts->GetBeamCurrent(&nanoamperes), S_OK);
    EXPECT_EQ(nanoamperes, 0.0);
    EXPECT_EQ(Server::BeamCurrent(), 0.0);
}

// ---- server versions -----------------------------------------------------------------------------

TEST_F(GunServerTest, TheGunComesWithServer73ItsServicesWith74AndTheStateServiceWith75)
{
    // The three flags form a ladder: the state service needs the service interface, which in turn
    // needs the gun.
    struct Row {
        Server::ServerVersion version;
        const char* name;
        std::int32_t sourceType;
        bool gun;        // the gun, its information, readouts and flashing
        bool services;   // the service interface, the state, filament-service and flashing-service objects
        bool stateService;
    };
    const Row rows[] = {
        {Server::ServerVersion::V7_0, "7.0", 1, false, false, false},
        {Server::ServerVersion::V7_3, "7.3", 1, true, false, false},
        {Server::ServerVersion::V7_4, "7.4", 1, true, true, false},
        {Server::ServerVersion::V7_5, "7.5", 1, true, true, true},
        {Server::ServerVersion::V7_9, "7.9", 1, true, true, true},
        {Server::ServerVersion::V7_9, "7.9, thermionic", 0, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetServer(3);
        // Must follow ResetServer, which puts the source type back to 1; the last row needs 0 to
        // show that even the newest version listed offers no gun for another source. The version
        // is set before Connect because that is where the objects are asked for.
        Server::Set("Source.Type", row.sourceType);
        Server::SetServerVersion(row.version);
        Connect();
        EXPECT_EQ(m_gun != nullptr, row.gun);
        EXPECT_EQ(m_information != nullptr, row.gun);
        EXPECT_EQ(m_readouts != nullptr, row.gun);
        EXPECT_EQ(m_flashing != nullptr, row.gun);
        EXPECT_EQ(m_service != nullptr, row.services);
        // The state object is fetched from the gun and not from the service interface. With 7.3
        // the gun exists, so the null comes from its getter, which must still answer S_OK; the
        // check in Child covers that.
        EXPECT_EQ(m_state != nullptr, row.services);
        EXPECT_EQ(m_filament != nullptr, row.services);
        EXPECT_EQ(m_flashingService != nullptr, row.services);
        EXPECT_EQ(m_stateService != nullptr, row.stateService);
        // The source alignments are the field-emission source's, whatever the version.
        EXPECT_EQ(m_alignments != nullptr, row.sourceType == 1);
        if (m_information) {
            // Only the call's success is checked, in each version that has the information object;
            // which tip it reports is left open.
            GunLib::enTipType tip{};
            EXPECT_EQ(m_information->GetTipType(&tip), S_OK);
        }
        Disconnect();
    }
}

} // namespace GunModelTests
