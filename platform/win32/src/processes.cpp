// Child processes and job objects: CreateProcessW on posix_spawn (no shell, only the standard
// streams pass), waitable process handles, and jobs that kill their processes when their last
// handle closes, through a watcher process that outlives nothing but the host.
#include "processthreadsapi.h"
#include "jobapi2.h"

#include "errhandlingapi.h"
#include "handleapi.h"
#include "synchapi.h"
#include "internal/kernel_object.h"
#include "internal/win32_internal.h"
#include <winerror.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Win32Processes {

// ---- command lines -------------------------------------------------------------------------------

bool IsBlank(wchar_t c)
{
    // Only space and tab separate arguments; a newline stays part of the argument it stands in.
    return c == L' ' || c == L'\t';
}

// The Windows rules: the first argument (the program) ends at the closing quote when it begins
// with one, else at the first blank, with no backslash processing; the others follow the C
// runtime's rules (quotes group and are removed, 2n backslashes before a quote give n and the
// quote toggles grouping, 2n+1 give n and a literal quote, "" inside a group is a literal quote,
// other backslashes are literal).
std::vector<std::wstring> SplitCommandLine(std::wstring_view line)
{
    std::vector<std::wstring> arguments;
    std::size_t i = 0;
    // Leading blanks are skipped first, so a line of nothing but blanks gives an empty list and
    // not one empty argument.
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    if (i == line.size())
        return arguments;
    std::wstring program;
    // A quoted program may hold blanks, and its backslashes stay as written: "C:\my app\x" -v
    // gives C:\my app\x and then -v. Without a closing quote the rest of the line is the program.
    if (line[i] == L'"') {
        ++i;
        while (i < line.size() && line[i] != L'"')
            program += line[i++];
        if (i < line.size())
            ++i;
    } else {
        while (i < line.size() && !IsBlank(line[i]))
            program += line[i++];
    }
    arguments.push_back(program);
    for (;;) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i >= line.size())
            break;
        std::wstring argument;
        bool quoted = false;
        // A blank ends the argument only outside quotes. An unclosed quote takes the rest of the
        // line, and a pair of quotes with nothing between them still gives an empty argument.
        while (i < line.size() && (quoted || !IsBlank(line[i]))) {
            if (line[i] == L'\\') {
                std::size_t slashes = 0;
                while (i < line.size() && line[i] == L'\\') {
                    ++slashes;
                    ++i;
                }
                // Three backslashes and a quote give one backslash and a literal quote, and the
                // quote is consumed here. Two backslashes and a quote give one backslash, and the
                // quote is left for the next pass, where it toggles grouping.
                if (i < line.size() && line[i] == L'"') {
                    argument.append(slashes / 2, L'\\');
                    if (slashes % 2 == 1) {
                        argument += L'"';
                        ++i;
                    }
                } else {
                    argument.append(slashes, L'\\');
                }
                continue;
            }
            if (line[i] == L'"') {
                // Grouping stays on after a doubled quote, so "a""b c" is the one argument a"b c.
                if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    argument += L'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            argument += line[i++];
        }
        arguments.push_back(argument);
    }
    return arguments;
}

