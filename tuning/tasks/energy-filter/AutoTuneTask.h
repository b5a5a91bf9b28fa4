#pragma once
// The auto-tune task (see IAutoTuneTask): one run imports the auto-tune module on the algorithm
// server and calls its execute method through the task's own proxy, answering the server's
// messages ("on_info"), progress values ("on_progress") and interruption questions (the task's
// check point) on the executing thread.

#include "Qyr/Prismo/Tasks/EnergyFilter/IAutoTuneTask.h"
#include "Qyr/Prismo/Tasks/Task.h"
#include "server/PrismoServerProxy.h"

#include <optional>
#include <string>

namespace Qyr::Prismo::Tasks::EnergyFilter {

class AutoTuneTask : public Qyr::Prismo::Tasks::Unmanaged::Task<Unmanaged::IAutoTuneTask> {
public:
    // Contacts neither the server nor the instrument.
    AutoTuneTask();
    ~AutoTuneTask() override;

    Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings CreateCameraAcquisitionSettings(const std::wstring& cameraName) override;
    void SetCameraAcquisitionSettings(const Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings& settings) override;
    Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings GetCameraAcquisitionSettings() override;
    void SetDiagnosticDataSettings(const Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings& settings) override;
    Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings GetDiagnosticDataSettings() override;

    // The server's requests during a run.
    void OnInfo(std::string text);
    void OnProgress(double value);

protected:
    void OnExecute() override;

private:
    std::optional<Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings> cameraAcquisitionSettings;
    Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings diagnosticDataSettings;
    // Declared last, so it is destroyed first: its callbacks point into this task.
    Qyr::Prismo::Infra::PrismoServerProxy serverProxy;
};

} // namespace Qyr::Prismo::Tasks::EnergyFilter
