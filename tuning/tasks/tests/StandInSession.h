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
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace TunewrightTests {

using Qyr::Prismo::Infra::ServerConnection;
using Qyr::Prismo::Infra::ServerEndpoint;

constexpr const char* kServerVersion = "2.7.0.2272_DEV110(08-19-2021)";

class StandInProcess {
public:
    StandInProcess(std::int32_t port, const std::string& misbehaviour)
    {
        std::string ready = folder_ / "ready";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("QYR_ALGORITHM_SERVER_", 0) != 0 && entry.rfind("XDG_STATE_HOME=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("XDG_STATE_HOME=" + folder_.Path().string());
        env.push_back("QYR_ALGORITHM_SERVER_JOURNAL=" + JournalPath());
        env.push_back("QYR_ALGORITHM_SERVER_READY=" + ready);
        env.push_back("QYR_ALGORITHM_SERVER_MISBEHAVIOUR=" + misbehaviour);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string python = "/usr/bin/python3", flag = "-E", script = TUNEWRIGHT_STANDIN_SCRIPT, portText = std::to_string(port);
        char* argv[] = {python.data(), flag.data(), script.data(), portText.data(), nullptr};
        if (posix_spawn(&pid_, python.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
            pid_ = -1;
            return;
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!std::filesystem::exists(ready) && Running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    ~StandInProcess() { End(); }
    StandInProcess(const StandInProcess&) = delete;
    StandInProcess& operator=(const StandInProcess&) = delete;

    bool Started() const { return pid_ > 0 && std::filesystem::exists(folder_ / "ready"); }

    bool Running()
    {
        std::lock_guard lock(mutex_);
        if (pid_ <= 0 || exited_)
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_)
            exited_ = true, exitStatus_ = status;
        return !exited_;
    }

    // SIGTERM, then SIGKILL after five seconds.
    void End()
    {
        if (!Running())
            return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 250 && Running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (Running()) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            exited_ = true;
        }
    }

    std::string JournalPath() const { return folder_ / "journal.txt"; }

    // "<identity in hex> <text>" per received frame.
    std::vector<std::string> Journal() const
    {
        std::ifstream in(JournalPath(), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    Win32Testing::ScratchFolder folder_;
    std::mutex mutex_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int exitStatus_ = 0;
};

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
public:
    explicit Session(const std::string& misbehaviour = "")
        : endpoint(L"PrismoServerProxy \"Test\""),
          connection(
              endpoint.Name(), [this] { ++livenessChecks; return process && process->Running(); },
              [this](const std::string& text) { return endpoint.HandleServerMessage(text); })
    {
        std::wstring port = connection.AllocatePort();
        process = std::make_unique<StandInProcess>(std::stoi(port), misbehaviour);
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

    static double SecondsSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::shared_ptr<RecordingLogWriter> log_;
};

} // namespace TunewrightTests
