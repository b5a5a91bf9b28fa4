// The auto-tune task through its own proxy, on the simulated microscope (whose filter a run
// records first): against a scripted auto-tune module in a scratch environment (what crosses the
// wire, pause and abort), and on the simulated in-column filter with the stand-in's own auto-tune
// module, also when its server freezes or ends in the middle of the run.
#include "MicroscopeTestSupport.h"
#include "ServerTestSupport.h"

#include "energy-filter/AutoTuneTask.h"
#include "server/ServerConnection.h"

#include <InstrumentServer/AccessPoint.h>
#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>
#include <InstrumentServer/InstrumentServer.h>
#include <Qyr/Prismo/Tasks/TaskState.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <optional>
#include <ostream>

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
        WriteFile(config_, ConfigurationXml("PythonEDMEnvironment", home_.string(), (home_ / "Scripts").string()));
        PrismoServerProxy::SetConfigurationFile(Win32Text::FromUtf8(config_));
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

    // The scratch environment's auto-tune module becomes the stand-in's own with `fault` at its
    // `question`-th question (qyr_common.testing.faulty_auto_tune), and the scratch configuration
    // is used. The compiled form of the module before goes, so a server started within the same
    // second cannot take it for this one.
    void UseFaultyModule(const std::string& fault, int question)
    {
        const std::filesystem::path folder = home_ / "Lib/site-packages/qyr/prismo/tasks/ef";
        WriteFile(folder / "auto_tune.py", "from qyr_common.testing.faulty_auto_tune import faulty\n\nAutoTune = faulty(\"" + fault +
                                               "\", " + std::to_string(question) + ")\n");
        std::filesystem::remove_all(folder / "__pycache__");
        PrismoServerProxy::SetConfigurationFile(Win32Text::FromUtf8(config_));
    }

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
    // The microscope a run records and puts back; the stand-in's module tunes its filter.
    MicroscopeTestSupport::SimulatedMicroscope microscope_{folder_ / "Server"};
    std::filesystem::path home_ = folder_.Path() / "scripted env";
    std::string config_ = folder_ / "scripted config.xml";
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
    // The task's own records of the run and the recording of the filter, in order: a completed
    // run keeps what it set.
    const std::wstring name = L"Qyr::Prismo::Tasks::EnergyFilter::AutoTuneTask::";
    const std::wstring restorer = L"Qyr::Prismo::Tasks::EnergyFilter::EnergyFilterSettingsRestorer::";
    std::vector<std::wstring> taskRecords;
    for (const Record& r : recorder_->Records()) {
        const std::wstring text = r.message.size() > 2 ? r.message.substr(2) : std::wstring();
        if (text.rfind(name, 0) == 0 || text.rfind(restorer, 0) == 0 || r.message.rfind(L"Using camera", 0) == 0)
            taskRecords.push_back(r.message.substr(0, r.message.find(L" : ")));
    }
    EXPECT_EQ(taskRecords, (std::vector<std::wstring>{L">>" + name + L"SetCameraAcquisitionSettings",
                                                      L"<<" + name + L"SetCameraAcquisitionSettings", L">>" + name + L"OnExecute",
                                                      L">>" + name + L"GetCameraAcquisitionSettings",
                                                      L"<<" + name + L"GetCameraAcquisitionSettings",
                                                      L"Using camera acquisition settings",
                                                      L">>" + restorer + L"EnergyFilterSettingsRestorer",
                                                      L"<<" + restorer + L"EnergyFilterSettingsRestorer",
                                                      L">>" + restorer + L"KeepAll", L"<<" + restorer + L"KeepAll",
                                                      L">>" + restorer + L"~EnergyFilterSettingsRestorer",
                                                      L"<<" + restorer + L"~EnergyFilterSettingsRestorer", L"<<" + name + L"OnExecute"}));
    EXPECT_NE(ReadFile(folder_ / "journal.txt").find(R"("method":"AutoTune.execute","id":3,"params":[])"), std::string::npos);
    EXPECT_EQ(Execute(*task).state, TaskState::Completed);
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[4], "pyserver.import_module#4");
    EXPECT_EQ(requests[5], "AutoTune.execute#5");
    EXPECT_EQ(recorder_->Starts(), 1u);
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
        const std::size_t starts = recorder_->Starts();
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
            EXPECT_EQ(recorder_->Starts(), starts + 1);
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
        Server::Set("EnergyFilter.Focus.0.Optimum", -0.7);
        Server::Set("EnergyFilter.Focus.1.Optimum", 0.9);
        Server::Set("EnergyFilter.ZeroLossPosition", -2.4);
    }
    ~AutoTuneOnMicroscopeTest() override { ::unsetenv(Server::AccessPoint::AddressVariable); }
    // The focusing multipoles off their optima, the calibration off the peak.
    static void Detune()
    {
        Server::Set("EnergyFilter.Multipole.3.Value", 0.5);
        Server::Set("EnergyFilter.Multipole.4.Value", -0.5);
        Server::Set("EnergyFilter.ZeroLossCalibration", 1.5);
    }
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

