// The auto-tune task through its own proxy: against a scripted auto-tune module in a scratch
// environment (what crosses the wire, pause and abort), and on the simulated in-column filter with
// the stand-in's own auto-tune module.
#include "ServerTestSupport.h"

#include "energy-filter/AutoTuneTask.h"
#include "server/ServerConnection.h"

#include <InstrumentServer/AccessPoint.h>
#include <InstrumentServer/InstrumentServer.h>
#include <Qyr/Prismo/Tasks/TaskState.h>

#include <atomic>
#include <cctype>
#include <condition_variable>

namespace AutoTuneTaskTests {

using namespace ServerTestSupport;
using Qyr::Prismo::Infra::PrismoServerProxy;
using Qyr::Prismo::Infra::ServerConnection;
using Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings;
using Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings;
using Qyr::Prismo::Tasks::EnergyFilter::AutoTuneTask;
using Qyr::Prismo::Tasks::Unmanaged::TaskAbortedException;
using Qyr::Prismo::Tasks::Unmanaged::TaskFailedException;
using Qyr::Prismo::Tasks::Unmanaged::TaskState;
namespace Server = Qyr::InstrumentServer;

// The stand-in's source tree of the server package, which the scratch environment links.
const std::filesystem::path kStandInCommon =
    std::filesystem::path(QYR_ALGORITHM_SERVER_START_SCRIPT).parent_path().parent_path().parent_path();

// An auto-tune module whose execute runs the steps of "script.json" beside it (the scripted test
// module's steps), read at every call.
const char* const kScriptedAutoTune = R"(import json
import os

from qyr_common.testing.scripted import Scripted

_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "script.json")


class AutoTune:
    def __init__(self, context):
        self._scripted = Scripted(context)

    def execute(self):
        with open(_SCRIPT, encoding="utf-8") as f:
            return self._scripted.run(json.load(f))
)";

// What a run emitted, collected from any thread.
class Events {
public:
    void Attach(AutoTuneTask& task)
    {
        subscriptions_.push_back(task.SubscribeProgress([this](double v) {
            std::lock_guard lock(mutex_);
            progress_.push_back(v);
            changed_.notify_all();
        }));
        subscriptions_.push_back(task.SubscribeMessage([this](std::wstring m) {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(m));
            changed_.notify_all();
        }));
    }
    std::vector<double> Progress()
    {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    std::vector<std::wstring> Messages()
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Waits until the progress `value` has been reported.
    bool WaitForProgress(double value)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(progress_.begin(), progress_.end(), value) != progress_.end();
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<double> progress_;
    std::vector<std::wstring> messages_;
    std::vector<Qyr::Prismo::Tasks::Unmanaged::Subscription> subscriptions_;
};

// A run's end as the host sees it: the state and the exception's text ("" when none).
struct Outcome {
    TaskState state;
    std::string failure;
};

Outcome Execute(AutoTuneTask& task)
{
    try {
        task.Execute();
    } catch (const TaskAbortedException& e) {
        return {task.GetState(), std::string("aborted: ") + e.what()};
    } catch (const TaskFailedException& e) {
        return {task.GetState(), e.what()};
    }
    return {task.GetState(), ""};
}

bool WaitForState(AutoTuneTask& task, TaskState state)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (task.GetState() != state && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return task.GetState() == state;
}

