// The integrated-filter zero-loss-peak task as a tuning host runs it, on the simulated microscope
// with the in-column filter and a data-services store: the task made through the factory, its
// images and results subscribed to, the run with each search step (shift and whether the image
// was seen), the result, the calibration before and after against the hidden zero-loss position,
// and the "TuneZLPResults" event as the store holds it.
#include "DemoSection.h"
#include "HostTuningMicroscope.h"

#include "Qyr/Prismo/Infra/KelvoAccess/Factory.h"
#include "Qyr/Prismo/Infra/Logging/Logger.h"
#include "Qyr/Prismo/Tasks/EnergyFilter/IAdjustZeroLossPeakQuarryTask.h"
#include "Qyr/Prismo/Tasks/EnergyFilter/IFactory.h"
#include "Qyr/Tem/Kelvo/IInstrumentControl.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Keelson/Logging.h>
#include <Quillon/QuillonTesting.h>
#include <QyrClock/Clock.h>
#include <Recordia/RecordiaTest.h>
#include <win32testing.h>

#include <objbase.h>

#include <cstdio>
#include <Qyr/Prismo/Tasks/TaskState.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace HostIntegratedZlp {

namespace Logging = Qyr::Prismo::Infra::Logging;
namespace EF = Qyr::Prismo::Tasks::EnergyFilter::Unmanaged;
namespace Server = Qyr::InstrumentServer;
namespace Store = Qyr::Recordia::Testing;
namespace fs = std::filesystem;

std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// The loss (eV) at slit element 0's blade with the prism and high-tension shifts at 0: where the
// calibration leaves the peak's centre relative to the blade the search aims it at.
double PeakFromBlade()
{
    return Server::EnergyFilterLossAtSlitPosition(Server::EnergyFilterSlitEdge(0)) - Server::GetDouble("EnergyFilter.PrismShift") -
           Server::GetDouble("EnergyFilter.HighTensionShift");
}

