#pragma once
// The algorithm-server stand-in as a child process of the test (started with an argument vector,
// never through a shell, and always ended), and a session: an endpoint and a connection to it,
// with every log record kept.

#include "server/ServerConnection.h"
#include "server/ServerEndpoint.h"
#include "server/jsonrpc/Json.h"

#include <Qyr/Prismo/Infra/Logging/Logger.h>
#include <gtest/gtest.h>
#include <win32testing.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <AlgorithmServerStandIn.h>

namespace TunewrightTests {

using Qyr::Prismo::Infra::ServerConnection;
using Qyr::Prismo::Infra::ServerEndpoint;

constexpr const char* kServerVersion = "2.7.0.2272_DEV110(08-19-2021)";

using StandInProcess = AlgorithmServerStandIn::Process;

struct LogRecord {
    Qyr::Prismo::Infra::Logging::Severity severity;
    std::wstring message;
};

class RecordingLogWriter : public Qyr::Prismo::Infra::Logging::ILogWriter {
public:
    void Write(Qyr::Prismo::Infra::Logging::Severity severity, Qyr::Prismo::Infra::Logging::Category, const wchar_t*,
               const wchar_t* message) override
    {
        std::lock_guard lock(mutex_);
        records_.push_back({severity, message ? message : L""});
    }
    std::vector<LogRecord> Records()
    {
        std::lock_guard lock(mutex_);
        return records_;
    }
    std::size_t CountStartingWith(const std::wstring& prefix)
    {
        std::size_t n = 0;
        for (const LogRecord& r : Records())
            n += r.message.rfind(prefix, 0) == 0;
        return n;
    }

private:
    std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// A stand-in on a fresh port, and an endpoint and a connection talking to it.
class Session {
    // Ports tried: a port found free may be taken by another process before the stand-in binds it
    // (tests run side by side), and the stand-in then ends at once.
    static constexpr int kPortAttempts = 5;

public:
    explicit Session(const std::string& misbehaviour = "")
        : endpoint(L"PrismoServerProxy \"Test\""),
          connection(
              endpoint.Name(), [this] { ++livenessChecks; return process && process->Running(); },
              [this](const std::string& text) { return endpoint.HandleServerMessage(text); })
    {
        // On a fresh port again where the stand-in ended without serving, as the server proxy does.
        for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
            std::wstring port = connection.AllocatePort();
            process = std::make_unique<StandInProcess>(std::stoi(port), misbehaviour);
            if (process->Started() || process->Running())
                break;
        }
    }

    std::string Version() { return connection.ExecuteForString(endpoint.BuildRequest("pyserver.retrieve_prismo_version")); }

    void ImportScripted()
    {
        connection.Execute(endpoint.BuildRequest("pyserver.import_module", "qyr_common.testing.scripted", "Scripted"));
    }

    // "Scripted.run" with the steps given as JSON text.
    std::string RunRequest(const std::string& stepsJson)
    {
        jsonrpc::ParameterList params{jsonrpc::JsonReader(stepsJson).ReadValue()};
        auto data = endpoint.Client().EncodeCall("Scripted.run", params);
        return std::string(data->Text(), data->Length());
    }

    ServerEndpoint endpoint;
    ServerConnection connection;
    std::unique_ptr<StandInProcess> process;
    int livenessChecks = 0;
};

class StandInTest : public testing::Test {
protected:
    StandInTest() : log_(std::make_shared<RecordingLogWriter>())
    {
        Qyr::Prismo::Infra::Logging::SetLogWriter(log_);
    }
    ~StandInTest() override { Qyr::Prismo::Infra::Logging::SetLogWriter(nullptr); }

    // The journal's text (4 bytes little-endian, in hex) of the identity of the `n`-th socket made
    // since the test began: tests compare against the counter read at their start, never against
    // absolute values, so they pass whatever ran before them in the process.
    std::string Identity(std::int32_t n) const
    {
        const std::uint32_t id = static_cast<std::uint32_t>(first_ + n);
        char text[9];
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x", id & 0xffu, (id >> 8) & 0xffu, (id >> 16) & 0xffu, (id >> 24) & 0xffu);
        return text;
    }

    static double SecondsSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::shared_ptr<RecordingLogWriter> log_;
    const std::int32_t first_ = ServerConnection::LastIdentity();
};

} // namespace TunewrightTests
