// The autoloader facades on the simulated server: the root's fallback over the three autoloader
// interfaces, the temperature control and temperatures with a forced refill, the sample manager's
// revision table, slot checks, event conversions and a full load on the simulated robot.
#include "OpticsTestSupport.h"

#include "Base/Autoloader.h"
#include "Base/SampleManager.h"

#include <RaskAutoLoaderLib/RaskAutoLoaderLib.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>

#include <QyrClock/Clock.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace AutoloaderTests {

namespace Server = Qyr::InstrumentServer;
namespace LoaderLib = Qyr::Tem::Rask4::Com::RaskAutoLoaderLib;
using namespace Qyr::Tem::Kelvo;

// Drives the Base::Autoloader and Base::SampleManager wrappers against the simulated instrument
// server, checking what they return and which server methods they reach. Settings, dropped
// interfaces and arranged failures live in the server, not in the fixture, so a test that runs
// several cases calls Server::Reset and SetUp again between them and arranges the case before it
// builds its wrapper. Actions and events run on threads other than the test's, so results
// collected by callbacks are read after Server::DrainEvents or under a lock.
class AutoloaderFixture : public OrreryTest::OpticsFixture {
protected:
    // Tests also call this directly after Server::Reset, which takes these settings back to the
    // server's own values, so it has to stay repeatable within one test.
    void SetUp() override
    {
        OpticsFixture::SetUp();
        Server::Set("Units.Autoloader", std::int32_t{-1});
        // Steps of 2 ms keep robot actions short. Tests that must catch an action while it is
        // still running raise this value first.
        Server::Set("Autoloader.StepSeconds", 0.002);
        Server::Set("Autoloader.TickSeconds", 0.002);
        // Without drain the dewar levels move only by a refill, so temperatures read before and
        // after one can be compared.
        Server::Set("Autoloader.Dewar.DrainPerTick", 0.0);
    }

    // The server's autoloader object, reached as the instrument hands it out (member 10).
    static ATL::CComPtr<IUnknown> ServerAutoloader()
    {
        namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
        // Declared outside the lambda so that it survives the call. The connection, the instrument
        // and the typed pointer are locals of the lambda and are released when its work ends.
        ATL::CComPtr<IUnknown> autoloader;
        ::MultiThreadedApartment::GetInstance()->Invoke([&] {
            ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
            ATL::CComPtr<IUnknown> instrument;
            ATL::CComPtr<InstrumentLib::IInstrument> typed;
            // The chain stops at the first failed HRESULT, so each call can use the pointer that
            // the one before it filled in. Any failure ends with a null autoloader.
            if (FAILED(CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23, __uuidof(InstrumentLib::IInstrument4Connection),
                                        reinterpret_cast<void**>(&connection))) ||
                FAILED(connection->Connect()) || FAILED(connection->GetInstrument(&instrument)) ||
                FAILED(instrument->QueryInterface(__uuidof(InstrumentLib::IInstrument), reinterpret_cast<void**>(&typed))) ||
                FAILED(typed->GetAutoloader(&autoloader)))
                autoloader.Release();
        });
        // An EXPECT rather than an ASSERT, because gtest's ASSERT macros need a function that
        // returns void. A failure is recorded and the null pointer is still returned.
        EXPECT_TRUE(autoloader) << "the server's autoloader cannot be reached";
        return autoloader;
    }
    // The server's sample manager as the third autoloader interface hands it out (a plain object).
    static ATL::CComPtr<IUnknown> ServerSampleManager()
    {
        ATL::CComPtr<IUnknown> manager;
        auto autoloader = ServerAutoloader();
        ::MultiThreadedApartment::GetInstance()->Invoke([&] {
            ATL::CComPtr<LoaderLib::IAutoloader3> typed;
            // The manager is taken through IAutoloader3 alone, so the result is null when that
            // interface or its getter fails. Nothing is expected here; the caller gets the null.
            if (FAILED(autoloader->QueryInterface(__uuidof(LoaderLib::IAutoloader3), reinterpret_cast<void**>(&typed))) ||
                FAILED(typed->GetSampleManagerObject(&manager)))
                manager.Release();
        });
        return manager;
    }
    // The temporary CComPtr lives until the end of the full expression, so the raw pointer stays
    // valid for the whole of the wrapper's construction.
    std::shared_ptr<Base::Autoloader> MakeAutoloader() { return std::make_shared<Base::Autoloader>(ServerAutoloader().p); }
    std::shared_ptr<Base::SampleManager> MakeSampleManager() { return std::make_shared<Base::SampleManager>(ServerSampleManager().p); }

    // The sample-manager revisions the server's object answers: 3, 2, 1 (one only) or 0 (none).
    static void OfferRevision(int revision)
    {
        const std::pair<int, IID> revisions[] = {{3, __uuidof(LoaderLib::ISampleManager3)},
                                                 {2, __uuidof(LoaderLib::ISampleManager2)},
                                                 {1, __uuidof(LoaderLib::ISampleManager)}};
        // Works by removal: each revision other than the wanted one is dropped, and a number
        // missing from the table, such as 0, drops all three. The drops last until Server::Reset.
        for (const auto& [number, iid] : revisions)
            if (number != revision)
                Server::DropInterface("SampleManager", iid);
    }

    static std::string Failure(const std::function<void()>& work)
    {
        // Only a KelvoException is turned into text. Another exception type leaves the helper and
        // fails the test, so comparing the returned text also checks the type that was thrown.
        try {
            work();
        } catch (const KelvoException& e) {
            return e.what();
        }
        return "";
    }
    // The position counts methods within ISampleManager3, so it matches the "third" column of the
    // revision table and not the older revisions' numbering.
    static Server::Method ThirdRevision(int position) { return {"SampleManager", __uuidof(LoaderLib::ISampleManager3), position}; }
};

