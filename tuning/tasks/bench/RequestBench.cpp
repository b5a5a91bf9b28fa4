// Request round trips through ServerConnection::Execute against a C++ ROUTER peer that
// acknowledges and answers at once, against a bare cppzmq REQ/REP echo of the same text (peers on
// threads of this process, loopback TCP, logging on a text writer); the same against the Python
// stand-in (no baseline). Encoding and reading one message against RapidJSON used directly.
#include "server/ServerConnection.h"
#include "server/ServerEndpoint.h"
#include "server/jsonrpc/Dispatcher.h"
#include "server/jsonrpc/Json.h"

#include <Qyr/Prismo/Infra/Logging/Logger.h>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <zmq.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <AlgorithmServerStandIn.h>

namespace {

using Qyr::Prismo::Infra::ServerConnection;
using Qyr::Prismo::Infra::ServerEndpoint;

// Measures request round trips and message encoding against plain library baselines. SetUp starts
// a ROUTER peer, an echo peer and a Python process, and connects a client to the first and the
// last; the round-trip benchmarks reach them through the globals here, and TearDown ends them in a
// fixed order. The encoding and reading benchmarks work on text in memory and need no peer.
std::filesystem::path g_folder;
// Polled by both peer threads, whose receives time out after 100 ms, so they notice it within
// about that time.
std::atomic<bool> g_stop{false};
// Destroying a context waits for its sockets to close, so both peer threads must have closed
// theirs before the process exits.
zmq::context_t g_peerContext;
std::thread g_router, g_echo;
int g_echoPort = 0;
std::unique_ptr<AlgorithmServerStandIn::Process> g_python;

struct Client {
    explicit Client(const wchar_t* name)
        : endpoint(name), connection(endpoint.Name(), [] { return true; },
                                     [this](const std::string& text) { return endpoint.HandleServerMessage(text); })
    {
    }
    // Declared ahead of the connection, which takes its name during construction and calls back
    // into it; it is therefore also destroyed after the connection. The callback captures this, so
    // a Client must stay at one address.
    ServerEndpoint endpoint;
    ServerConnection connection;
};
std::unique_ptr<Client> g_routerClient, g_pythonClient;

// Acknowledges and answers every request at once; the id is cut from the text.
void RouterPeer(int port)
{
    zmq::socket_t router(g_peerContext, zmq::socket_type::router);
    router.set(zmq::sockopt::linger, 0);
    router.set(zmq::sockopt::rcvtimeo, 100);
    router.bind("tcp://127.0.0.1:" + std::to_string(port));
    while (!g_stop) {
        // A ROUTER socket puts the sender's identity in front, so a request arrives as two frames.
        zmq::message_t identity, payload;
        if (!router.recv(identity))
            continue;
        (void)router.recv(payload);
        std::string text = payload.to_string();
        // Skips the five characters of "id": and copies up to the next comma or brace:
        // {"id":42,"params":[]} gives 42. The text must have no space before the colon.
        std::size_t at = text.find("\"id\":") + 5;
        std::string id = text.substr(at, text.find_first_of(",}", at) - at);
        std::string ack = "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":\"accepted\"}";
        std::string final = "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":null}";
        // The identity frame tells the ROUTER socket which connection to answer, so both the
        // acknowledgement and the result start with it.
        router.send(zmq::buffer(identity.data(), identity.size()), zmq::send_flags::sndmore);
        router.send(zmq::buffer(ack));
        router.send(zmq::buffer(identity.data(), identity.size()), zmq::send_flags::sndmore);
        router.send(zmq::buffer(final));
    }
}

void EchoPeer(zmq::socket_t* rep)
{
    while (!g_stop) {
        zmq::message_t message;
        // A REP socket must answer before it receives again; after a timeout nothing has been
        // received, so going round again is allowed.
        if (!rep->recv(message))
            continue;
        rep->send(message, zmq::send_flags::none);
    }
    rep->close();
}

void SetUp()
{
    // mkdtemp replaces the X characters in this string, so it has to be writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "qyr-tunewright-bench-XXXXXX").string();
    g_folder = mkdtemp(pattern.data());
    Qyr::Prismo::Infra::Logging::SetLogWriter(
        std::make_shared<Qyr::Prismo::Infra::Logging::TextLogWriter>((g_folder / "bench.log").wstring()));

    // The port comes from the connection and goes to the peer before the client connects. ZeroMQ
    // retries a TCP connect in the background, so the thread need not have bound yet.
    g_routerClient = std::make_unique<Client>(L"PrismoServerProxy \"Bench\"");
    int routerPort = std::stoi(g_routerClient->connection.AllocatePort());
    g_router = std::thread(RouterPeer, routerPort);
    g_routerClient->connection.GetSocket();   // connects to the port just allocated

    auto* rep = new zmq::socket_t(g_peerContext, zmq::socket_type::rep);
    rep->set(zmq::sockopt::linger, 0);
    rep->set(zmq::sockopt::rcvtimeo, 100);
    rep->bind("tcp://127.0.0.1:0");
    std::string endpoint = rep->get(zmq::sockopt::last_endpoint);
    g_echoPort = std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
    g_echo = std::thread([rep] {
        EchoPeer(rep);
        delete rep;
    });

    g_pythonClient = std::make_unique<Client>(L"PrismoServerProxy \"BenchPython\"");
    g_python = std::make_unique<AlgorithmServerStandIn::Process>(std::stoi(g_pythonClient->connection.AllocatePort()));
    g_pythonClient->connection.GetSocket();
}

