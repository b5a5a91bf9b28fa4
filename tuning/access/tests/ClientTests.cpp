// The instrument platform client: its instance, the lazy plug-in load (over the test plug-ins),
// the installation questions and its call-trace and error lines.
#include "AccessTestSupport.h"
#include "InstrumentControl.h"

#include "GantryTesting/TestInstrument.h"
#include "InstrumentServer/InstrumentServer.h"
#include "Keelson/Exceptions.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

namespace ClientTests {

using namespace GantryAccessTests;
namespace K = Qyr::Tem::Kelvo;

const char* const kNotConfigured = "The logger configuration must be explicitly specified by a call to either "
                                   "IInstrumentControl::SetLoggerConfiguration(), IInstrumentControl::SetLogFile() or "
                                   "IInstrumentControl::UseDefaultLoggerConfiguration().";

// The client searches the test's plug-in folder; its plug-ins hand out a test instrument.
class Client : public testing::Test, public AccessFixture {
protected:
    // The folders and instrument are constructed before this body runs, so they can be handed on
    // here. The folder and the server installation must be set before a test asks for the client.
    Client()
    {
        Qyr::InstrumentServer::Install(serverFolder.string());
        K::Testing::SetPluginFolder(Wide(pluginFolder.string()));
        GantryPluginRecorder::SetInstrument(&instrument);
    }
    ~Client() override
    {
        // Undoes the constructor in reverse order. Members are destroyed only after this body, so
        // the recorder drops its pointer while the instrument is still alive.
        GantryPluginRecorder::SetInstrument(nullptr);
        K::Testing::SetPluginFolder(std::nullopt);
        Qyr::InstrumentServer::Uninstall();
    }
    static std::string Failure(const std::function<void()>& call)
    {
        // Turns the outcome into text, so that one comparison checks both that the call threw and
        // what it said. Only KelvoException is caught; another exception type escapes and fails
        // the test.
        try {
            call();
        } catch (const K::KelvoException& e) {
            return e.what();
        }
        return "no exception";
    }

    Qyr::Prismo::Testing::TestInstrument instrument;
};

TEST_F(Client, WithoutPlatformLoggingNoClientIsMade)
{
    K::Logging::ResetConfiguration();
    K::Logging::AddFileLogger(Wide(logFile));   // sees every line, but configures nothing
    EXPECT_EQ(Failure([] { K::IInstrumentControl::GetInstance(); }), kNotConfigured);
    K::Logging::RemoveFileLogger(Wide(logFile));
    EXPECT_FALSE(LogContains("InstrumentControl"));   // no call trace, no constructor
    K::IInstrumentControl::UseDefaultLoggerConfiguration();
    // The same request now succeeds, so the refusal above came from the missing configuration
    // alone and left nothing behind that blocks a later try.
    EXPECT_TRUE(K::IInstrumentControl::GetInstance());
}

TEST_F(Client, OneInstanceWhileHeldAndANewOneThatLoadsAgainAfterRelease)
{
    const std::string plugin = "Kelvo.T.dll";
    Plug("True", plugin);
    {
        // Both pointers live in this inner block. Its end drops the last references, which
        // destroys the client before the check for "Destroy" below.
        auto first = K::IInstrumentControl::GetInstance();
        auto second = K::IInstrumentControl::GetInstance();
        EXPECT_EQ(first, second);
        EXPECT_EQ(first->GetInstrument(), &instrument);
        EXPECT_EQ(second->GetInstrument(), &instrument);   // loaded once
        // One Create and one Initialize for two requests show a single load, while GetInstrument
        // appears twice because the client asks the root object again on each call.
        EXPECT_EQ(EventsOf(plugin), (std::vector<std::string>{"Create", "Initialize", "GetInstrument", "GetInstrument"}));
    }
    // Released: the plug-in object went with the client.
    EXPECT_EQ(EventsOf(plugin).back(), "Destroy");
    // Without this the events of the first client would stay in the list, and the exact comparison
    // below could not show that the second client made and initialised a root object of its own.
    GantryPluginRecorder::Clear();
    auto renewed = K::IInstrumentControl::GetInstance();
    EXPECT_EQ(renewed->GetInstrument(), &instrument);
    EXPECT_EQ(EventsOf(plugin), (std::vector<std::string>{"Create", "Initialize", "GetInstrument"}));
}

TEST_F(Client, TwoThreadsMakingTheFirstCallShareOneClientAndOnePluginObject)
{
    const std::string plugin = "Kelvo.T.dll";
    Plug("True", plugin);
    // The client pointers are declared inside the loop, so each round releases its client at the
    // end and the next round again starts with a first call.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        GantryPluginRecorder::Clear();
        std::shared_ptr<K::IInstrumentControl> clients[2];
        K::IInstrument* instruments[2] = {};
        // Holds each thread until both have arrived, so that the two first calls overlap as
        // closely as possible. Each thread writes only its own array slot, and the slots are read
        // after the joins, so they need no lock.
        std::barrier start(2);
        auto run = [&](int i) {
            start.arrive_and_wait();
            clients[i] = K::IInstrumentControl::GetInstance();
            instruments[i] = clients[i]->GetInstrument();
        };
        std::thread a(run, 0), b(run, 1);
        a.join();
        b.join();
        EXPECT_EQ(clients[0], clients[1]);
        EXPECT_EQ(instruments[0], &instrument);
        EXPECT_EQ(instruments[1], &instrument);
        auto events = EventsOf(plugin);
        // Counts instead of comparing the whole list: the list also holds the other events of the
        // round, and only a second Create would betray a second load.
        EXPECT_EQ(std::count(events.begin(), events.end(), "Create"), 1);
    }
}