class AutoTuneTaskTest : public testing::Test {
protected:
    AutoTuneTaskTest()
        : journal_("QYR_ALGORITHM_SERVER_JOURNAL", folder_ / "journal.txt"), state_("XDG_STATE_HOME", folder_.Path().string()),
          recorder_(std::make_shared<Recorder>())
    {
        EndServer();
        Logging::SetLogWriter(std::make_shared<Logging::TextLogWriter>(Win32Text::FromUtf8(folder_ / "log.txt")));
        Logging::AddAdditionalLogWriter(recorder_);
        const std::filesystem::path sitePackages = home_ / "Lib" / "site-packages";
        std::filesystem::create_directories(sitePackages);
        std::filesystem::create_symlink("/usr/bin/python3", home_ / "python.exe");
        std::filesystem::create_directory_symlink(kStandInCommon, sitePackages / "qyr_common");
        for (const char* package : {"qyr", "qyr/prismo", "qyr/prismo/tasks", "qyr/prismo/tasks/ef"})
            WriteFile(sitePackages / package / "__init__.py", "");
        WriteFile(sitePackages / "qyr/prismo/tasks/ef/auto_tune.py", kScriptedAutoTune);
        const std::string config = folder_ / "scripted config.xml";
        WriteFile(config, ConfigurationXml("PythonEDMEnvironment", home_.string(), (home_ / "Scripts").string()));
        PrismoServerProxy::SetConfigurationFile(Win32Text::FromUtf8(config));
    }
    ~AutoTuneTaskTest() override
    {
        EndServer();
        PrismoServerProxy::SetConfigurationFile(L"Prismo.config.xml");
        Logging::RemoveAdditionalLogWriter([](const std::shared_ptr<Logging::ILogWriter>&) { return true; });
        Logging::SetLogWriter(nullptr);
    }

    // The server keeps its journal open: a case reads what was added after its start.
    std::string Journal(std::size_t from = 0)
    {
        std::string text = ReadFile(folder_ / "journal.txt");
        return from < text.size() ? text.substr(from) : std::string();
    }

    void Script(const std::string& steps) { WriteFile(home_ / "Lib/site-packages/qyr/prismo/tasks/ef/script.json", steps); }

    // The requests the server received, as "method#id".
    std::vector<std::string> Requests()
    {
        std::vector<std::string> methods;
        std::ifstream in(folder_ / "journal.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::size_t m = line.find("\"method\":\"");
            if (m == std::string::npos)
                continue;
            m += 10;
            std::string id;
            std::size_t i = line.find("\"id\":");
            if (i != std::string::npos)
                for (i += 5; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
                    id += line[i];
            methods.push_back(line.substr(m, line.find('"', m) - m) + "#" + id);
        }
        return methods;
    }

    std::unique_ptr<AutoTuneTask> MakeTask()
    {
        auto task = std::make_unique<AutoTuneTask>();
        task->SetCameraAcquisitionSettings(task->CreateCameraAcquisitionSettings(L"Fake"));
        events_.Attach(*task);
        return task;
    }

    Win32Testing::ScratchFolder folder_;
    std::filesystem::path home_ = folder_.Path() / "scripted env";
    ScopedVariable journal_;
    ScopedVariable state_;
    std::shared_ptr<Recorder> recorder_;
    Events events_;
};

TEST_F(AutoTuneTaskTest, SettingsAreKeptAndARunWithoutCameraSettingsContactsNoServer)
{
    AutoTuneTask task;
    EXPECT_EQ(task.GetName(), L"AutoTuneTask");
    EXPECT_FALSE(PrismoServerProxy::IsServerRunning());
    try {
        task.GetCameraAcquisitionSettings();
        ADD_FAILURE() << "no failure";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Camera acquisition settings not set.");
    }
    const Outcome outcome = Execute(task);
    EXPECT_EQ(outcome.state, TaskState::Failed);
    EXPECT_EQ(outcome.failure, "Camera acquisition settings not set.");
    EXPECT_FALSE(PrismoServerProxy::IsServerRunning());
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(recorder_->Has(Logging::Error, L"Camera acquisition settings not set."));

    // Diagnostic data settings: the defaults, then what was set.
    DiagnosticDataSettings diagnostics = task.GetDiagnosticDataSettings();
    EXPECT_EQ(diagnostics.ImageFormat, 4);
    EXPECT_EQ(diagnostics.Mode, 0);
    EXPECT_EQ(diagnostics.DataDirectory, "C:\\ProgramData\\QYR\\DevLog\\Prismo");
    diagnostics = {1, 2, "/tmp/elsewhere"};
    task.SetDiagnosticDataSettings(diagnostics);
    EXPECT_EQ(task.GetDiagnosticDataSettings().Mode, 2);
    EXPECT_EQ(task.GetDiagnosticDataSettings().DataDirectory, "/tmp/elsewhere");

    // "Fake" gives the plain defaults without an instrument; a set replaces the stored copy.
    CameraAcquisitionSettings fake = task.CreateCameraAcquisitionSettings(L"Fake");
    EXPECT_EQ(fake.CameraName(), L"Fake");
    EXPECT_EQ(fake.ExposureTime(), CameraAcquisitionSettings(L"Fake").ExposureTime());
    task.SetCameraAcquisitionSettings(fake);
    fake.ExposureTime(2.5);
    task.SetCameraAcquisitionSettings(fake);
    EXPECT_EQ(task.GetCameraAcquisitionSettings().ExposureTime(), 2.5);
}

