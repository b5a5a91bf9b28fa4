// Starting the algorithm server: the command line, the child's environment and handles, the
// failures, and the job that ends the server with its host, on a scratch environment whose start
// script reports what it received.
#include "ServerTestSupport.h"

#include "server/ServerConnection.h"

#include <handleapi.h>
#include <jobapi2.h>
#include <processthreadsapi.h>
#include <synchapi.h>

#include <cstdio>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The killed-host test spawns its host with this environment, so the QYR_TEST_ variables set in
// the test travel through the host to the server's script.
extern char** environ;

namespace ServerProcessTests {

using namespace ServerTestSupport;
using Qyr::Prismo::Infra::PrismoServerProxy;
using Qyr::Prismo::Infra::ServerConnection;

// Writes its command line, environment, open descriptors and process id to $QYR_TEST_REPORT, then
// stays when $QYR_TEST_LINGER is set.
const char* const kReportingScript = R"(import os, sys, time
lines = ["pid\t%d" % os.getpid()]
lines += ["argv\t" + a for a in sys.orig_argv]
lines += ["env\t%s=%s" % (k, v) for k, v in os.environ.items()]
for fd in os.listdir("/proc/self/fd"):
    try:
        lines.append("fd\t%s\t%s" % (fd, os.readlink("/proc/self/fd/" + fd)))
    except OSError:
        pass
path = os.environ["QYR_TEST_REPORT"]
with open(path + ".tmp", "w", encoding="utf-8") as f:
    f.write("\n".join(lines) + "\n")
os.rename(path + ".tmp", path)
if os.environ.get("QYR_TEST_LINGER"):
    time.sleep(600)
)";

// What the reporting script wrote, sorted by kind. A pid still at 0 means that no report was read.
struct Report {
    pid_t pid = 0;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::vector<std::string> fdTargets;
};

// Waits for the report by polling. The script writes a .tmp file and renames it, so once the path
// exists the content is complete. Running out of time is no failure here: the result is then an
// empty Report, which callers notice by its pid of 0 or its missing arguments.
inline Report ReadReport(const std::string& path, int seconds = 15)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Report report;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first tab separates the kind, so values may hold tabs themselves.
        // "fd\t5\t/tmp/x" gives kind "fd" and rest "5\t/tmp/x", and the fd branch cuts once more
        // to keep "/tmp/x". A line without a tab, such as the second line of a multi-line
        // variable, becomes its own kind and normally matches no branch.
        std::size_t tab = line.find('\t');
        std::string kind = line.substr(0, tab), rest = line.substr(tab + 1);
        if (kind == "pid")
            report.pid = std::stoi(rest);
        else if (kind == "argv")
            report.argv.push_back(rest);
        else if (kind == "env")
            report.env.push_back(rest);
        else if (kind == "fd")
            report.fdTargets.push_back(rest.substr(rest.find('\t') + 1));
    }
    return report;
}

class ServerProcessTest : public testing::Test {
protected:
    ServerProcessTest() : recorder_(std::make_shared<Recorder>()) { Logging::SetLogWriter(recorder_); }
    ~ServerProcessTest() override
    {
        // The server goes first, while the recorder and the scratch folder it runs from still
        // exist; members are destroyed only after this body. The configuration file and the log
        // writer are static settings that would otherwise carry over into the next test.
        EndServer();
        PrismoServerProxy::SetConfigurationFile(L"Prismo.config.xml");
        Logging::SetLogWriter(nullptr);
    }

    // A scratch environment at `home` with the reporting start script; `python` links the
    // interpreter into the home folder.
    void MakeEnvironment(bool python = true)
    {
        WriteFile(home_ + "/Lib/site-packages/qyr_common/infra/prismo_server/start_prsv_server.py", kReportingScript);
        if (python)
            std::filesystem::create_symlink("/usr/bin/python3", home_ + "/python.exe");
        std::string config = folder_ / "test config.xml";
        WriteFile(config, ConfigurationXml("PythonEDMEnvironment", home_, home_ + "/Scripts"));
        PrismoServerProxy::SetConfigurationFile(Win32Text::FromUtf8(config));
    }
    std::string Script() const { return home_ + "/Lib/site-packages/qyr_common/infra/prismo_server/start_prsv_server.py"; }

