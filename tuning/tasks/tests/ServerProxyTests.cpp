// The server proxy against the algorithm-server stand-in, which the proxy starts itself from the
// environment named in the "Prismo.config.xml" beside this program. Every test begins and ends
// with no server running.
#include "ServerTestSupport.h"

#include "server/ServerConnection.h"
#include "server/jsonrpc/Fault.h"
#include "server/jsonrpc/Json.h"

#include <Qyr/Prismo/Tasks/TaskState.h>

#include <winerror.h>
#include <zmq.hpp>
#include <winreg.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>

#include <arpa/inet.h>
#include <spawn.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace ServerProxyTests {

using namespace ServerTestSupport;
using Qyr::Prismo::Infra::PrismoServerProxy;
using Qyr::Prismo::Infra::ServerConnection;
using Qyr::Prismo::Tasks::Unmanaged::TaskAbortedException;

const char* const kParallel = "Running multiple requests in parallel is not yet supported";
const std::wstring kVersionWarning = L"Prismo out-of-proc and C++ product versions are not equal or available.";
const std::wstring kOlderWarning = L"Older Prismo server version detected, method retrieve_prismo_version not found.";

struct JournalEntry {
    std::string method;   // empty for an answer
    std::string id;
    std::string text;
};

class ServerProxyTest : public testing::Test {
protected:
    ServerProxyTest()
        : journal_("QYR_ALGORITHM_SERVER_JOURNAL", folder_ / "journal.txt"), state_("XDG_STATE_HOME", folder_.Path().string()),
          recorder_(std::make_shared<Recorder>())
    {
        EndServer();
        // The test environment: the stand-in with its test-only package.
        PrismoServerProxy::SetConfigurationFile(L"Prismo.testing.config.xml");
        Logging::SetLogWriter(std::make_shared<Logging::TextLogWriter>(Win32Text::FromUtf8(folder_ / "log.txt")));
        Logging::AddAdditionalLogWriter(recorder_);
    }
    ~ServerProxyTest() override
    {
        EndServer();
        PrismoServerProxy::SetConfigurationFile(L"Prismo.config.xml");
        Logging::RemoveAdditionalLogWriter([](const std::shared_ptr<Logging::ILogWriter>&) { return true; });
        Logging::SetLogWriter(nullptr);
    }

    // The requests the server received (answers to its own requests are left out).
    std::vector<JournalEntry> Requests()
    {
        std::vector<JournalEntry> entries;
        std::ifstream in(folder_ / "journal.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::string text = line.substr(line.find(' ') + 1);
            // The client writes compact JSON: "method":"<name>" and "id":<number>.
            std::size_t m = text.find("\"method\":\"");
            if (m == std::string::npos)
                continue;
            m += 10;
            std::string id;
            std::size_t i = text.find("\"id\":");
            if (i != std::string::npos)
                for (i += 5; i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '-'); ++i)
                    id += text[i];
            entries.push_back({text.substr(m, text.find('"', m) - m), id, text});
        }
        return entries;
    }
    std::vector<std::string> Methods()
    {
        std::vector<std::string> methods;
        for (const JournalEntry& e : Requests())
            methods.push_back(e.method + "#" + e.id);
        return methods;
    }
    static std::string Run(PrismoServerProxy& proxy, const std::string& steps)
    {
        jsonrpc::ParameterList params{jsonrpc::JsonReader(steps).ReadValue()};
        auto data = proxy.Endpoint().Client().EncodeCall("Scripted.run", params);
        return std::string(data->Text(), data->Length());
    }
    static void ImportScripted(PrismoServerProxy& proxy) { proxy.ImportModule("qyr_common.testing.scripted", "Scripted"); }
    std::size_t Count(Logging::Severity severity, const std::wstring& message)
    {
        std::size_t n = 0;
        for (const Record& r : recorder_->Records())
            n += r.severity == severity && r.message == message;
        return n;
    }

    Win32Testing::ScratchFolder folder_;
    ScopedVariable journal_;
    ScopedVariable state_;
    std::shared_ptr<Recorder> recorder_;
};