TEST_F(AutoTuneTaskTest, ServerRequestsBecomeTaskEvents)
{
    struct Case {
        const char* name;
        std::string steps;
        std::vector<double> progress;
        std::vector<std::wstring> messages;
        TaskState state;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"a null result", "[]", {0, 100}, {}, TaskState::Completed, ""},
        {"a repeated value emits once", R"([["progress", 40.0], ["progress", 40.0], ["progress", 55.5]])", {0, 40, 55.5, 100}, {},
         TaskState::Completed, ""},
        {"an integer, and a value beyond 100 unchanged", R"([["progress", 40], ["progress", 250]])", {0, 40, 250, 100}, {},
         TaskState::Completed, ""},
        {"a text as progress", R"([["progress", "half"]])", {0}, {}, TaskState::Failed, "Invalid parameters"},
        {"two progress values", R"([["call", "on_progress", [1, 2]]])", {0}, {}, TaskState::Failed, "Invalid parameters"},
        {"messages are UTF-8", R"([["info", "abc"], ["info", "\u00e9t\u00e9 \u2013 \u00c5"]])", {0, 100},
         {L"abc", L"\u00e9t\u00e9 \u2013 \u00c5"}, TaskState::Completed, ""},
        {"a message that reads as a date-time", R"([["info", "20210819T12:34:56"]])", {0}, {}, TaskState::Failed,
         "Invalid parameters"},
        {"the module's error", R"([["progress", 10], ["error", -32000, "The filter is not ready."]])", {0, 10}, {},
         TaskState::Failed, "The filter is not ready."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script(c.steps);
        Events events;
        AutoTuneTask task;
        task.SetCameraAcquisitionSettings(task.CreateCameraAcquisitionSettings(L"Fake"));
        events.Attach(task);
        const Outcome outcome = Execute(task);
        EXPECT_EQ(outcome.state, c.state);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(events.Progress(), c.progress);
        EXPECT_EQ(events.Messages(), c.messages);
    }
    // The settings went to the log, not to the server.
    EXPECT_FALSE(recorder_->Starting(L"Using camera acquisition settings : ").empty());
    EXPECT_EQ(ReadFile(folder_ / "journal.txt").find("Fake"), std::string::npos);
}

