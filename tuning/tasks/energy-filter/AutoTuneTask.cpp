// The auto-tune task: its settings and its run on the algorithm server.
#include "energy-filter/AutoTuneTask.h"

#include "energy-filter/ScopedLog.h"

#include <Qyr/Prismo/Tasks/LogCategories.h>
#include <win32text.h>

#include <sstream>
#include <stdexcept>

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

AutoTuneTask::AutoTuneTask() : Task(L"AutoTuneTask"), serverProxy(L"AutoTuneTask")
{
    serverProxy.AddCallback("on_info", this, &AutoTuneTask::OnInfo);
    serverProxy.AddCallback("on_progress", this, &AutoTuneTask::OnProgress);
    serverProxy.SetInterruptHandler([this] { CheckPoint(); });
    // An abort the server does not ask about in time still ends the run (the proxy stops the
    // server, whose module puts back what it changed).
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
    // Imported on every run, also when the server already runs.
    serverProxy.ImportModule(AutoTuneTaskDetail::AutoTuneModule, AutoTuneTaskDetail::AutoTuneObject);
    serverProxy.Call(serverProxy.Endpoint().BuildRequest(AutoTuneTaskDetail::ExecuteMethod));
}

} // namespace Qyr::Prismo::Tasks::EnergyFilter