// What a run may change, as the server holds it: every multipole of the in-column filter (with
// its read-back precision, its resolution), the zero-loss-peak calibration and the settings the
// other tasks put back.
struct FilterSnapshot {
    std::vector<double> multipoles;
    std::vector<double> resolutions;
    std::vector<std::int32_t> ids;
    double calibration = 0;
    MicroscopeTestSupport::FilterState rest;

    static FilterSnapshot Read()
    {
        FilterSnapshot s;
        for (std::int32_t i = 0; i < Server::GetInt("EnergyFilter.Multipole.Count"); ++i) {
            const std::string item = "EnergyFilter.Multipole." + std::to_string(i) + ".";
            s.multipoles.push_back(Server::GetDouble(item + "Value"));
            s.resolutions.push_back(Server::GetDouble(item + "Resolution"));
            s.ids.push_back(Server::GetInt(item + "Id"));
        }
        s.calibration = Server::GetDouble("EnergyFilter.ZeroLossCalibration");
        s.rest = MicroscopeTestSupport::FilterState::Read();
        return s;
    }
    // Every value as `before`, within its read-back precision.
    static void ExpectAsBefore(const FilterSnapshot& before, const FilterSnapshot& now)
    {
        ASSERT_EQ(now.multipoles.size(), before.multipoles.size());
        for (std::size_t i = 0; i < before.multipoles.size(); ++i)
            EXPECT_NEAR(now.multipoles[i], before.multipoles[i], before.resolutions[i]) << "multipole " << before.ids[i];
        EXPECT_NEAR(now.calibration, before.calibration, 1e-9);
        EXPECT_EQ(now.rest, before.rest);
    }
};

// The server this test process started (the stand-in's start script), 0 when none runs.
pid_t ServerPid()
{
    for (pid_t pid : ChildProcesses()) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        const std::string line(std::istreambuf_iterator<char>(in), {});
        if (line.find("start_prsv_server.py") != std::string::npos && ProcessAlive(pid))
            return pid;
    }
    return 0;
}

