// The auto-tune as a tuning host runs it, on the simulated microscope with the in-column filter
// whose two focusing multipoles lie off their hidden optima and whose zero-loss peak lies off the
// axis: Tunewright loaded with dlopen, the factory's three support answers and create operations,
// the auto-tune run on the algorithm server with its messages and progress printed, the multipoles
// (read through the object model) and the measured peak width before and after; then a run paused
// and resumed, a run aborted, with the states they pass through, and a run whose algorithm server
// freezes (stopped from outside, as a server hung in a native call or starved on a loaded
// machine) and is aborted: the task stops the server itself and puts back every value the run
// changed.
#include "DemoSection.h"
#include "HostTuningMicroscope.h"

#include "Qyr/Prismo/Infra/KelvoAccess/Factory.h"
#include "Qyr/Prismo/Infra/Logging/Logger.h"
#include "Qyr/Prismo/Tasks/EnergyFilter/IFactory.h"
#include "Qyr/Tem/Kelvo/IInstrumentControl.h"

#include <InstrumentServer/AccessPoint.h>
#include <InstrumentServer/InstrumentServer.h>
#include <Kelvo/EnergyFilterInterfaces.h>
#include <Kelvo/Interfaces.h>
#include <Keelson/Logging.h>
#include <win32testing.h>
#include <win32text.h>

#include <dlfcn.h>
#include <objbase.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace HostAutoTune {

namespace Access = Qyr::Prismo::Infra::KelvoAccess;
namespace Logging = Qyr::Prismo::Infra::Logging;
namespace EF = Qyr::Prismo::Tasks::EnergyFilter::Unmanaged;
namespace Server = Qyr::InstrumentServer;
using Qyr::Prismo::Tasks::Unmanaged::TaskState;

// The two multipoles the auto-tune focuses with, by their place in the filter's multipole list.
const std::size_t FocusMultipoles[] = {3, 4};

std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

const char* StateName(TaskState state)
{
    switch (state) {
    case TaskState::Idle: return "Idle";
    case TaskState::Running: return "Running";
    case TaskState::Pausing: return "Pausing";
    case TaskState::Paused: return "Paused";
    case TaskState::Aborting: return "Aborting";
    case TaskState::Completed: return "Completed";
    case TaskState::Failed: return "Failed";
    case TaskState::Aborted: return "Aborted";
    }
    return "?";
}

// The focusing multipoles and the peak width: the multipoles through the object model, the width
// as the simulated filter measures it.
void PrintFilter(const std::string& when, Qyr::Tem::Kelvo::IQyrEnergyFilterService& service)
{
    std::string line = when + ":";
    std::size_t index = 0;
    for (const auto& multipole : service.GetMultipoleCollection()) {
        for (std::size_t focus : FocusMultipoles)
            if (index == focus)
                line += " multipole " + std::to_string(static_cast<int>(multipole->GetId())) + " = " + Number(multipole->GetValue()) + ",";
        ++index;
    }
    QyrHost::Line(line + " peak width " + Number(Server::EnergyFilterPeakFwhm()) + " eV");
}

double Multipole(int index)
{
    return Server::GetDouble("EnergyFilter.Multipole." + std::to_string(index) + ".Value");
}

// What a run may change, read from the simulated microscope's state (not through the task's
// object model): every multipole with its resolution, the zero-loss-peak calibration, the prism
// and high-tension shifts and the slit.
struct FilterValues {
    std::vector<double> multipoles, resolutions;
    std::vector<int> ids;
    double calibration = 0, prismShift = 0, highTensionShift = 0, slitWidth = 0;
    bool slitInserted = false;

    static FilterValues Read()
    {
        FilterValues v;
        for (std::int32_t i = 0; i < Server::GetInt("EnergyFilter.Multipole.Count"); ++i) {
            const std::string item = "EnergyFilter.Multipole." + std::to_string(i) + ".";
            v.multipoles.push_back(Server::GetDouble(item + "Value"));
            v.resolutions.push_back(Server::GetDouble(item + "Resolution"));
            v.ids.push_back(Server::GetInt(item + "Id"));
        }
        v.calibration = Server::GetDouble("EnergyFilter.ZeroLossCalibration");
        v.prismShift = Server::GetDouble("EnergyFilter.PrismShift");
        v.highTensionShift = Server::GetDouble("EnergyFilter.HighTensionShift");
        v.slitWidth = Server::GetDouble("EnergyFilter.Slit.Width");
        v.slitInserted = Server::GetInt("EnergyFilter.Slit.Inserted") != 0;
        return v;
    }
};