TEST_F(ServerProxyTest, FirstCallStartsTheServerAndSetsItUpSecondSendsOnlyItsRequest)
{
    PrismoServerProxy proxy(L"AutoTuneTask");
    EXPECT_EQ(proxy.Name(), L"PrismoServerProxy \"AutoTuneTask\"");
    EXPECT_FALSE(PrismoServerProxy::IsServerRunning());
    ImportScripted(proxy);
    EXPECT_TRUE(PrismoServerProxy::IsServerRunning());
    EXPECT_EQ(Methods(), (std::vector<std::string>{"pyserver.initialize_logging#1", "pyserver.retrieve_prismo_version#2",
                                                   "pyserver.import_module#0"}));
    proxy.Call(Run(proxy, R"([["return", "x"]])"));
    EXPECT_EQ(Methods().size(), 4u);
    EXPECT_EQ(Methods().back(), "Scripted.run#3");
    EXPECT_EQ(recorder_->Starts(), 1u);
    EXPECT_EQ(Count(Logging::Warning, kVersionWarning), 0u);
    EXPECT_FALSE(recorder_->Starting(L"C++ product version: 2.7.0.2272_DEV110(08-19-2021)").empty());
}

TEST_F(ServerProxyTest, LoggingConfigurationFollowsTheWriterKind)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Logging::ILogWriter>()> writer;
        std::string expectedParams;   // empty: refused
    };
    const std::string file = folder_ / "text log.txt";
    // A registry configuration the filtered writer can open.
    Win32Testing::ScopedRegistryRoot registry;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Qyr\\Prismo\\Diagnostics\\Tuning", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring output = Win32Text::FromUtf8(folder_ / "filtered.log");
    RegSetValueExW(key, L"OutputFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(output.c_str()),
                   static_cast<DWORD>((output.size() + 1) * sizeof(wchar_t)));
    const DWORD bufferSize = 1 << 20;
    RegSetValueExW(key, L"BufferSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&bufferSize), sizeof bufferSize);
    RegCloseKey(key);
    const std::vector<Case> cases = {
        {"filtered writer: registry and its key",
         [] {
             return std::make_shared<Logging::FilteredTextLogWriter>(
                 L"HKEY_LOCAL_MACHINE\\Software\\Qyr\\Prismo\\Diagnostics\\Tuning");
         },
         // JSON escapes each backslash, and the journal escapes backslashes again.
         R"(["Prismo Server","registry","HKEY_LOCAL_MACHINE\\\\Software\\\\Qyr\\\\Prismo\\\\Diagnostics\\\\Tuning"])"},
        {"text writer: file and its path", [&] { return std::make_shared<Logging::TextLogWriter>(Win32Text::FromUtf8(file)); },
         R"(["Prismo Server","file",")" + file + R"("])"},
        {"default writer: default and nothing", [] { return std::make_shared<Logging::DefaultLogWriter>(L"Software\\QYR\\NoSuchKey"); },
         R"(["Prismo Server","default",""])"},
        {"no writer: refused", [] { return std::shared_ptr<Logging::ILogWriter>(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndServer();
        std::filesystem::remove(folder_ / "journal.txt");
        Logging::SetLogWriter(c.writer());
        PrismoServerProxy proxy(L"T");
        if (c.expectedParams.empty()) {
            try {
                ImportScripted(proxy);
                ADD_FAILURE() << "no failure";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Logging was not properly initialized!");
            }
            // The server whose set-up failed is told to shut down and stopped, and the log says
            // why; the next call starts one and sets it up whole.
            EXPECT_FALSE(PrismoServerProxy::IsServerRunning());
            EXPECT_EQ(Methods(), std::vector<std::string>{"pyserver.shutdown#"});
            EXPECT_TRUE(recorder_->Has(Logging::Error, L"Setting up the server failed (Logging was not properly initialized!); stopping it."));
            Logging::SetLogWriter(std::make_shared<Logging::TextLogWriter>(Win32Text::FromUtf8(file)));
            ImportScripted(proxy);
            EXPECT_EQ(Methods(), (std::vector<std::string>{"pyserver.shutdown#", "pyserver.initialize_logging#2",
                                                           "pyserver.retrieve_prismo_version#3", "pyserver.import_module#1"}));
            continue;
        }
        ImportScripted(proxy);
        auto requests = Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_NE(requests[0].text.find(R"("params":)" + c.expectedParams), std::string::npos) << requests[0].text;
    }
}

// A server that is slow to bind its socket (still starting when its set-up is refused) or slow to
// take up the notice (a loaded machine) is told to shut down all the same, and ends by itself
// instead of being terminated.
TEST_F(ServerProxyTest, AStoppedServerHearsTheShutdownAlsoWhenItIsSlow)
{
    struct Case {
        const char* name;
        const char* delays;
        bool refusedSetUp;   // else a server that has served is stopped
    };
    const std::vector<Case> cases = {
        {"set-up refused, the server binds 1.5 s late", "start:1.5", true},
        {"set-up refused, the server takes the notice 1.5 s late", "shutdown:1.5", true},
        {"a serving server takes the notice 1.5 s late", "shutdown:1.5", false},
    };
    const std::wstring terminated = L"The server did not exit when asked; terminating it.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndServer();
        std::filesystem::remove(folder_ / "journal.txt");
        ScopedVariable delays("QYR_ALGORITHM_SERVER_DELAYS", c.delays);
        const std::size_t terminatedBefore = Count(Logging::Warning, terminated);
        PrismoServerProxy proxy(L"T");
        std::vector<std::string> expected;
        if (c.refusedSetUp) {
            Logging::SetLogWriter(nullptr);
            EXPECT_THROW(ImportScripted(proxy), std::runtime_error);
            Logging::SetLogWriter(std::make_shared<Logging::TextLogWriter>(Win32Text::FromUtf8(folder_ / "log.txt")));
        } else {
            ImportScripted(proxy);
            expected = Methods();
            proxy.StopServer();
        }
        expected.push_back("pyserver.shutdown#");
        EXPECT_FALSE(PrismoServerProxy::IsServerRunning());
        EXPECT_EQ(Methods(), expected);
        EXPECT_EQ(Count(Logging::Warning, terminated), terminatedBefore);
    }
}

TEST_F(ServerProxyTest, VersionsAreComparedAndOnlyLogged)
{
    struct Case {
        const char* misbehaviour;
        std::size_t olderWarnings, versionWarnings;
        const char* failure;
    };
    const std::vector<Case> cases = {
        {"", 0, 0, nullptr},
        {"other-version", 0, 1, nullptr},
        {"no-version", 1, 1, nullptr},
        {"number-version", 0, 0, "Invalid parameters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.misbehaviour);
        EndServer();
        ScopedVariable misbehaviour("QYR_ALGORITHM_SERVER_MISBEHAVIOUR", c.misbehaviour);
        auto before = recorder_->Records().size();
        PrismoServerProxy proxy(L"T");
        if (c.failure) {
            try {
                ImportScripted(proxy);
                ADD_FAILURE() << "no failure";
            } catch (const jsonrpc::InvalidParametersFault& f) {
                EXPECT_STREQ(f.what(), c.failure);
            }
            // A server whose set-up failed is not left running.
            EXPECT_FALSE(PrismoServerProxy::IsServerRunning());
            EXPECT_TRUE(recorder_->Has(Logging::Error, L"Setting up the server failed (Invalid parameters); stopping it."));
            continue;
        }
        ImportScripted(proxy);
        std::size_t older = 0, version = 0;
        auto records = recorder_->Records();
        for (std::size_t i = before; i < records.size(); ++i) {
            older += records[i].severity == Logging::Warning && records[i].message == kOlderWarning;
            version += records[i].severity == Logging::Warning && records[i].message == kVersionWarning;
        }
        EXPECT_EQ(older, c.olderWarnings);
        EXPECT_EQ(version, c.versionWarnings);
    }
}

struct Nester {
    PrismoServerProxy* proxy = nullptr;
    std::string seen;
    std::string OnNested()
    {
        try {
            proxy->Call(proxy->Endpoint().BuildRequest("pyserver.retrieve_prismo_version"));
            seen = "sent";
        } catch (const std::runtime_error& e) {
            seen = e.what();
        }
        return seen;
    }
};

// A callback that holds its request until it is released (at most 20 s).
struct Holder {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::string OnHold()
    {
        std::unique_lock guard(lock);
        entered = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(20), [this] { return released; });
        return "held";
    }
    bool WaitEntered()
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [this] { return entered; });
    }
    void Release()
    {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }
};