TEST_F(AutoTuneTaskTest, FirstRunStartsAndSetsUpTheServerSecondRunImportsAgain)
{
    Script("[]");
    auto task = MakeTask();
    EXPECT_EQ(Execute(*task).state, TaskState::Completed);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"pyserver.initialize_logging#1", "pyserver.retrieve_prismo_version#2",
                                                    "pyserver.import_module#0", "AutoTune.execute#3"}));
    // The task's own records of the run, in order.
    const std::wstring name = L"Qyr::Prismo::Tasks::EnergyFilter::AutoTuneTask::";
    std::vector<std::wstring> taskRecords;
    for (const Record& r : recorder_->Records())
        if (r.message.rfind(L">>", 0) == 0 || r.message.rfind(L"<<", 0) == 0 || r.message.rfind(L"Using camera", 0) == 0)
            taskRecords.push_back(r.message.substr(0, r.message.find(L" : ")));
    EXPECT_EQ(taskRecords, (std::vector<std::wstring>{L">>" + name + L"SetCameraAcquisitionSettings",
                                                      L"<<" + name + L"SetCameraAcquisitionSettings", L">>" + name + L"OnExecute",
                                                      L">>" + name + L"GetCameraAcquisitionSettings",
                                                      L"<<" + name + L"GetCameraAcquisitionSettings",
                                                      L"Using camera acquisition settings", L"<<" + name + L"OnExecute"}));
    EXPECT_NE(ReadFile(folder_ / "journal.txt").find(R"("method":"AutoTune.execute","id":3,"params":[])"), std::string::npos);
    EXPECT_EQ(Execute(*task).state, TaskState::Completed);
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[4], "pyserver.import_module#4");
    EXPECT_EQ(requests[5], "AutoTune.execute#5");
    EXPECT_EQ(recorder_->Starting(L"Starting process: ").size(), 1u);
}

TEST_F(AutoTuneTaskTest, AbortTakesEffectWhenTheServerAsksOrAfterTheGracePeriod)
{
    // Reports that go on long past the grace period, without a question.
    std::string reporting = R"([["progress", 10])";
    for (int i = 0; i < 300; ++i)
        reporting += R"(, ["info", "working"], ["sleep", 0.05])";
    reporting += "]";
    struct Case {
        const char* name;
        std::string steps;
        TaskState state;
        std::string failure;
        bool answeredFalse;
        bool serverStopped;   // ended by force after the grace period
    };
    const std::vector<Case> cases = {
        {"asked after the abort", R"([["progress", 10], ["sleep", 0.5], ["may_continue"], ["return_answers"]])", TaskState::Aborted,
         "aborted: Task has been aborted", true, false},
        {"ends by itself within the grace period", R"([["progress", 10], ["sleep", 0.5], ["return", "done"]])",
         TaskState::Completed, "", false, false},
        {"silent after the acknowledgement", R"([["progress", 10], ["sleep", 60]])", TaskState::Aborted,
         "aborted: Task has been aborted", false, true},
        {"only reports", reporting, TaskState::Aborted, "aborted: Task has been aborted", false, true},
    };
    const double grace = ServerConnection::AbortGracePeriodMs / 1000.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t journalStart = Journal().size();
        const std::size_t starts = recorder_->Starting(L"Starting process: ").size();
        Script(c.steps);
        Events events;
        AutoTuneTask task;
        task.SetCameraAcquisitionSettings(task.CreateCameraAcquisitionSettings(L"Fake"));
        events.Attach(task);
        Outcome outcome{};
        std::thread runner([&] { outcome = Execute(task); });
        ASSERT_TRUE(events.WaitForProgress(10));
        const auto aborted = std::chrono::steady_clock::now();
        task.Abort();
        runner.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - aborted).count();
        EXPECT_EQ(outcome.state, c.state);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(Journal(journalStart).find(R"("result":false)") != std::string::npos, c.answeredFalse);
        EXPECT_LT(seconds, grace + 1.0);
        EXPECT_EQ(PrismoServerProxy::IsServerRunning(), !c.serverStopped);
        if (c.serverStopped) {
            EXPECT_GE(seconds, grace - 0.1);
            // The next run starts a fresh server and works.
            Script("[]");
            AutoTuneTask next;
            next.SetCameraAcquisitionSettings(next.CreateCameraAcquisitionSettings(L"Fake"));
            EXPECT_EQ(Execute(next).state, TaskState::Completed);
            EXPECT_EQ(recorder_->Starting(L"Starting process: ").size(), starts + 1);
        }
    }
}

