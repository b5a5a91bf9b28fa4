#include "server/PrismoServerProxy.h"

#include "server/PythonEnvironment.h"
#include "server/ServerConnection.h"
#include "server/jsonrpc/Fault.h"

#include <Qyr/Prismo/Infra/Logging/Logger.h>
#include <Qyr/Prismo/Tasks/LogCategories.h>
#include <Qyr/Prismo/Tasks/TaskState.h>

#include <handleapi.h>
#include <iphlpapi.h>
#include <winerror.h>
#include <jobapi2.h>
#include <processthreadsapi.h>
#include <synchapi.h>
#include <errhandlingapi.h>
#include <win32text.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Qyr::Prismo::Infra {

namespace proxydetail {

// Process-wide: the server process and the two call locks (the process mutex is the bridge's
// Tasks::Server::ServerProcessMutex).
HANDLE serverProcess = nullptr;
// The job of the running server, closed when that server is stopped or replaced, so no job (nor
// what keeps it on this system) outlives its server.
HANDLE serverJob = nullptr;
// The exit code of the last server seen to end.
DWORD lastExitCode = 0;

// A non-recursive lock taken only by try-lock: a second taker fails at once, the holding thread
// included (which a std::mutex would leave undefined).
class TryLock {
public:
    bool TryTake() { return !taken_.exchange(true, std::memory_order_acquire); }
    void Release() { taken_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> taken_{false};
};

// Holds a TryLock for a scope, or throws the refusal of a parallel request.
class CallGuard {
public:
    explicit CallGuard(TryLock& lock) : lock_(lock)
    {
        if (!lock_.TryTake())
            throw std::runtime_error("Running multiple requests in parallel is not yet supported");
    }
    ~CallGuard() { lock_.Release(); }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

private:
    TryLock& lock_;
};

TryLock callLock;
TryLock stringCallLock;

std::mutex configurationFileLock;
std::wstring configurationFile = L"Prismo.config.xml";

const char* const kNoVersion = "no version info";

// How long StopServer waits for a server that has sent nothing yet (it may still be starting) to
// take the shutdown notice: as long as a request waits for its acknowledgement and its resend.
constexpr int StartingShutdownWaitMs = 2 * ServerConnection::ReceiveTimeoutMs;
// How long a server that has taken the notice has to exit (its modules put back what they
// changed): the time an aborted request has to end.
constexpr DWORD ExitWaitMs = ServerConnection::AbortGracePeriodMs;

// One argument quoted by the Windows rules: in double quotes, backslashes doubled before a quote
// and at the end, quotes escaped.
std::wstring QuoteArgument(const std::wstring& argument)
{
    std::wstring quoted = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"') {
            quoted.append(slashes * 2 + 1, L'\\');
        } else {
            quoted.append(slashes, L'\\');
        }
        slashes = 0;
        quoted += c;
    }
    quoted.append(slashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::shared_ptr<Logging::Logger> Log()
{
    return Logging::Logger::GetInstance();
}

// The text of the exception being handled (inside a catch block).
std::string CurrentExceptionText()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown exception";
    }
}

// Records the ended server's exit code and releases its handle and its job; the caller holds the
// process mutex.
void ReleaseServer()
{
    if (serverProcess) {
        DWORD code = 0;
        lastExitCode = GetExitCodeProcess(serverProcess, &code) ? code : 0;
        CloseHandle(serverProcess);
        serverProcess = nullptr;
    }
    if (serverJob) {
        CloseHandle(serverJob);
        serverJob = nullptr;
    }
}

} // namespace proxydetail

PrismoServerProxy::PrismoServerProxy(const std::wstring& clientName)
    : name_(L"PrismoServerProxy \"" + clientName + L"\""), endpoint_(name_)
{
    connection_ = std::make_unique<ServerConnection>(
        name_, [] { return IsServerRunning(); },
        [this](const std::string& text) { return endpoint_.HandleServerMessage(text); });
    AddCallback("on_handle_interruption_request", this, &PrismoServerProxy::HandleInterruptionRequest);
    connection_->SetAbortWatch([this] { return abortProbe_ && abortProbe_(); }, [this] { ForceAbort(); });
}

PrismoServerProxy::~PrismoServerProxy() = default;

void PrismoServerProxy::SetInterruptHandler(std::function<void()> handler)
{
    interruptHandler_ = std::move(handler);
}

void PrismoServerProxy::SetAbortProbe(std::function<bool()> isAbortRequested)
{
    abortProbe_ = std::move(isAbortRequested);
}