    // Must stay declared before home_ and report_: members are initialised in declaration order,
    // and both paths are built from this folder.
    Win32Testing::ScratchFolder folder_;
    std::string home_ = folder_ / "python env";   // a blank in every path
    std::string report_ = folder_ / "report.txt";
    std::shared_ptr<Recorder> recorder_;
};

TEST_F(ServerProcessTest, ServerReceivesExactlyItsArgumentsAndEnvironment)
{
    MakeEnvironment();
    ScopedVariable reportTo("QYR_TEST_REPORT", report_);
    // A fixed PATH lets the test spell out the server's whole value: the home folder and its
    // Scripts folder are put in front of it.
    ScopedVariable path("PATH", "/usr/bin:/bin");
    ScopedVariable lower("qyr_lower_name", "kept");
    // A descriptor the host could pass on: it must not reach the server.
    std::FILE* inheritable = std::fopen((folder_ / "host-only.log").c_str(), "w");   // not close-on-exec
    ASSERT_NE(inheritable, nullptr);

    PrismoServerProxy proxy(L"AutoTuneTask");
    proxy.StartServer();
    // Read before the descriptor is closed, so that host-only.log is open in the host during the
    // whole start.
    Report report = ReadReport(report_);
    std::fclose(inheritable);

    const std::string port = std::to_string(ServerConnection::ServerPort());
    // sys.orig_argv keeps interpreter options, so -E is visible here. The quotes of the command
    // line are gone, and the paths with a blank arrive as single arguments.
    EXPECT_EQ(report.argv, (std::vector<std::string>{home_ + "/python.exe", "-E", Script(), port}));
    EXPECT_NE(std::find(report.env.begin(), report.env.end(), "PATH=" + home_ + ":" + home_ + "/Scripts:/usr/bin:/bin"),
              report.env.end());
    // Set in lower case above and expected in upper case: the name changes on its way to the
    // server, the value does not.
    EXPECT_NE(std::find(report.env.begin(), report.env.end(), "QYR_LOWER_NAME=kept"), report.env.end());
    for (const std::string& target : report.fdTargets)
        EXPECT_EQ(target.find("host-only.log"), std::string::npos) << target;

    const std::wstring commandLine =
        Win32Text::FromUtf8("\"" + home_ + "/python.exe\" -E \"" + Script() + "\" \"" + port + "\"");
    EXPECT_EQ(recorder_->Starting(L"Starting process: "), std::vector<std::wstring>{L"Starting process: " + commandLine});
    for (const Record& r : recorder_->Records())
        EXPECT_EQ(r.source, L"PrismoServerProxy \"AutoTuneTask\"");
    // QYR_TEST_LINGER is not set here, so the script ends right after reporting and the server may
    // already be gone; the report then proves that it ran.
    EXPECT_TRUE(PrismoServerProxy::IsServerRunning() || std::filesystem::exists(report_));
}

TEST_F(ServerProcessTest, MissingInterpreterFailsTheStartWithItsError)
{
    MakeEnvironment(false);
    // With no link in the home folder the command line names a bare "python.exe", which is looked
    // up on PATH. Pointing PATH at the scratch folder makes that lookup fail with error 2, file
    // not found.
    ScopedVariable path("PATH", folder_.Path().string());   // no python.exe there either
    PrismoServerProxy proxy(L"T");
    try {
        proxy.StartServer();
        ADD_FAILURE() << "the server started";
    } catch (const std::runtime_error& e) {
        const std::string port = std::to_string(ServerConnection::ServerPort());
        const std::string commandLine = "\"python.exe\" -E \"" + Script() + "\" \"" + port + "\"";
        EXPECT_EQ(std::string(e.what()), "Could not create process (Error: 2) " + commandLine);
        EXPECT_TRUE(recorder_->Has(Logging::Fatal, Win32Text::FromUtf8(e.what())));
    }
    EXPECT_FALSE(PrismoServerProxy::IsServerRunning());
    // The "Starting process" line is logged only for a process that was created.
    EXPECT_TRUE(recorder_->Starting(L"Starting process: ").empty());
}

