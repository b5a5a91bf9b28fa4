// The tuning product's alignment tasks on the simulated microscope, through Gantry's access and
// the Orrery plug-in: the present alignments are saved as an alignment file in the family folder
// under a scratch drive root, one optics alignment value is changed, the file is loaded back, and
// a second load is aborted at a check point, after which the log shows the alignments the
// instrument had before being written back.
#include "DemoSection.h"
#include "HostTuningMicroscope.h"

#include "Qyr/Prismo/Infra/KelvoAccess/Factory.h"
#include "Qyr/Prismo/Infra/Logging/Logger.h"
#include "Qyr/Prismo/Tasks/Basic/AlignmentsRepository.h"
#include "Qyr/Prismo/Tasks/Basic/LoadAlignmentTask.h"
#include "Qyr/Prismo/Tasks/Basic/SaveAlignmentTask.h"
#include "Qyr/Tem/Kelvo/IInstrumentControl.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Kelvo/Interfaces.h>
#include <Kelvo/Optics.h>
#include <Keelson/Logging.h>
#include <win32paths.h>
#include <win32testing.h>

#include <objbase.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace HostAlignments {

namespace fs = std::filesystem;
namespace Access = Qyr::Prismo::Infra::KelvoAccess;
namespace Basic = Qyr::Prismo::Tasks::Basic;
namespace Logging = Qyr::Prismo::Infra::Logging;
using Qyr::Prismo::Tasks::Unmanaged::TaskState;

const char* StateName(TaskState state)
{
    switch (state) {
    case TaskState::Completed:
        return "completed";
    case TaskState::Aborted:
        return "aborted";
    case TaskState::Failed:
        return "failed";
    default:
        return "not finished";
    }
}

std::string Value(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// Runs a task to its end; returns what left it, or "" when nothing did.
std::string Execute(Qyr::Prismo::Tasks::Unmanaged::ITask& task)
{
    try {
        task.Execute();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

double IntensityPreset()
{
    const auto control = Access::GetFactory()->GetInstrumentControl();
    return control->GetInstrument()->GetColumn().GetOptics().GetAlignments().GetIntensityPreset();
}

void SetIntensityPreset(double value)
{
    const auto control = Access::GetFactory()->GetInstrumentControl();
    control->GetInstrument()->GetColumn().GetOptics().GetAlignments().SetIntensityPreset(value);
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Alignments: save, load and an aborted load on the simulated microscope");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const char* previousRoot = std::getenv("QYR_DRIVE_ROOT");
    const std::string savedRoot = previousRoot ? previousRoot : "";
    const std::string driveRoot = scratch / "drive";
    setenv("QYR_DRIVE_ROOT", driveRoot.c_str(), 1);
    const std::string log = scratch / "alignments.log";
    Logging::SetLogWriter(std::make_shared<Logging::TextLogWriter>(std::wstring(log.begin(), log.end())));
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int result = 0;
    QyrHost::Checks check;
    try {
        // The family folders are the operator's to create; the repository never makes them.
        for (const wchar_t* family : {L"C:\\Pyrrin\\Alg\\", L"C:\\Colosk\\Alg\\"})
            fs::create_directories(Win32Paths::NativePath(std::wstring_view(family)));
        Qyr::InstrumentServer::Install(scratch / "Server");
        // Servers without whole-content transfer save optics alignments through their own files:
        // point them at the same family folder.
        Qyr::InstrumentServer::Set("Optics.AlignmentFolder", std::wstring(L"C:\\Pyrrin\\Alg\\"));
        auto repository = std::make_shared<Basic::AlignmentsRepository>();

        // 1. Save the present alignments and show the file's header.
        Basic::SaveAlignmentTask save(repository);
        save.SetAlignmentName(L"operator-a");
        const std::string saveFailure = Execute(save);
        QyrHost::Line(std::string("save: ") + StateName(save.GetState()) + (saveFailure.empty() ? "" : " (" + saveFailure + ")"));
        if (save.GetState() != TaskState::Completed)
            throw std::runtime_error("the alignments could not be saved");
        const std::string file = QyrHost::Narrow(repository->GetAbsolutePathToAlignmentFile(L"operator-a"));
        QyrHost::Line("alignment file: " + file);
        check.That("the alignment file exists", fs::exists(Win32Paths::NativePath(std::string_view(file))), file);
        std::ifstream in(Win32Paths::NativePath(std::string_view(file)));
        std::string line;
        while (std::getline(in, line) && !line.empty() && line != "\r") {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            QyrHost::Line("  " + line);
        }
        in.close();

        // 2. Change one optics alignment value.
        const double saved = IntensityPreset();
        SetIntensityPreset(saved + 0.25);
        QyrHost::Line("intensity preset saved " + Value(saved) + ", changed to " + Value(IntensityPreset()));

        // 3. Load the file back.
        {
            Basic::LoadAlignmentTask load(repository);
            load.SetAlignmentName(L"operator-a");
            const double before = IntensityPreset();
            const std::string failure = Execute(load);
            const double after = IntensityPreset();
            QyrHost::Line(std::string("load: ") + StateName(load.GetState()) + (failure.empty() ? "" : " (" + failure + ")") +
                          ", intensity preset before " + Value(before) + ", after " + Value(after));
            check.Equal("the load's state (Completed)", TaskState::Completed, load.GetState());
            check.Equal("the load's failure text", std::string(), failure);
            check.Equal("the intensity preset after the load (the saved value)", saved, after);
        }

        // 4. A load aborted at the check point after the first device took the file's content:
        // the alignments the instrument had before are written back.
        SetIntensityPreset(saved - 0.5);
        const double changed = IntensityPreset();
        {
            Basic::LoadAlignmentTask load(repository);
            load.SetAlignmentName(L"operator-a");
            auto progress = load.SubscribeProgress([&load](double percent) {
                if (percent > 10)
                    load.Abort();
            });
            const std::string failure = Execute(load);
            const double after = IntensityPreset();
            QyrHost::Line(std::string("aborted load: ") + StateName(load.GetState()) + (failure.empty() ? "" : " (" + failure + ")") +
                          ", intensity preset before " + Value(changed) + ", after " + Value(after));
            check.Equal("the aborted load's state (Aborted)", TaskState::Aborted, load.GetState());
            check.Equal("the intensity preset after the aborted load (the value before it)", changed, after);
        }
        Logging::SetLogWriter(nullptr);
        std::ifstream logIn(log);
        while (std::getline(logIn, line)) {
            const std::string message = line.substr(line.rfind('\t') + 1);
            if (message.find("Roll") != std::string::npos || message.find("rolled back") != std::string::npos)
                QyrHost::Line("log: " + message);
        }
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    QyrHost::ShutDownTuningMicroscope();
    if (previousRoot)
        setenv("QYR_DRIVE_ROOT", savedRoot.c_str(), 1);
    else
        unsetenv("QYR_DRIVE_ROOT");
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection alignmentsSectionRegistration(89, "alignments", Run);

} // namespace HostAlignments
