// Child processes, their command lines and environments, and the environment strings of the host.
#include "test_support.h"

#include <windows.h>
#include <winerror.h>
#include <iphlpapi.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>
#include <win32text.h>

#include <cstdlib>
#include <cwchar>
#include <optional>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace process_tests {

using namespace Win32Tests;

// Runs a command line with /usr/bin/python3 as the application name, the child writing its
// arguments (one a line) to `out`; returns the child's exit code.
DWORD RunChild(const std::wstring& applicationName, std::wstring commandLine, LPVOID environment = nullptr,
               DWORD flags = 0, PROCESS_INFORMATION* keep = nullptr)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(applicationName.empty() ? nullptr : applicationName.c_str(), commandLine.data(), nullptr, nullptr,
                        TRUE, flags, environment, nullptr, &startup, &info))
        return 0xFFFFFFFF;
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(info.hThread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    if (keep)
        *keep = info;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
}

std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

class ProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        script_ = folder_ / "args.py";
        std::ofstream(script_) << "import sys, os\n"
                                  "with open(os.environ.get('OUT', sys.argv[1]), 'w', encoding='utf-8') as f:\n"
                                  "    f.write('\\n'.join(sys.argv[1:]) + '\\n')\n"
                                  "sys.exit(int(os.environ.get('CODE', '0')))\n";
    }
    ScratchFolder folder_;
    std::string script_;
};

