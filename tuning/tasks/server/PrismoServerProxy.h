#pragma once
// The task-side client of the algorithm server. The server process, its port and its liveness
// are process-wide: every proxy talks to the one server, which the first call that finds none
// running starts (hands it the logging configuration and compares versions), and which outlives
// every proxy (it ends with the host through its job). One request of each kind runs at a time
// in the process.

#include "server/ServerEndpoint.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Qyr::Prismo::Infra {

class ServerConnection;

class PrismoServerProxy {
public:
    // Starts nothing and opens no socket. Registers "on_handle_interruption_request".
    explicit PrismoServerProxy(const std::wstring& clientName);
    // Closes this proxy's socket only; the server keeps running.
    ~PrismoServerProxy();
    PrismoServerProxy(const PrismoServerProxy&) = delete;
    PrismoServerProxy& operator=(const PrismoServerProxy&) = delete;

    const std::wstring& Name() const { return name_; }
    ServerEndpoint& Endpoint() { return endpoint_; }

    // The handler the server's interruption question runs: returns to go on, throws
    // TaskAbortedException to stop the running request.
    void SetInterruptHandler(std::function<void()> handler);

    // Registers a server-to-client method bound to `target`'s member `handler`; the call's
    // parameters are read as the handler's argument types ("Invalid parameters" otherwise).
    template <typename Target, typename R, typename... Args>
    void AddCallback(const std::string& name, Target* target, R (Target::*handler)(Args...))
    {
        endpoint_.Server().Methods().Register(
            name, std::function<R(Args...)>([target, handler](Args... args) -> R {
                return (target->*handler)(std::forward<Args>(args)...);
            }));
    }

    // One request whose result is not wanted / must be a JSON string. A second request of the
    // same kind while one runs fails at once with "Running multiple requests in parallel is not
    // yet supported".
    void Call(const std::string& request);
    std::string CallForString(const std::string& request);
    void ImportModule(const std::string& module, const std::string& object);

    static bool IsServerRunning();
    void StartServer();

    // The logging configuration handed to the server: value and source ("registry", "file",
    // "default").
    static std::pair<std::wstring, std::wstring> GetLoggingConfiguration();

    // The configuration file a server start reads, relative to the host executable's folder
    // (default "Prismo.config.xml"); a host or a test may name another one.
    static void SetConfigurationFile(const std::wstring& fileName);
    static std::wstring ConfigurationFile();

    // The command line of a server start: every argument quoted by the Windows rules.
    static std::wstring BuildCommandLine(const std::wstring& python, const std::wstring& script, const std::wstring& port);

private:
    void InitializeLogging();
    std::string GetServerVersion();
    std::string GetProductVersion();
    void CheckVersions(const std::string& serverVersion, const std::string& productVersion);
    bool HandleInterruptionRequest();

    std::wstring name_;
    std::function<void()> interruptHandler_;
    ServerEndpoint endpoint_;
    std::unique_ptr<ServerConnection> connection_;
};

} // namespace Qyr::Prismo::Infra
