#pragma once
// Support for the server-start and proxy tests: a scratch Python environment laid out as a test
// needs it, a configuration file naming it, every log record kept, and a way to end the server
// this test process started.

#include "server/PrismoServerProxy.h"

#include <Qyr/Prismo/Infra/Logging/Logger.h>
#include <gtest/gtest.h>
#include <win32testing.h>
#include <win32text.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ServerTestSupport {

namespace Logging = Qyr::Prismo::Infra::Logging;

struct Record {
    Logging::Severity severity;
    std::wstring source;
    std::wstring message;
};

class Recorder : public Logging::ILogWriter {
public:
    void Write(Logging::Severity severity, Logging::Category, const wchar_t* source, const wchar_t* message) override
    {
        std::lock_guard lock(mutex_);
        records_.push_back({severity, source ? source : L"", message ? message : L""});
    }
    std::vector<Record> Records()
    {
        std::lock_guard lock(mutex_);
        return records_;
    }
    std::vector<std::wstring> Starting(const std::wstring& prefix)
    {
        std::vector<std::wstring> found;
        for (const Record& r : Records())
            if (r.message.rfind(prefix, 0) == 0)
                found.push_back(r.message);
        return found;
    }
    // The server starts, less the ones that only repeated a start because another process (another
    // user's server, on a shared machine) took the port first: those are the product's promise
    // too, and a test cannot rule them out.
    std::size_t Starts()
    {
        std::size_t starts = 0, repeats = 0;
        for (const Record& r : Records()) {
            if (r.message.rfind(L"Starting process: ", 0) == 0)
                ++starts;
            else if (r.message.rfind(L"The server's port ", 0) == 0 &&
                     (r.message.find(L" was taken before it could bind it") != std::wstring::npos ||
                      r.message.find(L" is held by another process") != std::wstring::npos))
                ++repeats;
        }
        return starts - repeats;
    }
    bool Has(Logging::Severity severity, const std::wstring& message)
    {
        for (const Record& r : Records())
            if (r.severity == severity && r.message == message)
                return true;
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<Record> records_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string ConfigurationXml(const std::string& type, const std::string& home, const std::string& scripts)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Prismo>\n  <PythonEnvironmentType>" + type +
           "</PythonEnvironmentType>\n  <PythonEnvironment>\n    <HomePath>" + home + "</HomePath>\n    <ScriptsPath>" +
           scripts + "</ScriptsPath>\n  </PythonEnvironment>\n</Prismo>\n";
}

// The process ids of this process's children (every thread's).
inline std::set<pid_t> ChildProcesses()
{
    std::set<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream in(task.path() / "children");
        pid_t pid = 0;
        while (in >> pid)
            children.insert(pid);
    }
    return children;
}

inline bool ProcessAlive(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return false;
    std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

inline std::string CommandLineOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The forks of this test process among its children, counted for the life of the object: the job
// watchers a server start makes (a fork keeps the command line). A watcher detaches from the
// short-lived process that forks it; while the object lives this process is the reaper of such
// orphans (PR_SET_CHILD_SUBREAPER), so its watchers are its own children and no other process's
// (another test program with the same command line, in another build tree) are counted.
class ForkedChildren {
public:
    ForkedChildren() : self_(CommandLineOf(::getpid())) { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~ForkedChildren()
    {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        // The watchers seen that have ended are reaped; one still running goes on as before.
        for (pid_t pid : seen_)
            ::waitpid(pid, nullptr, WNOHANG);
    }
    ForkedChildren(const ForkedChildren&) = delete;
    ForkedChildren& operator=(const ForkedChildren&) = delete;

    // The living children that run this program with this command line (zombies have none).
    std::size_t Count()
    {
        std::size_t count = 0;
        for (pid_t pid : ChildProcesses())
            if (ProcessAlive(pid) && CommandLineOf(pid) == self_) {
                seen_.insert(pid);
                ++count;
            }
        return count;
    }

private:
    std::string self_;
    std::set<pid_t> seen_;
};

// Ends every child of this test process that is not a fork of it (the server a proxy started;
// never a job watcher, whose end must come from its job) and waits until the proxy has noticed.
inline void EndServer()
{
    const std::string self = CommandLineOf(::getpid());
    for (pid_t pid : ChildProcesses())
        if (CommandLineOf(pid) != self)
            ::kill(pid, SIGKILL);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Qyr::Prismo::Infra::PrismoServerProxy::IsServerRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

} // namespace ServerTestSupport
