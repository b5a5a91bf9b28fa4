// The FEG register store over the simulated register component: the connection wait, saving and
// applying registers with their selection events, the high-tension, name, path and precondition
// checks, UsageFlag on every path, two callers at once, refused events and malformed arrays.
#include "PluginTestSupport.h"

#include "Base/FegRegisters.h"

#include <FegRegistersLib/FegRegisters.h>
#include <Kelvo/KelvoExceptions.h>
#include <QyrClock/Clock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

namespace FegRegistersTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
using Base::Instrument;
using FegRegisters::IFegRegs;

namespace {

// The empty string stands for "returned normally", so one comparison covers both outcomes: an
// expected "" fails with the unexpected message shown. What is thrown without deriving from
// std::exception passes through to the test framework.
template <typename F>
std::string FegThrownText(F&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Kind, interface and position must all match for a call to count; each comparison adds 0 or 1 to
// the sum. Position picks out one method of IFegRegs, which lets the tests prove how often the
// component was really asked.
std::size_t FegCalls(const std::vector<Server::Call>& calls, int position)
{
    std::size_t n = 0;
    for (const auto& call : calls)
        n += call.kind == "FegRegs" && call.iid == __uuidof(IFegRegs) && call.position == position;
    return n;
}

// The full selection is the baseline: a test clears single flags from a copy of it, and applying
// it unchanged to a freshly started component needs no selection change.
FegRegisterSelection AllSelected()
{
    FegRegisterSelection selection;
    selection.flags.fill(true);
    return selection;
}

// Compared as a whole string, so a change of wording in the store breaks the tests for both
// applying and deleting an unknown name.
const std::string kNotInList = "Register name is not in the list of registers. Note that FEG Registers is case sensitive.";

// A field-emission microscope in operate with the high tension on.
class FegRegistersFixture : public OrreryTest::ServerFixture {
protected:
    // The source type and state go into the server before the instrument is made, so whatever it
    // reads while being built already describes a field-emission gun.
    void SetUp() override
    {
        ServerFixture::SetUp();
        Server::Set("Source.Type", std::int32_t{1});
        Server::Set("Feg.SourceState", std::int32_t{6});
        m_instrument = Instrument::GetInstance();
    }
    // Gives up the instrument before the base fixture tears down what it runs on, the reverse of
    // SetUp.
    void TearDown() override
    {
        m_instrument.reset();
        ServerFixture::TearDown();
    }
    // Goes through GetFegRegisters on each use, so the first use in a test makes the store and
    // includes its connection wait; later ones find it made. The cast to a reference throws
    // std::bad_cast if the instrument hands out another implementation.
    Base::FegRegisters& Store() { return dynamic_cast<Base::FegRegisters&>(m_instrument->GetFegRegisters()); }
    std::string File(const std::string& name) const { return m_folder / name; }

    std::shared_ptr<Instrument> m_instrument;
};

} // namespace

TEST_F(FegRegistersFixture, TheStoreWaitsForTheComponentToConnect)
{
    // In its default mode the simulated clock moves on by itself while code waits, so the long
    // connection wait costs almost no real time. Nothing in this test advances it.
    Qyr::Clock::ScopedSimulatedTime simulated;
    struct Row {
        double connectSeconds;
        std::string error;
        // The counts fit a read at once and then one every 0.1 s: with 2.05 s the 21st read comes
        // at 2.0 s, too early, and the 22nd at 2.1 s succeeds. Giving up takes the first read and
        // 100 more, about 10 s.
        std::size_t reads;
    };
    // Never, then after 2.05 s (ready at the 22nd read); the store once made is kept (no reads).
    for (const Row& row : {Row{-1, "FegRegister is unable to connect to the ZIV Server.", 101}, Row{2.05, "", 22}, Row{-1, "", 0}}) {
        SCOPED_TRACE(row.connectSeconds);
        Server::Set("FegRegs.ConnectSeconds", row.connectSeconds);
        Server::StartRecording();
        EXPECT_EQ(FegThrownText([&] { m_instrument->GetFegRegisters(); }), row.error);
        EXPECT_EQ(FegCalls(Server::StopRecording(), 1), row.reads);
    }
    EXPECT_EQ(CountLog("Waiting for FegRegister to connect to ZIV server."), 2u);   // the third found the store made
}

TEST_F(FegRegistersFixture, SavedRegistersComeBackFromTheirFileWithTheSelectionRestored)
{
    const std::string path = File("registers.fegreg");
    // The register is saved with 4.0, while the loop below puts the live lens at 7.0; the value
    // found afterwards tells whether the register's lens was applied.
    Server::Set("Feg.GunLens", 4.0);
    Store().SaveRegisterToFile(path, "Reg1");
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(Store().GetRegisterList(), std::vector<std::string>{"Reg1"});
    EXPECT_EQ(Store().GetNumberOfRegisters(), 1);
    Store().SaveRegisterToFile(path, "Reg1");   // known: updated, not added twice
    EXPECT_EQ(Store().GetNumberOfRegisters(), 1);

    FegRegisterSelection withoutLens = AllSelected();
    // Flag 1 belongs to the gun lens: with it cleared the lens stays at 7.0 in the second row.
    withoutLens.flags[1] = false;
    struct Row {
        const char* name;
        FegRegisterSelection selection;
        // A selection equal to the component's needs no put. A different one needs two, one to set
        // it and one to put the old one back. The last row proves the second: had the reduced
        // selection stayed, selecting everything again would have cost puts.
        std::size_t selectionPuts;
        double lensAfter;
    };
    for (const Row& row : {Row{"selection unchanged", AllSelected(), 0, 4.0}, Row{"lens left out", withoutLens, 2, 7.0},
                           Row{"old selection back", AllSelected(), 0, 4.0}}) {
        SCOPED_TRACE(row.name);
        // Set again for each row, since the row before may have left the lens at 4.0 and would
        // hide a register that was not applied.
        Server::Set("Feg.GunLens", 7.0);
        Server::StartRecording();
        Store().SetRegisterFromFile(path, "Reg1", row.selection);
        const auto calls = Server::StopRecording();
        EXPECT_EQ(FegCalls(calls, 11), row.selectionPuts);
        // The register is applied exactly once whatever the selection, and the usage flag is back
        // at 0 afterwards.
        EXPECT_EQ(FegCalls(calls, 5), 1u);
        EXPECT_DOUBLE_EQ(Server::GetDouble("Feg.GunLens"), row.lensAfter);
        EXPECT_EQ(Server::GetInt("FegRegs.UsageFlag"), 0);
    }
    // Both names differ from "Reg1" in case alone, so a comparison that ignored case would apply
    // or delete the register here.
    EXPECT_EQ(FegThrownText([&] { Store().SetRegisterFromFile(path, "reg1", AllSelected()); }), kNotInList);
    EXPECT_EQ(FegThrownText([&] { Store().DeleteRegister("REG1"); }), kNotInList);
    Server::StartRecording();
    Store().DeleteRegister("Reg1");
    EXPECT_EQ(FegCalls(Server::StopRecording(), 7), 1u);
    EXPECT_TRUE(Store().GetRegisterList().empty());
    // A file that cannot be read leaves the registers the component had.
    Store().SaveRegisterToFile(path, "Kept");
    const std::string broken = File("broken.fegreg");
    // The unnamed stream is destroyed at the end of this statement, which closes the file and puts
    // its text on disk before OpenFile reads it.
    std::ofstream(broken) << "not a register file\n";
    // OpenFile reports nothing to its caller for unreadable content: an exception here would end
    // the test.
    Store().OpenFile(broken);
    EXPECT_EQ(Store().GetRegisterList(), std::vector<std::string>{"Kept"});
}

TEST_F(FegRegistersFixture, TheRegisterHighTensionMustBeWithinFiveKilovoltsOnFamilyOneOnly)
{
    const std::string path = File("ht.fegreg");
    Store().SaveRegisterToFile(path, "HT200");   // 200 kV
    struct Row {
        std::int32_t family;
        double volts;
        bool applies;
    };
    // The limit is inclusive and works both ways: 205000 - 200000 is exactly 5000 and applies,
    // while 205001 and 194999 are 5001 away and do not. Families 2 and 0 skip the comparison, so
    // even 150000, which is 50 kV off, is accepted.
    for (const Row& row : {Row{1, 204999, true}, Row{1, 205000, true}, Row{1, 205001, false}, Row{1, 194999, false}, Row{2, 205001, true},
                           Row{0, 150000, true}}) {
        SCOPED_TRACE(std::to_string(row.family) + " " + std::to_string(row.volts));
        // Family and high tension change under a store that already exists, so it has to look at
        // them on each call; values kept from an earlier row would give wrong answers.
        Server::Set("Configuration.ProductFamily", row.family);
        Server::Set("Source.HighTension", row.volts);
        EXPECT_EQ(FegThrownText([&] { Store().SetRegisterFromFile(path, "HT200", AllSelected()); }),
                  row.applies ? "" : "High Voltage of the register is different than the current high voltage.");
    }
}

TEST_F(FegRegistersFixture, PathsAndMissingFilesAreRefusedBeforeTheComponentIsTouched)
{
    const std::string valid = "Not a valid path and/or filename are given";
    // A path needs a root, a file name and an extension. The refused rows leave out one of these
    // at a time, and the last leaves out everything.
    for (const auto& [path, error] : std::vector<std::pair<std::string, std::string>>{{File("good.reg"), ""},
                                                                                       {"relative/folder/reg.reg", valid},
                                                                                       {File("noextension"), valid},
                                                                                       {File("folder") + "/", valid},
                                                                                       {"", valid}}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(FegThrownText([&] { Store().SaveRegisterToFile(path, "R"); }), error);
    }
    // Recording starts after the saves, because the accepted path does reach the component. What
    // remains is the missing file alone, whose well-formed path gets past the path check and is
    // refused with a text of its own.
    Server::StartRecording();
    EXPECT_EQ(FegThrownText([&] { Store().OpenFile(File("missing.reg")); }), "File does not exist");
    const auto calls = Server::StopRecording();
    for (int position : {13, 26, 27})
        EXPECT_EQ(FegCalls(calls, position), 0u) << position;
}

TEST_F(FegRegistersFixture, PreconditionsNeedTheC2ApertureTheHighTensionAndOperate)
{
    const std::string c2 = "Pre-conditions not met. The C2 aperture is not enabled.";
    const std::string ht = "Pre-conditions not met. Is HT on, is the FEG in operate state?";
    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    };
    // The C2 aperture is looked at before the high tension: the first row breaks both and expects
    // the C2 text. An aperture of the wrong type counts as not enabled, and a source that is not
    // operating shares its text with the high tension.
    const Row rows[] = {
        {"C2 disabled, high tension off",
         [] {
             Server::Set("Apertures.1.State", std::int32_t{0});
             Server::Set("Source.HighTensionState", std::int32_t{0});
         },
         c2},
        {"C2 of type 1", [] { Server::Set("Apertures.1.Type", std::int32_t{1}); }, c2},
        {"high tension off", [] { Server::Set("Source.HighTensionState", std::int32_t{0}); }, ht},
        {"source standing by", [] { Server::Set("Feg.SourceState", std::int32_t{7}); }, ht},
        {"all met", [] {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The instrument goes first, then the server is reset under nothing that still uses it.
        // The reset also wipes what SetUp stored, so the source type and state are written again.
        m_instrument.reset();
        Server::Reset();
        Server::Set("Source.Type", std::int32_t{1});
        Server::Set("Feg.SourceState", std::int32_t{6});
        // Runs after the common values, so that a row can override them, as the standing-by row
        // does with source state 7.
        row.arrange();
        m_instrument = Instrument::GetInstance();
        EXPECT_EQ(FegThrownText([&] { Store().CheckPreconditions(); }), row.error);
    }
}

TEST_F(FegRegistersFixture, UsageFlagIsBackAfterATimeOutAndMalformedArraysAreRefused)
{
    // Makes the store now, so that its connection wait is over before events are dropped and the
    // time-out is measured.
    Store();
    Qyr::Clock::ScopedSimulatedTime simulated;
    Server::Set("FegRegs.EventMode", std::int32_t{1});   // events dropped
    const auto start = Qyr::Clock::SteadyNow();
    EXPECT_EQ(FegThrownText([&] { Store().AddRegister("Lost"); }), "No event received from FegRegister COM component");
    EXPECT_GE(Qyr::Clock::SteadyNow() - start, std::chrono::seconds(130));
    // The flag must return to 0 on the failing path too, not just after a completed command.
    EXPECT_EQ(Server::GetInt("FegRegs.UsageFlag"), 0);
    Server::Set("FegRegs.EventMode", std::int32_t{0});
    // The component goes on with the command on its own thread.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Store().GetRegisterList().empty() && std::chrono::steady_clock::now() < guard)
        std::this_thread::yield();
    EXPECT_EQ(Store().GetRegisterList(), std::vector<std::string>{"Lost"});

    // Both malformed forms must surface as KelvoException from applying a register and from
    // reading its high tension, with the usage flag given back each time.
    for (std::int32_t form : {1, 2}) {
        SCOPED_TRACE(form);
        Server::Set("FegRegs.ArrayForm", form);
        EXPECT_THROW(Store().SetRegister("Lost", AllSelected()), KelvoException);
        EXPECT_THROW(Store().IsRegisterHighTensionTheCurrentHighTension("Lost"), KelvoException);
        EXPECT_EQ(Server::GetInt("FegRegs.UsageFlag"), 0);
    }
    Server::Set("FegRegs.ArrayForm", std::int32_t{1});
    EXPECT_THROW(Store().GetRegisterList(), KelvoException);
}

TEST_F(FegRegistersFixture, TwoCallersAtOnceEachCompleteOnTheirOwnEvent)
{
    Base::FegRegisters& store = Store();
    std::vector<std::future<void>> callers;
    // The name is captured by value because the loop variable changes while the threads run. The
    // store is captured by reference and outlives them, as the futures are collected below.
    for (const char* name : {"A", "B", "C"})
        callers.push_back(std::async(std::launch::async, [&store, name] { store.AddRegister(name); }));
    // get() rethrows what the caller's thread threw, so a time-out in one of them shows up here.
    for (auto& caller : callers)
        EXPECT_NO_THROW(caller.get());
    auto names = store.GetRegisterList();
    // The order in which the threads get their turn is open, so the names are sorted before they
    // are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(Server::GetInt("FegRegs.UsageFlag"), 0);
}

TEST_F(FegRegistersFixture, MalformedEventsAreNotDeliveredAndConvertibleOnesArrive)
{
    Base::FegRegisters& store = Store();
    // Time moves only when the test moves it: past the time-out once the event had its chance.
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    struct Row {
        std::int32_t mode;
        const char* name;
        bool delivered;
    };
    // The first three must be refused, so their command ends by the time-out. An integer is
    // converted to text and accepted, and a second firing must not upset the command that follows.
    const Row rows[] = {
        {4, "one argument too many", false}, {5, "text for a number", false}, {6, "negative named identifier", false},
        {7, "integer for the text", true},   {3, "fired twice", true},
    };
    // The log lines of refused events so far.
    const auto refusals = [this] { return CountLogContaining("FegRegister event refused"); };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Set("FegRegs.EventMode", row.mode);
        const std::string name = "R" + std::to_string(n++);
        // A refused event leaves the command waiting for its 130 s: time moves past them once the
        // wait is pending on the clock (moved earlier, the wait would start after it and never end)
        // and the event was refused (moved before, the component's thread might not yet have fired
        // it: the wait would end first and nothing would be refused).
        const int pendingBefore = Qyr::Clock::PendingCount();
        const std::size_t refusedBefore = refusals();
        // AddRegister blocks this thread, so time has to be moved from another. For a delivered
        // event the mover leaves at once; time then stands still and the command can end through
        // its event alone.
        auto mover = std::async(std::launch::async, [&] {
            if (row.delivered)
                return;
            const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while ((Qyr::Clock::PendingCount() <= pendingBefore || refusals() == refusedBefore) && std::chrono::steady_clock::now() < guard)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // One second more than the 130 s wait. It also runs when the guard has expired, so
            // that a failing row still ends.
            Qyr::Clock::Advance(std::chrono::seconds(131));
        });
        EXPECT_EQ(FegThrownText([&] { store.AddRegister(name); }), row.delivered ? "" : "No event received from FegRegister COM component");
        // Joined before the next round, because the mover uses this round's variables by
        // reference.
        mover.get();
        if (!row.delivered) {
            EXPECT_EQ(refusals(), refusedBefore + 1);
        }
        // Events work normally again from here; with a refusing mode still set, UpdateRegister
        // below would run into its own time-out.
        Server::Set("FegRegs.EventMode", std::int32_t{0});
        // The component adds on its own thread, and a refused event does not say when: the time-out
        // can come first, so wait until the name is listed.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!store.IsRegisterInList(name) && std::chrono::steady_clock::now() < guard)
            std::this_thread::yield();
        EXPECT_NO_THROW(store.UpdateRegister(name));   // the component is not disturbed
    }
    EXPECT_TRUE(LogContains("FegRegister event refused"));
}

TEST_F(FegRegistersFixture, AnEventRacingTheTimeOutEndsEitherWayWithoutHarm)
{
    Base::FegRegisters& store = Store();
    Qyr::Clock::ScopedSimulatedTime simulated;
    Server::Set("FegRegs.EventMode", std::int32_t{2});
    // The event is due at the very moment the wait gives up, so either may win. Both results are
    // accepted, and any other text is a failure.
    Server::Set("FegRegs.EventDelaySeconds", 130.0);
    for (int i = 0; i < 3; ++i) {
        const std::string text = FegThrownText([&] { store.AddRegister("Race" + std::to_string(i)); });
        EXPECT_TRUE(text.empty() || text == "No event received from FegRegister COM component") << text;
    }
    Server::Set("FegRegs.EventMode", std::int32_t{0});
    // After the races the store must still answer normally, even if an event came too late for its
    // command.
    EXPECT_NO_THROW(store.GetRegisterList());
}

} // namespace FegRegistersTests
