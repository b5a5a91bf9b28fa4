#pragma once
// The task-side client of the algorithm server. The server process, its port and its liveness
// are process-wide: every proxy talks to the one server, which the first call that finds none
// running starts (hands it the logging configuration and compares versions), and which outlives
// every proxy (it ends with the host through its job). One request of each kind runs at a time
// in the process.
//
// A request that ends before its final response (a message refused, a callback that failed, a
// transport error) may leave the server working on it, and a server that acknowledges nothing is
// hung: in both cases the call stops the server before its exception leaves, so nothing of that
// request can act later, and the next call starts a new one.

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

    // Whether the task is being aborted, asked without blocking while a request runs. An abort
    // the server does not take up within ServerConnection::AbortGracePeriodMs ends the request:
    // the server is stopped (its modules put back what they changed, as at any abort; it is
    // started again by the next call, as after a crash) and the call throws TaskAbortedException.
    void SetAbortProbe(std::function<bool()> isAbortRequested);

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
    // Ends the running server: asks it to shut down and waits for it to exit, else terminates
    // it, and releases its job. The next call starts a new one.
    void StopServer();

    // How long StopServer waits for a server that has served to take the shutdown notice (a
    // frozen one takes none) before it is terminated. A server that has sent nothing yet may
    // still be starting: it gets as long as a request's acknowledgement and its resend. A server
    // that has taken the notice gets the time an aborted request has to end
    // (ServerConnection::AbortGracePeriodMs) to exit.
    static constexpr unsigned ShutdownWaitMs = 800;
    // A server that cannot bind its port (another socket took it after the port search) exits
    // with this code; the call then starts it again on a new port, at most StartAttempts times.
    static constexpr unsigned long PortTakenExitCode = 98;
    static constexpr int StartAttempts = 3;
    // Nothing is sent to a new server's port before its own process listens there: another
    // process (another user's server that took the port) never gets a request. The start waits
    // for the listener at most this long; a server that has not bound by then is asked as before.
    static constexpr int ListenWaitMs = 2 * 3000;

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
    // Starts the server when none runs and sets it up; a start whose port was taken is repeated.
    void EnsureServer();
    // Who holds a new server's port: waits until the port has a listener or the server has
    // ended, at most ListenWaitMs (then Unknown, and the server is asked as before).
    enum class PortHolder { Server, Other, EndedPortTaken, Unknown };
    static PortHolder ServerPortHolder();
    // Ends the server's process without a shutdown notice and releases its job.
    static void TerminateServer();
    // Runs one request on the connection; when it fails and the server may still work on it, or
    // does not answer, stops the server before the exception leaves.
    template <typename Run>
    auto Supervised(Run&& run) -> decltype(run());
    // The failure of a call whose server acknowledged neither the last request nor its resend
    // (`reason` the connection's own text), logged as an error.
    std::string HungServerText(const std::string& reason, const std::string& port);
    [[noreturn]] void ForceAbort();

    std::wstring name_;
    std::function<void()> interruptHandler_;
    std::function<bool()> abortProbe_;
    ServerEndpoint endpoint_;
    std::unique_ptr<ServerConnection> connection_;
};

} // namespace Qyr::Prismo::Infra