void PrismoServerProxy::EnsureServer()
{
    for (int attempt = 1; !IsServerRunning(); ++attempt) {
        StartServer();
        const PortHolder holder = ServerPortHolder();
        if (holder == PortHolder::EndedPortTaken) {
            // Ended because the port was taken: nothing is sent to whoever took it.
            if (attempt >= StartAttempts)
                throw std::runtime_error("The algorithm server could not bind port " +
                                         std::to_string(ServerConnection::ServerPort()) + ", which another process holds.");
            proxydetail::Log()->WriteWarning(name_, L"The server's port " + std::to_wstring(ServerConnection::ServerPort()) +
                                                        L" was taken before it could bind it; starting it on a new port.");
            continue;
        }
        if (holder == PortHolder::Other) {
            const std::wstring port = std::to_wstring(ServerConnection::ServerPort());
            // No shutdown notice: it would go to the process that holds the port.
            TerminateServer();
            if (attempt >= StartAttempts)
                throw std::runtime_error("The algorithm server's port " + Win32Text::ToUtf8(port) +
                                         " is held by another process; nothing was sent to it.");
            proxydetail::Log()->WriteWarning(name_, L"The server's port " + port +
                                                        L" is held by another process; starting it on a new port.");
            continue;
        }
        try {
            InitializeLogging();
            return;
        } catch (...) {
            bool portTaken = false;
            {
                std::lock_guard lock(Tasks::Server::ServerProcessMutex);
                portTaken = !IsServerRunning() && proxydetail::lastExitCode == PortTakenExitCode;
            }
            if (!portTaken) {
                // A server whose set-up failed is not left for the next call, which would use it
                // without logging or version check: it is stopped, and the next call starts and
                // sets up a new one.
                const std::string reason = proxydetail::CurrentExceptionText();
                proxydetail::Log()->WriteError(name_, "Setting up the server failed (" + reason + "); stopping it.");
                const bool hung = connection_->LastRequestEnd() == ServerConnection::RequestEnd::NotAcknowledged;
                const std::string port = std::to_string(ServerConnection::ServerPort());
                StopServer();
                if (hung)
                    throw std::runtime_error(HungServerText(reason, port));
                throw;
            }
            if (attempt >= StartAttempts)
                throw;
            proxydetail::Log()->WriteWarning(name_, L"The server's port " + std::to_wstring(ServerConnection::ServerPort()) +
                                                        L" was taken before it could bind it; starting it on a new port.");
        }
    }
}

template <typename Run>
auto PrismoServerProxy::Supervised(Run&& run) -> decltype(run())
{
    try {
        return run();
    } catch (...) {
        const ServerConnection::RequestEnd end = connection_->LastRequestEnd();
        if (end == ServerConnection::RequestEnd::Answered || !IsServerRunning())
            throw;
        const std::string reason = proxydetail::CurrentExceptionText();
        if (end == ServerConnection::RequestEnd::NotAcknowledged) {
            const std::string text = HungServerText(reason, std::to_string(ServerConnection::ServerPort()));
            StopServer();
            throw std::runtime_error(text);
        }
        // The server may go on with the request it was left with (a module waiting for an answer
        // that will not come, and then acting on what it knew): it is stopped before the failure
        // is reported, so that nothing of that request can act after the run has ended.
        proxydetail::Log()->WriteError(name_, "Request " + connection_->LastRequestId() + " ended before the server's final response (" +
                                                  reason + "); the server may still work on it, so it is stopped and the next call starts a new one.");
        StopServer();
        throw;
    }
}

std::string PrismoServerProxy::HungServerText(const std::string& reason, const std::string& port)
{
    const std::string text = reason + " The algorithm server on port " + port + " acknowledged neither request " +
                             connection_->LastRequestId() + " nor its resend within " +
                             std::to_string(2 * ServerConnection::ReceiveTimeoutMs / 1000) +
                             " s, so it is taken for hung: it has been stopped, and the next call starts a new one.";
    proxydetail::Log()->WriteError(name_, text);
    return text;
}

void PrismoServerProxy::Call(const std::string& request)
{
    proxydetail::CallGuard guard(proxydetail::callLock);
    EnsureServer();
    Supervised([&] { connection_->Execute(request); });
}

std::string PrismoServerProxy::CallForString(const std::string& request)
{
    proxydetail::CallGuard guard(proxydetail::stringCallLock);
    EnsureServer();
    return Supervised([&] { return connection_->ExecuteForString(request); });
}

