// The request cycle against the algorithm-server stand-in: real processes on 127.0.0.1.
#include "StandInSession.h"

#include "server/ConnectionFraming.h"
#include "server/jsonrpc/Fault.h"

#include <zmq.hpp>

#include <atomic>
#include <barrier>
#include <chrono>
#include <csignal>
#include <set>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace RequestCycleTests {

namespace {

using namespace TunewrightTests;
using jsonrpc::Value;

class RequestCycleTest : public StandInTest {};

// A signal handled while the cycle waits for a message (the process's own handlers, a profiler's
// or a fuzzer's timer) interrupts the poll; the wait goes on for its time and still takes the
// message that arrives.
TEST(ReceiveWithin, SignalsDuringTheWaitDoNotEndIt)
{
    struct sigaction quiet {}, previous {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0;   // no restart: poll returns EINTR
    ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &previous), 0);
    zmq::context_t context{1};
    zmq::socket_t receiver{context, zmq::socket_type::pair};
    zmq::socket_t sender{context, zmq::socket_type::pair};
    receiver.bind("inproc://receive-within-signals");
    sender.connect("inproc://receive-within-signals");
    const pthread_t waiting = ::pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        while (!done.load()) {
            ::pthread_kill(waiting, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::optional<std::string> nothing;
    EXPECT_NO_THROW(nothing = Qyr::Prismo::Infra::connectiondetail::ReceiveWithin(receiver, 200));
    EXPECT_FALSE(nothing.has_value());
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));   // the whole wait, not the first signal's
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sender.send(zmq::str_buffer("late"), zmq::send_flags::none);
    });
    std::optional<std::string> message;
    EXPECT_NO_THROW(message = Qyr::Prismo::Infra::connectiondetail::ReceiveWithin(receiver, 10000));
    late.join();
    done = true;
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(message, std::optional<std::string>("late"));
}

TEST_F(RequestCycleTest, PlainRequestOnTheFirstIdentity)
{
    Session s;
    ASSERT_TRUE(s.process->Started());
    std::string request = s.endpoint.BuildRequest("pyserver.retrieve_prismo_version");
    EXPECT_EQ(s.connection.ExecuteForString(request), kServerVersion);
    EXPECT_EQ(log_->CountStartingWith(L"Executing request: " + std::wstring(request.begin(), request.end())), 1u);
    EXPECT_EQ(log_->CountStartingWith(L"Connected to server"), 1u);
    EXPECT_EQ(log_->CountStartingWith(L"Response from server: "), 2u);   // the acknowledgement and the result
    auto journal = s.process->Journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0], Identity(1) + " " + request);
}

TEST_F(RequestCycleTest, CallbacksAreAnsweredInOrderOnTheCallingThread)
{
    Session s;
    std::vector<std::string> infos;
    std::vector<double> progress;
    std::set<std::thread::id> threads;
    auto& methods = s.endpoint.Server().Methods();
    methods.Register("on_info", std::function<Value(std::string)>([&](std::string text) {
                         infos.push_back(text);
                         threads.insert(std::this_thread::get_id());
                         return Value();
                     }));
    methods.Register("on_progress", std::function<Value(double)>([&](double value) {
                         progress.push_back(value);
                         threads.insert(std::this_thread::get_id());
                         return Value();
                     }));
    methods.Register("on_handle_interruption_request", std::function<bool()>([] { return true; }));
    s.ImportScripted();
    std::string result = s.connection.ExecuteForString(s.RunRequest(R"([
        ["info", "one"], ["info", "two"], ["progress", 0.5], ["progress", 1], ["progress", 3000000000],
        ["progress", 1e300], ["progress", -0.0], ["info", "20240501T09:30:15 scan started"],
        ["notify", "on_info", ["notified"]], ["may_continue"], ["return_answers"]])"));
    EXPECT_EQ(result, "[null, null, null, null, null, null, null, null, true]");
    EXPECT_EQ(infos, (std::vector<std::string>{"one", "two", "20240501T09:30:15 scan started", "notified"}));
    EXPECT_EQ(progress, (std::vector<double>{0.5, 1.0, 3e9, 1e300, -0.0}));
    EXPECT_EQ(threads, (std::set<std::thread::id>{std::this_thread::get_id()}));
    // The notification's answer is an empty frame; every other answer carries the server's id.
    auto journal = s.process->Journal();
    ASSERT_EQ(journal.size(), 12u);   // import, run, 9 answers, the empty one included
    EXPECT_EQ(journal[10], Identity(1) + " ");
    EXPECT_NE(journal[11].find(R"("result":true)"), std::string::npos);
}

