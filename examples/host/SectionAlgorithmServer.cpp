// The algorithm server: the stand-in started on a free port, its version asked through a
// connection, and a module of it run that sends messages back while it works.
#include "DemoSection.h"

#include "server/ServerConnection.h"
#include "server/ServerEndpoint.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace HostAlgorithmServer {

namespace fs = std::filesystem;
using Qyr::Prismo::Infra::ServerConnection;
using Qyr::Prismo::Infra::ServerEndpoint;

// The stand-in as a child process, started with an argument vector and always ended.
class ServerProcess {
public:
    ServerProcess(const std::string& port, const fs::path& ready)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("QYR_ALGORITHM_SERVER_", 0) != 0)
                env.emplace_back(*e);
        env.push_back("QYR_ALGORITHM_SERVER_READY=" + ready.string());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string python = "/usr/bin/python3", flag = "-E", script = QYR_HOST_STANDIN_SCRIPT, portText = port;
        char* argv[] = {python.data(), flag.data(), script.data(), portText.data(), nullptr};
        if (posix_spawn(&pid_, python.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
    }
    ~ServerProcess()
    {
        if (!Running())
            return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100 && Running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (Running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Running()
    {
        if (pid_ <= 0 || ended_)
            return false;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            ended_ = true;
        return !ended_;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Algorithm server (JSON-RPC 2.0 over ZeroMQ, Python stand-in)");
    char pattern[] = "/tmp/qyr-host-server-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    fs::path scratch = pattern;

    std::vector<std::string> messages;
    ServerEndpoint endpoint(L"PrismoServerProxy \"Host\"");
    endpoint.Server().Methods().Register("on_info", std::function<jsonrpc::Value(std::string)>([&](std::string text) {
                                              QyrHost::Line("  on_info: " + text);
                                              messages.push_back(text);
                                              return jsonrpc::Value();
                                          }));
    std::unique_ptr<ServerProcess> server;
    ServerConnection connection(
        endpoint.Name(), [&] { return server && server->Running(); },
        [&](const std::string& text) { return endpoint.HandleServerMessage(text); });

    int result = 1;
    try {
        std::wstring port = connection.AllocatePort();
        QyrHost::Line("port: " + std::string(port.begin(), port.end()) + " on 127.0.0.1");
        server = std::make_unique<ServerProcess>(std::string(port.begin(), port.end()), scratch / "ready");
        for (int i = 0; i < 500 && server->Running() && !fs::exists(scratch / "ready"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));

        std::string version = connection.ExecuteForString(endpoint.BuildRequest("pyserver.retrieve_prismo_version"));
        connection.Execute(endpoint.BuildRequest("pyserver.import_module", "qyr_common.testing.scripted", "Scripted"));
        QyrHost::Line("running Scripted.announce:");
        std::string answer = connection.ExecuteForString(endpoint.BuildRequest("Scripted.announce"));

        QyrHost::Line("messages received: " + std::to_string(messages.size()));
        QyrHost::Line("server version: " + version);
        QyrHost::Line("result: " + answer);
        result = messages.size() == 3 && !answer.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
    }
    server.reset();
    QyrHost::Line("stand-in ended");
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return result;
}

const QyrHost::RegisterSection reg(50, "algorithm-server", Run);

} // namespace HostAlgorithmServer