// Checks that every value reads as `before`, within its read-back precision.
void CheckAsBefore(QyrHost::Checks& check, const std::string& run, const FilterValues& before)
{
    const FilterValues now = FilterValues::Read();
    for (std::size_t i = 0; i < before.multipoles.size() && i < now.multipoles.size(); ++i)
        check.Near(run + ": server multipole " + std::to_string(before.ids[i]) + " put back", before.multipoles[i], now.multipoles[i],
                   before.resolutions[i]);
    check.Near(run + ": the zero-loss-peak calibration put back", before.calibration, now.calibration, 1e-9);
    check.Equal(run + ": the prism shift unchanged", before.prismShift, now.prismShift);
    check.Equal(run + ": the high-tension shift unchanged", before.highTensionShift, now.highTensionShift);
    check.Equal(run + ": the slit width unchanged", before.slitWidth, now.slitWidth);
    check.Equal(run + ": the slit position unchanged", before.slitInserted, now.slitInserted);
}

// The algorithm server this host started (its start script on the command line); 0 when none runs.
pid_t AlgorithmServer()
{
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream children(task.path() / "children");
        pid_t pid = 0;
        while (children >> pid) {
            std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
            const std::string line(std::istreambuf_iterator<char>(in), {});
            if (line.find("start_prsv_server.py") != std::string::npos)
                return pid;
        }
    }
    return 0;
}

