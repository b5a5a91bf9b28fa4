#pragma once
// File-system faults for the tests of file writers: a disk that fills at a given byte, a disk that
// is full from the start, a read-only folder that refuses root too, and the descriptors the
// process holds open on a folder's files; and the other processes a writer meets in a shared
// folder: a child that runs as another user, a child that is this test program again running one
// test of its own, and the wait for either, with a deadline. Each fault is the kernel's own refusal, so the writer
// under test meets the errors (ENOSPC, EFBIG, EACCES) exactly where a real disk or folder would
// give them.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Win32Testing {

// The targets of the descriptors the process holds open on the folder, on anything inside it (also
// once removed) or on /dev/full, where the full-disk links inside it lead. Only these: the
// process's other threads open and close descriptors of their own at any time. `folder` is
// canonical (as the kernel names the targets).
inline std::vector<std::string> DescriptorsOpenOn(const std::filesystem::path& folder)
{
    const std::string root = folder.string();
    const auto under = [&](const std::string& target) {
        return target.compare(0, root.size(), root) == 0 &&
               (target.size() == root.size() || target[root.size()] == '/' || target[root.size()] == ' ');
    };
    std::vector<std::string> open;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link;
        const std::string target = std::filesystem::read_symlink(it->path(), link).string();
        if (!link && (under(target) || target == "/dev/full"))
            open.push_back(target);
    }
    return open;
}

// Every file of the process holds at most `bytes` bytes while the object lives (RLIMIT_FSIZE, with
// SIGXFSZ ignored): the write that crosses the limit is short and every later one fails with EFBIG,
// as when the disk fills at that byte. Process-wide; files already longer keep their bytes.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(std::uint64_t bytes)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &oldAction_);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limited = old_;
        limited.rlim_cur = old_.rlim_max == RLIM_INFINITY || bytes < old_.rlim_max ? bytes : old_.rlim_max;
        active_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::sigaction(SIGXFSZ, &oldAction_, nullptr);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    // Whether the limit could be set.
    bool Active() const { return active_; }

private:
    rlimit old_{};
    struct sigaction oldAction_ {};
    bool active_ = false;
};

// A name in `folder` that leads to /dev/full, a disk that is full from the first byte: every write
// through it fails with ENOSPC. The name is a symbolic link, so what a writer does to the name
// itself (remove it, rename over it) never touches the device. Empty when it cannot be made.
inline std::string FullDiskName(const std::filesystem::path& folder, const std::string& name)
{
    const std::filesystem::path link = folder / name;
    std::error_code ec;
    std::filesystem::create_symlink("/dev/full", link, ec);
    return ec ? std::string() : link.string();
}

// The calling thread (and the threads it starts from now on) loses the capabilities that let a
// privileged process write where file permissions forbid it (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH, CAP_FOWNER), for the life of the object: a test that runs as root then
// meets a read-only folder as an ordinary user does. Capabilities are per thread on Linux, so the
// object must be made and destroyed on the thread that writes. Nothing changes for a process
// without them.
class ScopedWithoutFileOverride {
public:
    ScopedWithoutFileOverride()
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~ScopedWithoutFileOverride()
    {
        if (lowered_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    ScopedWithoutFileOverride(const ScopedWithoutFileOverride&) = delete;
    ScopedWithoutFileOverride& operator=(const ScopedWithoutFileOverride&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

// `folder` is read-only (mode 0555) while the object lives; the mode it had comes back after.
// Together with ScopedWithoutFileOverride on the writing thread it refuses root as well.
// Refuses() probes it from the calling thread: true when a file cannot be created there.
class ScopedReadOnlyFolder {
public:
    explicit ScopedReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder))
    {
        struct stat st {};
        if (::stat(folder_.c_str(), &st) == 0)
            mode_ = st.st_mode & 07777;
        ::chmod(folder_.c_str(), 0555);
    }
    ~ScopedReadOnlyFolder() { ::chmod(folder_.c_str(), mode_); }
    ScopedReadOnlyFolder(const ScopedReadOnlyFolder&) = delete;
    ScopedReadOnlyFolder& operator=(const ScopedReadOnlyFolder&) = delete;

    bool Refuses() const
    {
        const std::string probe = (folder_ / ".read-only-probe").string();
        const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0)
            return errno == EACCES || errno == EROFS || errno == EPERM;
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }

private:
    std::filesystem::path folder_;
    mode_t mode_ = 0755;
};

// The status of the child (as waitpid gives it) once it ended, or nothing when it did not end
// within the deadline: it is then killed and reaped.
inline std::optional<int> WaitForChild(pid_t child, std::chrono::seconds deadline = std::chrono::seconds(60))
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return status;
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() > until) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Whether the child ended by exit(0).
inline bool EndedWell(const std::optional<int>& status)
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Starts `work` in a child process that runs as the user `uid` with the primary group `gid` and
// the supplementary groups given: numbers only, so no entry in the user database is needed and
// none is made. The child exits with what `work` returns (125 when it could not become the user).
// Needs a privileged process (root); the child is forked, so `work` should do little more than
// the file calls it tests.
inline pid_t StartAsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
        ::_exit(125);
    ::_exit(work());
}

// The same, waited for: the child's status, or nothing when it did not end within the deadline.
inline std::optional<int> RunAsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::function<int()>& work)
{
    return WaitForChild(StartAsUser(uid, gid, groups, work));
}

// Starts this test program again, running only the test named (a test of a suite whose name
// starts with "DISABLED_", which the test registration leaves out: the child's work, which reads
// what to do from the environment), with the variables given added to the environment. The
// child's pid, or -1 when it could not be started.
inline pid_t StartTestChild(const std::string& test, const std::vector<std::pair<std::string, std::string>>& variables)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    for (const auto& [name, value] : variables)
        environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::string quiet = "--gtest_brief=1";
    char* argv[] = {program.data(), filter.data(), disabled.data(), quiet.data(), nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    return child;
}

} // namespace Win32Testing