TEST_F(ProcessTest, CommandLinesSplitByTheWindowsRules)
{
    struct Case {
        const char* name;
        std::wstring arguments;          // after the script
        std::vector<std::string> parsed;   // after the output file
    };
    const std::vector<Case> cases = {
        {"blanks separate", L"a b\tc", {"a", "b", "c"}},
        {"quotes group", L"\"a b\" c", {"a b", "c"}},
        {"quotes inside a word", L"x\"y z\"w", {"xy zw"}},
        {"backslashes without a quote are literal", L"a\\\\b c\\", {"a\\\\b", "c\\"}},
        {"2n backslashes before a quote give n", L"\"a\\\\\" b", {"a\\", "b"}},
        {"2n+1 backslashes give n and a quote", L"a\\\"b", {"a\"b"}},
        {"doubled quote inside a group", L"\"a\"\"b\"", {"a\"b"}},
        {"empty quoted argument", L"\"\" x", {"", "x"}},
        {"UTF-8 reaches the child", L"\u00e9t\u00e9", {"\xC3\xA9t\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = folder_ / "out.txt";
        std::wstring line = L"python3 \"" + Win32Text::FromUtf8(script_) + L"\" \"" + Win32Text::FromUtf8(out) + L"\" " +
                            c.arguments;
        ASSERT_EQ(RunChild(L"/usr/bin/python3", line), 0u);
        std::vector<std::string> expected{out};
        expected.insert(expected.end(), c.parsed.begin(), c.parsed.end());
        EXPECT_EQ(Lines(out), expected);
    }
}

TEST_F(ProcessTest, ProgramComesFromTheApplicationNameOrTheFirstArgument)
{
    std::string out = folder_ / "out.txt";
    // Without an application name, the first argument is looked for on PATH's entries.
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", "/nonexistent::/usr/bin", 1);
    ASSERT_EQ(RunChild(L"", L"python3 \"" + Win32Text::FromUtf8(script_) + L"\" \"" + Win32Text::FromUtf8(out) + L"\" x"), 0u);
    EXPECT_EQ(Lines(out), (std::vector<std::string>{out, "x"}));
    // A program that is not there fails the call itself.
    std::wstring missing = L"\"" + Win32Text::FromUtf8(folder_ / "no such.exe") + L"\" a";
    EXPECT_EQ(RunChild(L"", missing), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RunChild(L"qyr-no-such-program-anywhere", L"x"), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ::setenv("PATH", saved.c_str(), 1);
}

TEST_F(ProcessTest, ProgramsInTheCurrentFolderAreNotFoundByName)
{
    std::filesystem::create_symlink("/usr/bin/python3", folder_.Path() / "only-here.exe");
    const std::filesystem::path previous = std::filesystem::current_path();
    ASSERT_TRUE(SetCurrentDirectoryW(Win32Text::FromUtf8(folder_.Path().string()).c_str()));
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (":" + saved).c_str(), 1);   // an empty entry
    EXPECT_EQ(RunChild(L"", L"only-here.exe -c pass"), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ::setenv("PATH", saved.c_str(), 1);
    std::filesystem::current_path(previous);
}

TEST_F(ProcessTest, EnvironmentBlockBecomesTheChildsEnvironmentAndExitCodesArrive)
{
    std::string out = folder_ / "env.txt";
    std::wstring block = L"OUT=" + Win32Text::FromUtf8(out) + L"" + std::wstring(1, L'\0') + L"CODE=7" +
                         std::wstring(1, L'\0') + L"V=\u00e9" + std::wstring(2, L'\0');
    std::wstring line = L"python3 \"" + Win32Text::FromUtf8(script_) + L"\" x";
    EXPECT_EQ(RunChild(L"/usr/bin/python3", line, block.data(), CREATE_UNICODE_ENVIRONMENT), 7u);
    EXPECT_EQ(Lines(out), std::vector<std::string>{"x"});
}

TEST_F(ProcessTest, ProcessHandleIsSignalledOnlyOnceTheChildHasEnded)
{
    std::wstring line = L"python3 -c \"import time; time.sleep(0.5)\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(L"/usr/bin/python3", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    DWORD code = 0;
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    EXPECT_FALSE(CloseHandle(info.hProcess));
}

TEST_F(ProcessTest, EnvironmentStringsAreTheProcessEnvironmentOrTheScriptedOnes)
{
    ::setenv("QYR_PROBE_VARIABLE", "v\xC3\xA9", 1);
    LPWCH strings = GetEnvironmentStringsW();
    ASSERT_NE(strings, nullptr);
    bool found = false;
    for (const wchar_t* e = strings; *e; e += std::wcslen(e) + 1)
        found = found || std::wstring(e) == L"QYR_PROBE_VARIABLE=v\u00e9";
    EXPECT_TRUE(found);
    EXPECT_TRUE(FreeEnvironmentStringsW(strings));
    ::unsetenv("QYR_PROBE_VARIABLE");

    Win32Test::SetEnvironmentStrings(std::vector<std::wstring>{L"=C:=C:\\", L"A=1"});
    strings = GetEnvironmentStringsW();
    EXPECT_EQ(std::wstring(strings, 13), std::wstring(L"=C:=C:\\\0A=1\0\0", 13));
    FreeEnvironmentStringsW(strings);
    Win32Test::SetEnvironmentStrings(std::vector<std::wstring>{});
    strings = GetEnvironmentStringsW();
    EXPECT_EQ(strings[0], L'\0');
    FreeEnvironmentStringsW(strings);
    Win32Test::SetEnvironmentStrings(std::nullopt);
}

TEST_F(ProcessTest, JobsRefuseNamesAndTheirCreationCanBeMadeToFail)
{
    EXPECT_EQ(CreateJobObjectW(nullptr, L"named"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    Win32Test::FailNextJobCreation();
    EXPECT_EQ(CreateJobObjectW(nullptr, nullptr), nullptr);
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    EXPECT_FALSE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, 12));
    EXPECT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
    EXPECT_TRUE(CloseHandle(job));
}

// A listener of this process and one of a child are found on their ports with their owners;
// a socket bound but not listening is not a row.
TEST(TcpTable, ListenersAreFoundWithTheirOwningProcesses)
{
    auto listenOn = [](bool listen) {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (listen) {
            EXPECT_EQ(::listen(socket, 1), 0);
        }
        socklen_t length = sizeof address;
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
        return std::pair{socket, address.sin_port};   // network order
    };
    const auto [own, ownPort] = listenOn(true);
    const auto [quiet, quietPort] = listenOn(false);
    // A child holds a listener it made after the fork; the parent closes its copy.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const auto [socket, port] = listenOn(true);
        (void)socket;
        ::write(ready[1], &port, sizeof port);
        ::pause();
        ::_exit(0);
    }
    in_port_t childPort = 0;
    ASSERT_EQ(::read(ready[0], &childPort, sizeof childPort), static_cast<ssize_t>(sizeof childPort));

    DWORD size = 0;
    EXPECT_EQ(GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_GT(size, 0u);
    EXPECT_EQ(GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET6, TCP_TABLE_OWNER_PID_LISTENER, 0),
              static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(GetExtendedTcpTable(nullptr, nullptr, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    std::vector<unsigned char> buffer(size + 64 * sizeof(MIB_TCPROW_OWNER_PID));
    size = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0),
              static_cast<DWORD>(NO_ERROR));
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    auto owner = [&](in_port_t port) -> std::optional<DWORD> {
        for (DWORD i = 0; i < table->dwNumEntries; ++i)
            if (table->table[i].dwLocalPort == port && table->table[i].dwLocalAddr == htonl(INADDR_LOOPBACK) &&
                table->table[i].dwState == MIB_TCP_STATE_LISTEN)
                return table->table[i].dwOwningPid;
        return std::nullopt;
    };
    EXPECT_EQ(owner(ownPort), std::optional<DWORD>(static_cast<DWORD>(::getpid())));
    EXPECT_EQ(owner(childPort), std::optional<DWORD>(static_cast<DWORD>(child)));
    EXPECT_EQ(owner(quietPort), std::nullopt);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(own);
    ::close(quiet);
    ::close(ready[0]);
    ::close(ready[1]);
}

} // namespace process_tests