TEST_F(ServerProxyTest, NestedAndConcurrentCallsFailAtOnceAndSendNothing)
{
    PrismoServerProxy proxy(L"T");
    Nester nester;
    nester.proxy = &proxy;
    proxy.AddCallback("on_nested", &nester, &Nester::OnNested);
    ImportScripted(proxy);
    std::size_t sent = Requests().size();
    proxy.Call(Run(proxy, R"([["call", "on_nested", []], ["return", "x"]])"));
    EXPECT_EQ(nester.seen, kParallel);
    EXPECT_EQ(Requests().size(), sent + 1);

    // A second thread's call while a request runs: the request is held in a callback of its own
    // until the second call has been made.
    Holder holder;
    proxy.AddCallback("on_hold", &holder, &Holder::OnHold);
    std::thread runner([&] { proxy.Call(Run(proxy, R"([["call", "on_hold", []], ["return", "x"]])")); });
    const bool held = holder.WaitEntered();
    PrismoServerProxy other(L"Other");
    auto start = std::chrono::steady_clock::now();
    try {
        other.Call(other.Endpoint().BuildRequest("pyserver.retrieve_prismo_version"));
        ADD_FAILURE() << "the call went through";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), kParallel);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    holder.Release();
    runner.join();
    EXPECT_TRUE(held);
    EXPECT_EQ(Requests().size(), sent + 2);
}

