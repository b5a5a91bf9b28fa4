#pragma once
// The auto-tune task (see IAutoTuneTask): one run imports the auto-tune module on the algorithm
// server and calls its execute method through the task's own proxy, answering the server's
// messages ("on_info"), progress values ("on_progress") and interruption questions (the task's
// check point) on the executing thread.
//
// Before it contacts the server a run records what the run may change (the in-column filter's
// multipoles, the zero-loss-peak calibration and the other filter settings of the settings
// restorer); a run that does not complete (aborted, failed, its server stopped by force or ended)
// puts back what no longer reads as recorded, logs and reports each value put back, and ends
// Failed, naming what could not be put back, when putting back fails. A completed run keeps what
// the tuning set.

#include "Qyr/Prismo/Tasks/EnergyFilter/IAutoTuneTask.h"
#include "Qyr/Prismo/Tasks/Task.h"
#include "server/PrismoServerProxy.h"

#include <memory>
#include <optional>
#include <string>

namespace Qyr::Tem::Kelvo {
class IInstrumentControl;
}

namespace Qyr::Prismo::Tasks::EnergyFilter {

class EnergyFilterSettingsRestorer;
class ScopedLog;

class AutoTuneTask : public Qyr::Prismo::Tasks::Unmanaged::Task<Unmanaged::IAutoTuneTask> {
public:
    // Contacts neither the server nor the instrument. Without an instrument control a run takes
    // the access bridge's.
    AutoTuneTask();
    explicit AutoTuneTask(std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl);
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
    // Puts back what the run changed, after a run that ended by `why`; throws std::runtime_error
    // naming what could not be put back.
    void PutBack(EnergyFilterSettingsRestorer& recorded, ScopedLog& log, const std::string& why);

    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl;
    std::optional<Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings> cameraAcquisitionSettings;
    Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings diagnosticDataSettings;
    // Declared last, so it is destroyed first: its callbacks point into this task.
    Qyr::Prismo::Infra::PrismoServerProxy serverProxy;
};

} // namespace Qyr::Prismo::Tasks::EnergyFilter