// ---- sample manager -----------------------------------------------------------------------------

// Each revision's positions: the shift after the 24th method, the progress of the third only, and
// the first revision's loading availability without a slot.
TEST_F(AutoloaderFixture, OperationsUseTheNewestRevisionAtItsPositions)
{
    // One operation and the method position at which it must arrive for each revision. The work
    // also checks the returned value, so a call that lands on a neighbouring method shows up
    // twice.
    struct Row {
        const char* name;
        std::function<void(ISampleManager&)> work;
        int third, second, first;
    };
    // Up to position 24 the revisions agree. The third has one more method at 25, so everything
    // after it moves by one: the progress text is at 26 there and at 25 in the older two, the last
    // load at 31 against 30.
    const Row rows[] = {
        {"state", [](ISampleManager& m) { EXPECT_EQ(m.GetAutoloaderState(), AutoloaderState::Ready); }, 24, 24, 24},
        {"in docker", [](ISampleManager& m) { EXPECT_TRUE(m.IsCassetteInDocker()); }, 23, 23, 23},
        {"progress text", [](ISampleManager& m) { EXPECT_EQ(m.GetProgressString(static_cast<StatusDetails>(17)), "Cartridge loaded"); }, 26, 25, 25},
        {"leave cartridge", [](ISampleManager& m) { EXPECT_FALSE(m.GetLeaveCartridgeOnStage()); }, 27, 26, 26},
        {"set leave cartridge", [](ISampleManager& m) { m.SetLeaveCartridgeOnStage(true); }, 28, 27, 27},
        {"slot description", [](ISampleManager& m) { EXPECT_EQ(m.GetCassetteSlotDescription(AutoloaderSlotInfo::Slot1), "Grid 1"); }, 30, 29, 29},
        {"last load", [](ISampleManager& m) { EXPECT_EQ(m.GetLastCassetteLoad(), 0); }, 31, 30, 30},
        {"load available", [](ISampleManager& m) { EXPECT_TRUE(m.IsLoadCartridgeAvailable(AutoloaderSlotInfo::Slot2)); }, 6, 6, 6},
    };
    const std::pair<int, IID> revisions[] = {{3, __uuidof(LoaderLib::ISampleManager3)},
                                             {2, __uuidof(LoaderLib::ISampleManager2)},
                                             {1, __uuidof(LoaderLib::ISampleManager)}};
    for (const auto& [revision, iid] : revisions) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " revision " + std::to_string(revision));
            // The order matters: the reset brings back the interfaces that the previous row
            // dropped, and would equally undo OfferRevision if it came later. The manager is built
            // last so that it meets the arranged revision.
            Server::Reset();
            SetUp();
            OfferRevision(revision);
            auto manager = MakeSampleManager();
            const auto calls = MethodCalls("SampleManager", [&] { row.work(*manager); });
            // Exactly one call means that the wrapper does not try a second revision for the same
            // operation. It is an ASSERT because the next lines read calls[0].
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].iid, iid);
            EXPECT_EQ(calls[0].position, revision == 3 ? row.third : revision == 2 ? row.second : row.first);
        }
        // The server still offers the revision arranged for the last row, so this new manager sees
        // the same one.
        auto manager = MakeSampleManager();
        EXPECT_EQ(manager->IsGetProgressSupported(), revision == 3);
        if (revision == 3) {
            EXPECT_EQ(manager->GetProgress(), StatusDetails::None);
        } else {
            EXPECT_EQ(Failure([&] { manager->GetProgress(); }), "Not Supported");
        }
    }
    // The leave-cartridge setter sends 1 for true and 0 for false.
    Server::Reset();
    SetUp();
    auto manager = MakeSampleManager();
    manager->SetLeaveCartridgeOnStage(true);
    // Reads the server's stored number instead of the wrapper's getter, which counts any non-zero
    // flag as true and so could not tell 1 from another non-zero value.
    EXPECT_EQ(Server::GetInt("Autoloader.LeaveCartridge"), 1);
    manager->SetLeaveCartridgeOnStage(false);
    EXPECT_EQ(Server::GetInt("Autoloader.LeaveCartridge"), 0);
}