void PrismoServerProxy::ImportModule(const std::string& module, const std::string& object)
{
    Call(endpoint_.BuildRequest("pyserver.import_module", module, object));
}

bool PrismoServerProxy::IsServerRunning()
{
    std::lock_guard lock(Tasks::Server::ServerProcessMutex);
    if (!proxydetail::serverProcess)
        return false;
    if (WaitForSingleObject(proxydetail::serverProcess, 0) == WAIT_OBJECT_0) {
        DWORD code = 0;
        proxydetail::lastExitCode = GetExitCodeProcess(proxydetail::serverProcess, &code) ? code : 0;
        CloseHandle(proxydetail::serverProcess);
        proxydetail::serverProcess = nullptr;
        return false;
    }
    return true;
}

std::wstring PrismoServerProxy::BuildCommandLine(const std::wstring& python, const std::wstring& script,
                                                 const std::wstring& port)
{
    return proxydetail::QuoteArgument(python) + L" -E " + proxydetail::QuoteArgument(script) + L" " +
           proxydetail::QuoteArgument(port);
}

void PrismoServerProxy::StartServer()
{
    std::lock_guard lock(Tasks::Server::ServerProcessMutex);
    if (IsServerRunning())
        return;
    PythonEnvironment environment(name_, ConfigurationFile());
    std::wstring port = connection_->AllocatePort();
    std::wstring script = environment.FindServerScript();
    std::wstring python = environment.FindPythonExecutable();
    std::wstring commandLine = BuildCommandLine(python, script, port);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    std::wstring block = environment.BuildEnvironmentBlock();
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    PROCESS_INFORMATION information{};
    // The interpreter is the application name when it has a folder; the bare name is looked for
    // on the host's PATH through the command line's first argument. No handle but the standard
    // streams is inherited.
    bool bare = python.find(L'/') == std::wstring::npos && python.find(L'\\') == std::wstring::npos;
    if (!CreateProcessW(bare ? nullptr : python.c_str(), writable.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &information)) {
        connection_->FailFatal(L"Could not create process (Error: " + std::to_wstring(GetLastError()) + L") " +
                               commandLine);
    }
    proxydetail::serverProcess = information.hProcess;

    // The job of an earlier server (which has ended) goes; the new server gets its own.
    if (proxydetail::serverJob) {
        CloseHandle(proxydetail::serverJob);
        proxydetail::serverJob = nullptr;
    }
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) {
        proxydetail::Log()->WriteError(name_, std::wstring(L"Could not create job object. Server process can not be closed on client exit"));
    } else {
        // The job handle stays open while this server runs (until the host ends, which then ends
        // the server, or until the server is stopped or replaced).
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        AssignProcessToJobObject(job, information.hProcess);
        proxydetail::serverJob = job;
    }
    CloseHandle(information.hThread);
    proxydetail::Log()->WriteInfo(name_, L"Starting process: " + commandLine);
}

PrismoServerProxy::PortHolder PrismoServerProxy::ServerPortHolder()
{
    DWORD pid = 0;
    {
        std::lock_guard lock(Tasks::Server::ServerProcessMutex);
        if (!proxydetail::serverProcess)
            return PortHolder::Unknown;
        pid = GetProcessId(proxydetail::serverProcess);
    }
    const DWORD port = htons(static_cast<std::uint16_t>(ServerConnection::ServerPort()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ListenWaitMs);
    std::vector<unsigned char> buffer(4096);
    for (;;) {
        if (!IsServerRunning()) {
            std::lock_guard lock(Tasks::Server::ServerProcessMutex);
            return proxydetail::lastExitCode == PortTakenExitCode ? PortHolder::EndedPortTaken : PortHolder::Unknown;
        }
        DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD result = GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
        if (result == ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(size);
            continue;
        }
        if (result != NO_ERROR)
            return PortHolder::Unknown;
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = table->table[i];
            const bool local = row.dwLocalAddr == htonl(INADDR_LOOPBACK) || row.dwLocalAddr == htonl(INADDR_ANY);
            if (row.dwLocalPort == port && local)
                return row.dwOwningPid == pid ? PortHolder::Server : PortHolder::Other;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return PortHolder::Unknown;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void PrismoServerProxy::TerminateServer()
{
    std::lock_guard lock(Tasks::Server::ServerProcessMutex);
    if (HANDLE process = proxydetail::serverProcess) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 2000);
    }
    proxydetail::ReleaseServer();
}

void PrismoServerProxy::StopServer()
{
    std::lock_guard lock(Tasks::Server::ServerProcessMutex);
    if (HANDLE process = proxydetail::serverProcess) {
        // A server that has sent nothing yet may still be starting: the notice waits for it as
        // long as a request waits for its acknowledgement and its resend. One that has served
        // makes the connection at once unless it is frozen.
        const int connectMs =
            ServerConnection::ServerHasAnswered() ? static_cast<int>(ShutdownWaitMs) : proxydetail::StartingShutdownWaitMs;
        const bool exited = connection_->SendShutdownNotice(
            connectMs, [process] { return WaitForSingleObject(process, 0) != WAIT_OBJECT_0; },
            [process] { return WaitForSingleObject(process, proxydetail::ExitWaitMs) == WAIT_OBJECT_0; });
        if (!exited && WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
            proxydetail::Log()->WriteWarning(name_, std::wstring(L"The server did not exit when asked; terminating it."));
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 2000);
        }
    }
    proxydetail::ReleaseServer();
}