TEST_F(ServerProxyTest, InterruptionQuestionsFollowTheHandler)
{
    PrismoServerProxy proxy(L"T");
    ImportScripted(proxy);
    // No handler: a warning, and the server hears true.
    EXPECT_EQ(proxy.CallForString(Run(proxy, R"([["may_continue"], ["return_answers"]])")), "[true]");
    EXPECT_EQ(Count(Logging::Warning, L"Task cannot be interrupted: no interrupt handler is registered."), 1u);

    // A handler that returns: true.
    int asked = 0;
    proxy.SetInterruptHandler([&] { ++asked; });
    EXPECT_EQ(proxy.CallForString(Run(proxy, R"([["may_continue"], ["return_answers"]])")), "[true]");
    EXPECT_EQ(asked, 1);

    // An abort: the server hears false and ends; the exception follows the final response.
    proxy.SetInterruptHandler([] { throw TaskAbortedException(); });
    try {
        proxy.Call(Run(proxy, R"([["may_continue"], ["return_answers"]])"));
        ADD_FAILURE() << "no abort";
    } catch (const TaskAbortedException& e) {
        EXPECT_STREQ(e.what(), "Task has been aborted");
    }
    EXPECT_EQ(Count(Logging::Error, L"Rethrowing unhandled exception during execution."), 1u);
    EXPECT_NE(ReadFile(folder_ / "journal.txt").find(R"("result":false)"), std::string::npos);

    // Another exception ends the request with its message.
    proxy.SetInterruptHandler([] { throw std::runtime_error("handler broke"); });
    try {
        proxy.Call(Run(proxy, R"([["may_continue"], ["return", "x"]])"));
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("handler broke"), std::string::npos) << e.what();
    }
    // The server's question stayed unanswered and its method waits on: the server is stopped
    // before the failure leaves, and the next call starts a new one.
    EXPECT_FALSE(PrismoServerProxy::IsServerRunning());
    std::size_t stops = 0;
    for (const Record& r : recorder_->Records())
        stops += r.severity == Logging::Error && r.message.find(L" ended before the server's final response (") != std::wstring::npos &&
                 r.message.find(L"handler broke") != std::wstring::npos;
    EXPECT_EQ(stops, 1u);
    proxy.SetInterruptHandler([] {});
    ImportScripted(proxy);
    EXPECT_EQ(proxy.CallForString(Run(proxy, R"([["return", "ok"]])")), "ok");
    EXPECT_EQ(recorder_->Starts(), 2u);
}

TEST_F(ServerProxyTest, ServerOutlivesItsProxyAndIsStartedAgainAfterItEnds)
{
    {
        PrismoServerProxy first(L"First");
        ImportScripted(first);
    }
    EXPECT_TRUE(PrismoServerProxy::IsServerRunning());
    const auto port = ServerConnection::ServerPort();
    {
        PrismoServerProxy second(L"Second");
        ImportScripted(second);
    }
    EXPECT_EQ(recorder_->Starts(), 1u);
    EXPECT_EQ(ServerConnection::ServerPort(), port);

    EndServer();
    PrismoServerProxy third(L"Third");
    ImportScripted(third);
    EXPECT_EQ(recorder_->Starts(), 2u);
    EXPECT_NE(ServerConnection::ServerPort(), port);
    EXPECT_EQ(third.CallForString(Run(third, R"([["return", "again"]])")), "again");
}