TEST_F(RequestCycleTest, UnregisteredCallbackEndsTheRequestUnanswered)
{
    Session s;
    s.ImportScripted();
    try {
        s.connection.Execute(s.RunRequest(R"([["call", "on_unknown", []], ["return", "x"]])"));
        ADD_FAILURE() << "the request went through";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Method not found: on_unknown");
    }
    EXPECT_EQ(s.process->Journal().size(), 2u);   // the import and the run; no answer
    // The abandoned request's socket is gone: the next request has its own.
    EXPECT_EQ(s.Version(), kServerVersion);
    EXPECT_EQ(s.process->Journal().back().substr(0, 9), Identity(2) + " ");
}

TEST_F(RequestCycleTest, ErrorResponsesRaiseTheirFaults)
{
    Session s;
    s.ImportScripted();
    EXPECT_THROW(s.connection.Execute(s.endpoint.BuildRequest("Nope.run")), jsonrpc::MethodNotFoundFault);
    try {
        s.connection.Execute(s.RunRequest(R"([["error", 17, "seventeen"]])"));
        ADD_FAILURE();
    } catch (const jsonrpc::Fault& f) {
        EXPECT_EQ(f.Code(), 17);
        EXPECT_EQ(f.Message(), "seventeen");
    }
    EXPECT_THROW(s.connection.Execute(s.RunRequest(R"([["error", -32050, "busy"]])")), jsonrpc::ServerErrorFault);
    EXPECT_EQ(s.Version(), kServerVersion);
}

TEST_F(RequestCycleTest, ResultKindsOfExecuteForString)
{
    Session s;
    s.ImportScripted();
    EXPECT_EQ(s.connection.ExecuteForString(s.RunRequest(R"([["return", "text"]])")), "text");
    EXPECT_THROW(s.connection.ExecuteForString(s.RunRequest(R"([["return", 42]])")), jsonrpc::InvalidParametersFault);
    EXPECT_NO_THROW(s.connection.Execute(s.RunRequest(R"([["return", 42]])")));
}

TEST_F(RequestCycleTest, PendingExceptionIsRethrownAfterTheFinalResponse)
{
    Session s;
    struct Aborted : std::runtime_error {
        Aborted() : std::runtime_error("aborted") {}
    };
    int asked = 0;
    s.endpoint.Server().Methods().Register("on_handle_interruption_request", std::function<bool()>([&] {
                                                ++asked;
                                                s.connection.SetPendingException(std::make_exception_ptr(Aborted()));
                                                return false;
                                            }));
    s.ImportScripted();
    EXPECT_THROW(s.connection.Execute(s.RunRequest(R"([["may_continue"], ["may_continue"], ["return", "done"]])")), Aborted);
    EXPECT_EQ(asked, 2);   // the request ran on to its final response
    EXPECT_EQ(log_->CountStartingWith(L"Rethrowing unhandled exception during execution."), 1u);
    auto journal = s.process->Journal();
    EXPECT_NE(journal.back().find(R"("result":false)"), std::string::npos);
    // Cleared at the next acknowledgement; the socket was replaced.
    EXPECT_EQ(s.Version(), kServerVersion);
    EXPECT_EQ(s.process->Journal().back().substr(0, 9), Identity(2) + " ");
}