// The program to run: a path with a folder as given, else the first match in the non-empty
// entries of the host's PATH (an empty entry would mean the current folder). Empty with `error`
// when there is none.
std::string ResolveProgram(const std::string& program, DWORD& error)
{
    error = ERROR_SUCCESS;
    if (program.empty()) {
        error = ERROR_FILE_NOT_FOUND;
        return {};
    }
    // Nothing is checked for a path with a folder; if it cannot be run, the error comes from
    // posix_spawn in CreateProcessW.
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::string entries = path ? path : "";
    std::size_t start = 0;
    // With PATH "/a::/b" this tries /a, skips the empty entry and tries /b. After the last entry
    // start is size + 1, which ends the loop.
    while (start <= entries.size()) {
        std::size_t end = entries.find(':', start);
        if (end == std::string::npos)
            end = entries.size();
        std::string folder = entries.substr(start, end - start);
        start = end + 1;
        if (folder.empty())
            continue;
        std::string candidate = folder + "/" + program;
        struct stat st {};
        // A folder or a file without execute permission under the same name is passed over, and
        // the search goes on in the next entry.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    error = ERROR_FILE_NOT_FOUND;
    return {};
}

// The entries of an environment block, UTF-16-style wide (CREATE_UNICODE_ENVIRONMENT) or narrow.
std::vector<std::string> EnvironmentEntries(const void* block, bool wide)
{
    std::vector<std::string> entries;
    if (wide) {
        // The block is a run of NUL-terminated strings ended by an empty one: A=1, NUL, B=2, NUL,
        // NUL gives two entries. Each step passes the text and its NUL.
        for (const wchar_t* p = static_cast<const wchar_t*>(block); *p; p += std::wcslen(p) + 1)
            entries.push_back(Win32Internal::ToUtf8(p));
    } else {
        for (const char* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1)
            entries.emplace_back(p);
    }
    return entries;
}

// Gives a descriptor that refers to this one process, or -1 when the kernel refuses; ProcessObject
// then falls back to the bare pid.
long PidfdOpen(pid_t pid)
{
    return ::syscall(SYS_pidfd_open, pid, 0);
}

// ---- processes -------------------------------------------------------------------------------

class ProcessObject : public Win32Internal::KernelObject {
public:
    // The pid must be a child of this process that nobody has reaped yet, as Reaped() collects it
    // with waitpid. The object owns the pidfd and closes it.
    ProcessObject(pid_t pid) : pid_(pid), pidfd_(static_cast<int>(PidfdOpen(pid))) {}
    ~ProcessObject() override
    {
        // A last attempt to collect the child, so that one that has ended does not stay a zombie.
        // A child that is still running is neither waited for nor killed.
        Reaped();
        if (pidfd_ >= 0)
            ::close(pidfd_);
    }

    DWORD Wait(DWORD milliseconds) override
    {
        // The child is checked before the time limit, so a wait of 0 ms still reports one that has
        // ended. Between checks the thread sleeps in slices, and each round asks Reaped() again.
        Win32Internal::Deadline deadline(milliseconds);
        for (;;) {
            if (Reaped())
                return WAIT_OBJECT_0;
            if (milliseconds == 0 || deadline.Passed())
                return WAIT_TIMEOUT;
            int slice = 50;
            if (!deadline.infinite) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.at - std::chrono::steady_clock::now());
                // With 120 ms left the slice is 50, with 20 left it is 20. The lower bound of 1
                // matters because a negative timeout would make poll block without end.
                slice = static_cast<int>(std::max<long long>(1, std::min<long long>(50, left.count())));
            }
            if (pidfd_ >= 0) {
                pollfd item{pidfd_, POLLIN, 0};
                ::poll(&item, 1, slice);
            } else {
                // Without a pidfd there is nothing to wake the thread, so it checks more often, at
                // most 5 ms apart.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 5)));
            }
        }
    }

    // Whether the child has ended; reaps it the first time.
    bool Reaped()
    {
        // The lock lets one thread at a time call waitpid. A second successful collection is
        // impossible, so an unguarded rival call would get ECHILD and could replace the real exit
        // code with 0.
        std::lock_guard lock(mutex_);
        if (reaped_)
            return true;
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        // waitpid gives 0 while the child runs, which leaves the state as it was. An exit with 3
        // is stored as 3, an end by SIGKILL (9) as 128 + 9 = 137.
        if (r == pid_) {
            reaped_ = true;
            exitCode_ = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                                          : static_cast<DWORD>(128 + WTERMSIG(status));
        } else if (r < 0 && errno == ECHILD) {
            reaped_ = true;   // reaped elsewhere; its code is lost
            exitCode_ = 0;
        }
        return reaped_;
    }

    // Asking for the code may itself reap the child. Stored codes stay within 0 to 255, so none of
    // them can be mistaken for STILL_ACTIVE (259). The code no longer changes once Reaped() has
    // returned true.
    DWORD ExitCode()
    {
        return Reaped() ? exitCode_ : STILL_ACTIVE;
    }

    pid_t Pid() const { return pid_; }
    int Pidfd() const { return pidfd_; }

    // Once the child has been reaped its pid may belong to another process, so nothing is sent and
    // the result is false. True means that the signal was sent, not that the child has already
    // ended.
    bool Terminate()
    {
        if (Reaped())
            return false;
        return pidfd_ >= 0 ? ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) == 0
                           : ::kill(pid_, SIGKILL) == 0;
    }

    // Claimed by AssignProcessToJobObject. A process belongs to one job at most, and the mark is
    // taken back only when the watcher could not be told.
    std::atomic<bool> inJob{false};