// A server that acknowledges nothing while it is set up (its logging request, and the resend) is
// named hung, stopped, and replaced by the next call. (A server hung at a later call: the auto-tune
// tests' server frozen after a run.)
TEST_F(ServerProxyTest, AServerHungWhileItIsSetUpIsNamedAndReplaced)
{
    PrismoServerProxy proxy(L"T");
    int port = 0;
    {
        ScopedVariable misbehaviour("QYR_ALGORITHM_SERVER_MISBEHAVIOUR", "no-ack");
        try {
            ImportScripted(proxy);
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            port = ServerConnection::ServerPort();
            EXPECT_EQ(std::string(e.what()),
                      "Error while communicating with the server. Check logs for details. The algorithm server on port " +
                          std::to_string(port) +
                          " acknowledged neither request 1 nor its resend within 6 s, so it is taken for hung: it has been stopped, "
                          "and the next call starts a new one.");
            EXPECT_TRUE(recorder_->Has(Logging::Error, Win32Text::FromUtf8(e.what())));
        }
        EXPECT_FALSE(PrismoServerProxy::IsServerRunning());
    }
    ImportScripted(proxy);
    EXPECT_EQ(proxy.CallForString(Run(proxy, R"([["return", "served"]])")), "served");
    EXPECT_EQ(recorder_->Starts(), 2u);
    EXPECT_NE(ServerConnection::ServerPort(), port);
}

TEST_F(ServerProxyTest, TheProductEnvironmentHasNoTestControls)
{
    // The environment a product run uses: no test-only module, and the misbehaviour switch is
    // not heeded there.
    PrismoServerProxy::SetConfigurationFile(L"Prismo.config.xml");
    ScopedVariable misbehaviour("QYR_ALGORITHM_SERVER_MISBEHAVIOUR", "other-version");
    PrismoServerProxy proxy(L"T");
    try {
        ImportScripted(proxy);
        ADD_FAILURE() << "the test module was imported";
    } catch (const jsonrpc::Fault& f) {
        EXPECT_STREQ(f.what(), "Module not found: qyr_common.testing.scripted");
    }
    EXPECT_EQ(Count(Logging::Warning, kVersionWarning), 0u);
    // The product's own module is there.
    proxy.ImportModule("qyr.prismo.tasks.ef.auto_tune", "AutoTune");
}

TEST_F(ServerProxyTest, AFirstCallForStringSetsUpTheServerAndReturnsItsResult)
{
    PrismoServerProxy proxy(L"T");
    EXPECT_EQ(proxy.CallForString(proxy.Endpoint().BuildRequest("pyserver.retrieve_prismo_version")),
              "2.7.0.2272_DEV110(08-19-2021)");
    // Set-up ran whole (the version compared), then the caller's request.
    EXPECT_EQ(Methods(), (std::vector<std::string>{"pyserver.initialize_logging#1", "pyserver.retrieve_prismo_version#2",
                                                   "pyserver.retrieve_prismo_version#0"}));
    EXPECT_FALSE(recorder_->Starting(L"Prismo server version: ").empty());
    EXPECT_EQ(Count(Logging::Warning, kVersionWarning), 0u);
    ImportScripted(proxy);
    EXPECT_EQ(recorder_->Starts(), 1u);
}

