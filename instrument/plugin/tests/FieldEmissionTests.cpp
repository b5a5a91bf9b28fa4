// The field-emission gun and its sub-objects across server versions, dropped interfaces and null
// objects; enumeration boundaries; the server's starts and waits; the source's power, start and
// operate sequences in simulated time and their settling records; the extractor-voltage wait.
#include "OpticsTestSupport.h"
#include "PluginTestSupport.h"

#include "Base/FieldEmissionGun.h"
#include "Base/FieldEmissionSourceAlignments.h"

#include <Kelvo/KelvoExceptions.h>
#include <QyrClock/Clock.h>
#include <RaskGunLib/RaskGunLib.h>
#include <RaskGunServiceLib/RaskGunServiceLib.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <RaskOpticsLib/RaskOpticsLib.h>

#include <atomic>
#include <functional>
#include <future>

namespace FieldEmissionTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace GunLib = Qyr::Tem::Rask4::Com::RaskGunLib;
namespace GunServiceLib = Qyr::Tem::Rask4::Com::RaskGunServiceLib;
using Base::Instrument;

namespace {

// Runs `call` and gives the text of the exception it throws ("" when it returns).
template <typename F>
std::string ThrownText(F&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// The object kind is compared as well as the interface and position, so calls to another kind of
// object do not count even when the method is the same.
std::size_t CountCalls(const std::vector<Server::Call>& calls, const std::string& kind, const IID& iid, int position)
{
    std::size_t n = 0;
    for (const auto& call : calls)
        n += call.kind == kind && call.iid == iid && call.position == position;
    return n;
}

// The server's source object, reached through a connection of its own as another client would.
Qyr::MtaComPtr<IUnknown> ServerSourceObject()
{
    namespace InstrumentLib = Qyr::Tem::Rask4::Com::RaskInstrumentLib;
    // Declared outside the lambda so that the pointer survives it. It stays null if a step inside
    // fails.
    Qyr::MtaComPtr<IUnknown> source;
    MultiThreadedApartment::GetInstance()->Invoke([&] {
        ATL::CComPtr<InstrumentLib::IInstrument4Connection> connection;
        CoCreateInstance(InstrumentLib::CLSID_Instrument4Connection, nullptr, 23, __uuidof(InstrumentLib::IInstrument4Connection),
                         reinterpret_cast<void**>(&connection));
        // An ASSERT inside the lambda leaves the lambda, not the test: the failure is recorded and
        // the caller goes on with a null source.
        ASSERT_TRUE(connection);
        ASSERT_EQ(connection->Connect(), S_OK);
        // The server hands out instrument, column and source as plain IUnknown, so each is asked
        // for the interface needed for the next step down.
        ATL::CComPtr<IUnknown> object, column, raw;
        ASSERT_EQ(connection->GetInstrument(&object), S_OK);
        ATL::CComPtr<InstrumentLib::IInstrument> instrument;
        object->QueryInterface(__uuidof(InstrumentLib::IInstrument), reinterpret_cast<void**>(&instrument));
        ASSERT_EQ(instrument->GetColumn(&column), S_OK);
        ATL::CComPtr<Qyr::Tem::Rask4::Com::RaskOpticsLib::IColumnAccess> access;
        column->QueryInterface(__uuidof(Qyr::Tem::Rask4::Com::RaskOpticsLib::IColumnAccess), reinterpret_cast<void**>(&access));
        ASSERT_EQ(access->GetSource(&raw), S_OK);
        source = raw.p;
    });
    return source;
}

// A field-emission microscope on the simulated server.
class FieldEmissionFixture : public OrreryTest::ServerFixture {
protected:
    // Sets the source type but does not make the instrument: the tests arrange versions, missing
    // interfaces and states first and then call Start.
    void SetUp() override
    {
        ServerFixture::SetUp();
        Server::Set("Source.Type", std::int32_t{1});
    }
    // Walks down from the instrument on each use, so it needs a Start first. Gun and Alignments
    // build on it and follow a restarted instrument without keeping old references.
    ISource& Source() { return m_instrument->GetColumn().GetSource(); }
    IFieldEmissionGun& Gun() { return Source().GetFieldEmissionGun(); }
    IFieldEmissionSourceAlignments& Alignments() { return Source().GetFieldEmissionSourceAlignments(); }
    // Takes the instrument for whatever the server has been arranged to be. Tests that start
    // several times give up the previous one before arranging the next.
    std::shared_ptr<Instrument> Start()
    {
        m_instrument = Instrument::GetInstance();
        return m_instrument;
    }

    std::shared_ptr<Instrument> m_instrument;
};

} // namespace

// ---- gun root, services, readouts -----------------------------------------------------------------

TEST_F(FieldEmissionFixture, SupportQueriesAndGetsFollowTheServerVersion)
{
    const std::string gunMissing = "Not Supported. FieldEmissionGun is available as of 7.3.";
    // An empty text means the getter must succeed, except where the parent is missing: the 7.3 row
    // has no service, so its state service is not looked at.
    struct Row {
        Server::ServerVersion version;
        bool gun, service, info, readouts, flashing, state, stateService;
        std::string serviceText, stateText, stateServiceText;
    };
    const Row rows[] = {
        {Server::ServerVersion::V7_0, false, false, false, false, false, false, false, "", "", ""},
        {Server::ServerVersion::V7_3, true, false, true, true, true, false, false,
         "Not Supported. FieldEmissionGunService is available as of 7.4.", "Not Supported. FieldEmissionGunState is available as of 7.4.", ""},
        {Server::ServerVersion::V7_4, true, true, true, true, true, true, false, "", "",
         "Not Supported. FieldEmissionGunStateService is available as of 7.5."},
        {Server::ServerVersion::V7_5, true, true, true, true, true, true, true, "", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.version));
        // The version is set before Start, so that the gun is built against it.
        Server::SetServerVersion(row.version);
        Start();
        EXPECT_EQ(Source().IsFieldEmissionGunSupported(), row.gun);
        // Without a gun there is nothing further to ask. The getter on the source answers with the
        // short text, without the version hint that the gun's own children give.
        if (!row.gun) {
            EXPECT_EQ(ThrownText([&] { Source().GetFieldEmissionGun(); }), "Not Supported.");
            m_instrument.reset();
            continue;
        }
        IFieldEmissionGun& gun = Gun();
        EXPECT_EQ(gun.IsFieldEmissionGunServiceSupported(), row.service);
        EXPECT_EQ(gun.IsFieldEmissionGunInfoSupported(), row.info);
        EXPECT_EQ(gun.IsFieldEmissionGunReadoutsSupported(), row.readouts);
        EXPECT_EQ(gun.IsFieldEmissionGunFlashingSupported(), row.flashing);
        EXPECT_EQ(gun.IsFieldEmissionGunStateSupported(), row.state);
        // Getter and support query must agree: where the query says no, the getter throws the text
        // naming the version that brought the object.
        EXPECT_EQ(ThrownText([&] { gun.GetFieldEmissionGunService(); }), row.serviceText);
        EXPECT_EQ(ThrownText([&] { gun.GetFieldEmissionGunState(); }), row.stateText);
        // Calls a method of the child as well, which shows that the object obtained really reaches
        // the server.
        EXPECT_EQ(ThrownText([&] { gun.GetFieldEmissionGunInfo().GetTipType(); }), "");
        EXPECT_EQ(ThrownText([&] { gun.GetFieldEmissionGunFlashing().GetHighTemperatureFlashingCount(); }), "");
        if (row.service) {
            IFieldEmissionGunService& service = gun.GetFieldEmissionGunService();
            EXPECT_TRUE(service.IsFieldEmissionGunFilamentServiceSupported());
            EXPECT_TRUE(service.IsFieldEmissionGunFlashingServiceSupported());
            EXPECT_EQ(service.IsFieldEmissionGunStateServiceSupported(), row.stateService);
            EXPECT_EQ(ThrownText([&] { service.GetFieldEmissionGunStateService(); }), row.stateServiceText);
        }
        m_instrument.reset();
    }
    (void)gunMissing;
}