// Whether `pid` is stopped (state T), within 20 s.
bool WaitUntilStopped(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(in, line);
        const std::size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T')
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The stand-in's auto-tune module with a fault in mid-run (qyr_common.testing.faulty_auto_tune):
// a server frozen whole (SIGSTOP on itself) or ending, a module that hangs silent or only
// reports. Whether the server put anything back or not, the run ends with the filter as it was
// before it, and says what it put back.
TEST_F(AutoTuneOnMicroscopeTest, AServerThatHangsFreezesOrEndsInMidRunLeavesTheFilterAsBefore)
{
    enum class Abort { No, WhenFrozen, AtTheFault };
    struct Case {
        const char* fault;
        int question;   // 4: in the first multipole's scan; 25: the second's; 39: after the calibration
        Abort abort;
        TaskState state;
        std::string failure;
        bool putBackByTheTask;   // the server cannot have put anything back
        bool forced;             // ended by force after the grace period
    };
    const std::string aborted = "aborted: Task has been aborted";
    const std::vector<Case> cases = {
        {"freeze", 4, Abort::WhenFrozen, TaskState::Aborted, aborted, true, true},
        {"exit", 39, Abort::No, TaskState::Failed, "PrismoServer process terminated unexpectedly while task was executing", true, false},
        {"exit-if-refused", 25, Abort::AtTheFault, TaskState::Aborted, aborted, true, false},
        {"silent", 4, Abort::AtTheFault, TaskState::Aborted, aborted, false, true},
        {"reporting", 4, Abort::AtTheFault, TaskState::Aborted, aborted, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " at question " + std::to_string(c.question));
        EndServer();
        UseFaultyModule(c.fault, c.question);
        Detune();
        const FilterSnapshot before = FilterSnapshot::Read();
        const std::size_t firstRecord = recorder_->Records().size();
        Server::AccessPoint access;
        access.Publish();
        Events events;
        AutoTuneTask task;
        task.SetCameraAcquisitionSettings(task.CreateCameraAcquisitionSettings(L"Fake"));
        events.Attach(task);
        std::mutex mutex;
        std::condition_variable faulted;
        bool atFault = false;
        const std::wstring faultMessage = L"fault: " + Win32Text::FromUtf8(c.fault);
        // On the executing thread, before the module goes on: an abort asked for there is what
        // the module's next question (or the forced end) meets.
        auto watch = task.SubscribeMessage([&](std::wstring m) {
            if (m != faultMessage)
                return;
            if (c.abort == Abort::AtTheFault)
                task.Abort();
            std::lock_guard lock(mutex);
            atFault = true;
            faulted.notify_all();
        });
        Outcome outcome{};
        std::thread runner([&] { outcome = Execute(task); });
        {
            std::unique_lock lock(mutex);
            EXPECT_TRUE(faulted.wait_for(lock, std::chrono::seconds(30), [&] { return atFault; }));
        }
        // The scan has moved the first multipole away from where it was.
        EXPECT_NE(Server::GetDouble("EnergyFilter.Multipole.3.Value"), 0.5);
        const auto asked = std::chrono::steady_clock::now();
        if (c.abort == Abort::WhenFrozen) {
            const pid_t server = ServerPid();
            ASSERT_NE(server, 0);
            ASSERT_TRUE(WaitUntilStopped(server));
            task.Abort();
        }
        runner.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        EXPECT_EQ(outcome.state, c.state);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_FALSE(PrismoServerProxy::IsServerRunning());
        // Bounded: a forced end within the grace period and the shutdown wait, then the putting
        // back (with room for a loaded machine).
        EXPECT_LT(seconds, (c.forced ? ServerConnection::AbortGracePeriodMs + PrismoServerProxy::ShutdownWaitMs : 0) / 1000.0 + 3.0);
        FilterSnapshot::ExpectAsBefore(before, FilterSnapshot::Read());
        // What the task put back is reported, and logged once, in the restorer's order: the
        // calibration when the run had set it, the first multipole, the second when its scan had
        // begun; each with the value recorded before the run. The object model names the server's
        // multipoles 20 and 33 by its own ids, 22 and 38.
        if (c.putBackByTheTask) {
            std::vector<std::pair<std::wstring, std::wstring>> expected;
            if (c.question > 38)
                expected.emplace_back(L"Put back zero-loss-peak calibration: ", L" -> 1.500000");
            expected.emplace_back(L"Put back multipole 22: ", L" -> 0.500000");
            if (c.question > 19)
                expected.emplace_back(L"Put back multipole 38: ", L" -> -0.500000");
            std::vector<std::wstring> putBack;
            for (const std::wstring& m : events.Messages())
                if (m.rfind(L"Put back ", 0) == 0)
                    putBack.push_back(m);
            EXPECT_EQ(putBack.size(), expected.size());
            for (std::size_t i = 0; i < std::min(expected.size(), putBack.size()); ++i) {
                EXPECT_EQ(putBack[i].rfind(expected[i].first, 0), 0u) << Win32Text::ToUtf8(putBack[i]);
                EXPECT_EQ(putBack[i].substr(putBack[i].size() - expected[i].second.size()), expected[i].second);
                std::size_t logged = 0;
                const auto records = recorder_->Records();
                for (std::size_t r = firstRecord; r < records.size(); ++r)
                    logged += records[r].message == putBack[i];
                EXPECT_EQ(logged, 1u) << Win32Text::ToUtf8(putBack[i]);
            }
        }
        ::unsetenv(Server::AccessPoint::AddressVariable);
    }
}

// The multipoles and the calibration the auto-tune sets, as the server holds them.
struct Tuned {
    double first, second, calibration;
    static Tuned Read()
    {
        return {Server::GetDouble("EnergyFilter.Multipole.3.Value"), Server::GetDouble("EnergyFilter.Multipole.4.Value"),
                Server::GetDouble("EnergyFilter.ZeroLossCalibration")};
    }
    bool operator==(const Tuned&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Tuned& t)
{
    return out << "multipoles " << t.first << ", " << t.second << ", calibration " << t.calibration;
}

// A run that fails on a live server whose module goes on (the server sends a message the client
// refuses, then its module waits for the answer to its next question), and at once a second run
// that completes: nothing of the first run acts after it has ended, so the filter stays as the
// second run left it until long after the first run's answer time.
TEST_F(AutoTuneOnMicroscopeTest, AFailedRunOnALiveServerDoesNotUndoTheNextRun)
{
    struct Case {
        const char* fault;
        std::string failure;   // the first run's text, or its beginning
        bool whole;
    };
    const std::vector<Case> cases = {
        {"foreign-answer", "The server answered request 3 with a response for request 987654.", true},
        {"bad-progress", "Invalid parameters", true},
        {"garbled", "Parse error: ", false},
    };
    const double answerSeconds = 1.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EndServer();
        Detune();
        const FilterSnapshot before = FilterSnapshot::Read();
        const std::size_t firstRecord = recorder_->Records().size();
        Server::AccessPoint access;
        access.Publish();
        auto task = MakeTask();
        // Whether a server still ran when the run reported its end.
        std::optional<bool> runningAtTheEnd;
        auto ends = task->SubscribeStateChanged([&](TaskState state) {
            if (state == TaskState::Failed)
                runningAtTheEnd = PrismoServerProxy::IsServerRunning();
        });
        Outcome first{};
        std::chrono::steady_clock::time_point failed;
        {
            // The first run's server waits at most this long for an answer.
            ScopedVariable answerTime("QYR_ALGORITHM_SERVER_ANSWER_TIMEOUT", "1.5");
            UseFaultyModule(c.fault, 4);
            first = Execute(*task);
            failed = std::chrono::steady_clock::now();
        }
        EXPECT_EQ(first.state, TaskState::Failed);
        if (c.whole)
            EXPECT_EQ(first.failure, c.failure);
        else
            EXPECT_EQ(first.failure.rfind(c.failure, 0), 0u) << first.failure;
        ASSERT_TRUE(runningAtTheEnd.has_value());
        EXPECT_FALSE(*runningAtTheEnd);
        std::size_t stops = 0;
        const auto records = recorder_->Records();
        for (std::size_t r = firstRecord; r < records.size(); ++r)
            stops += records[r].severity == Logging::Error &&
                     records[r].message.rfind(L"Request 3 ended before the server's final response (", 0) == 0;
        EXPECT_EQ(stops, 1u);
        FilterSnapshot::ExpectAsBefore(before, FilterSnapshot::Read());

        // The next run, right away, with the stand-in's own module: it tunes the filter, from 0.5
        // and -0.5 towards the optima -0.7 and 0.9 (how close it comes is the module's own test's
        // business: within a tenth of the way here).
        PrismoServerProxy::SetConfigurationFile(L"Prismo.config.xml");
        const Outcome second = Execute(*task);
        EXPECT_EQ(second.state, TaskState::Completed) << second.failure;
        const Tuned tuned = Tuned::Read();
        EXPECT_NEAR(tuned.first, -0.7, 0.12);
        EXPECT_NEAR(tuned.second, 0.9, 0.14);
        // Well past the first run's answer time, the filter is as the second run left it.
        std::this_thread::sleep_until(failed + std::chrono::duration<double>(2.5 * answerSeconds));
        EXPECT_EQ(Tuned::Read(), tuned);
        ::unsetenv(Server::AccessPoint::AddressVariable);
    }
}

// A server that freezes just after the final answer of a run that completed: the next run names
// the hung server, which is stopped, and a third run succeeds on a new one.
TEST_F(AutoTuneOnMicroscopeTest, AServerFrozenAfterARunIsNamedHungAndReplaced)
{
    UseFaultyModule("freeze-after-end", 1);
    Server::AccessPoint access;
    access.Publish();
    auto task = MakeTask();
    EXPECT_EQ(Execute(*task).state, TaskState::Completed);
    const pid_t frozen = ServerPid();
    ASSERT_NE(frozen, 0);
    ASSERT_TRUE(WaitUntilStopped(frozen));
    const Tuned tuned = Tuned::Read();
    const int port = ServerConnection::ServerPort();

    const auto start = std::chrono::steady_clock::now();
    const Outcome second = Execute(*task);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(second.state, TaskState::Failed);
    EXPECT_EQ(second.failure, "Error while communicating with the server. Check logs for details. The algorithm server on port " +
                                  std::to_string(port) +
                                  " acknowledged neither request 4 nor its resend within 6 s, so it is taken for hung: it has been "
                                  "stopped, and the next call starts a new one.");
    EXPECT_FALSE(PrismoServerProxy::IsServerRunning());
    EXPECT_FALSE(ProcessAlive(frozen));
    EXPECT_LT(seconds, 2 * ServerConnection::ReceiveTimeoutMs / 1000.0 + PrismoServerProxy::ShutdownWaitMs / 1000.0 + 4.0);
    EXPECT_EQ(Tuned::Read(), tuned);

    const Outcome third = Execute(*task);
    EXPECT_EQ(third.state, TaskState::Completed) << third.failure;
    EXPECT_NE(ServerConnection::ServerPort(), port);
    ::unsetenv(Server::AccessPoint::AddressVariable);
}

// Putting back that fails (the instrument refuses the multipoles' values) ends the run Failed with
// the reason it ended and what could not be put back (the server's multipoles 20 and 33 are the
// object model's 22 and 38).
TEST_F(AutoTuneOnMicroscopeTest, APutBackThatFailsEndsFailedNamingWhatIsLeftChanged)
{
    UseFaultyModule("exit", 25);
    Server::Set("EnergyFilter.Multipole.3.Value", 0.5);
    Server::Set("EnergyFilter.Multipole.4.Value", -0.5);
    const double second = Server::GetDouble("EnergyFilter.Multipole.4.Value");
    Server::AccessPoint access;
    access.Publish();
    auto task = MakeTask();
    // The multipoles' value setter of the object model refuses from the fault on (the module sets
    // them through the access point, which this does not touch).
    auto refuse = task->SubscribeMessage([&](std::wstring m) {
        if (m == L"fault: exit")
            Server::FailMethod({"EnergyFilterMultipole", __uuidof(Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::IMultipole), 11},
                               E_ACCESSDENIED, L"The multipole is locked.", L"Rask", false);
    });
    const Outcome outcome = Execute(*task);
    EXPECT_EQ(outcome.state, TaskState::Failed);
    const std::string start = "The run failed: PrismoServer process terminated unexpectedly while task was executing; the energy filter "
                              "is not as before the run. Could not put back multipole 22 (recorded 0.500000): ";
    EXPECT_EQ(outcome.failure.rfind(start, 0), 0u) << outcome.failure;
    EXPECT_NE(outcome.failure.find("; multipole 38 (recorded -0.500000): "), std::string::npos) << outcome.failure;
    EXPECT_NE(outcome.failure.find("The multipole is locked."), std::string::npos) << outcome.failure;
    EXPECT_NE(Server::GetDouble("EnergyFilter.Multipole.4.Value"), second);
    EXPECT_TRUE(recorder_->Has(Logging::Error, Win32Text::FromUtf8(outcome.failure)));
    EXPECT_EQ(events_.Messages().back(), Win32Text::FromUtf8(outcome.failure));
}

// A filter that cannot be read before the run: nothing is asked of the server, nothing changes.
TEST_F(AutoTuneOnMicroscopeTest, ARunWhoseFilterCannotBeRecordedIsNotStarted)
{
    Server::Set("Units.EnergyFilter", std::int32_t{0});
    Server::AccessPoint access;
    access.Publish();
    auto task = MakeTask();
    const Outcome outcome = Execute(*task);
    EXPECT_EQ(outcome.state, TaskState::Failed);
    EXPECT_EQ(outcome.failure.rfind("The energy-filter settings could not be recorded before the run, so nothing was tuned: ", 0), 0u)
        << outcome.failure;
    EXPECT_TRUE(Requests().empty());
    EXPECT_FALSE(PrismoServerProxy::IsServerRunning());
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