TEST_F(RequestCycleTest, MisbehavingPeersEndTheRequestClearly)
{
    struct Row {
        const char* misbehaviour;
        const char* error;   // the start of the error text; null when the request succeeds
    };
    const std::vector<Row> rows = {
        {"bad-json-ack", "Parse error: 3 at offset 22: Invalid value."},
        {"missing-member-ack", "Invalid request"},
        {"foreign-id-ack", R"(The server acknowledged request 0 with a response for request "foreign-0".)"},
        {"batch-ack",
         R"x(Invalid request: the server acknowledged request 0 with a batch of 1 message (a JSON array), not one response: [{"jsonrpc":"2.0","id":0,"result":"accepted"}])x"},
        {"oversized-ack", "The server sent a message of 16777253 bytes, more than the limit of 16777216 bytes."},
        {"bad-json-final", "Parse error: 3 at offset 26: Invalid value."},
        {"missing-member-final", "Invalid request"},
        {"oversized-final", "The server sent a message of 16777253 bytes, more than the limit of 16777216 bytes."},
        {"foreign-id-final", R"(The server answered request 0 with a response for request "foreign-0".)"},
        {"batch-final",
         R"x(Invalid request: the server answered request 0 with a batch of 2 messages (a JSON array), not one response: [{"jsonrpc":"2.0","id":0,"result":"2.7.0.2272_DEV110(08-19-2021)"},{"jsonrpc":"2.0","id":0,"result":"again"}])x"},
        {"extra-after-final", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.misbehaviour);
        Session s(row.misbehaviour);
        ASSERT_TRUE(s.process->Started());
        auto start = std::chrono::steady_clock::now();
        std::size_t sent = log_->CountStartingWith(L"Executing request: ");
        if (row.error) {
            try {
                s.Version();
                ADD_FAILURE() << "no error";
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()).substr(0, std::strlen(row.error)), row.error);
            }
        } else {
            EXPECT_EQ(s.Version(), kServerVersion);
        }
        // Answered at the first try (a message lost on the way would have meant a resend after
        // three seconds), and well within the bound of a hang guard. A 16 MiB acknowledgement
        // can take longer than the acknowledgement deadline on a loaded machine; the one resend
        // the protocol then makes is allowed for it.
        const bool large = std::string(row.misbehaviour).rfind("oversized", 0) == 0;
        const std::size_t tries = log_->CountStartingWith(L"Executing request: ") - sent;
        EXPECT_GE(tries, 1u);
        EXPECT_LE(tries, large ? 2u : 1u);
        EXPECT_LT(SecondsSince(start), 10.0);
        // The next request gets its own answer, never the leftovers of the first.
        EXPECT_EQ(s.Version(), kServerVersion);
    }
    // The extra message after a final response is dropped; a resent oversized request may add one.
    EXPECT_GE(log_->CountStartingWith(L"Dropping a late response of request 0"), 1u);
}

TEST_F(RequestCycleTest, Utf8BothWays)
{
    Session s;
    std::vector<std::string> infos;
    s.endpoint.Server().Methods().Register("on_info", std::function<Value(std::string)>([&](std::string text) {
                                                infos.push_back(text);
                                                return Value();
                                            }));
    s.ImportScripted();
    const std::string text = "\xc3\x85ngstr\xc3\xb6m \xe2\x80\x93 \xe6\xb8\xa9\xe5\xba\xa6 \xf0\x9f\x94\xac";
    auto data = s.endpoint.Client().EncodeCall("Scripted.echo", text);
    EXPECT_EQ(s.connection.ExecuteForString(std::string(data->Text(), data->Length())), text);
    EXPECT_NE(s.process->Journal().back().find(text), std::string::npos);
    s.connection.Execute(s.RunRequest(R"([["info", "\u00c5 \ud83d\udd2c"]])"));
    EXPECT_EQ(infos, (std::vector<std::string>{"\xc3\x85 \xf0\x9f\x94\xac"}));
}