void PrintCalibration(const char* when)
{
    QyrHost::Line(std::string("calibration ") + when + ": " + Number(Server::GetDouble("EnergyFilter.ZeroLossCalibration")) +
                  " eV, hidden zero-loss position " + Number(Server::GetDouble("EnergyFilter.ZeroLossPosition")) +
                  " eV, peak centre " + Number(PeakFromBlade()) + " eV from slit element 0's blade");
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Integrated-filter ZLP: the bracketing and bisection search on the simulated in-column filter, with its records");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "integrated-zlp.log";
    Logging::SetLogWriter(std::make_shared<Logging::TextLogWriter>(std::wstring(log.begin(), log.end())));
    // The data-services store, and the instrument-configuration document the task's records read.
    const fs::path storeFolder = scratch / "store";
    fs::create_directories(storeFolder);
    const fs::path previousFolder = fs::current_path();
    fs::current_path(storeFolder);
    Qyr::Prismo::Infra::RdLogging::Testing::ResetState();
    Store::ResetProcessState();
    Store::Install(storeFolder.string());
    Store::WriteQwilConfig(storeFolder.string(), "recordia.sqlite");
    Store::WriteActivityFile((storeFolder / "activities.xml").string(), {{"TuneZeroLossPeakTask", "1.0"}});
    std::ofstream(storeFolder / "instrument_QuarryAutoTuning.xml")
        << "<InstrumentConfiguration><EnergyFilter>integrated</EnergyFilter></InstrumentConfiguration>\n";
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int result = 0;
    QyrHost::Checks check;
    try {
        Qyr::Clock::ScopedSimulatedTime time;
        QyrHost::InstallTuningMicroscope(scratch / "Server", 1);   // the in-column filter
        // The hidden peak 7 eV off slit element 0's blade.
        Server::Set("EnergyFilter.ZeroLossPosition", Server::GetDouble("EnergyFilter.ZeroLossPosition") + PeakFromBlade() + 7.0);

        auto factory = EF::GetFactory();
        std::wstring reason;
        const bool supported = factory->IsAdjustZeroLossPeakQuarryTaskSupported(reason);
        QyrHost::Line("integrated-filter zero-loss peak: " + std::string(supported ? "yes" : "no") + ", " + QyrHost::Narrow(reason));
        check.Equal("the integrated-filter task is supported on the in-column filter", true, supported);
        auto task = factory->CreateAdjustZeroLossPeakQuarryTask();
        auto camera = task->CreateCameraAcquisitionSettings(L"Alpha Camera");
        camera.ReadoutArea({0, 0, 64, 64});
        task->SetCameraAcquisitionSettings(camera);
        task->SetSettings({2.0, 0.05, 40, 8, 50.0});   // step, tolerance, iterations, grid, threshold
        std::map<int, int> images;
        EF::IAdjustZeroLossPeakQuarryTask::Results reported{};
        int resultEvents = 0;
        task->SubscribeAcquiredImage([&](const Qyr::Prismo::Unmanaged::MicroscopeImage&, EF::ImageType type, const std::wstring&) {
            ++images[static_cast<int>(type)];
        });
        task->SubscribeResultsAvailable([&](const EF::IAdjustZeroLossPeakQuarryTask::Results& results) {
            reported = results;
            ++resultEvents;
            QyrHost::Line("result: shift " + Number(results.ZlpShift) + " eV, status " + std::to_string(results.Status));
        });
        auto steps = task->SubscribeMessage([](std::wstring message) {
            if (message.rfind(L"ZLPShift: ", 0) == 0)
                QyrHost::Line("  step: " + QyrHost::Narrow(message.substr(10)));
        });

        PrintCalibration("before");
        const double calibrationBefore = Server::GetDouble("EnergyFilter.ZeroLossCalibration");
        const double hiddenFromBlade = PeakFromBlade();   // -7 eV: the shift the search must find
        try {
            task->Execute();
        } catch (const std::exception& e) {
            QyrHost::Line(std::string("run failed: ") + e.what());
            result = 1;
        }
        QyrHost::Line("images: " + std::to_string(images[10]) + " slit retracted, " + std::to_string(images[11]) + " beam blanked, " +
                      std::to_string(images[0]) + " search");
        PrintCalibration("after");
        check.Equal("the task's final state (Completed)", Qyr::Prismo::Tasks::Unmanaged::TaskState::Completed, task->GetState());
        check.Equal("result events", 1, resultEvents);
        check.Equal("the result's status (1, found)", 1, static_cast<int>(reported.Status));
        // The search brings the peak onto the blade to within its tolerance (0.05 eV).
        check.Near("the shift found against the hidden offset (eV)", -hiddenFromBlade, reported.ZlpShift, 0.05 + 0.05);
        check.Near("the peak's centre from the blade after the run (eV)", 0.0, PeakFromBlade(), 0.05 + 0.05);
        check.Near("the calibration moved by the shift reported (eV)", calibrationBefore + reported.ZlpShift,
                   Server::GetDouble("EnergyFilter.ZeroLossCalibration"), 1e-9);
        // The reference images: one with the slit retracted, the dark ones with the beam blanked;
        // the number of search images depends on the search path.
        check.Equal("images with the slit retracted", 1, images[10]);
        check.That("search images taken", images[0] > 0, std::to_string(images[0]));
        task.reset();
        factory.reset();

        Store::StoreReader store(Store::CurrentStorePath());
        check.Equal("executions recorded", std::size_t{1}, store.Executions().size());
        bool successEvent = false;
        for (const auto& event : store.Events())
            for (const auto& parameter : event.Parameters)
                successEvent = successEvent || (event.Name == "TuneZLPResults" && parameter.Name == "Success" && parameter.Text == "true");
        check.That("a TuneZLPResults event with Success=true", successEvent);
        for (const auto& execution : store.Executions())
            QyrHost::Line("execution: " + execution.ActivityName + ", \"" + execution.Description + "\", status " +
                          std::to_string(execution.Status));
        for (const auto& event : store.Events()) {
            std::ostringstream line;
            line << "event " << event.Name << ":";
            for (const auto& parameter : event.Parameters)
                line << ' ' << parameter.Name << '=' << parameter.Text;
            QyrHost::Line(line.str());
        }
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    QyrHost::ShutDownTuningMicroscope();
    fs::current_path(previousFolder);
    Qyr::Prismo::Infra::RdLogging::Testing::ResetState();
    Store::ResetProcessState();
    Store::Uninstall();
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection integratedZlpSectionRegistration(96, "integrated-zlp", Run);

} // namespace HostIntegratedZlp