void TearDown()
{
    // The clients go while their peers still run. Then the threads are stopped and joined, the
    // Python process ends, and the log writer is taken out before its folder is deleted.
    g_routerClient.reset();
    g_pythonClient.reset();
    g_stop = true;
    g_router.join();
    g_echo.join();
    g_python.reset();
    Qyr::Prismo::Infra::Logging::SetLogWriter(nullptr);
    std::filesystem::remove_all(g_folder);
}

void ExecuteAgainstRouterPeer(benchmark::State& state)
{
    // Building the request is part of the measured time, whereas the echo below sends a text
    // encoded once.
    for (auto _ : state)
        g_routerClient->connection.Execute(g_routerClient->endpoint.BuildRequest("pyserver.retrieve_prismo_version"));
    state.SetItemsProcessed(state.iterations());
}

void ReqRepEcho(benchmark::State& state)
{
    zmq::context_t context;
    zmq::socket_t req(context, zmq::socket_type::req);
    // With no linger, destroying the context at the end does not wait for unsent messages.
    req.set(zmq::sockopt::linger, 0);
    req.connect("tcp://127.0.0.1:" + std::to_string(g_echoPort));
    jsonrpc::JsonFormatHandler handler;
    jsonrpc::Client client(handler);
    auto data = client.EncodeCall("pyserver.retrieve_prismo_version", jsonrpc::ParameterList());
    std::string text(data->Text(), data->Length());
    for (auto _ : state) {
        req.send(zmq::buffer(text));
        zmq::message_t reply;
        (void)req.recv(reply);
        benchmark::DoNotOptimize(reply.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void ExecuteAgainstPythonStandIn(benchmark::State& state)
{
    for (auto _ : state)
        g_pythonClient->connection.Execute(g_pythonClient->endpoint.BuildRequest("pyserver.retrieve_prismo_version"));
    state.SetItemsProcessed(state.iterations());
}

const std::string kSource = "file";
const std::string kValue = "/var/log/qyr/Prismo/AutoTuneTask/Prismo.log";

void EncodeCallInitializeLogging(benchmark::State& state)
{
    jsonrpc::JsonFormatHandler handler;
    jsonrpc::Client client(handler);
    for (auto _ : state) {
        auto data = client.EncodeCall("pyserver.initialize_logging", "Prismo Server", kSource, kValue);
        benchmark::DoNotOptimize(data->Text());
    }
    state.SetItemsProcessed(state.iterations());
}

void RapidJsonWriterInitializeLogging(benchmark::State& state)
{
    int id = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer(nullptr, 256);
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        w.StartObject();
        w.Key("jsonrpc");
        w.String("2.0");
        w.Key("method");
        w.String("pyserver.initialize_logging");
        w.Key("id");
        // A new id for each message, so its length grows with the number of digits.
        w.Int(id++);
        w.Key("params");
        w.StartArray();
        w.String("Prismo Server");
        w.String(kSource.data(), static_cast<rapidjson::SizeType>(kSource.size()));
        w.String(kValue.data(), static_cast<rapidjson::SizeType>(kValue.size()));
        w.EndArray();
        w.EndObject();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetItemsProcessed(state.iterations());
}

// An "on_info" request with a 60-byte text.
const std::string kOnInfo =
    R"({"jsonrpc":"2.0","method":"on_info","params":["Zero-loss peak found at 0.25 eV after 14 steps, width 1.1 eV"],"id":1000001})";

void ReadRequestOnInfo(benchmark::State& state)
{
    for (auto _ : state) {
        // A fresh reader per iteration, so each one parses the text from its start.
        jsonrpc::JsonReader reader(kOnInfo);
        jsonrpc::Request request = reader.ReadRequest();
        benchmark::DoNotOptimize(request.params[0].GetString().data());
    }
    state.SetItemsProcessed(state.iterations());
}

void RapidJsonDocumentOnInfo(benchmark::State& state)
{
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(kOnInfo.c_str());
        // GetString points into memory owned by the document, so the method and text are copied
        // out, and those copies are part of the time.
        std::string method = document["method"].GetString();
        std::string text(document["params"][0].GetString(), document["params"][0].GetStringLength());
        int id = document["id"].GetInt();
        benchmark::DoNotOptimize(method.data());
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(id);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Wall time, because much of a round trip is spent in other threads or another process, which the
// CPU time of the benchmark thread does not show.
BENCHMARK(ExecuteAgainstRouterPeer)->UseRealTime()->MinTime(2.0);
BENCHMARK(ReqRepEcho)->UseRealTime()->MinTime(2.0);
BENCHMARK(ExecuteAgainstPythonStandIn)->UseRealTime()->MinTime(2.0);
BENCHMARK(EncodeCallInitializeLogging)->MinTime(1.0);
BENCHMARK(RapidJsonWriterInitializeLogging)->MinTime(1.0);
BENCHMARK(ReadRequestOnInfo)->MinTime(1.0);
BENCHMARK(RapidJsonDocumentOnInfo)->MinTime(1.0);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Must precede the run, since the round-trip benchmarks dereference the clients made here.
    SetUp();
    benchmark::RunSpecifiedBenchmarks();
    TearDown();
    benchmark::Shutdown();
    return 0;
}