TEST_F(ServerProcessTest, FailedJobCreationIsLoggedAndTheServerRunsAllTheSame)
{
    MakeEnvironment();
    ScopedVariable reportTo("QYR_TEST_REPORT", report_);
    ScopedVariable linger("QYR_TEST_LINGER", "1");
    Win32Test::FailNextJobCreation();
    PrismoServerProxy proxy(L"T");
    proxy.StartServer();
    Report report = ReadReport(report_);
    EXPECT_GT(report.pid, 0);
    EXPECT_TRUE(PrismoServerProxy::IsServerRunning());
    EXPECT_TRUE(recorder_->Has(Logging::Error, L"Could not create job object. Server process can not be closed on client exit"));
    // A failed job creation must not lead to a second start.
    EXPECT_EQ(recorder_->Starts(), 1u);
}

TEST_F(ServerProcessTest, ServerStartedFromAnEndedThreadKeepsRunning)
{
    MakeEnvironment();
    ScopedVariable reportTo("QYR_TEST_REPORT", report_);
    ScopedVariable linger("QYR_TEST_LINGER", "1");
    std::thread([] { PrismoServerProxy(L"T").StartServer(); }).join();
    Report report = ReadReport(report_);
    ASSERT_GT(report.pid, 0);
    // Gives an end tied to the starting thread time to take effect; checked at once, a dying
    // server could still look alive.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(ProcessAlive(report.pid));
    EXPECT_TRUE(PrismoServerProxy::IsServerRunning());
    // A start that finds the server running starts nothing.
    PrismoServerProxy(L"T").StartServer();
    EXPECT_EQ(recorder_->Starts(), 1u);
}

TEST_F(ServerProcessTest, KilledHostLeavesNoServer)
{
    MakeEnvironment();
    ScopedVariable reportTo("QYR_TEST_REPORT", report_);
    ScopedVariable linger("QYR_TEST_LINGER", "1");
    std::string program = QYR_SERVER_HOST_PROGRAM;
    std::string config = folder_ / "test config.xml";
    char* argv[] = {program.data(), config.data(), nullptr};
    // The host tells on its standard output when its start has returned: killing it earlier
    // could end it between starting the server and putting the server into its job.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t host = 0;
    const int spawned = posix_spawn(&host, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(spawned, 0);
    std::string said;
    char c = 0;
    // Ends at the newline, or at end of file when the host exits without a word. The latter needs
    // this process's copy of the write end closed first, or the read would block forever.
    while (said.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1)
        said.push_back(c);
    ::close(out[0]);
    EXPECT_EQ(said, "started\n");
    Report report = ReadReport(report_);
    ASSERT_GT(report.pid, 0);
    ASSERT_TRUE(ProcessAlive(report.pid));
    ::kill(host, SIGKILL);
    int status = 0;
    ::waitpid(host, &status, 0);
    // The server is the host's child, so it cannot be waited for here, and it ends some time after
    // the host does; hence the polling.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ProcessAlive(report.pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ProcessAlive(report.pid));
    // Keeps a failed run from leaving the script asleep for its 600 seconds.
    if (ProcessAlive(report.pid))
        ::kill(report.pid, SIGKILL);
}

// Works on the Win32 calls directly, without the proxy, to check the job behaviour by itself.
TEST_F(ServerProcessTest, ClosingTheLastJobHandleEndsItsProcesses)
{
    MakeEnvironment();
    ScopedVariable reportTo("QYR_TEST_REPORT", report_);
    ScopedVariable linger("QYR_TEST_LINGER", "1");
    // Kept in a non-const string because CreateProcessW takes a writable command line.
    std::wstring commandLine = Win32Text::FromUtf8("\"" + home_ + "/python.exe\" \"" + Script() + "\"");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Without this limit, closing the job handle would leave its processes running.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ASSERT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
    ASSERT_TRUE(AssignProcessToJobObject(job, info.hProcess));
    ReadReport(report_);
    // A zero timeout only asks for the state: still running in the job, so the end seen below
    // comes from closing the handle.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(job);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    // SIGKILL is 9, so the exit code is 137.
    EXPECT_EQ(code, 128u + SIGKILL);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

} // namespace ServerProcessTests
