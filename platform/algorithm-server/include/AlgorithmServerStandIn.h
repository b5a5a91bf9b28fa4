#pragma once
// Starts the algorithm-server stand-in as a child process, for tests, benchmarks and the example
// host: Debian's interpreter with an argument vector (never a shell), the environment of this
// process with the stand-in's controls added, and an end that is always reached.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace AlgorithmServerStandIn {

// The start script, where a Python environment keeps it under Lib/site-packages.
inline const char* StartScript()
{
    return QYR_ALGORITHM_SERVER_START_SCRIPT;
}

class Process {
public:
    // Starts `/usr/bin/python3 -E <start script> <port>` and waits up to 15 s until it serves. Its
    // own log and its journal go to a scratch folder of this object; `misbehaviour` is the value
    // of QYR_ALGORITHM_SERVER_MISBEHAVIOUR (see the stand-in's README).
    explicit Process(int port, const std::string& misbehaviour = "")
    {
        char pattern[] = "/tmp/qyr-algorithm-server-XXXXXX";
        if (mkdtemp(pattern))
            folder_ = pattern;
        std::string ready = (folder_ / "ready").string();
        const std::vector<std::string> variables = {
            "QYR_ALGORITHM_SERVER_READY=" + ready, "QYR_ALGORITHM_SERVER_JOURNAL=" + JournalPath(),
            "QYR_ALGORITHM_SERVER_MISBEHAVIOUR=" + misbehaviour, "XDG_STATE_HOME=" + folder_.string()};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            bool replaced = false;
            for (const std::string& v : variables)
                replaced = replaced || entry.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0;
            if (!replaced)
                env.push_back(std::move(entry));
        }
        env.insert(env.end(), variables.begin(), variables.end());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string python = "/usr/bin/python3", flag = "-E", script = StartScript(), portText = std::to_string(port);
        char* argv[] = {python.data(), flag.data(), script.data(), portText.data(), nullptr};
        if (posix_spawn(&pid_, python.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!std::filesystem::exists(ready) && Running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        started_ = std::filesystem::exists(ready);
    }

    ~Process()
    {
        End();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // True once the stand-in has bound its port.
    bool Started() const { return started_; }

    bool Running()
    {
        std::lock_guard lock(mutex_);
        if (pid_ <= 0 || exited_)
            return false;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            exited_ = true;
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
            waitpid(pid_, nullptr, 0);
            std::lock_guard lock(mutex_);
            exited_ = true;
        }
    }

    std::string JournalPath() const { return (folder_ / "journal.txt").string(); }

    // One line per frame the stand-in received: "<identity in hex> <text>".
    std::vector<std::string> Journal() const
    {
        std::ifstream in(JournalPath(), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::filesystem::path folder_;
    std::mutex mutex_;
    pid_t pid_ = -1;
    bool exited_ = false;
    bool started_ = false;
};

} // namespace AlgorithmServerStandIn