TEST_F(FieldEmissionFixture, DroppedInterfacesAndNullObjectsAreNotSupportedWithTheirTexts)
{
    using Check = std::function<void(IFieldEmissionGun&)>;
    // The first function runs before the instrument is made and shapes what the server hands out;
    // the second gets the live gun and may change the server underneath it.
    struct Row {
        const char* name;
        std::function<void()> arrange;
        Check check;
    };
    const std::string gunMissing = "Not Supported. FieldEmissionGun is available as of 7.3.";
    const Row rows[] = {
        // The factory refuses a gun without its interface; one that loses it later answers so.
        {"gun without its interface", [] {},
         [&](IFieldEmissionGun& gun) {
             // Dropped after the gun object exists, so its queries and getters must look at the
             // interface again when called. The answer then names the gun itself, not the child
             // that was asked for.
             Server::DropInterface("FieldEmissionGun", __uuidof(GunLib::IFieldEmissionGun));
             for (bool supported : {gun.IsFieldEmissionGunServiceSupported(), gun.IsFieldEmissionGunInfoSupported(),
                                    gun.IsFieldEmissionGunReadoutsSupported(), gun.IsFieldEmissionGunFlashingSupported(),
                                    gun.IsFieldEmissionGunStateSupported()})
                 EXPECT_FALSE(supported);
             EXPECT_EQ(ThrownText([&] { gun.GetFieldEmissionGunService(); }), gunMissing);
             EXPECT_EQ(ThrownText([&] { gun.GetFieldEmissionGunInfo(); }), gunMissing);
             EXPECT_EQ(ThrownText([&] { gun.GetFieldEmissionGunReadouts(); }), gunMissing);
             EXPECT_EQ(ThrownText([&] { gun.GetFieldEmissionGunFlashing(); }), gunMissing);
             EXPECT_EQ(ThrownText([&] { gun.GetFieldEmissionGunState(); }), gunMissing);
         }},
        {"no information object", [] { Server::HandOutNull({"FieldEmissionGun", __uuidof(GunLib::IFieldEmissionGun), 6}); },
         [](IFieldEmissionGun& gun) {
             EXPECT_FALSE(gun.IsFieldEmissionGunInfoSupported());
             EXPECT_EQ(ThrownText([&] { gun.GetFieldEmissionGunInfo(); }), "Not Supported. FieldEmissionGunInfo is available as of 7.3.");
             // The reset takes back the null hand-out and also clears the source type, which is
             // therefore set again. The same gun must now deliver the object; a remembered failure
             // would throw here.
             Server::Reset();
             Server::Set("Source.Type", std::int32_t{1});
             EXPECT_EQ(gun.GetFieldEmissionGunInfo().GetTipType(), TipType0);   // the cache stayed empty
         }},
        {"no flashing object", [] { Server::HandOutNull({"FieldEmissionGun", __uuidof(GunLib::IFieldEmissionGun), 2}); },
         [](IFieldEmissionGun& gun) {
             EXPECT_FALSE(gun.IsFieldEmissionGunFlashingSupported());
             // Here the text is bare, without a version, unlike the one for the information
             // object.
             EXPECT_EQ(ThrownText([&] { gun.GetFieldEmissionGunFlashing(); }), "Not Supported");
         }},
        {"state object without its interface", [] { Server::DropInterface("FegState", __uuidof(GunLib::IFieldEmissionGunState)); },
         [](IFieldEmissionGun& gun) {
             EXPECT_FALSE(gun.IsFieldEmissionGunStateSupported());
             // The getter still returns an object although the support query says no; the refusal
             // comes with the first method called on it.
             IFieldEmissionGunState& state = gun.GetFieldEmissionGunState();
             EXPECT_EQ(ThrownText([&] { state.GetState(); }), "Not Supported");
         }},
        {"gun without the service interface", [] { Server::DropInterface("FieldEmissionGun", __uuidof(GunLib::IFieldEmissionGunService)); },
         [](IFieldEmissionGun& gun) {
             EXPECT_FALSE(gun.IsFieldEmissionGunServiceSupported());
             // A missing service interface looks the same to the caller as a server older than
             // 7.4.
             EXPECT_EQ(ThrownText([&] { gun.GetFieldEmissionGunService(); }), "Not Supported. FieldEmissionGunService is available as of 7.4.");
         }},
        {"no state service object", [] { Server::HandOutNull({"FieldEmissionGun", __uuidof(GunLib::IFieldEmissionGunService), 1}); },
         [](IFieldEmissionGun& gun) {
             // The service itself is there and just its child is null, so the error comes one
             // level further down, with the same text a 7.4 server gives.
             IFieldEmissionGunService& service = gun.GetFieldEmissionGunService();
             EXPECT_FALSE(service.IsFieldEmissionGunStateServiceSupported());
             EXPECT_EQ(ThrownText([&] { service.GetFieldEmissionGunStateService(); }),
                       "Not Supported. FieldEmissionGunStateService is available as of 7.5.");
         }},
        {"readouts without their interface", [] { Server::DropInterface("FegReadouts", __uuidof(GunLib::IFieldEmissionGunReadouts)); },
         [](IFieldEmissionGun& gun) { EXPECT_EQ(ThrownText([&] { gun.GetFieldEmissionGunReadouts().GetTemperature(); }), "Not Supported"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Reset();
        Server::Set("Source.Type", std::int32_t{1});
        // The order matters: the reset clears the previous row's arrangement, the new one is put
        // in place, and then the instrument is made against it.
        row.arrange();
        Start();
        row.check(Gun());
        m_instrument.reset();
    }
}

TEST_F(FieldEmissionFixture, ASecondGetAsksTheServerNothingAndRacingFirstGetsBuildOneObject)
{
    Start();
    IFieldEmissionGun& gun = Gun();
    // The threads spin on the flag until all have been launched, so that their first gets fall
    // together as closely as possible. Without it the first thread could finish before the last
    // one starts, and nothing would race.
    constexpr int kThreads = 6;
    std::vector<std::future<IFieldEmissionGunReadouts*>> results;
    std::atomic<bool> go{false};
    for (int i = 0; i < kThreads; ++i)
        results.push_back(std::async(std::launch::async, [&] {
            while (!go)
                std::this_thread::yield();
            return &gun.GetFieldEmissionGunReadouts();
        }));
    go = true;
    // A future gives its result once, so the first is taken out here and the loop starts at 1.
    // Equal addresses prove that the racing calls ended with one object.
    IFieldEmissionGunReadouts* first = results.front().get();
    for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_EQ(results[i].get(), first);
    // Recorded after the object exists: repeated gets must be answered from the cache, so no call
    // on the gun may appear. Calls on other kinds of object are not looked at.
    Server::StartRecording();
    EXPECT_EQ(&gun.GetFieldEmissionGunReadouts(), first);
    EXPECT_EQ(&Gun(), &gun);
    const auto calls = Server::StopRecording();
    for (const auto& call : calls)
        EXPECT_NE(call.kind, "FieldEmissionGun");
}

TEST_F(FieldEmissionFixture, BeamCurrentIsNeverReadWhenTheServerReportsItUnsupported)
{
    Start();
    IFieldEmissionGunReadouts& readouts = Gun().GetFieldEmissionGunReadouts();
    // The flag changes under the same readouts object and is followed each time, so it is not
    // remembered.
    for (std::int32_t flag : {-1, 1, 2})   // any non-zero boolean is true
    {
        Server::Set("Feg.BeamCurrentSupported", flag);
        EXPECT_TRUE(readouts.GetIsBeamCurrentSupported());
    }
    Server::Set("Feg.BeamCurrentSupported", std::int32_t{0});
    Server::StartRecording();
    // The getter asks for support itself, whether or not the caller did: one call at position 1
    // and, as the answer is no, none at position 2, the reading.
    EXPECT_EQ(ThrownText([&] { readouts.GetBeamCurrent(); }), "Not Supported");
    const auto calls = Server::StopRecording();
    EXPECT_EQ(CountCalls(calls, "FegReadouts", __uuidof(GunLib::IFieldEmissionGunReadouts), 1), 1u);
    EXPECT_EQ(CountCalls(calls, "FegReadouts", __uuidof(GunLib::IFieldEmissionGunReadouts), 2), 0u);
    // The other readings do not depend on the beam current flag.
    EXPECT_NO_THROW(readouts.GetTemperature());
    EXPECT_NO_THROW(readouts.GetEmissionCurrent());
}

// ---- enumeration boundaries ---------------------------------------------------------------------

TEST_F(FieldEmissionFixture, CodesOutsideTheEnumerationsAreRefusedInAndOut)
{
    Start();
    IFieldEmissionGun& gun = Gun();
    const IID stateService = __uuidof(GunServiceLib::IFieldEmissionGunStateService);
    // One gun serves all rows while the server is reset beneath it, so the calls must fetch their
    // codes afresh. No row starts a new instrument.
    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> call;
        int unsentPosition;   // a state-service method that must not be called (0: none)
    };
    // Tip type and advised flashing accept 0 to 2, so 3 is the first code above, and -1 checks the
    // lower end. Codes from the server are refused on the way in, codes from the caller on the way
    // out.
    const Row rows[] = {
        {"tip type 3", [] { Server::Set("Feg.TipType", std::int32_t{3}); }, [&] { gun.GetFieldEmissionGunInfo().GetTipType(); }, 0},
        {"advised flashing -1", [] { Server::Set("Feg.AdvisedFlashing", std::int32_t{-1}); },
         [&] { gun.GetFieldEmissionGunFlashing().GetAdvisedFlashing(); }, 0},
        {"advised flashing 3", [] { Server::Set("Feg.AdvisedFlashing", std::int32_t{3}); },
         [&] { gun.GetFieldEmissionGunFlashing().GetAdvisedFlashing(); }, 0},
        {"FEG state 8", [] { Server::Set("Feg.GunStateOverride", std::int32_t{8}); }, [&] { gun.GetFieldEmissionGunState().GetState(); }, 0},
        {"source state 9", [] { Server::Set("Feg.SourceState", std::int32_t{9}); }, [&] { Alignments().GetAlignmentsState(); }, 0},
        {"safety monitor 2 with status 5", [] {},
         [&] {
             gun.GetFieldEmissionGunService().GetFieldEmissionGunStateService().SetSafetyMonitorStatus(static_cast<SafetyMonitor>(2),
                                                                                                      static_cast<SafetyMonitorStatus>(5));
         },
         2},
        {"ramping algorithm 3", [] {},
         [&] {
             gun.GetFieldEmissionGunService().GetFieldEmissionGunStateService().StartRampingNoFlashing(static_cast<RampingAlgorithm>(3), 1.0);
         },
         3},
        {"safety monitor status 4 from the server", [] { Server::Set("Feg.SafetyMonitor.1", std::int32_t{4}); },
         [&] { gun.GetFieldEmissionGunService().GetFieldEmissionGunStateService().GetSafetyMonitorStatus(SafetyMonitorEmission); }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Reset();
        Server::Set("Source.Type", std::int32_t{1});
        row.arrange();
        // Started after the arrangement, so that the recording holds just the calls made by this
        // row.
        Server::StartRecording();
        const std::string text = ThrownText(row.call);
        const auto calls = Server::StopRecording();
        EXPECT_NE(text.find("bad_enum_cast"), std::string::npos) << text;
        // A bad argument must fail in the conversion, before the server is asked; catching it
        // after the call would already have changed the gun.
        if (row.unsentPosition) {
            EXPECT_EQ(CountCalls(calls, "FegStateService", stateService, row.unsentPosition), 0u);
        }
    }
    // The monitor's conversion is reported before the status is looked at.
    const std::string text = ThrownText([&] {
        gun.GetFieldEmissionGunService().GetFieldEmissionGunStateService().SetSafetyMonitorStatus(static_cast<SafetyMonitor>(2),
                                                                                                 static_cast<SafetyMonitorStatus>(5));
    });
    // The message carries the refused number: 2 is the monitor, while 5 would mean that the status
    // was converted first.
    EXPECT_NE(text.find("(2)"), std::string::npos) << text;
    // Inside the ranges the codes pass unchanged.
    Server::Reset();
    Server::Set("Source.Type", std::int32_t{1});
    for (std::int32_t tip : {0, 1, 2}) {
        Server::Set("Feg.TipType", tip);
        EXPECT_EQ(gun.GetFieldEmissionGunInfo().GetTipType(), static_cast<FieldEmissionGunTipType>(tip));
    }
    auto& stateServiceObject = gun.GetFieldEmissionGunService().GetFieldEmissionGunStateService();
    stateServiceObject.SetSafetyMonitorStatus(SafetyMonitorEmission, SafetyMonitorDisabled);
    EXPECT_EQ(stateServiceObject.GetSafetyMonitorStatus(SafetyMonitorEmission), SafetyMonitorDisabled);
    // Looks at the server's own value: the emission monitor is stored under code 1 and the
    // disabled status as 0.
    EXPECT_EQ(Server::GetInt("Feg.SafetyMonitor.1"), 0);
}

// ---- starts and the server's waits ----------------------------------------------------------------

TEST_F(FieldEmissionFixture, StartsReturnAtOnceAndServerWaitsBlockUntilTheGunGetsThere)
{
    Server::Set("Feg.SourceState", std::int32_t{0});   // a gun switched off (a fresh one operates)
    Start();
    IFieldEmissionGunState& state = Gun().GetFieldEmissionGunState();
    // Made while time still runs normally, so that making it cannot get stuck on a clock that this
    // test alone moves.
    Alignments();
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);   // time moves only when the test moves it
    // Time stands still here, so a start that waited for the gun would not come back. The state
    // has changed already, although no simulated second has passed.
    state.StartPoweringOn();
    EXPECT_EQ(state.GetState(), FEGPoweringOn);
    // The wait runs on a thread of its own because this one has to move the clock. The short
    // wait_for calls use real time and show that it is still blocked.
    auto waiting = std::async(std::launch::async, [&] { state.WaitForPoweredOn(); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // Powering on takes 600 s: at 599 s the wait must still hold, and two seconds more, at 601 s,
    // let it go.
    Qyr::Clock::Advance(std::chrono::seconds(599));
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    Qyr::Clock::Advance(std::chrono::seconds(2));
    waiting.get();
    EXPECT_EQ(state.GetState(), FEGOn);
    // The state object and the alignments describe the same gun in their own terms, On and
    // PoweredUp, and must agree.
    EXPECT_EQ(Alignments().GetAlignmentsState(), PoweredUp);

    // A held server wait holds its caller until the test lets it go.
    const Server::Method waitForOperate{"FegState", __uuidof(GunLib::IFieldEmissionGunState), 8};
    Server::HoldMethod(waitForOperate);
    state.StartRampingUp();
    // Moves time past the ramp before the wait is called, so that the hold alone, not the ramp,
    // keeps the caller blocked.
    Qyr::Clock::Advance(std::chrono::seconds(301));
    auto operate = std::async(std::launch::async, [&] { state.WaitForOperate(); });
    // Waits until the call has arrived at the server and is held there. Releasing earlier would
    // not show that the caller had been blocked inside the server.
    while (Server::HeldCount(waitForOperate) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(operate.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    Server::ReleaseMethod(waitForOperate);
    operate.get();
    EXPECT_EQ(state.GetState(), FEGOperate);
}

TEST_F(FieldEmissionFixture, AFailedServerWaitReachesTheCallerWithTheServerTextAfterOneLogLine)
{
    Start();
    IFieldEmissionGunFlashingService& service = Gun().GetFieldEmissionGunService().GetFieldEmissionGunFlashingService();
    // The failure holds for one call: the end of the test calls the same method again and expects
    // it to return normally.
    Server::FailMethod({"FegFlashingService", __uuidof(GunLib::IFieldEmissionGunFlashingService), 4}, E_FAIL, L"Flashing interrupted",
                       L"Gun");
    try {
        service.WaitForFlashingNoRampingCompleted();
        FAIL() << "no exception";
    } catch (const KelvoException& e) {
        // Searched for, not compared, so the message may carry more around the server's text.
        EXPECT_NE(std::string(e.what()).find("Flashing interrupted"), std::string::npos) << e.what();
    }
    // Each matching line adds 1. A total of one shows that the failure is logged once and not
    // again by each layer it passes on its way up.
    std::size_t errorLines = 0;
    for (const auto& line : LogMessages())
        errorLines += line.find("WaitForFlashingNoRampingCompleted throws") != std::string::npos;
    EXPECT_EQ(errorLines, 1u);
    // With no flashing running, the server's wait has nothing to wait for.
    EXPECT_EQ(ThrownText([&] { service.WaitForFlashingNoRampingCompleted(); }), "");
}

// ---- source sequences in simulated time -----------------------------------------------------------

namespace {
// Takes both ends from the simulated clock, so 330 simulated seconds give 5.5 however quickly the
// test really runs.
double Minutes(Qyr::Clock::SteadyTime since) { return std::chrono::duration<double>(Qyr::Clock::SteadyNow() - since).count() / 60.0; }
} // namespace

// One table covers four cases: already there, reached in time, never reached, and reached after a
// repeated command. Each row checks the error, the simulated duration and the number of commands
// sent.
TEST_F(FieldEmissionFixture, SequencesReachTheirStatesOrFailAfterTheirTimeOuts)
{
    Qyr::Clock::ScopedSimulatedTime simulated;
    const IID alignments = __uuidof(GunLib::ISourceAlignments);
    struct Row {
        const char* name;
        std::int32_t initialState;
        // With 0 the gun reaches the state asked for, with 1 it does not get there, and 2 is used
        // for the warm start that falls back.
        std::int32_t outcome;
        std::function<void(IFieldEmissionSourceAlignments&)> call;
        std::string error;       // "" when it succeeds
        // The lower bound proves that the sequence really waited, the upper that it stopped soon
        // after the state or the time-out. The small gap leaves room for the polling step.
        double minMinutes, maxMinutes;
        int command;             // the server method sent
        // 0 means that the source was already in the wanted state and nothing may be sent; 2 is
        // the operate command and its one repeat.
        std::size_t commands;    // how often
    };
    const Row rows[] = {
        {"power up when already up", 3, 0, [](auto& a) { a.PowerUp(); }, "", 0, 0.01, 9, 0},
        {"power down when already down", 0, 0, [](auto& a) { a.PowerDown(); }, "", 0, 0.01, 10, 0},
        {"power up", 0, 0, [](auto& a) { a.PowerUp(); }, "", 10, 10.1, 9, 1},
        {"power up never", 0, 1, [](auto& a) { a.PowerUp(); }, "Microscope could not be powered up in time", 90, 90.1, 9, 1},
        {"power down never", 3, 1, [](auto& a) { a.PowerDown(); }, "Microscope could not be powered down in time", 5, 5.1, 10, 1},
        {"warm start falls back", 3, 2, [](auto& a) { a.WarmStart(); }, "Microscope could not be warm started in time", 1, 1.1, 12, 1},
        {"cold start", 3, 0, [](auto& a) { a.ColdStart(); }, "", 60, 60.1, 11, 1},
        {"warm start when started", 7, 0, [](auto& a) { a.WarmStart(); }, "", 0, 0.01, 12, 0},
        {"warm start async", 3, 0, [](auto& a) { a.WarmStartAsync(); }, "", 0, 0.01, 12, 1},
        {"operate after the repeat", 7, 0, [](auto& a) { a.Operate(); }, "", 5.3, 5.5, 14, 2},
        {"operate never", 7, 1, [](auto& a) { a.Operate(); }, "Microscope could not be set to Operate state on time", 5.9, 6.1, 14, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Reset();
        Server::Set("Source.Type", std::int32_t{1});
        Server::Set("Feg.SourceState", row.initialState);
        Server::Set("Feg.Outcome", row.outcome);
        // Longer than the 300 s after which Operate repeats its command, and shorter than its
        // limit of 360 s. Operate is thus reached after the second command, at 320 s or 5.33
        // minutes, within the row's 5.3 to 5.5. The repeat does not start the 320 s again.
        Server::Set("Feg.OperateSeconds", 320.0);
        Server::Set("Feg.WarmStartSeconds", 30.0);
        Start();
        // Fetched before the recording and the time measurement begin, so that making the object
        // counts towards neither.
        IFieldEmissionSourceAlignments& a = Alignments();
        Server::StartRecording();
        const auto start = Qyr::Clock::SteadyNow();
        EXPECT_EQ(ThrownText([&] { row.call(a); }), row.error);
        const double took = Minutes(start);
        const auto calls = Server::StopRecording();
        EXPECT_GE(took, row.minMinutes);
        EXPECT_LE(took, row.maxMinutes);
        EXPECT_EQ(CountCalls(calls, "Source", alignments, row.command), row.commands);
        // The reads come 2 s apart: 150 of them make the 300 s before the repeat and 30 more the
        // last 60 s, together the 6 minutes of this row.
        if (std::string(row.name) == "operate never") {
            EXPECT_EQ(CountCalls(calls, "Source", alignments, 8), 181u);   // the first look, then 150 and 30 reads
        m_instrument.reset();
        }
    }
}

// A source that loses its alignments interface after the object was made: every sequence, the
// power-down included, is "Not Supported" and sends the server nothing.
TEST_F(FieldEmissionFixture, SequencesWithoutTheAlignmentsInterfaceAreNotSupportedAndSendNothing)
{
    Qyr::Clock::ScopedSimulatedTime simulated;
    const IID alignments = __uuidof(GunLib::ISourceAlignments);
    // The calls start from state 3, powered up, where PowerUp would otherwise return at once
    // without a command. Here it has to throw like the rest, so a missing interface must not pass
    // for a state already reached.
    const std::pair<const char*, std::function<void(IFieldEmissionSourceAlignments&)>> rows[] = {
        {"power down", [](auto& a) { a.PowerDown(); }},
        {"power up", [](auto& a) { a.PowerUp(); }},
        {"warm start", [](auto& a) { a.WarmStart(); }},
        {"operate", [](auto& a) { a.Operate(); }},
    };
    for (const auto& [name, call] : rows) {
        SCOPED_TRACE(name);
        Server::Reset();
        Server::Set("Source.Type", std::int32_t{1});
        Server::Set("Feg.SourceState", std::int32_t{3});
        Start();
        IFieldEmissionSourceAlignments& a = Alignments();
        // Dropped after the alignments object was made; earlier, the getter might not have
        // delivered an object to call.
        Server::DropInterface("Source", alignments);
        Server::StartRecording();
        const std::string error = ThrownText([&] { call(a); });
        const auto calls = Server::StopRecording();
        // Tests that the text starts with these words and lets it go on, since the ending may
        // differ.
        EXPECT_EQ(error.rfind("Not Supported", 0), 0u) << error;
        // These are the methods for power up, power down, cold start, warm start and operate, as
        // the sequence table above uses them. None may be sent, and the source's state below must
        // be unchanged.
        for (int command : {9, 10, 11, 12, 14})
            EXPECT_EQ(CountCalls(calls, "Source", alignments, command), 0u) << command;
        EXPECT_EQ(std::get<std::int32_t>(Server::Get("Feg.SourceState")), 3);
        m_instrument.reset();
    }
}

TEST_F(FieldEmissionFixture, TheExtractorVoltageMustComeStrictlyWithinTwoVolts)
{
    Qyr::Clock::ScopedSimulatedTime simulated;
    Start();
    IFieldEmissionSourceAlignments& a = Alignments();
    EXPECT_NO_THROW(a.WaitForExtractorVoltage());   // nothing requested yet
    Server::Set("Feg.ExtractorRate", 0.0);          // the voltage stays where it is (4000 V)
    struct Row {
        double request;
        bool reached;
    };
    // Against the fixed 4000 V a request of 4001.9 is 1.9 V away and counts as reached, as does
    // 3998.5 with 1.5 V. At 4002 and 3998 the distance is exactly 2 V, which is not enough, so the
    // wait runs into its time-out.
    for (const Row& row : {Row{4001.9, true}, Row{4002.0, false}, Row{3998.0, false}, Row{3998.5, true}}) {
        SCOPED_TRACE(row.request);
        a.SetExtractorVoltageAsync(row.request);
        EXPECT_EQ(ThrownText([&] { a.WaitForExtractorVoltage(); }), row.reached ? "" : "Extractor voltage not reached within a timeout");
    }
    // A refused request leaves the last one in force; a moving voltage is waited for.
    Server::FailMethod({"Source", __uuidof(GunLib::ISourceAlignments), 21}, E_FAIL, L"refused");
    EXPECT_THROW(a.SetExtractorVoltageAsync(5000.0), KelvoException);
    // The last accepted request is 3998.5, still within 2 V of 4000, so the wait returns. Had the
    // refused 5000 been remembered, the standing voltage would never come near it.
    EXPECT_NO_THROW(a.WaitForExtractorVoltage());
    Server::Set("Feg.ExtractorRate", 10.0);
    a.SetExtractorVoltageAsync(4100.0);
    const auto start = Qyr::Clock::SteadyNow();
    a.WaitForExtractorVoltage();
    // From 4000 to 4100 V at 10 V/s takes 10 s, and the voltage comes within 2 V after 9.8 s. The
    // bound of 9.5 s leaves some room and still proves that the wait did not return at once.
    EXPECT_GE(std::chrono::duration<double>(Qyr::Clock::SteadyNow() - start).count(), 9.5);
    EXPECT_TRUE(LogContains("(value=4100);"));
}

TEST_F(FieldEmissionFixture, GunLensWobblerAndHighTensionOff)
{
    Start();
    IFieldEmissionSourceAlignments& a = Alignments();
    EXPECT_TRUE(a.IsGunlensSettingSupported());
    a.SetGunlensSetting(5.5);
    EXPECT_DOUBLE_EQ(a.GetGunlensSetting(), 5.5);
    ISourceWobbler& wobbler = a.GetSourceWobbler();
    // The second get must come from the cache: same address, and no call at position 7, the method
    // that hands out the wobbler.
    Server::StartRecording();
    EXPECT_EQ(&a.GetSourceWobbler(), &wobbler);
    EXPECT_EQ(CountCalls(Server::StopRecording(), "Source", __uuidof(GunLib::ISourceAlignments), 7), 0u);
    wobbler.Start(2.5, 10.0);
    EXPECT_EQ(wobbler.GetState(), WobblerRunning);
    EXPECT_DOUBLE_EQ(wobbler.GetAmplitude(), 2.5);
    EXPECT_DOUBLE_EQ(wobbler.GetFrequency(), 10.0);
    // Switching the high tension off at the microscope stops the wobbler and ends operate.
    Server::Set("Feg.SourceState", std::int32_t{6});
    EXPECT_EQ(a.GetAlignmentsState(), Operate);
    // The high tension is switched off through a separate connection, past the plugin's own
    // objects. The plugin can learn of it only by asking the server, so remembered states would
    // show up in the three checks that follow.
    const auto serverSource = ServerSourceObject();
    MultiThreadedApartment::GetInstance()->Invoke([&] {
        ATL::CComPtr<GunLib::IGun> gun;
        serverSource.Get()->QueryInterface(__uuidof(GunLib::IGun), reinterpret_cast<void**>(&gun));
        // Without the interface the lambda ends here and no null pointer is called; the failure is
        // still recorded.
        ASSERT_TRUE(gun);
        EXPECT_EQ(gun->SetHighVoltageOff(), S_OK);
    });
    EXPECT_EQ(Source().GetHighVoltageState(), Off);
    EXPECT_EQ(wobbler.GetState(), WobblerStopped);
    EXPECT_EQ(a.GetAlignmentsState(), PoweredUp);
    m_instrument.reset();

    // Without the gun lens: "Not Supported " with its blank from the getter, "Not Supported" from the setter.
    Server::DropInterface("Source", __uuidof(GunLib::IGunLens));
    // A new instrument, so that the alignments are made over a source that has no gun lens from
    // the beginning.
    Start();
    EXPECT_FALSE(Alignments().IsGunlensSettingSupported());
    EXPECT_EQ(ThrownText([&] { Alignments().GetGunlensSetting(); }), "Not Supported ");
    EXPECT_EQ(ThrownText([&] { Alignments().SetGunlensSetting(1.0); }), "Not Supported");
}

// ---- settling records ------------------------------------------------------------------------------


TEST_F(FieldEmissionFixture, TheSequencesRecordTheirSettlingKeysWithTheManager)
{
    Qyr::Clock::ScopedSimulatedTime simulated;
    // One manager serves all rows, so TakeKeys must empty it as well as return the keys: left-over
    // keys would break the rows that expect none.
    auto latency = std::make_shared<OrreryTest::RecordingTimeManager>();
    struct Row {
        const char* name;
        std::int32_t state;
        std::function<void(IFieldEmissionSourceAlignments&)> call;
        // Compared in order and number. A sequence that finds its state already reached records
        // nothing, and a repeated command records its key again.
        std::vector<std::wstring> keys;
    };
    const Row rows[] = {
        {"power up", 0, [](auto& a) { a.PowerUp(); }, {L"AlignFegPowerUp"}},
        {"power up when up", 3, [](auto& a) { a.PowerUp(); }, {}},
        {"power down", 3, [](auto& a) { a.PowerDown(); }, {L"AlignFegPowerDown"}},
        {"power down when down", 0, [](auto& a) { a.PowerDown(); }, {}},
        {"warm start", 3, [](auto& a) { a.WarmStart(); }, {L"AlignFegWarmStart"}},
        {"cold start", 3, [](auto& a) { a.ColdStart(); }, {L"AlignFegColdStart"}},
        {"warm start async", 3, [](auto& a) { a.WarmStartAsync(); }, {L"AlignFegWarmStartAsync"}},
        {"cold start async", 3, [](auto& a) { a.ColdStartAsync(); }, {L"AlignFegColdStartAsync"}},
        {"warm start when started", 7, [](auto& a) { a.WarmStart(); }, {}},
        {"operate after the repeat", 7, [](auto& a) { a.Operate(); }, {L"AlignFegOperate", L"AlignFegOperate"}},
        {"operate when in operate", 6, [](auto& a) { a.Operate(); }, {}},
        {"gun lens", 3, [](auto& a) { a.SetGunlensSetting(5.0); }, {L"SetAlignGunlensSetting"}},
        {"extractor voltage", 3, [](auto& a) { a.SetExtractorVoltageAsync(4100.0); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Reset();
        Server::Set("Source.Type", std::int32_t{1});
        Server::Set("Feg.SourceState", row.state);
        Server::Set("Feg.OperateSeconds", 320.0);   // operate comes only after the repeated command
        Server::Set("Feg.WarmStartSeconds", 30.0);
        // Built directly over the server's source instead of through the instrument, which is how
        // the recording manager gets in. The temporary that holds the source lives until the end
        // of this statement, long enough for the constructor to take the pointer.
        Base::FieldEmissionSourceAlignments alignments(ServerSourceObject().Get(), latency);
        EXPECT_NO_THROW(row.call(alignments));
        EXPECT_EQ(latency->TakeKeys(), row.keys);
    }
}

} // namespace FieldEmissionTests