TEST_F(AutoloaderFixture, WithoutAnyRevisionThereIsNoSinkAndEveryCallIsNotSupported)
{
    OfferRevision(0);
    // Taken before the manager exists, so the later comparison measures what its construction adds
    // and does not depend on how many sinks were there already.
    const int sinks = Server::AdvisedSinkCount();
    auto manager = MakeSampleManager();
    EXPECT_EQ(Server::AdvisedSinkCount(), sinks);
    EXPECT_FALSE(manager->IsGetProgressSupported());
    EXPECT_EQ(Failure([&] { manager->StartInitialize(); }), "Not Supported");
    EXPECT_EQ(Failure([&] { manager->GetAutoloaderState(); }), "Not Supported");
    EXPECT_EQ(Failure([&] { manager->WaitForDockCassette(5); }), "Not Supported");
    // Subscribing still works without a server object behind it. The callback fails the test if it
    // ever runs, and the drain at the end gives a stray event the chance to arrive.
    auto subscription = manager->SubscribeAutoloaderStateChanged([](AutoloaderState) { ADD_FAILURE() << "no events without a sink"; });
    Server::Set("Autoloader.State", std::int32_t{Qyr::Tem::Rask4::Com::RaskAutoLoaderLib::AutoloaderState_Paused});
    Server::DrainEvents();
}