TEST_F(RequestCycleTest, SocketsMadeAtOnceGetDistinctIdentities)
{
    constexpr int kThreads = 8;
    std::vector<std::unique_ptr<ServerConnection>> connections;
    for (int i = 0; i < kThreads; ++i)
        connections.push_back(std::make_unique<ServerConnection>(L"c", [] { return true; },
                                                                 [](const std::string&) { return std::pair(false, Value()); }));
    std::vector<std::string> identities(kThreads);
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            identities[i] = connections[i]->GetSocket().get(zmq::sockopt::routing_id);
        });
    for (auto& t : threads)
        t.join();
    std::set<std::string> distinct(identities.begin(), identities.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
    // The identities are the next kThreads values of the counter, little-endian.
    std::set<std::string> expected;
    for (int i = 1; i <= kThreads; ++i) {
        const std::uint32_t v = static_cast<std::uint32_t>(first_ + i);
        const char bytes[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff), static_cast<char>((v >> 16) & 0xff),
                               static_cast<char>((v >> 24) & 0xff)};
        expected.insert(std::string(bytes, 4));
    }
    EXPECT_EQ(distinct, expected);
}

TEST_F(RequestCycleTest, PortSearchGivesAFreeLoopbackPort)
{
    ServerConnection connection(L"c", [] { return true; }, [](const std::string&) { return std::pair(false, Value()); });
    std::int32_t port = std::stoi(connection.AllocatePort());
    EXPECT_GT(port, 0);
    EXPECT_LT(port, 65536);
    EXPECT_EQ(ServerConnection::ServerPort(), port);
    // Every allocation stores its port for the sockets made afterwards.
    std::int32_t next = std::stoi(connection.AllocatePort());
    EXPECT_EQ(ServerConnection::ServerPort(), next);
    EXPECT_EQ(connection.GetSocket().get(zmq::sockopt::last_endpoint), "tcp://localhost:" + std::to_string(next));
}

// A port found free and taken by another process before the stand-in binds it (tests run side by
// side on one machine): the session starts its stand-in on a fresh port and talks to it there.
TEST_F(RequestCycleTest, ASessionWhosePortIsTakenMeanwhileStartsItsStandInOnAnother)
{
    int squatter = -1;
    std::int32_t taken = 0;
    struct Closed {
        int& fd;
        ~Closed()
        {
            ServerConnection::SetPortAllocationObserver(nullptr);
            if (fd >= 0)
                ::close(fd);
        }
    } closed{squatter};
    ServerConnection::SetPortAllocationObserver([&](std::int32_t port) {
        if (squatter >= 0)
            return;
        squatter = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (squatter >= 0 && ::bind(squatter, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(squatter, 1) == 0)
            taken = port;
    });
    {
        Session s;
        ServerConnection::SetPortAllocationObserver(nullptr);
        ASSERT_GT(taken, 0) << "the first port could not be held";
        ASSERT_TRUE(s.process->Started());
        EXPECT_NE(ServerConnection::ServerPort(), taken);
        EXPECT_EQ(s.Version(), kServerVersion);
    }
}

// The port search has let go of its port when it hands it on: a socket of another party binds it
// at once. The search's socket closed in the background after the search had returned: a job's
// watcher forked meanwhile kept it listening, and a busy machine's server found its port held (by
// the proxy's own process), three starts in a row.
TEST_F(RequestCycleTest, ThePortSearchHasLetGoOfThePortWhenItHandsItOn)
{
    ServerConnection connection(L"c", [] { return true; }, [](const std::string&) { return std::pair(false, Value()); });
    int held = 0;
    for (int i = 0; i < 200; ++i) {
        const std::int32_t port = std::stoi(connection.AllocatePort());
        const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(other, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        held += ::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
        ::close(other);
    }
    EXPECT_EQ(held, 0) << "of 200 ports handed on, still bound by the search";
}

} // namespace

} // namespace RequestCycleTests