TEST_F(AutoTuneTaskTest, PauseHoldsTheServerUntilResumeOrAbort)
{
    struct Case {
        const char* name;
        bool resume;
        TaskState state;
        const char* answer;   // the server's answer to its question, as the journal shows it
    };
    const std::vector<Case> cases = {
        {"resumed", true, TaskState::Completed, R"("result":true)"},
        {"aborted", false, TaskState::Aborted, R"("result":false)"},
    };
    Script(R"([["progress", 10], ["sleep", 0.3], ["may_continue"], ["progress", 20], ["info", "went on"], ["return_answers"]])");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t journalStart = Journal().size();
        Events events;
        AutoTuneTask task;
        task.SetCameraAcquisitionSettings(task.CreateCameraAcquisitionSettings(L"Fake"));
        events.Attach(task);
        Outcome outcome{};
        std::thread runner([&] { outcome = Execute(task); });
        ASSERT_TRUE(events.WaitForProgress(10));
        task.Pause();
        ASSERT_TRUE(WaitForState(task, TaskState::Paused));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The server waits for its answer; the paused request keeps every other one out.
        EXPECT_EQ(events.Progress(), (std::vector<double>{0, 10}));
        const std::string journal = Journal(journalStart);
        EXPECT_EQ(journal.find(R"("result":true)"), std::string::npos);
        EXPECT_EQ(journal.find(R"("result":false)"), std::string::npos);
        PrismoServerProxy other(L"Other");
        try {
            other.Call(other.Endpoint().BuildRequest("pyserver.retrieve_prismo_version"));
            ADD_FAILURE() << "the call went through";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Running multiple requests in parallel is not yet supported");
        }
        if (c.resume)
            task.Resume();
        else
            task.Abort();
        runner.join();
        EXPECT_EQ(outcome.state, c.state);
        EXPECT_NE(Journal(journalStart).find(c.answer), std::string::npos);
    }
}

// The stand-in's own auto-tune module on the simulated in-column filter.
class AutoTuneOnMicroscopeTest : public AutoTuneTaskTest {
protected:
    AutoTuneOnMicroscopeTest()
    {
        PrismoServerProxy::SetConfigurationFile(L"Prismo.config.xml");
        Server::Reset();
        Server::Set("EnergyFilter.Focus.0.Optimum", -0.7);
        Server::Set("EnergyFilter.Focus.1.Optimum", 0.9);
        Server::Set("EnergyFilter.ZeroLossPosition", -2.4);
    }
    ~AutoTuneOnMicroscopeTest() override { ::unsetenv(Server::AccessPoint::AddressVariable); }
    static double Multipole(int index) { return Server::GetDouble("EnergyFilter.Multipole." + std::to_string(index) + ".Value"); }
};

TEST_F(AutoTuneOnMicroscopeTest, RunTunesTheFilterAndAnAbortPutsItBack)
{
    Server::AccessPoint access;
    access.Publish();
    auto task = MakeTask();
    EXPECT_EQ(Execute(*task).state, TaskState::Completed);
    EXPECT_NEAR(Multipole(3), -0.7, 0.03);
    EXPECT_NEAR(Multipole(4), 0.9, 0.03);
    EXPECT_NEAR(Server::EnergyFilterLossAtSlitPosition(0.0), 0.0, 0.05);
    const auto messages = events_.Messages();
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages.front().rfind(L"Initial spectrum: ", 0), 0u);
    EXPECT_EQ(messages.back().rfind(L"Final spectrum: ", 0), 0u);
    const auto progress = events_.Progress();
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100.0);

    // A second run from detuned multipoles, aborted in mid-run: they are put back.
    Server::Set("EnergyFilter.Multipole.3.Value", 0.5);
    Server::Set("EnergyFilter.Multipole.4.Value", -0.5);
    std::thread aborter;
    auto abortOnce = task->SubscribeProgress([&](double v) {
        if (v > 10 && v < 100 && !aborter.joinable())
            aborter = std::thread([&] { task->Abort(); });
    });
    const Outcome outcome = Execute(*task);
    ASSERT_TRUE(aborter.joinable());
    aborter.join();
    EXPECT_EQ(outcome.state, TaskState::Aborted);
    EXPECT_EQ(Multipole(3), 0.5);
    EXPECT_EQ(Multipole(4), -0.5);
}