TEST_F(AutoloaderFixture, SlotsOutsideTheSetAreRefusedBeforeTheServer)
{
    auto manager = MakeSampleManager();
    const Server::Method description = ThirdRevision(30);
    const Server::Method load = ThirdRevision(4);
    // The accepted slots are 1 to 12, 100 and 101. These values are the nearest ones outside: 0
    // and 13 around the first group, 99 and 102 around the second.
    for (std::int32_t slot : {0, 13, 99, 102}) {
        SCOPED_TRACE(slot);
        const auto asSlot = static_cast<AutoloaderSlotInfo>(slot);
        // The whole text is compared, so the namespaces and names of both enums are part of what
        // is checked. Renaming either of them changes this message.
        const std::string expected = "bad_enum_cast: enum_cast<enum Qyr::Tem::Rask4::Com::RaskAutoLoaderLib::enAutoloaderSlotInfo>(enum "
                                     "Qyr::Tem::Kelvo::AutoloaderSlotInfo(" + std::to_string(slot) + "))";
        EXPECT_EQ(Failure([&] { manager->StartLoadCartridge(asSlot); }), expected);
        EXPECT_EQ(Failure([&] { manager->IsLoadCartridgeAvailable(asSlot); }), expected);
        EXPECT_EQ(Failure([&] { manager->GetSlotState(asSlot); }), expected);
        EXPECT_EQ(Failure([&] { manager->GetCassetteSlotDescription(asSlot); }), expected);
    }
    // Zero calls shows that the slot is converted before the server method is invoked, so a
    // refused slot cannot start a movement.
    EXPECT_EQ(Server::CallCount(load), 0);
    EXPECT_EQ(Server::CallCount(description), 0);
    for (std::int32_t slot : {1, 12, 100, 101}) {
        SCOPED_TRACE(slot);
        manager->GetCassetteSlotDescription(static_cast<AutoloaderSlotInfo>(slot));
    }
    // One call for each of the four accepted slots. The count was still zero after the refused
    // ones.
    EXPECT_EQ(Server::CallCount(description), 4);
    // A description holding a character above U+00FF comes back with each unit's low byte.
    EXPECT_EQ(manager->GetCassetteSlotDescription(AutoloaderSlotInfo::Slot3), "Grid 3, 2 \xbcm holes");
    // Server values outside their sets fail in the getters.
    struct Row {
        const char* setting;
        std::int32_t value;
        std::function<void()> read;
    };
    // Each row stores a number that the matching client enum does not have. For the progress, for
    // instance, 48 is refused.
    const Row rows[] = {
        {"Autoloader.State", 0, [&] { manager->GetAutoloaderState(); }},
        {"Autoloader.State", 16, [&] { manager->GetAutoloaderState(); }},
        {"Autoloader.DockState", 3, [&] { manager->GetDockCassetteState(); }},
        {"Autoloader.Slot5.State", 4, [&] { manager->GetSlotState(AutoloaderSlotInfo::Slot5); }},
        {"Autoloader.Progress", 48, [&] { manager->GetProgress(); }},
        {"Autoloader.StageOriginSlot", 13, [&] { manager->GetStageCartridgeOriginSlot(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.setting) + "=" + std::to_string(row.value));
        Server::Set(row.setting, row.value);
        // Only the start of the message is looked for, because the type names in the rest differ
        // from row to row.
        EXPECT_NE(Failure(row.read).find("bad_enum_cast"), std::string::npos);
    }
    // A getter counts any non-zero flag as true.
    Server::Set("Autoloader.CassetteInDocker", std::int32_t{1});
    EXPECT_TRUE(manager->IsCassetteInDocker());
}

TEST_F(AutoloaderFixture, EventsAreConvertedAndFailuresLoggedWithTheirPrefix)
{
    auto manager = MakeSampleManager();
    std::vector<bool> inDocker;
    std::vector<std::pair<SampleManagerActions, bool>> finished;
    auto s1 = manager->SubscribeCassetteInDockerChanged([&](bool value) { inDocker.push_back(value); });
    auto s2 = manager->SubscribeAsyncActionFinished([&](SampleManagerActions action, bool ok) { finished.emplace_back(action, ok); });
    // In an event 1 arrives as false and -1 as true, which differs from the getter, where 1 also
    // counts as true. The expected list {false, true} depends on this.
    Server::FireSampleManagerEvent(3, 1);
    Server::FireSampleManagerEvent(3, -1);
    // The last argument is the action's HRESULT, and any success code counts as finished well:
    // S_FALSE gives true and E_FAIL gives false. Action 6 is not in the client's enum, so its
    // event reaches no subscriber and leaves a log entry with the raw arguments instead.
    Server::FireSampleManagerEvent(9, 2, S_FALSE);
    Server::FireSampleManagerEvent(9, 4, E_FAIL);
    Server::FireSampleManagerEvent(9, 6, S_OK);
    // The vectors have no lock, so they may be read only once the queued events have been
    // delivered.
    Server::DrainEvents();
    EXPECT_EQ(inDocker, (std::vector<bool>{false, true}));
    EXPECT_EQ(finished, (std::vector<std::pair<SampleManagerActions, bool>>{{SampleManagerActions::UnloadCartridge, true},
                                                                            {SampleManagerActions::DockCassette, false}}));
    EXPECT_TRUE(LogContains("Error occured in onAsyActionFinished . Details: bad_enum_cast: enum_cast<enum "
                            "Qyr::Tem::Kelvo::SampleManagerActions>(enum Qyr::Tem::Rask4::Com::RaskAutoLoaderLib::enSampleManagerActions(6))"));
    EXPECT_TRUE(LogContains("(action=6, result=0);"));

    // Two subscribers, the first throwing: one error line, the second not called.
    int secondCalls = 0;
    // The exception ends the delivery of this event, so the subscriber connected after it is
    // skipped. Both handles must stay in scope, since destroying a Subscription disconnects its
    // callback.
    auto t1 = manager->SubscribeAutoloaderStateChanged([](AutoloaderState) { throw std::runtime_error("subscriber failed"); });
    auto t2 = manager->SubscribeAutoloaderStateChanged([&](AutoloaderState) { ++secondCalls; });
    Server::FireSampleManagerEvent(6, 3);
    Server::DrainEvents();
    EXPECT_EQ(secondCalls, 0);
    std::size_t lines = 0;
    // Adds one for each matching message, because a plain search could not tell one error line
    // from two.
    for (const auto& message : LogMessages())
        lines += message.find("Error occured in OnAutoloaderStateChanged . Details: subscriber failed") != std::string::npos;
    EXPECT_EQ(lines, 1u);

    // Something not derived from std::exception is caught and logged as well.
    auto t3 = manager->SubscribeLeaveCartridgeOnStageChanged([](bool) { throw 42; });
    Server::FireSampleManagerEvent(7, -1);
    Server::DrainEvents();
    EXPECT_TRUE(LogContains("Error occured in LeaveCartridgeOnStageChanged . Details: unknown exception"));
}

// A load from slot 3 on the simulated robot: progress and finished events on the server's thread,
// then the slot, the origin slot and the load time.
TEST_F(AutoloaderFixture, FullLoadFromSlotThree)
{
    // A load has eight steps, so at 50 ms each it runs for about 0.4 seconds, which leaves time to
    // try a second action while the first is busy.
    Server::Set("Autoloader.StepSeconds", 0.05);
    auto manager = MakeSampleManager();
    // Guards the vectors and the load time, which the callbacks fill from another thread while the
    // test may be waiting on them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<StatusDetails> progress;
    std::vector<AutoloaderState> states;
    std::vector<std::pair<SampleManagerActions, bool>> finished;
    std::int64_t loadedAt = 0;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> onCaller{false};
    auto p = manager->SubscribeProgressDetailsChanged([&](StatusDetails details) {
        // Runs before the lock is taken, which is why the flag is atomic. Once true it stays true,
        // so a single callback on the calling thread is enough to be noticed.
        onCaller = onCaller || std::this_thread::get_id() == caller;
        std::lock_guard lock(mutex);
        progress.push_back(details);
    });
    auto s = manager->SubscribeAutoloaderStateChanged([&](AutoloaderState state) {
        std::lock_guard lock(mutex);
        states.push_back(state);
    });
    auto l = manager->SubscribeLastCassetteLoadChanged([&](std::int64_t time) {
        std::lock_guard lock(mutex);
        loadedAt = time;
    });
    auto f = manager->SubscribeAsyncActionFinished([&](SampleManagerActions action, bool ok) {
        std::lock_guard lock(mutex);
        finished.emplace_back(action, ok);
        changed.notify_all();
    });
    EXPECT_TRUE(manager->IsLoadCartridgeAvailable(AutoloaderSlotInfo::Slot3));
    EXPECT_FALSE(manager->IsLoadCartridgeAvailable(AutoloaderSlotInfo::Slot9));   // an empty slot
    EXPECT_FALSE(manager->IsUnloadCartridgeAvailable());
    manager->StartLoadCartridge(AutoloaderSlotInfo::Slot3);
    // Must follow the start directly: the refusal comes only while the load is still running.
    EXPECT_NE(Failure([&] { manager->StartCassetteInventory(); }).find("busy"), std::string::npos);
    manager->WaitForLoadCartridge(30);
    {
        std::unique_lock lock(mutex);
        // The end of the wait above does not promise that the finished event has been delivered,
        // so it is awaited separately. The predicate covers an event that came before this line,
        // and the limit keeps a lost event from hanging the test.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return !finished.empty(); }));
    }
    // Lets the remaining progress, state and load-time events arrive. The mutex must not be held
    // here, because the callbacks need it to finish and the drain would wait for them.
    Server::DrainEvents();
    std::lock_guard lock(mutex);
    std::vector<StatusDetails> expected;
    // One message per step, 10 to 17 inclusive, which makes eight. The comparison also fixes their
    // order and rules out repeats.
    for (int message = 10; message <= 17; ++message)
        expected.push_back(static_cast<StatusDetails>(message));
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(states, (std::vector<AutoloaderState>{AutoloaderState::LoadingCartridge, AutoloaderState::Ready}));
    EXPECT_EQ(finished, (std::vector<std::pair<SampleManagerActions, bool>>{{SampleManagerActions::LoadCartridge, true}}));
    EXPECT_FALSE(onCaller);
    EXPECT_EQ(manager->GetSlotState(AutoloaderSlotInfo::Slot3), CassetteSlotState::Empty);
    EXPECT_EQ(manager->GetStageCartridgeOriginSlot(), AutoloaderSlotInfo::Slot3);
    EXPECT_GT(loadedAt, 0);
    // The time carried by the event and the one read back through the getter have to be the same
    // number.
    EXPECT_EQ(manager->GetLastCassetteLoad(), loadedAt);
    EXPECT_TRUE(manager->IsUnloadCartridgeAvailable());
    EXPECT_FALSE(manager->IsLoadCartridgeAvailable(AutoloaderSlotInfo::Slot4));   // one cartridge on the stage already
}

TEST_F(AutoloaderFixture, WaitsPassTheirTimeoutAndFailWhenItPasses)
{
    // Half a second per step makes sure that the initialization is still running when the wait
    // with a limit of 0 is made.
    Server::Set("Autoloader.StepSeconds", 0.5);
    auto manager = MakeSampleManager();
    manager->StartInitialize();
    const std::string failure = Failure([&] { manager->WaitForInitialize(0); });
    EXPECT_NE(failure.find("The wait for the autoloader timed out."), std::string::npos) << failure;
    EXPECT_TRUE(LogContains("secondsTimeout=0"));
    manager->WaitForInitialize(-1);   // no limit
    EXPECT_TRUE(LogContains("secondsTimeout=-1"));
    EXPECT_EQ(manager->GetAutoloaderState(), AutoloaderState::Ready);
    // A wait on an action that is not running returns at once.
    manager->WaitForUndockCassette(0);
}

TEST_F(AutoloaderFixture, SampleManagerDestroyedWhileEventsKeepComing)
{
    // With the unadvise failing, the server keeps the event sink after the manager has let go of
    // it. Events therefore go on arriving at a sink whose manager no longer exists.
    Server::FailUnadvise(__uuidof(LoaderLib::ISampleManagerEvents));
    std::atomic<int> calls{0};
    auto manager = MakeSampleManager();
    auto subscription = manager->SubscribeProgressChanged([&](StatusDetails) { ++calls; });
    std::atomic<bool> stop{false};
    // Keeps changing the progress from a second thread so that the destruction below happens in
    // the middle of deliveries. The remainder by 48 keeps the value within 0 to 47, which the
    // client's enum accepts.
    std::thread firing([&] {
        for (int i = 0; !stop; ++i)
            Server::Set("Autoloader.Progress", std::int32_t{i % 48});
    });
    // Destroyed once events are arriving.
    for (int i = 0; i < 5000 && calls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The wait before this is bounded at 5000 sleeps of 1 ms, so missing events cannot hang the
    // test. The subscription outlives the manager here, which its handle allows.
    manager.reset();
    // Read after the destructor has returned, so any later increase means that a callback ran for
    // a destroyed manager.
    const int atDestruction = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    firing.join();
    Server::DrainEvents();
    EXPECT_EQ(calls, atDestruction);
    // Without this check the test would also pass if no event had ever arrived and the wait had
    // simply run out.
    EXPECT_GT(atDestruction, 0);
}

// ---- autoloader root and temperatures -------------------------------------------------------------

TEST_F(AutoloaderFixture, RootFallsBackOverTheAutoloaderInterfaces)
{
    const IID first = __uuidof(LoaderLib::IAutoloader);
    const IID second = __uuidof(LoaderLib::IAutoloader2);
    const IID third = __uuidof(LoaderLib::IAutoloader3);
    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::pair<IID, int>> calls;   // the autoloader's getter calls of the temperature control
    };
    // In the second row the third interface does hand out a control, but one that lacks
    // ITemperatureControl2, so the root goes on to the second interface and both calls are
    // expected in that order. In the last row only the first interface is left to ask.
    const Row rows[] = {
        {"third", [] {}, {{third, 1}}},
        {"third without the second temperature-control interface",
         [] { Server::DropInterface("TemperatureControl", __uuidof(LoaderLib::ITemperatureControl2)); }, {{third, 1}, {second, 1}}},
        {"first only",
         [&] {
             Server::DropInterface("Autoloader", third);
             Server::DropInterface("Autoloader", second);
         },
         {{first, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Reset();
        SetUp();
        row.arrange();
        auto autoloader = MakeAutoloader();
        std::vector<std::pair<IID, int>> made;
        ITemperatureControl* control = nullptr;
        for (const auto& call : MethodCalls("Autoloader", [&] { control = &autoloader->GetTemperatureControl(); }))
            made.emplace_back(call.iid, call.position);
        // Compares interface, position and order together, so an extra attempt on an older
        // interface fails as much as a missing one.
        EXPECT_EQ(made, row.calls);
        EXPECT_EQ(control->GetCurrentState(), TemperatureState::Cold);
        // Kept: no further call for it.
        EXPECT_TRUE(MethodCalls("Autoloader", [&] { EXPECT_EQ(&autoloader->GetTemperatureControl(), control); }).empty());
        // The sample manager through the same interface, by its 3rd method.
        const auto managerCalls = MethodCalls("Autoloader", [&] { autoloader->GetSampleManager(); });
        // Guards the back() below, which is undefined on an empty list.
        ASSERT_FALSE(managerCalls.empty());
        EXPECT_EQ(managerCalls.back().position, 3);
        EXPECT_EQ(autoloader->GetSampleManager().GetAutoloaderState(), AutoloaderState::Ready);
    }
    // Every interface hands out an empty object: "Not Supported", asked again next time.
    Server::Reset();
    SetUp();
    for (const IID& iid : {first, second, third})
        Server::HandOutNull({"Autoloader", iid, 1});
    auto autoloader = MakeAutoloader();
    const Server::Method thirdGetter{"Autoloader", third, 1};
    EXPECT_EQ(Failure([&] { autoloader->GetTemperatureControl(); }), "Not Supported");
    EXPECT_EQ(Failure([&] { autoloader->GetTemperatureControl(); }), "Not Supported");
    // Two requests, two calls: an empty result is not remembered, whereas a control that was
    // obtained is kept.
    EXPECT_EQ(Server::CallCount(thirdGetter), 2);
    // A failed HRESULT raises at once, without the older interfaces.
    Server::Reset();
    SetUp();
    Server::FailMethod({"Autoloader", third, 3}, E_ACCESSDENIED, L"robot locked");
    auto failing = MakeAutoloader();
    EXPECT_NE(Failure([&] { failing->GetSampleManager(); }).find("robot locked"), std::string::npos);
    // An error code is not treated like a missing interface: the second interface is never asked,
    // so the caller sees the server's own text.
    EXPECT_EQ(Server::CallCount({"Autoloader", second, 3}), 0);
}

TEST_F(AutoloaderFixture, ConcurrentFirstRequestsShareOneObject)
{
    auto autoloader = MakeAutoloader();
    // Holding the getter for 20 ms widens the window in which the second thread asks while the
    // first request is still under way.
    Server::DelayMethod({"Autoloader", __uuidof(LoaderLib::IAutoloader3), 3}, std::chrono::milliseconds(20));
    // Each thread writes its own element and the test reads them after both joins, so no lock is
    // needed.
    ISampleManager* seen[2] = {};
    std::thread a([&] { seen[0] = &autoloader->GetSampleManager(); });
    std::thread b([&] { seen[1] = &autoloader->GetSampleManager(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    // Equal pointers alone could hide a second object that was fetched and thrown away; the single
    // server call rules that out.
    EXPECT_EQ(Server::CallCount({"Autoloader", __uuidof(LoaderLib::IAutoloader3), 3}), 1);
    auto& control = autoloader->GetTemperatureControl();
    IAutoloaderTemperatures* temperatures[2] = {};
    std::thread c([&] { temperatures[0] = &control.GetTemperature(); });
    std::thread d([&] { temperatures[1] = &control.GetTemperature(); });
    c.join();
    d.join();
    EXPECT_EQ(temperatures[0], temperatures[1]);
}

TEST_F(AutoloaderFixture, TemperatureStatesAndForcedRefill)
{
    // From a level of 0.8 to a full 1.0 this takes about 200 ticks, so the second start below
    // finds the refill still running.
    Server::Set("Autoloader.Dewar.FillPerTick", 0.001);
    auto autoloader = MakeAutoloader();
    auto& control = autoloader->GetTemperatureControl();
    // The accepted states are 1 to 10. Both ends are tried together with their neighbours 0 and
    // 11, which must fail in the conversion.
    for (std::int32_t value : {0, 1, 10, 11}) {
        SCOPED_TRACE(value);
        Server::Set("Autoloader.TemperatureState.Forced", std::int32_t{-1});
        Server::Set("Autoloader.TemperatureState.Value", value);
        if (value >= 1 && value <= 10) {
            EXPECT_EQ(control.GetCurrentState(), static_cast<TemperatureState>(value));
        } else {
            EXPECT_EQ(Failure([&] { control.GetCurrentState(); }),
                      "bad_enum_cast: enum_cast<enum Qyr::Tem::Kelvo::TemperatureState>(enum "
                      "Qyr::Tem::Rask4::Com::RaskAutoLoaderLib::enTemperatureState(" + std::to_string(value) + "))");
        }
    }
    // Hands the state back to the simulation. Left forced, the last value, 11, would make the
    // later check for Cold fail.
    Server::Set("Autoloader.TemperatureState.Forced", std::int32_t{0});

    auto& temperatures = control.GetTemperature();
    const double dewarBefore = temperatures.GetAutoloaderDewar();
    const double holderBefore = temperatures.GetHolder();
    EXPECT_GT(dewarBefore, 77.4);
    EXPECT_GT(holderBefore, temperatures.GetColumnDewar());
    EXPECT_TRUE(control.IsForcedRefillAvailable());
    control.StartForcedRefill();
    EXPECT_NE(Failure([&] { control.StartForcedRefill(); }).find("A forced refill is running."), std::string::npos);
    control.WaitForForcedRefill(30);
    EXPECT_TRUE(LogContains("secondsTimeout=30"));
    // A full dewar has level 1.0 and reads 77.4, the bound that the first reading had to exceed.
    // The level is still exactly full here because SetUp turned the drain off.
    EXPECT_DOUBLE_EQ(Server::GetDouble("Autoloader.Dewar.Autoloader"), 1.0);
    EXPECT_DOUBLE_EQ(temperatures.GetAutoloaderDewar(), 77.4);
    EXPECT_LT(temperatures.GetHolder(), holderBefore);
    EXPECT_EQ(control.GetCurrentState(), TemperatureState::Cold);
    EXPECT_FALSE(control.IsForcedRefillAvailable());   // full
    // A failed HRESULT carries the server's text.
    Server::FailMethod({"TemperatureControl", __uuidof(LoaderLib::ITemperatureControl), 6}, E_FAIL, L"refill unit offline");
    EXPECT_NE(Failure([&] { control.IsForcedRefillAvailable(); }).find("refill unit offline"), std::string::npos);
    // A temperatures object without its interface: "Not Supported".
    Server::DropInterface("AutoloaderTemperatures", __uuidof(LoaderLib::IAutoloaderTemperatures));
    // The temperatures object was obtained before its interface was dropped, so this shows that
    // the interface is needed at the call and not just when the object is first fetched.
    EXPECT_EQ(Failure([&] { temperatures.GetDocker(); }), "Not Supported");
}

TEST_F(AutoloaderFixture, AResetEndsTheActionAndTheDewarTickerMidWayAndABadStepTimeIsRefused)
{
    namespace Clock = Qyr::Clock;
    using OrreryTest::Eventually;
    Clock::ScopedSimulatedTime simulated(Clock::Mode::Simulated);   // time moves only when the test moves it
    Server::Set("Autoloader.StepSeconds", 1.0);
    // Far longer than a step, so moving the clock by one second wakes the robot's action and
    // leaves the ticker asleep.
    Server::Set("Autoloader.TickSeconds", 100.0);
    Server::Set("Autoloader.Dewar.DrainPerTick", 0.1);
    auto manager = MakeSampleManager();
    ASSERT_TRUE(Eventually([] { return Clock::PendingCount() == 1; }));   // the dewars' ticker
    manager->StartLoadCartridge(AutoloaderSlotInfo::Slot3);
    ASSERT_TRUE(Eventually([] { return Clock::PendingCount() == 2; }));   // and the action
    Clock::Advance(std::chrono::seconds(1));
    // Moving the clock only makes the deadline pass; the action's thread reacts in its own time,
    // so the first load message, 10, is polled for.
    ASSERT_TRUE(Eventually([] { return Server::GetInt("Autoloader.Progress") == 10; }));
    // Mid-way: the action sleeps its next step (a reset before that sleep began would leave the
    // sleep to begin after the time moved on, and it would never end).
    ASSERT_TRUE(Eventually([] { return Clock::PendingCount() == 2; }));
    // A reset mid-way ends the action and the ticker: their times pass and nothing changes.
    Server::Reset();
    // The reset took this setting back. Setting it again gives a surviving ticker something to
    // show: one tick would take the level from 0.8 to 0.7.
    Server::Set("Autoloader.Dewar.DrainPerTick", 0.1);
    // Passes the deadlines of both the sleeping step and the ticker, so each thread wakes and has
    // to notice the reset.
    Clock::Advance(std::chrono::seconds(100));
    ASSERT_TRUE(Eventually([] { return Clock::PendingCount() == 0; }));
    EXPECT_EQ(Server::GetInt("Autoloader.Progress"), 0);
    EXPECT_EQ(Server::GetInt("Autoloader.Slot3.State"), LoaderLib::CassetteSlotState_Occupied);
    EXPECT_EQ(Server::GetInt("Autoloader.CartridgeOnStage"), 0);
    EXPECT_EQ(Server::GetDouble("Autoloader.Dewar.Autoloader"), 0.8);

    // Step times that are no finite number of seconds of at least 0: refused, nothing starts.
    Server::Set("Units.Autoloader", std::int32_t{-1});
    // NaN and both infinities share one message, while a finite negative number gets another, so
    // the check for a finite value comes before the one for the limits.
    const struct {
        double seconds;
        const char* text;
    } refused[] = {{std::nan(""), "The autoloader's step time must be a finite number."},
                   {HUGE_VAL, "The autoloader's step time must be a finite number."},
                   {-HUGE_VAL, "The autoloader's step time must be a finite number."},
                   {-1.0, "The autoloader's step time is outside its limits."}};
    for (const auto& row : refused) {
        SCOPED_TRACE(row.seconds);
        Server::Set("Autoloader.StepSeconds", row.seconds);
        const std::string failure = Failure([&] { manager->StartInitialize(); });
        EXPECT_NE(failure.find(row.text), std::string::npos) << failure;
        EXPECT_EQ(manager->GetAutoloaderState(), AutoloaderState::Ready);
        // No deadline is pending, so the refused start left no sleeping action behind.
        EXPECT_EQ(Clock::PendingCount(), 0);
    }
    // Zero is the lowest step time accepted. The action then finishes although this test never
    // moves the clock for it.
    Server::Set("Autoloader.StepSeconds", 0.0);
    manager->StartInitialize();
    manager->WaitForInitialize(30);
    EXPECT_EQ(Server::GetInt("Autoloader.Progress"), 4);
}

// A wait without a limit moves no clock: on automatic simulated time a load of eight steps takes
// eight step times, also while the wait is the only deadline pending (between the robot's steps).
TEST_F(AutoloaderFixture, AWaitWithoutALimitLeavesTheSimulatedClockToTheRobot)
{
    Qyr::Clock::ScopedSimulatedTime simulated;   // automatic
    Server::Set("Autoloader.StepSeconds", 2.0);
    Server::Set("Autoloader.TickSeconds", 1.0e6);   // the dewars' ticker far away
    auto manager = MakeSampleManager();
    // Repeated because the outcome depends on how the waiting thread and the robot's thread
    // interleave between steps, and one load might miss the unlucky moment.
    for (int load = 0; load < 5; ++load) {
        SCOPED_TRACE(load);
        const auto start = Qyr::Clock::SteadyNow();
        manager->StartLoadCartridge(AutoloaderSlotInfo::Slot3);
        manager->WaitForLoadCartridge(-1);
        const double elapsed = std::chrono::duration<double>(Qyr::Clock::SteadyNow() - start).count();
        // Eight steps of 2 seconds make 16. The upper bound leaves less than one further step, so
        // a clock pushed on by the wait itself would show.
        EXPECT_GE(elapsed, 16.0);
        EXPECT_LT(elapsed, 17.0);
        // The cartridge has to go back before the next round, because a load is not available
        // while one is on the stage.
        manager->StartUnloadCartridge();
        manager->WaitForUnloadCartridge(-1);
    }
}

} // namespace AutoloaderTests
