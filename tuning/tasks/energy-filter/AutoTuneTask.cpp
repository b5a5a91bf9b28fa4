// The auto-tune task: its settings and its run on the algorithm server.
#include "energy-filter/AutoTuneTask.h"

#include "energy-filter/EnergyFilterSettingsRestorer.h"
#include "energy-filter/ScopedLog.h"
#include "energy-filter/Slit.h"

#include <Qyr/Prismo/Tasks/LogCategories.h>
#include <win32text.h>

#include <exception>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Qyr::Prismo::Tasks::EnergyFilter {

namespace AutoTuneTaskDetail {

class TaskScopedLog : public ScopedLog {
public:
    explicit TaskScopedLog(const std::string& functionName)
        : ScopedLog(Categories::AutoTuneTask, "Qyr::Prismo::Tasks::EnergyFilter::AutoTuneTask::" + functionName)
    {
    }
};

const char* const AutoTuneModule = "qyr.prismo.tasks.ef.auto_tune";
const char* const AutoTuneObject = "AutoTune";
const char* const ExecuteMethod = "AutoTune.execute";

} // namespace AutoTuneTaskDetail

AutoTuneTask::AutoTuneTask() : AutoTuneTask(nullptr) {}

AutoTuneTask::AutoTuneTask(std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl)
    : Task(L"AutoTuneTask"), instrumentControl(std::move(instrumentControl)), serverProxy(L"AutoTuneTask")
{
    serverProxy.AddCallback("on_info", this, &AutoTuneTask::OnInfo);
    serverProxy.AddCallback("on_progress", this, &AutoTuneTask::OnProgress);
    serverProxy.SetInterruptHandler([this] { CheckPoint(); });
    // An abort the server does not ask about in time still ends the run (the proxy stops the
    // server; the run then puts back what it changed).
    serverProxy.SetAbortProbe([this] { return GetState() == Qyr::Prismo::Tasks::Unmanaged::TaskState::Aborting; });
}

AutoTuneTask::~AutoTuneTask() = default;

Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings AutoTuneTask::CreateCameraAcquisitionSettings(const std::wstring& cameraName)
{
    // "Fake" gives the plain defaults without reaching the instrument (exact, case-sensitive).
    if (cameraName == L"Fake")
        return Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings(cameraName);
    return Qyr::Prismo::Tasks::Basic::CreateCameraAcquisitionSettings(cameraName);
}

void AutoTuneTask::SetCameraAcquisitionSettings(const Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings& value)
{
    AutoTuneTaskDetail::TaskScopedLog log("SetCameraAcquisitionSettings");
    cameraAcquisitionSettings = value;
}

Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings AutoTuneTask::GetCameraAcquisitionSettings()
{
    AutoTuneTaskDetail::TaskScopedLog log("GetCameraAcquisitionSettings");
    if (!cameraAcquisitionSettings) {
        log.WriteError("Camera acquisition settings not set.");
        throw std::logic_error("Camera acquisition settings not set.");
    }
    return *cameraAcquisitionSettings;
}

void AutoTuneTask::SetDiagnosticDataSettings(const Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings& value)
{
    AutoTuneTaskDetail::TaskScopedLog log("SetDiagnosticDataSettings");
    diagnosticDataSettings = value;
}

Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings AutoTuneTask::GetDiagnosticDataSettings()
{
    AutoTuneTaskDetail::TaskScopedLog log("GetDiagnosticDataSettings");
    return diagnosticDataSettings;
}

// The server's text is UTF-8: decoded, invalid sequences becoming U+FFFD (ASCII passes unchanged).
void AutoTuneTask::OnInfo(std::string text)
{
    ReportMessage(Win32Text::FromUtf8(text));
}

// Passed on as it comes: no scaling, no clamping.
void AutoTuneTask::OnProgress(double value)
{
    SetProgress(value);
}

void AutoTuneTask::OnExecute()
{
    AutoTuneTaskDetail::TaskScopedLog log("OnExecute");
    const auto camera = GetCameraAcquisitionSettings();
    {
        std::ostringstream cameraText;
        cameraText << "Using camera acquisition settings : " << camera;
        log.WriteInfo(cameraText.str());
    }
    // What the run may change, recorded before the server is asked for anything: a run whose
    // changes could not be put back is not started.
    std::unique_ptr<EnergyFilterSettingsRestorer> recorded;
    try {
        if (!instrumentControl)
            instrumentControl = AccessBridgeInstrumentControl();
        recorded = std::make_unique<EnergyFilterSettingsRestorer>(instrumentControl,
                                                                  EnergyFilterSettingsRestorer::Scope::FilterSettingsAndMultipoles);
    } catch (const std::exception& e) {
        log.WriteError(std::string("The energy-filter settings could not be recorded before the run: ") + e.what());
        throw std::runtime_error(std::string("The energy-filter settings could not be recorded before the run, so nothing was tuned: ") +
                                 e.what());
    }
    try {
        // Imported on every run, also when the server already runs.
        serverProxy.ImportModule(AutoTuneTaskDetail::AutoTuneModule, AutoTuneTaskDetail::AutoTuneObject);
        serverProxy.Call(serverProxy.Endpoint().BuildRequest(AutoTuneTaskDetail::ExecuteMethod));
    } catch (const Qyr::Prismo::Tasks::Unmanaged::TaskAbortedException&) {
        PutBack(*recorded, log, "The run was aborted");
        throw;
    } catch (const std::exception& e) {
        // An abort asked for before the run ended (its server may have ended before it answered)
        // ends Aborted once everything is back.
        const bool aborting = GetState() == Qyr::Prismo::Tasks::Unmanaged::TaskState::Aborting;
        PutBack(*recorded, log, std::string(aborting ? "The aborted run ended with: " : "The run failed: ") + e.what());
        if (aborting)
            throw Qyr::Prismo::Tasks::Unmanaged::TaskAbortedException();
        throw;
    } catch (...) {
        PutBack(*recorded, log, "The run ended by an unknown exception");
        throw;
    }
    recorded->KeepAll();
}

void AutoTuneTask::PutBack(EnergyFilterSettingsRestorer& recorded, ScopedLog& log, const std::string& why)
{
    std::vector<std::string> lines;
    try {
        lines = recorded.PutBackChanged();
    } catch (const std::exception& e) {
        const std::string text = why + "; the energy filter is not as before the run. " + e.what();
        log.WriteError(text);
        ReportMessage(Win32Text::FromUtf8(text));
        throw std::runtime_error(text);
    }
    if (lines.empty()) {
        log.WriteInfo(why + "; the energy filter reads as before the run.");
        return;
    }
    log.WriteInfo(why + "; put back what the run had changed.");
    // Each line is in the restorer's log as well.
    for (const std::string& line : lines)
        ReportMessage(Win32Text::FromUtf8("Put back " + line));
}

} // namespace Qyr::Prismo::Tasks::EnergyFilter