// The stand-in's auto-tune module made to hang at its fourth question, in the middle of the first
// multipole's scan: silent, or reporting on without asking.
const char* const kStallingAutoTune = R"(import importlib.util
import time

_spec = importlib.util.spec_from_file_location("stand_in_auto_tune", "@REAL@")
_real = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_real)
MODE = "@MODE@"


class AutoTune(_real.AutoTune):
    def _ask(self):
        self._asked = getattr(self, "_asked", 0) + 1
        if self._asked == 4:
            self._context.info("stalling")
            while True:
                if MODE == "reporting":
                    self._context.info("still working")
                time.sleep(0.05)
        super()._ask()
)";

TEST_F(AutoTuneOnMicroscopeTest, AnAbortTheModuleNeverTakesUpStopsTheServerAndPutsTheFilterBack)
{
    const std::string real = (kStandInCommon.parent_path() / "qyr/prismo/tasks/ef/auto_tune.py").string();
    const std::string config = folder_ / "scripted config.xml";
    for (const char* mode : {"silent", "reporting"}) {
        SCOPED_TRACE(mode);
        std::string module = kStallingAutoTune;
        module.replace(module.find("@REAL@"), 6, real);
        module.replace(module.find("@MODE@"), 6, mode);
        WriteFile(home_ / "Lib/site-packages/qyr/prismo/tasks/ef/auto_tune.py", module);
        PrismoServerProxy::SetConfigurationFile(Win32Text::FromUtf8(config));
        Server::Set("EnergyFilter.Multipole.3.Value", 0.5);
        Server::Set("EnergyFilter.Multipole.4.Value", -0.5);
        const double calibration = Server::EnergyFilterLossAtSlitPosition(0.0);
        Server::AccessPoint access;
        access.Publish();
        Events events;
        AutoTuneTask task;
        task.SetCameraAcquisitionSettings(task.CreateCameraAcquisitionSettings(L"Fake"));
        events.Attach(task);
        std::mutex mutex;
        std::condition_variable stalled;
        bool stalling = false;
        auto watch = task.SubscribeMessage([&](std::wstring m) {
            std::lock_guard lock(mutex);
            stalling = stalling || m == L"stalling";
            stalled.notify_all();
        });
        Outcome outcome{};
        std::thread runner([&] { outcome = Execute(task); });
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(stalled.wait_for(lock, std::chrono::seconds(30), [&] { return stalling; }));
        }
        // The scan has moved the first multipole away from where it was.
        EXPECT_NE(Multipole(3), 0.5);
        const auto aborted = std::chrono::steady_clock::now();
        task.Abort();
        runner.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - aborted).count();
        EXPECT_EQ(outcome.state, TaskState::Aborted);
        EXPECT_LT(seconds, ServerConnection::AbortGracePeriodMs / 1000.0 + 1.0);
        EXPECT_FALSE(PrismoServerProxy::IsServerRunning());
        // Put back as at any abort: the values read before the run.
        EXPECT_EQ(Multipole(3), 0.5);
        EXPECT_EQ(Multipole(4), -0.5);
        EXPECT_EQ(Server::EnergyFilterLossAtSlitPosition(0.0), calibration);
        ::unsetenv(Server::AccessPoint::AddressVariable);
    }
}

TEST_F(AutoTuneOnMicroscopeTest, WithoutAnAccessPointTheRunFailsWithTheModulesText)
{
    auto task = MakeTask();
    const Outcome outcome = Execute(*task);
    EXPECT_EQ(outcome.state, TaskState::Failed);
    EXPECT_EQ(outcome.failure, "The algorithm server has no access to a microscope.");
    EXPECT_EQ(events_.Messages(), std::vector<std::wstring>{L"No microscope access point is configured; nothing is tuned."});
}

} // namespace AutoTuneTaskTests