// The state letter of a process ('T' stopped), '?' when it cannot be read.
char ProcessState(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// One run on the calling thread; the host's view of its end: the text of the exception that
// ended it ("" when none).
std::string Execute(EF::IAutoTuneTask& task)
{
    std::string ended;
    try {
        task.Execute();
    } catch (const std::exception& e) {
        ended = e.what();
        QyrHost::Line(std::string("  run ended by: ") + e.what());
    }
    QyrHost::Line(std::string("  final state: ") + StateName(task.GetState()));
    return ended;
}

// Runs the task on a thread of its own and, once its progress passes 20, pauses and resumes it
// (`abort` false) or aborts it. Returns the states the run passed through.
std::vector<TaskState> RunInterrupted(EF::IAutoTuneTask& task, bool abort)
{
    std::atomic<bool> past20{false}, ended{false};
    std::mutex statesLock;
    std::vector<TaskState> seen;
    auto progress = task.SubscribeProgress([&](double value) {
        if (value > 20)
            past20 = true;
    });
    auto states = task.SubscribeStateChanged([&](TaskState state) {
        QyrHost::Line(std::string("  state: ") + StateName(state));
        {
            std::lock_guard lock(statesLock);
            seen.push_back(state);
        }
        if (state == TaskState::Completed || state == TaskState::Failed || state == TaskState::Aborted)
            ended = true;
    });
    std::thread runner([&] { Execute(task); });
    // Every wait has a deadline; a run that outlasts it shows as a wrong state below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    try {
        while (!past20 && !ended && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!ended && abort) {
            task.Abort();
        } else if (!ended) {
            task.Pause();
            while (task.GetState() == TaskState::Pausing && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            task.Resume();
        }
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("  cannot interrupt the run: ") + e.what());
    }
    runner.join();
    std::lock_guard lock(statesLock);
    return seen;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Auto-tune: the energy filter tuned by the algorithm server's auto-tune module on the simulated microscope");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "auto-tune.log";
    Logging::SetLogWriter(std::make_shared<Logging::TextLogWriter>(Win32Text::FromUtf8(log)));
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int result = 0;
    QyrHost::Checks check;
    try {
        Server::Reset();
        Server::Install(scratch / "Server");
        Server::Set("Units.EnergyFilter", std::int32_t{-1});   // the in-column filter
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});   // open
        Server::Set("EnergyFilter.Focus.0.Optimum", 1.2);
        Server::Set("EnergyFilter.Focus.1.Optimum", -0.6);
        Server::Set("EnergyFilter.ZeroLossPosition", 2.8);
        // The algorithm server reaches the filter through the access point, whose address it
        // inherits when it starts.
        Server::AccessPoint access;
        access.Publish();

        void* plugin = dlopen(QYR_TUNEWRIGHT_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (!plugin)
            throw std::runtime_error(std::string("cannot load Tunewright: ") + dlerror());
        auto getFactory = reinterpret_cast<void (*)(std::shared_ptr<EF::IFactory>*)>(dlsym(plugin, "GetFactory"));
        if (!getFactory)
            throw std::runtime_error("Tunewright has no GetFactory export");
        std::shared_ptr<EF::IFactory> factory;
        getFactory(&factory);

        std::wstring reason;
        QyrHost::Line(std::string("zero-loss-peak adjustment supported: ") + (factory->IsAdjustZeroLossPeakTaskSupported(reason) ? "yes" : "no"));
        const bool autoTuneSupported = factory->IsAutoTuneTaskSupported(reason);
        QyrHost::Line(std::string("auto-tune supported: ") + (autoTuneSupported ? "yes" : "no"));
        check.Equal("the auto-tune is supported on the in-column filter", true, autoTuneSupported);
        QyrHost::Line(std::string("integrated-filter zero-loss peak supported: ") +
                      (factory->IsAdjustZeroLossPeakQuarryTaskSupported(reason) ? "yes" : "no"));
        const auto create = [](const char* what, auto make) {
            try {
                auto task = make();
                QyrHost::Line(std::string("created ") + what + ": " + Win32Text::ToUtf8(task->GetName()));
            } catch (const std::exception& e) {
                QyrHost::Line(std::string("cannot create ") + what + ": " + e.what());
            }
        };
        create("zero-loss-peak adjustment", [&] { return factory->CreateAdjustZeroLossPeakTask(); });
        create("integrated-filter zero-loss peak", [&] { return factory->CreateAdjustZeroLossPeakQuarryTask(); });

        auto task = factory->CreateAutoTuneTask();
        QyrHost::Line("created auto-tune: " + Win32Text::ToUtf8(task->GetName()));
        task->SetCameraAcquisitionSettings(task->CreateCameraAcquisitionSettings(L"Fake"));
        const auto control = Access::GetFactory()->GetInstrumentControl();
        auto& service = control->GetInstrument()->GetEnergyFilter().GetEnergyFilterService().GetQyrEnergyFilterService();

        // What a tuned filter must show: the focusing multipoles at the hidden optima (within
        // the scan's resolution), the peak centred on the axis and narrower than before.
        const double optimum[] = {1.2, -0.6};
        const auto checkTuned = [&](const std::string& run, double widthBefore) {
            check.Near(run + ": multipole 3 against its hidden optimum", optimum[0], Multipole(3), 0.03);
            check.Near(run + ": multipole 4 against its hidden optimum", optimum[1], Multipole(4), 0.03);
            check.Near(run + ": the zero-loss peak's loss at the slit's centre (eV)", 0.0, Server::EnergyFilterLossAtSlitPosition(0.0),
                       0.05);
            check.That(run + ": the peak is narrower than before", Server::EnergyFilterPeakFwhm() < widthBefore,
                       Number(widthBefore) + " eV before, " + Number(Server::EnergyFilterPeakFwhm()) + " eV after");
        };

        QyrHost::Line("run 1:");
        PrintFilter("before", service);
        double widthBefore = Server::EnergyFilterPeakFwhm();
        {
            auto messages = task->SubscribeMessage([](std::wstring message) { QyrHost::Line("  message: " + Win32Text::ToUtf8(message)); });
            auto progress = task->SubscribeProgress([](double value) { QyrHost::Line("  progress: " + Number(value)); });
            check.Equal("run 1 ends without an exception", std::string(), Execute(*task));
        }
        check.Equal("run 1's final state (Completed)", TaskState::Completed, task->GetState());
        PrintFilter("after", service);
        checkTuned("run 1", widthBefore);

        // Detuned again, a run paused and resumed, then a run aborted, which puts back what it changed.
        for (const bool abort : {false, true}) {
            for (int index : {3, 4})
                Server::Set("EnergyFilter.Multipole." + std::to_string(index) + ".Value", 0.0);
            QyrHost::Line(abort ? "run 3, aborted:" : "run 2, paused and resumed:");
            PrintFilter("before", service);
            widthBefore = Server::EnergyFilterPeakFwhm();
            const FilterValues before = FilterValues::Read();
            const std::vector<TaskState> seen = RunInterrupted(*task, abort);
            PrintFilter("after", service);
            const bool paused = std::find(seen.begin(), seen.end(), TaskState::Paused) != seen.end();
            if (abort) {
                check.Equal("run 3's final state (Aborted)", TaskState::Aborted, task->GetState());
                // An abort puts back what the run changed: the values set before it.
                check.Equal("run 3: multipole 3 put back", 0.0, Multipole(3));
                check.Equal("run 3: multipole 4 put back", 0.0, Multipole(4));
                CheckAsBefore(check, "run 3", before);
            } else {
                check.That("run 2 passed through Paused", paused);
                check.Equal("run 2's final state (Completed)", TaskState::Completed, task->GetState());
                checkTuned("run 2", widthBefore);
            }
        }

        // Run 4: the algorithm server freezes in the first multipole's scan and the run is aborted.
        // The server never takes the abort up; after the grace period the task stops it and puts
        // back, itself, every value the run had changed.
        for (int index : {3, 4})
            Server::Set("EnergyFilter.Multipole." + std::to_string(index) + ".Value", 0.0);
        Server::Set("EnergyFilter.ZeroLossCalibration", 0.75);
        QyrHost::Line("run 4, its server frozen, then aborted:");
        PrintFilter("before", service);
        const FilterValues before = FilterValues::Read();
        {
            std::atomic<bool> past20{false};
            auto progress = task->SubscribeProgress([&](double value) {
                if (value > 20)
                    past20 = true;
            });
            auto messages = task->SubscribeMessage([](std::wstring message) {
                if (message.rfind(L"Put back ", 0) == 0)
                    QyrHost::Line("  message: " + Win32Text::ToUtf8(message));
            });
            std::string ended;
            std::thread runner([&] { ended = Execute(*task); });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!past20 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const pid_t server = AlgorithmServer();
            const bool frozen = past20 && server != 0 && ::kill(server, SIGSTOP) == 0;
            while (frozen && ProcessState(server) != 'T' && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            check.That("run 4: the server is frozen in mid-run", frozen && ProcessState(server) == 'T',
                       frozen ? std::string("state ") + ProcessState(server) : std::string("no server to stop"));
            const double movedTo = Multipole(3);
            check.That("run 4: the run had moved multipole 3 when the server froze", movedTo != 0.0, Number(movedTo));
            const auto aborted = std::chrono::steady_clock::now();
            task->Abort();
            runner.join();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - aborted).count();
            QyrHost::Line("  ended " + Number(seconds) + " s after the abort");
            check.Equal("run 4's final state (Aborted)", TaskState::Aborted, task->GetState());
            check.Equal("run 4 ends by the abort", std::string("Task has been aborted"), ended);
            // The grace period (5 s), the wait for the server to exit (0.8 s) and putting back.
            check.That("run 4 ends within 8 s of the abort", seconds < 8.0, Number(seconds) + " s");
            check.Equal("run 4: the frozen server is gone", 0, static_cast<int>(AlgorithmServer()));
        }
        PrintFilter("after", service);
        CheckAsBefore(check, "run 4", before);
        task.reset();
        factory.reset();
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    ::unsetenv(Server::AccessPoint::AddressVariable);
    QyrHost::ShutDownTuningMicroscope();
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection autoTuneSectionRegistration(97, "auto-tune", Run);

} // namespace HostAutoTune
