// The electron source on the simulated server: high tension (switch, ramp, measured value),
// conditioning, the children across the server's revisions, and the thermionic source with its
// filament, emission model and measured-high-tension events.
#include "SourceTestSupport.h"

#include "Base/Source.h"
#include "Base/ThermionicSource.h"

#include <Kelvo/KelvoExceptions.h>
#include <QyrClock/Clock.h>
#include <RaskGunLib/RaskGunLib.h>
#include <RaskMonochromatorLib/RaskMonochromatorLib.h>
#include <RaskServiceLib/RaskServiceLib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace SourceTests {

using namespace Qyr::Tem::Kelvo;
using namespace OrreryTest::Source;
namespace Server = Qyr::InstrumentServer;
namespace GunLib = Qyr::Tem::Rask4::Com::RaskGunLib;
namespace ServiceLib = Qyr::Tem::Rask::Com::RASKServiceLib;

// ---- high tension -----------------------------------------------------------------------------

TEST_F(SourceFixture, TheSwitchCallsTheServerOnlyWhenTheStateDiffers)
{
    auto source = MakeSource();
    // The position column holds the one member of 7 and 8 that may be called, so the two count
    // checks below cover both the right call and the absence of the opposite one.
    struct Row {
        const char* name;
        std::int32_t state;
        bool on;
        int position;   // the server member called, 0 for none
        std::vector<std::wstring> keys;
    };
    // The order matters at the end: "off when on" comes last and leaves the high tension off,
    // which the two voltage checks after the loop rely on.
    const Row rows[] = {
        {"on when on", 1, true, 0, {}},
        {"off when off", 0, false, 0, {}},
        {"on when off", 0, true, 7, {L"SetHighVoltageOn"}},
        {"off when on", 1, false, 8, {L"SetHighVoltageOff"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The state is written straight to the server, so a row starts from its own state and not
        // from what the row before it left.
        Server::Set("Source.HighTensionState", row.state);
        const auto calls = MethodCalls("Source", [&] { row.on ? source->SetHighVoltageOn() : source->SetHighVoltageOff(); });
        EXPECT_EQ(CountCalls(calls, __uuidof(GunLib::IGun), 2), 1u);   // the state is read first
        EXPECT_EQ(CountCalls(calls, __uuidof(GunLib::IGun), 7), row.position == 7 ? 1u : 0u);
        EXPECT_EQ(CountCalls(calls, __uuidof(GunLib::IGun), 8), row.position == 8 ? 1u : 0u);
        // Compared exactly, so a call that was skipped must leave no key either: the first two
        // rows expect an empty list. Taking the keys also empties the record for the next row.
        EXPECT_EQ(m_latency->TakeKeys(), row.keys);
        // Read outside the counted block, because this getter's own state read would otherwise add
        // to the single read expected above.
        EXPECT_EQ(source->GetHighVoltageState(), row.on ? On : Off);
    }
    // Off: the measured value is 0, the value set stays.
    EXPECT_EQ(source->MeasureHighVoltage(), 0.0);
    EXPECT_EQ(source->GetHighVoltage(), 200000.0);
}

// Two facades work on the same server source here: one starts the ramp and switches, the other
// only listens. The values received therefore come by way of the server and not from the facade
// that made the call.
TEST_F(SourceFixture, ARampReachesTheValueSetStepByStepOnTheClock)
{
    // Has to stand before the ramp starts, so that the ramp sleeps on the simulated clock and
    // moves on only when the test advances it.
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    auto source = MakeSource();
    auto thermionic = MakeThermionic();
    Received received;
    // Declared after the receiver, so it is destroyed first and the slot is given up while the
    // receiver still exists.
    const Subscription subscription = thermionic->SubscribeMeasuredHighVoltageChanged(received.Slot());

    source->SetHighVoltageAsync(120000.0);
    EXPECT_EQ(m_latency->TakeKeys(), std::vector<std::wstring>{L"SetHighVoltageAsync"});
    EXPECT_TRUE(LogContains("val=120000"));
    // During the ramp the server answers the value set; the measured value moves 10 kV a second.
    EXPECT_EQ(source->GetHighVoltage(), 120000.0);
    EXPECT_EQ(source->MeasureHighVoltage(), 200000.0);
    // From 200000 down to 120000 at 10000 a second takes 80000 / 10000 = 8 steps, with one event
    // for each.
    for (int step = 1; step <= 8; ++step) {
        SCOPED_TRACE(step);
        // The ramp must already be asleep when time advances; an advance made before it sleeps
        // could pass unnoticed and the step would never come.
        ASSERT_TRUE(WaitForSleeper());
        Qyr::Clock::Advance(std::chrono::seconds(1));
        // Events arrive on another thread, so the last value may be read only once this step's
        // event is in. At step 3 that is 200000 - 30000 = 170000.
        ASSERT_TRUE(received.WaitFor(static_cast<std::size_t>(step)));
        EXPECT_EQ(received.Values().back(), 200000.0 - 10000.0 * step);
    }
    EXPECT_EQ(source->MeasureHighVoltage(), 120000.0);
    for (const auto& thread : received.Threads())
        EXPECT_NE(thread, std::this_thread::get_id());

    // Switching off and on announces 0 and the present value.
    source->SetHighVoltageOff();
    source->SetHighVoltageOn();
    // Eight ramp values plus one for off and one for on make ten, so the last two sit at indexes 8
    // and 9.
    ASSERT_TRUE(received.WaitFor(10));
    const auto values = received.Values();
    EXPECT_EQ(values[8], 0.0);
    EXPECT_EQ(values[9], 120000.0);
}

TEST_F(SourceFixture, ConditioningReadsAnyNonZeroValueAndReportsARefusedSwitch)
{
    auto source = MakeSource();
    // -1 is COM's usual true, but 1 must count as true as well; a comparison with -1 alone would
    // fail the second value.
    for (std::int32_t raw : {-1, 1, 0}) {
        SCOPED_TRACE(raw);
        Server::Set("Source.Conditioning", raw);
        EXPECT_EQ(source->ConditioningIsOn(), raw != 0);
    }
    source->SetConditioning(true);
    // Writing is stricter than reading: true must reach the server as exactly -1.
    EXPECT_EQ(Server::GetInt("Source.Conditioning"), -1);
    source->SetConditioning(false);
    EXPECT_EQ(Server::GetInt("Source.Conditioning"), 0);
    EXPECT_EQ(m_latency->TakeKeys(), (std::vector<std::wstring>{L"SetConditioning", L"SetConditioning"}));

    // Set up while the value is 0, so the check after the catch can tell that the refused switch
    // changed nothing. The server's own error text has to survive into the exception.
    Server::FailMethod({"Source", __uuidof(GunLib::IGunConditioning), 5}, E_ACCESSDENIED, L"conditioning refused");
    try {
        source->SetConditioning(true);
        ADD_FAILURE() << "a refused switch reported as done";
    } catch (const KelvoException& e) {
        EXPECT_NE(std::string(e.what()).find("conditioning refused"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Server::GetInt("Source.Conditioning"), 0);

    // The interface goes while the facade is in use, so both the getter and the setter must give
    // the text at the time of the call.
    Server::DropInterface("Source", __uuidof(GunLib::IGunConditioning));
    EXPECT_EQ(ThrownText([&] { source->ConditioningIsOn(); }), "Not Supported");
    EXPECT_EQ(ThrownText([&] { source->SetConditioning(true); }), "Not Supported");
}

// ---- children ---------------------------------------------------------------------------------

TEST_F(SourceFixture, EachChildGetterGivesItsObjectOrItsTextAndAsksTheServerOnce)
{
    // The texts are compared whole, and the two getters differ by a full stop: "Not Supported."
    // for the field-emission gun, "Not Supported" for the thermionic source.
    struct Row {
        const char* name;
        std::function<void()> setUp;
        const char* fieldEmissionGun;   // "" for an object, else the text
        const char* thermionic;
        bool monochromator;             // the server hands out one
    };
    const Row rows[] = {
        {"revisions A and B, field emission", [] {
             Server::Set("Source.Type", std::int32_t{1});
             Server::Set("Configuration.Monochromator", std::int32_t{-1});
         }, "", "Not Supported", true},
        {"revision B only", [] { Server::DropInterface("Source", __uuidof(GunLib::IGunA)); }, "Not Supported.", "", false},
        {"revision A with a null gun", [] {}, "Not Supported.", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the interface dropped or the values set by the row before. The source is made
        // only after setUp, so it meets the server in the row's state from the beginning.
        Server::Reset();
        row.setUp();
        auto source = MakeSource();
        const std::vector<Server::Call> calls = MethodCalls("Source", [&] {
            // Two rounds show what is kept: a total of one call to member 6 over both means the
            // second round did not ask again.
            for (int round = 0; round < 2; ++round) {
                EXPECT_EQ(ThrownText([&] { source->GetFieldEmissionGun(); }), row.fieldEmissionGun);
                EXPECT_EQ(ThrownText([&] { source->GetThermionicSource(); }), row.thermionic);
                EXPECT_EQ(&source->GetMonochromator(), &source->GetMonochromator());
            }
        });
        EXPECT_EQ(CountCalls(calls, __uuidof(GunLib::IGun), 6), 1u);
        // A found field-emission gun is asked for once by the gate and once to be made.
        EXPECT_EQ(CountCalls(calls, __uuidof(GunLib::IGunA), 2),
                  std::string(row.fieldEmissionGun).empty() ? 2u : std::string(row.name) == "revision B only" ? 0u : 2u);
        // The getter gives an object even when the server has no monochromator; the refusal comes
        // only when that object is used.
        IMonochromator& monochromator = source->GetMonochromator();
        if (row.monochromator)
            EXPECT_EQ(monochromator.GetState(), MonochromatorState::Off);
        else
            EXPECT_EQ(ThrownText([&] { monochromator.GetState(); }), "Not Supported");
    }
}

// ---- thermionic source ------------------------------------------------------------------------

TEST_F(SourceFixture, TheFilamentControlStateIsLoggedAndRecordedBeforeItIsConverted)
{
    auto thermionic = MakeThermionic();
    struct Row {
        const char* name;
        FilamentControlState state;
        const char* logged;
        bool fails;
        std::int32_t sent;
    };
    // 7 matches no enumerator, so it is logged as "?" and its conversion fails. This row must stay
    // last: it leaves the server at 1, which the check after the loop reads back as Off.
    const Row rows[] = {
        {"power", FilamentControlState::Power, "filamentState=Power", false, 3},
        {"a value without a name", static_cast<FilamentControlState>(7), "filamentState=?", true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting from 1 makes a write visible: "power" turns it into 3, while the failing row
        // must leave it alone.
        Server::Set("Thermionic.FilamentControlState", std::int32_t{1});
        const auto calls = MethodCalls("Source", [&] {
            EXPECT_EQ(!ThrownText([&] { thermionic->SetFilamentControlState(row.state); }).empty(), row.fails);
        });
        EXPECT_TRUE(LogContains(row.logged));
        EXPECT_EQ(m_latency->TakeKeys(), std::vector<std::wstring>{L"SetFilamentControlState"});
        // No call at all for the failing row places the failure before the server, while the log
        // line and the key checked above were already made.
        EXPECT_EQ(CountCalls(calls, __uuidof(ServiceLib::IThermionicSourceService), 5), row.fails ? 0u : 1u);
        EXPECT_EQ(Server::GetInt("Thermionic.FilamentControlState"), row.sent);
    }
    EXPECT_EQ(thermionic->GetFilamentControlState(), FilamentControlState::Off);
    // The opposite direction: a server value without a counterpart must raise, with the server's
    // type and number in the text, and not pass through as an unnamed state.
    Server::Set("Thermionic.FilamentControlState", std::int32_t{4});
    EXPECT_NE(ThrownText([&] { thermionic->GetFilamentControlState(); }).find("enFilamentControlState(4))"), std::string::npos);
    EXPECT_TRUE(thermionic->IsSupported());
}

// The curve between threshold and saturation is not a straight line: 2.25 is halfway from 1.5 to
// 3.0, yet 75 uA is expected and not 50. Above 3.0 the current stays at 100 uA.
TEST_F(SourceFixture, TheEmissionFollowsTheFilamentPowerAndStopsWithTheHighTension)
{
    auto thermionic = MakeThermionic();
    struct Row {
        double power;
        double current;
    };
    // Threshold 1.5, saturation at 3.0 with 100 uA.
    const Row rows[] = {{0.0, 0.0}, {1.5, 0.0}, {2.25, 75e-6}, {3.0, 100e-6}, {4.0, 100e-6}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.power);
        thermionic->SetFilamentPower(row.power);
        EXPECT_EQ(thermionic->GetFilamentPower(), row.power);
        EXPECT_NEAR(thermionic->GetActualEmissionCurrent(), row.current, 1e-12);
    }
    // One key for each power set and none for the getters. Taking them here also empties the
    // record, so the refused power below is seen alone.
    EXPECT_EQ(m_latency->TakeKeys().size(), std::size(rows));
    // The filament power is still 4.0 from the last row, which gave 100 uA, so the zero can only
    // come from the high tension.
    Server::Set("Source.HighTensionState", std::int32_t{0});
    EXPECT_EQ(thermionic->GetActualEmissionCurrent(), 0.0);
    // A refused power is still recorded: the record comes before the server call.
    EXPECT_FALSE(ThrownText([&] { thermionic->SetFilamentPower(-1.0); }).empty());
    EXPECT_EQ(m_latency->TakeKeys(), std::vector<std::wstring>{L"SetFilamentPower"});
}

TEST_F(SourceFixture, DispatchEventsReachTheSubscribersOnlyInTheirDeclaredForm)
{
    auto thermionic = MakeThermionic();
    Received first, second;
    const Subscription one = thermionic->SubscribeMeasuredHighVoltageChanged(first.Slot());
    const Subscription two = thermionic->SubscribeMeasuredHighVoltageChanged(second.Slot());
    struct Row {
        const char* name;
        std::int32_t dispid;
        std::vector<Server::Value> arguments;
        std::vector<std::int32_t> named;
        std::vector<double> delivered;
        const char* refusal;   // the sink's failure line, null when none
    };
    // A named argument counts when its identifier is 0, the first parameter; -1 names none and is
    // refused. An integer is converted, so 7 arrives as 7.0, but a text that cannot become a
    // number is refused. A different event identifier is simply passed over.
    const Row rows[] = {
        {"the declared event", 1, {150000.0}, {}, {150000.0}, nullptr},
        {"another identifier", 2, {150000.0}, {}, {}, nullptr},
        {"two arguments", 1, {1.0, 2.0}, {}, {}, "Number of event arguments doesn't match definition"},
        {"a named argument", 1, {90000.0}, {0}, {90000.0}, nullptr},
        {"a negative named identifier", 1, {90000.0}, {-1}, {}, "Named arg not found"},
        {"an integer", 1, {std::int32_t{7}}, {}, {7.0}, nullptr},
        {"a text that is no number", 1, {std::wstring(L"high")}, {}, {}, "ThermionicSource event refused"},
    };
    // A running total over the rows, since the receivers are never emptied: it goes 1, 1, 1, 2, 2,
    // 3, 3.
    std::size_t expected = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::FireThermionicEvent(row.dispid, row.arguments, row.named);
        Server::DrainEvents();
        expected += row.delivered.size();
        // For a row that delivers nothing the total is already reached and the wait ends at once.
        // The exact size check after it, made once the events are drained, is what catches a
        // delivery too many.
        ASSERT_TRUE(first.WaitFor(expected));
        const auto values = first.Values();
        ASSERT_EQ(values.size(), expected);
        // Skipped for refused events, where the last value still belongs to an earlier row.
        if (!row.delivered.empty()) {
            EXPECT_EQ(values.back(), row.delivered.back());
        }
        if (row.refusal) {
            EXPECT_TRUE(LogContains(row.refusal));
        }
    }
    EXPECT_EQ(first.Values(), second.Values());
    for (const auto& thread : first.Threads())
        EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(SourceFixture, AFacadeDestroyedWhileTheServerFiresIsCleanAndNeverThrows)
{
    std::atomic<bool> stop{false};
    std::thread server([&] {
        while (!stop) {
            Server::FireThermionicEvent(1, {100000.0});
            Server::DrainEvents();   // one event at a time: the queue stays short
        }
    });
    for (int i = 0; i < 20; ++i) {
        auto thermionic = MakeThermionic();
        Received received;
        const Subscription subscription = thermionic->SubscribeMeasuredHighVoltageChanged(received.Slot());
        // Waiting for a first event makes sure the facade is destroyed while events are really
        // arriving, not before the sink has seen one.
        ASSERT_TRUE(received.WaitFor(1));
        // The subscription and its receiver are still alive here and go only at the end of the
        // round, so a subscription must bear outliving its facade.
        thermionic.reset();   // unadvises: a running handler finishes, none starts
    }
    stop = true;
    server.join();
    Server::DrainEvents();

    // The connection point gone, or one that refuses the unadvise and goes on calling.
    {
        auto thermionic = MakeThermionic();
        Server::DropInterface("Source", __uuidof(IConnectionPointContainer));
        EXPECT_NO_THROW(thermionic.reset());
    }
    // Brings back the connection point dropped above, without which the next facade could not
    // receive events at all.
    Server::Reset();
    {
        auto thermionic = MakeThermionic();
        Received received;
        const Subscription subscription = thermionic->SubscribeMeasuredHighVoltageChanged(received.Slot());
        // The server now keeps its connection to the sink, so the event fired after the reset
        // still has a way in and must be dropped there. Nothing was fired earlier in this block,
        // so any value received would be that late one.
        Server::FailUnadvise(__uuidof(ServiceLib::_IThermionicSourceServiceEvents));
        EXPECT_NO_THROW(thermionic.reset());
        Server::FireThermionicEvent(1, {1.0});
        // Without draining, the check for no values could pass merely because the event was still
        // queued.
        Server::DrainEvents();
        EXPECT_TRUE(received.Values().empty());
    }
}

TEST_F(SourceFixture, AGunWithoutTheServiceGivesNoThermionicSourceAndCachesNothing)
{
    auto source = MakeSource();
    Server::DropInterface("Source", __uuidof(ServiceLib::IThermionicSourceService));
    EXPECT_FALSE(ThrownText([&] { source->GetThermionicSource(); }).empty());
    // The interface returns while the same source object is kept. Had the failure been remembered,
    // the next call would fail again; a success, by contrast, is kept, as the equal addresses at
    // the end show.
    Server::Reset();
    IThermionicSource& thermionic = source->GetThermionicSource();
    EXPECT_EQ(thermionic.GetEmitterType(), Tungsten);
    EXPECT_EQ(&thermionic, &source->GetThermionicSource());
}

} // namespace SourceTests