TEST_F(ServerProxyTest, EveryRestartReleasesTheEndedServersJob)
{
    // A server that keeps ending: each start makes a job, whose watcher must go with its server.
    ForkedChildren watchers;
    for (int i = 0; i < 3; ++i) {
        PrismoServerProxy proxy(L"T");
        ImportScripted(proxy);
        EndServer();
    }
    PrismoServerProxy proxy(L"T");
    ImportScripted(proxy);
    EXPECT_EQ(recorder_->Starts(), 4u);
    // The watchers of the ended servers leave as their jobs close; the running server's stays.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (watchers.Count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(watchers.Count(), 1u);
    // Stopping the server releases its job too.
    proxy.StopServer();
    EXPECT_FALSE(PrismoServerProxy::IsServerRunning());
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (watchers.Count() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(watchers.Count(), 0u);
}

// Two copies of this program with one command line, at once (two build trees on one machine):
// each counts only its own job watchers and ends only its own servers.
TEST(ServerTestPrograms, TwoRunningAtOnceEachPass)
{
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=ServerProxyTest.EveryRestartReleasesTheEndedServersJob";
    std::vector<pid_t> copies;
    for (int i = 0; i < 2; ++i) {
        std::string path = program;
        char* argv[] = {path.data(), filter.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
        copies.push_back(pid);
    }
    // Each copy's own waits are bounded (ten seconds each); so is this one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    for (pid_t pid : copies) {
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (ended == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "copy " << pid << " did not end in time";
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "copy " << pid << " ended with status " << status;
    }
}

TEST_F(ServerProxyTest, AStartWhosePortIsTakenIsRepeatedOnANewPort)
{
    // Another socket takes the port between the port search and the server's bind.
    struct Taker {
        int socket = -1;
        std::vector<std::int32_t> ports;
        ~Taker()
        {
            if (socket >= 0)
                ::close(socket);
        }
    } taker;
    ServerConnection::SetPortAllocationObserver([&](std::int32_t port) {
        taker.ports.push_back(port);
        if (taker.socket >= 0)
            return;
        taker.socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int yes = 1;
        ::setsockopt(taker.socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // The port search has let go of the port when it hands it on: the taker binds it at once.
        ASSERT_EQ(::bind(taker.socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(taker.socket, 1), 0);
    });
    struct Unobserve {
        ~Unobserve() { ServerConnection::SetPortAllocationObserver(nullptr); }
    } unobserve;
    PrismoServerProxy proxy(L"T");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(proxy.CallForString(proxy.Endpoint().BuildRequest("pyserver.retrieve_prismo_version")),
              "2.7.0.2272_DEV110(08-19-2021)");
    // On a machine others use too, a later port may be taken as well: one start a port.
    ASSERT_GE(taker.ports.size(), 2u);
    EXPECT_NE(taker.ports[0], taker.ports[1]);
    EXPECT_EQ(ServerConnection::ServerPort(), taker.ports.back());
    EXPECT_EQ(recorder_->Starting(L"Starting process: ").size(), taker.ports.size());
    // Found holding the port before the server's bind failed, or after it: one start repeated,
    // nothing sent to the taker in either case.
    const std::wstring first = L"The server's port " + std::to_wstring(taker.ports[0]);
    EXPECT_EQ(recorder_->Starting(first + L" was taken").size() + recorder_->Starting(first + L" is held by another process").size(), 1u);
    // Known as soon as the server exits, not after the acknowledgement deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(ServerConnection::ReceiveTimeoutMs / 1000));
}

TEST_F(ServerProxyTest, NothingIsSentToAnotherProcessThatHoldsTheServersPort)
{
    // Another user's server took the port between the port search and the server's bind: a
    // ZeroMQ router listening there, which would take every request sent to the port.
    zmq::context_t context;
    zmq::socket_t other(context, zmq::socket_type::router);
    other.set(zmq::sockopt::linger, 0);
    std::vector<std::int32_t> ports;
    ServerConnection::SetPortAllocationObserver([&](std::int32_t port) {
        ports.push_back(port);
        if (ports.size() > 1)
            return;
        // The port search has let go of the port when it hands it on: the other process binds it
        // at once (an exception here leaves the call with it, and the test fails).
        other.bind("tcp://127.0.0.1:" + std::to_string(port));
    });
    struct Unobserve {
        ~Unobserve() { ServerConnection::SetPortAllocationObserver(nullptr); }
    } unobserve;
    PrismoServerProxy proxy(L"T");
    EXPECT_EQ(proxy.CallForString(proxy.Endpoint().BuildRequest("pyserver.retrieve_prismo_version")),
              "2.7.0.2272_DEV110(08-19-2021)");
    // On a machine others use too, a later port may be taken as well.
    ASSERT_GE(ports.size(), 2u);
    EXPECT_EQ(ServerConnection::ServerPort(), ports.back());
    // Found holding the port before the server's bind failed, or after it (a busy machine may run
    // the server to its end before the proxy looks): one start repeated, nothing sent either way.
    const std::wstring first = L"The server's port " + std::to_wstring(ports[0]);
    EXPECT_EQ(recorder_->Starting(first + L" is held by another process").size() + recorder_->Starting(first + L" was taken").size(), 1u);
    // The call has ended: whatever reached the other process's socket is queued there by now.
    std::vector<std::string> received;
    zmq::message_t part;
    while (other.recv(part, zmq::recv_flags::dontwait))
        received.push_back(part.to_string());
    EXPECT_TRUE(received.empty()) << received.size() << " message parts reached the other process, the last: "
                                  << (received.empty() ? std::string() : received.back());
}

} // namespace ServerProxyTests