void PrismoServerProxy::ForceAbort()
{
    StopServer();
    throw Tasks::Unmanaged::TaskAbortedException();
}

void PrismoServerProxy::SetConfigurationFile(const std::wstring& fileName)
{
    std::lock_guard lock(proxydetail::configurationFileLock);
    proxydetail::configurationFile = fileName;
}

std::wstring PrismoServerProxy::ConfigurationFile()
{
    std::lock_guard lock(proxydetail::configurationFileLock);
    return proxydetail::configurationFile;
}

std::pair<std::wstring, std::wstring> PrismoServerProxy::GetLoggingConfiguration()
{
    std::shared_ptr<Logging::ILogWriter> writer = Logging::GetLogWriter();
    if (auto filtered = std::dynamic_pointer_cast<Logging::FilteredTextLogWriter>(writer))
        return {filtered->GetConfigurationRegistryKey(), L"registry"};
    if (auto text = std::dynamic_pointer_cast<Logging::TextLogWriter>(writer))
        return {text->GetDestinationFile(), L"file"};
    if (std::dynamic_pointer_cast<Logging::DefaultLogWriter>(writer))
        return {std::wstring(), L"default"};
    throw std::runtime_error("Logging was not properly initialized!");
}

void PrismoServerProxy::InitializeLogging()
{
    std::lock_guard lock(Tasks::Server::ServerProcessMutex);
    auto [value, source] = GetLoggingConfiguration();
    std::string request = endpoint_.BuildRequest("pyserver.initialize_logging", std::string("Prismo Server"),
                                                 Win32Text::ToUtf8(source), Win32Text::ToUtf8(value));
    connection_->Execute(request);
    std::string serverVersion = GetServerVersion();
    std::string productVersion = GetProductVersion();
    CheckVersions(serverVersion, productVersion);
}

std::string PrismoServerProxy::GetServerVersion()
{
    std::string version = proxydetail::kNoVersion;
    try {
        // Straight to the connection, as the logging request: set-up runs inside the first call,
        // which may itself be a CallForString holding its lock.
        version = connection_->ExecuteForString(endpoint_.BuildRequest("pyserver.retrieve_prismo_version"));
        proxydetail::Log()->WriteInfo(name_, "Prismo server version: " + version);
    } catch (const jsonrpc::MethodNotFoundFault&) {
        proxydetail::Log()->WriteWarning(
            name_, std::string("Older Prismo server version detected, method retrieve_prismo_version not found."));
        return proxydetail::kNoVersion;
    }
    return version;
}

std::string PrismoServerProxy::GetProductVersion()
{
    std::string version = std::string("2.7.0.2272") + "_" + "DEV110" + "(" + "08-19-2021" + ")";
    proxydetail::Log()->WriteInfo(name_, "C++ product version: " + version);
    return version;
}

void PrismoServerProxy::CheckVersions(const std::string& serverVersion, const std::string& productVersion)
{
    if (serverVersion != productVersion || serverVersion == proxydetail::kNoVersion)
        proxydetail::Log()->WriteWarning(name_,
                                         std::string("Prismo out-of-proc and C++ product versions are not equal or available."));
}

bool PrismoServerProxy::HandleInterruptionRequest()
{
    if (!interruptHandler_) {
        proxydetail::Log()->WriteWarning(name_, std::string("Task cannot be interrupted: no interrupt handler is registered."));
        return true;
    }
    try {
        interruptHandler_();
    } catch (const Tasks::Unmanaged::TaskAbortedException&) {
        connection_->SetPendingException(std::current_exception());
        return false;
    }
    return true;
}

} // namespace Qyr::Prismo::Infra
