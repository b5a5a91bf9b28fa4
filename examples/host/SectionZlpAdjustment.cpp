// The zero-loss-peak adjustment as a tuning host runs it, on the simulated microscope with a
// post-column filter whose hidden zero-loss position lies 7 eV off the calibration: Tunewright
// loaded with dlopen, the factory taken through the plain export, the three support answers, the
// adjustment task made and run with its messages and progress printed, the calibration before and
// after against the hidden position, and the run's diagnostics folder (mode Keep) with its rows.
#include "DemoSection.h"
#include "HostTuningMicroscope.h"

#include "Qyr/Prismo/Infra/KelvoAccess/Factory.h"
#include "Qyr/Prismo/Infra/Logging/Logger.h"
#include "Qyr/Prismo/Tasks/EnergyFilter/IFactory.h"
#include "Qyr/Prismo/Tasks/TaskState.h"
#include "Qyr/Tem/Kelvo/IInstrumentControl.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Kelvo/EnergyFilterInterfaces.h>
#include <Kelvo/Interfaces.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <win32testing.h>

#include <dlfcn.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace HostZlpAdjustment {

namespace Access = Qyr::Prismo::Infra::KelvoAccess;
namespace Logging = Qyr::Prismo::Infra::Logging;
namespace EF = Qyr::Prismo::Tasks::EnergyFilter::Unmanaged;
namespace Server = Qyr::InstrumentServer;

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Prints the run folders with their rows; the number of run folders, csv rows and images kept.
struct Kept {
    std::size_t runs = 0, rows = 0, images = 0;
};

Kept PrintDiagnostics(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    Kept kept;
    for (const auto& run : fs::directory_iterator(folder, ec)) {
        ++kept.runs;
        QyrHost::Line("diagnostics folder: " + run.path().filename().string());
        std::size_t images = 0;
        for (const auto& entry : fs::directory_iterator(run.path(), ec)) {
            if (entry.path().extension() == ".csv") {
                std::ifstream in(entry.path());
                for (std::string line; std::getline(in, line); ++kept.rows)
                    QyrHost::Line("  csv: " + line);
            } else if (entry.path().extension() != ".txtlog") {
                ++images;
            }
        }
        QyrHost::Line("  images saved: " + std::to_string(images));
        kept.images += images;
    }
    return kept;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("ZLP adjustment: the task factory through dlopen and the zero-loss-peak search on the simulated microscope");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "zlp-adjustment.log";
    Logging::SetLogWriter(std::make_shared<Logging::TextLogWriter>(std::wstring(log.begin(), log.end())));
    const std::filesystem::path drive = scratch / "drive";
    std::filesystem::create_directories(drive);
    ::setenv("QYR_DRIVE_ROOT", drive.c_str(), 1);
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int result = 0;
    QyrHost::Checks check;
    try {
        Qyr::Clock::ScopedSimulatedTime time;
        QyrHost::InstallTuningMicroscope(scratch / "Server", 0);   // the post-column filter
        const double calibrationBefore = Server::GetDouble("EnergyFilter.ZeroLossCalibration");
        Server::Set("EnergyFilter.ZeroLossPosition", calibrationBefore + 7.0);

        void* plugin = dlopen(QYR_TUNEWRIGHT_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (!plugin)
            throw std::runtime_error(std::string("cannot load Tunewright: ") + dlerror());
        auto getFactory = reinterpret_cast<void (*)(std::shared_ptr<EF::IFactory>*)>(dlsym(plugin, "GetFactory"));
        if (!getFactory)
            throw std::runtime_error("Tunewright has no GetFactory export");
        std::shared_ptr<EF::IFactory> factory;
        getFactory(&factory);

        std::wstring reason;
        bool supported = factory->IsAdjustZeroLossPeakTaskSupported(reason);
        QyrHost::Line("zero-loss-peak adjustment: " + std::string(supported ? "yes" : "no") + ", " + Narrow(reason));
        check.Equal("the adjustment is supported on the post-column filter", true, supported);
        supported = factory->IsAutoTuneTaskSupported(reason);
        QyrHost::Line("auto-tune: " + std::string(supported ? "yes" : "no") + ", " + Narrow(reason));
        check.Equal("the auto-tune is not supported on the post-column filter", false, supported);
        supported = factory->IsAdjustZeroLossPeakQuarryTaskSupported(reason);
        QyrHost::Line("integrated-filter zero-loss peak: " + std::string(supported ? "yes" : "no") + ", " + Narrow(reason));
        check.Equal("the integrated-filter task is not supported on the post-column filter", false, supported);

        auto task = factory->CreateAdjustZeroLossPeakTask();
        auto camera = task->CreateCameraAcquisitionSettings(L"Alpha Camera");
        camera.ReadoutArea({0, 0, 64, 64});
        task->SetCameraAcquisitionSettings(camera);
        Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings diagnostics;
        diagnostics.Mode = 1;          // Keep
        diagnostics.ImageFormat = 1;   // TIFF
        diagnostics.DataDirectory = "C:\\zlp";
        task->SetDiagnosticDataSettings(diagnostics);
        auto messages = task->SubscribeMessage([](std::wstring message) { QyrHost::Line("  message: " + Narrow(message)); });
        auto progress = task->SubscribeProgress([](double value) { QyrHost::Line("  progress: " + Number(value)); });

        const auto control = Access::GetFactory()->GetInstrumentControl();
        auto& calibration = control->GetInstrument()->GetEnergyFilter().GetEnergyFilterZeroLossPeakCalibration();
        const double hidden = Server::GetDouble("EnergyFilter.ZeroLossPosition");
        QyrHost::Line("calibration before: " + Number(calibration.GetValue()) + " eV, hidden zero-loss position " +
                      Number(hidden) + " eV");
        std::string failure;
        try {
            task->Execute();
        } catch (const std::exception& e) {
            failure = e.what();
            QyrHost::Line(std::string("run failed: ") + e.what());
        }
        check.Equal("the run's failure text", std::string(), failure);
        check.Equal("the task's final state (Completed)", Qyr::Prismo::Tasks::Unmanaged::TaskState::Completed, task->GetState());
        QyrHost::Line("calibration after: " + Number(calibration.GetValue()) + " eV, hidden zero-loss position " +
                      Number(hidden) + " eV");
        // The search finds the peak to within half the fine slit width (3 eV) plus half the
        // peak's own width.
        const double tolerance = 1.5 + Server::GetDouble("EnergyFilter.Spectrum.PeakFwhm") / 2;
        check.Near("calibration after the run against the hidden zero-loss position (eV)", hidden, calibration.GetValue(), tolerance);
        check.Near("the calibration the instrument holds against the hidden position (eV)", hidden,
                   Server::GetDouble("EnergyFilter.ZeroLossCalibration"), tolerance);
        const Kept kept = PrintDiagnostics(drive / "c" / "zlp");
        // Mode Keep: one run folder with its table and the images the search took (their
        // number depends on the search path, so only their presence is checked).
        check.Equal("diagnostics run folders kept", std::size_t{1}, kept.runs);
        check.That("the run folder's table has rows", kept.rows > 1, std::to_string(kept.rows) + " rows");
        check.That("the run folder holds images", kept.images > 0, std::to_string(kept.images) + " images");
        task.reset();
        factory.reset();
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    QyrHost::ShutDownTuningMicroscope();
    ::unsetenv("QYR_DRIVE_ROOT");
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection zlpAdjustmentSectionRegistration(95, "zlp-adjustment", Run);

} // namespace HostZlpAdjustment