TEST_F(Client, SimulationIsTheNumberTwoOfTheSwitch)
{
    // One client is held through all rows, so a changed answer shows that the switch is read on
    // each call and not remembered from the first.
    auto client = K::IInstrumentControl::GetInstance();
    EXPECT_TRUE(client->IsSimulation());   // the installation writes 2
    const std::string refused = "Could not determine if we are running simulation or not";
    struct Row {
        const char* name;
        std::function<void()> set;
        std::string answer;   // "true", "false" or the exception's text
    } rows[] = {
        {"2", [] { Qyr::InstrumentServer::SetSimulationMode(2); }, "true"},
        {"0", [] { Qyr::InstrumentServer::SetSimulationMode(0); }, "false"},
        {"1", [] { Qyr::InstrumentServer::SetSimulationMode(1); }, "false"},
        {"3", [] { Qyr::InstrumentServer::SetSimulationMode(3); }, "false"},
        {"text 2", [] { Qyr::InstrumentServer::SetSimulationModeText(L"2"); }, refused},
        {"missing", [] { Qyr::InstrumentServer::RemoveSimulationMode(); }, refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.set();
        std::string answer;
        // Folds the three outcomes into one string, so a row that should throw also fails when the
        // call returns a value, and the other way round.
        try {
            answer = client->IsSimulation() ? "true" : "false";
        } catch (const K::KelvoException& e) {
            answer = e.what();
        }
        EXPECT_EQ(answer, row.answer);
    }
}

TEST_F(Client, WithoutAnInstalledServerNothingIsLoaded)
{
    // The plug-in is in its folder although the server is gone. The empty event list below
    // therefore shows that the missing server stops the load before a root object is made.
    Plug("True", "Kelvo.T.dll");
    Qyr::InstrumentServer::Uninstall();
    auto client = K::IInstrumentControl::GetInstance();
    EXPECT_FALSE(client->IsInstalled());
    EXPECT_EQ(Failure([&] { client->GetInstrument(); }), "No instrument server installed.");
    EXPECT_TRUE(GantryPluginRecorder::Events().empty());
    fs::remove(pluginFolder / "Kelvo.T.dll");
    // Where GetInstrument throws, this question answers false.
    EXPECT_FALSE(client->IsServerSupported());
    // A failed load leaves the client unloaded: the next call tries again.
    Qyr::InstrumentServer::Install(serverFolder.string());
    Plug("True", "Kelvo.T.dll");
    EXPECT_TRUE(client->IsInstalled());
    EXPECT_EQ(client->GetInstrument(), &instrument);
}

TEST_F(Client, EveryIsServerSupportedIsACompleteLoadThatKeepsNothing)
{
    const std::string plugin = "Kelvo.T.dll";
    Plug("True", plugin);
    auto client = K::IInstrumentControl::GetInstance();
    EXPECT_TRUE(client->IsServerSupported());
    EXPECT_TRUE(client->IsServerSupported());
    // The plug-in's DestroyInstrumentControl records its own event before it deletes the object,
    // so "Destroy" comes last. Its presence shows that the client frees the object through the
    // export.
    const std::vector<std::string> once = {"Create", "Initialize", "DestroyInstrumentControl", "Destroy"};
    std::vector<std::string> twice = once;
    // Two complete loads give the four events twice, eight in order. A client that kept the first
    // object would lack the second Create, and one that freed late would interleave the two runs.
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(EventsOf(plugin), twice);
    EXPECT_EQ(CountLog("Loaded Kelvo from: " + (pluginFolder / plugin).string()), 2u);
    // A plug-in whose start fails answers false.
    fs::remove(pluginFolder / plugin);
    Plug("InitThrows", "Kelvo.I.dll");
    EXPECT_FALSE(client->IsServerSupported());
}

TEST_F(Client, CallsAreTracedAndFailuresLoggedOnTheWayOut)
{
    // Without the switch IsSimulation throws, which gives the trace a call that is left by an
    // exception.
    Qyr::InstrumentServer::RemoveSimulationMode();
    {
        // The client must be gone before the log is read, because the destructor's own trace lines
        // are among those expected.
        auto client = K::IInstrumentControl::GetInstance();
        EXPECT_THROW(client->IsSimulation(), K::KelvoException);
        EXPECT_TRUE(client->IsInstalled());
    }
    const auto lines = LogMessages();
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    // A call that returns normally is closed by a plain "<<" line, one left by an exception by the
    // "during stack unwinding" form. Whole messages are compared, so one form cannot pass for the
    // other.
    for (const char* line : {">> Qyr::Tem::Kelvo::InstrumentControl::GetInstance", "<< Qyr::Tem::Kelvo::InstrumentControl::GetInstance",
                             ">> Qyr::Tem::Kelvo::InstrumentControl::InstrumentControl",
                             ">> Qyr::Tem::Kelvo::InstrumentControl::IsSimulation",
                             "<< during stack unwinding: Qyr::Tem::Kelvo::InstrumentControl::IsSimulation",
                             ">> Qyr::Tem::Kelvo::InstrumentControl::IsInstalled", "<< Qyr::Tem::Kelvo::InstrumentControl::IsInstalled",
                             ">> Qyr::Tem::Kelvo::InstrumentControl::~InstrumentControl",
                             "<< Qyr::Tem::Kelvo::InstrumentControl::~InstrumentControl"})
        EXPECT_TRUE(has(line)) << line;
    EXPECT_TRUE(LogContains("Qyr::Tem::Kelvo::InstrumentControl::IsSimulation throws "));
    EXPECT_TRUE(LogContains("KelvoException: Could not determine if we are running simulation or not"));
}

} // namespace ClientTests