private:
    std::mutex mutex_;
    pid_t pid_;
    int pidfd_;
    bool reaped_ = false;
    DWORD exitCode_ = STILL_ACTIVE;
};

// The child's first thread: signalled together with its process.
class ProcessThreadObject : public Win32Internal::KernelObject {
public:
    // Shares ownership of the process object, so the thread handle can still be waited on after
    // the process handle is closed.
    explicit ProcessThreadObject(std::shared_ptr<ProcessObject> process) : process_(std::move(process)) {}
    DWORD Wait(DWORD milliseconds) override { return process_->Wait(milliseconds); }

private:
    std::shared_ptr<ProcessObject> process_;
};

// ---- jobs -----------------------------------------------------------------------------------------

std::atomic<bool> failNextJobCreation{false};

// One record to the watcher: a kind byte ('L' limit flags, 'P' a process) and a 32-bit value;
// a process's descriptor rides along as SCM_RIGHTS.
struct WatcherRecord {
    char kind;
    std::uint32_t value;
};

// The watcher, in a process made by raw fork system calls (no allocator, no locks, no library
// state): it reads records until the socket closes, then kills the job's processes when the
// limit asks for it.
[[noreturn]] void RunWatcher(int socket)
{
    // The lists are fixed arrays on the stack because the allocator must not be used here. Entry i
    // of both arrays describes the same process.
    constexpr int kMax = 512;
    int pidfds[kMax];
    int pids[kMax];
    int count = 0;
    bool killOnClose = false;
    for (;;) {
        WatcherRecord record{};
        iovec io{&record, sizeof record};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // The socket is of the SOCK_SEQPACKET kind, so one call returns one whole record and never
        // parts of two.
        long n = ::syscall(SYS_recvmsg, socket, &message, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means that the host's end is closed, by ~JobObject or by the end of the host process.
        // A receive error ends the loop in the same way, and the kill step below still follows.
        if (n <= 0)
            break;
        // Stays -1 when the record carries no descriptor; the process is then known by its pid
        // alone.
        int fd = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
        if (record.kind == 'L') {
            // Each record replaces the setting before it, so flags without the kill bit turn the
            // kill off again.
            killOnClose = (record.value & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) != 0;
        } else if (record.kind == 'P' && count < kMax) {
            pidfds[count] = fd;
            pids[count] = static_cast<int>(record.value);
            ++count;
            // Skips the close below, since the watcher needs this descriptor until the job ends.
            continue;
        }
        if (fd >= 0)
            ::syscall(SYS_close, fd);
    }
    // The pidfd is preferred because it cannot hit a stranger that was given the same pid after
    // the job's process ended.
    if (killOnClose)
        for (int i = 0; i < count; ++i) {
            if (pidfds[i] >= 0)
                ::syscall(SYS_pidfd_send_signal, pidfds[i], SIGKILL, nullptr, 0);
            else
                ::syscall(SYS_kill, pids[i], SIGKILL);
        }
    ::syscall(SYS_exit_group, 0);
    // exit_group does not come back; the loop keeps the [[noreturn]] promise for the compiler.
    for (;;) {
    }
}

// Starts a watcher on the other end of `hostEnd`'s socket pair; false when it cannot be made.
bool StartWatcher(int hostEnd, int watcherEnd)
{
    // The raw call runs no pthread_atfork handlers. The child is a copy of one thread, and locks
    // that other threads held stay locked in it, so up to its exit it makes plain system calls
    // only.
    long child = ::syscall(SYS_fork);
    if (child < 0)
        return false;
    if (child == 0) {
        // The intermediate process: detach a grandchild (so no zombie is left with the host) and end.
        long grandchild = ::syscall(SYS_fork);
        // The exit code tells the host whether the second fork worked: 0 for yes, 1 for no.
        if (grandchild != 0)
            ::syscall(SYS_exit_group, grandchild < 0 ? 1 : 0);
        ::syscall(SYS_setsid);
        // In a session of its own the watcher gets no terminal signals meant for the host. Its
        // standard streams go to /dev/null so that it does not hold the host's pipes open.
        long null = ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR);
        if (null >= 0)
            for (int fd = 0; fd < 3; ++fd)
                ::syscall(SYS_dup2, null, fd);
        // The watcher's end moves to descriptor 3 and everything from 4 up is closed; dup3 refuses
        // equal numbers, hence the test. The inherited copy of the host's end must go, either
        // overwritten as 3 or closed with the rest, or the watcher would never see the socket
        // close.
        if (watcherEnd != 3)
            ::syscall(SYS_dup3, watcherEnd, 3, 0);
        ::syscall(SYS_close_range, 4u, ~0u, 0u);
        (void)hostEnd;
        // Does not return, so the copy never runs on into the host's code.
        RunWatcher(3);
    }
    int status = 0;
    // Only the intermediate process is waited for, and it ends right after its fork, so the host
    // is held up briefly.
    while (::waitpid(static_cast<pid_t>(child), &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The host's side of a job: just the socket to the watcher. The list of processes and the kill
// flag live in the watcher, so closing this socket is what ends the job.
class JobObject : public Win32Internal::KernelObject {
public:
    explicit JobObject(int socket) : socket_(socket) {}
    ~JobObject() override { ::close(socket_); }   // the watcher sees the end

    DWORD Wait(DWORD) override
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }

    // Sends one record, with a descriptor when fd is not negative. The kernel gives the watcher
    // its own duplicate, so the sender may close fd afterwards. MSG_NOSIGNAL turns a vanished
    // watcher into an EPIPE error where SIGPIPE could end the host. On false the callers read
    // errno.
    bool Send(char kind, std::uint32_t value, int fd)
    {
        std::lock_guard lock(mutex_);
        WatcherRecord record{kind, value};
        iovec io{&record, sizeof record};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        if (fd >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        }
        return ::sendmsg(socket_, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof record);
    }

private:
    std::mutex mutex_;
    int socket_;
};

} // namespace Win32Processes

// Works once: the next unnamed CreateJobObjectW takes the mark and clears it.
void Win32Test::FailNextJobCreation()
{
    Win32Processes::failNextJobCreation = true;
}

// Of the creation flags only CREATE_UNICODE_ENVIRONMENT is looked at; security attributes, handle
// inheritance and startup information have no effect. The child shares the host's standard
// streams.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION processInformation)
{
    if ((!applicationName || !*applicationName) && (!commandLine || !*commandLine)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::wstring> arguments = Win32Processes::SplitCommandLine(commandLine ? commandLine : L"");
    // The application name picks the file to run, while the command line still supplies argv:
    // "/bin/ls" with "x -l" runs /bin/ls with the arguments x and -l. Without a name the first
    // argument is the program.
    std::wstring program = applicationName && *applicationName ? std::wstring(applicationName)
                                                               : (arguments.empty() ? std::wstring() : arguments[0]);
    // With no command line the program's name becomes argv[0], so that argv is never empty.
    if (arguments.empty())
        arguments.push_back(program);
    DWORD error = ERROR_SUCCESS;
    std::string resolved = Win32Processes::ResolveProgram(Win32Internal::NativePath(Win32Internal::ToUtf8(program)), error);
    if (resolved.empty()) {
        SetLastError(error);
        return FALSE;
    }

    std::vector<std::string> argumentTexts;
    for (const std::wstring& a : arguments)
        argumentTexts.push_back(Win32Internal::ToUtf8(a));
    // The pointers are taken once the texts are complete, because a growing vector moves its
    // strings and would leave earlier pointers dangling. The same holds for envp below.
    std::vector<char*> argv;
    for (std::string& a : argumentTexts)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> environmentTexts;
    std::vector<char*> envp;
    if (environment) {
        environmentTexts =
            Win32Processes::EnvironmentEntries(environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
        for (std::string& e : environmentTexts)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Only standard input, output and error pass to the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string folder;
    // The folder change takes place in the child; the host's own current folder is untouched.
    if (currentDirectory && *currentDirectory) {
        folder = Win32Internal::NativePath(Win32Internal::ToUtf8(currentDirectory));
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    // The child starts with no blocked signals and the default handling of the usual ones.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, so a host that ignores SIGPIPE would otherwise
    // pass that on to the child.
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The two signal sets above take effect only through these flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, resolved.c_str(), &actions, &attributes, argv.data(),
                           environment ? envp.data() : ::environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number and does not report through errno.
    if (rc != 0) {
        SetLastError(rc == ENOEXEC ? ERROR_BAD_FORMAT : Win32Internal::ErrorFromErrno(rc));
        return FALSE;
    }
    // Both handles share this one object, so closing either leaves the other usable, and the child
    // is reaped in one place.
    auto process = std::make_shared<Win32Processes::ProcessObject>(pid);
    if (processInformation) {
        processInformation->hProcess = Win32Internal::NewHandle(process);
        processInformation->hThread =
            Win32Internal::NewHandle(std::make_shared<Win32Processes::ProcessThreadObject>(process));
        processInformation->dwProcessId = static_cast<DWORD>(pid);
        // On Linux the first thread of a process has the process's pid as its thread id.
        processInformation->dwThreadId = static_cast<DWORD>(pid);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Gives STILL_ACTIVE until the child has ended. A null exitCode is reported as an invalid handle
// too.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    auto object = Win32Internal::ObjectAs<Win32Processes::ProcessObject>(process);
    if (!object || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = object->ExitCode();
    return TRUE;
}

// The requested exit code is not used: the child dies by SIGKILL, and GetExitCodeProcess then
// gives 137. A child that has already ended yields ERROR_ACCESS_DENIED.
BOOL TerminateProcess(HANDLE process, UINT)
{
    auto object = Win32Internal::ObjectAs<Win32Processes::ProcessObject>(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!object->Terminate()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

// Still answers after the child has ended; 0 stands for failure.
DWORD GetProcessId(HANDLE process)
{
    auto object = Win32Internal::ObjectAs<Win32Processes::ProcessObject>(process);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(object->Pid());
}

HANDLE CreateJobObjectW(LPSECURITY_ATTRIBUTES, LPCWSTR name)
{
    // Jobs have no names here, so a non-empty name is refused; null and the empty name both mean
    // an unnamed job.
    if (name && *name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (Win32Processes::failNextJobCreation.exchange(false)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    int pair[2];
    // Sequenced packets keep records apart and still report the closing of the other end.
    // Close-on-exec keeps the host's end out of spawned programs, where a copy would hold the job
    // open after its handle is closed.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        SetLastError(Win32Internal::ErrorFromErrno(errno));
        return nullptr;
    }
    // The watcher's end is closed in the host only after the fork has copied it. Then the watcher
    // holds the one copy, and a later Send fails if the watcher is gone.
    bool started = Win32Processes::StartWatcher(pair[0], pair[1]);
    ::close(pair[1]);
    if (!started) {
        ::close(pair[0]);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return Win32Internal::NewHandle(std::make_shared<Win32Processes::JobObject>(pair[0]));
}

BOOL SetInformationJobObject(HANDLE job, JOBOBJECTINFOCLASS infoClass, LPVOID information, DWORD length)
{
    auto object = Win32Internal::ObjectAs<Win32Processes::JobObject>(job);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD flags = 0;
    // The length must match the structure of the class exactly. Only the limit flags are read from
    // it; the other limits are ignored.
    if (infoClass == JobObjectExtendedLimitInformation && information &&
        length == sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION)) {
        flags = static_cast<JOBOBJECT_EXTENDED_LIMIT_INFORMATION*>(information)->BasicLimitInformation.LimitFlags;
    } else if (infoClass == JobObjectBasicLimitInformation && information &&
               length == sizeof(JOBOBJECT_BASIC_LIMIT_INFORMATION)) {
        flags = static_cast<JOBOBJECT_BASIC_LIMIT_INFORMATION*>(information)->LimitFlags;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The flags replace those of an earlier call; -1 means that no descriptor goes along.
    if (!object->Send('L', flags, -1)) {
        SetLastError(Win32Internal::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL AssignProcessToJobObject(HANDLE job, HANDLE process)
{
    auto jobObject = Win32Internal::ObjectAs<Win32Processes::JobObject>(job);
    auto processObject = Win32Internal::ObjectAs<Win32Processes::ProcessObject>(process);
    if (!jobObject || !processObject) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Reaped() is asked first, so a process that has ended is not marked. The exchange tests and
    // claims in one step, so of two threads assigning the same process one is refused.
    if (processObject->Reaped() || processObject->inJob.exchange(true)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!jobObject->Send('P', static_cast<std::uint32_t>(processObject->Pid()), processObject->Pidfd())) {
        // Gives the claim back, so that the process can still be assigned later.
        processObject->inJob = false;
        SetLastError(Win32Internal::ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
