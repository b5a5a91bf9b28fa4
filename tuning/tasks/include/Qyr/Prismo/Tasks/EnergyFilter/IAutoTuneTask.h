#pragma once
// The auto-tune task: tunes the energy filter through the algorithm server's auto-tune module.
// The host sets the camera acquisition settings (required by a run), optionally the diagnostic
// data settings (kept and handed back), subscribes and executes; pause and abort take effect when
// the server next asks whether it may go on.

#include "Qyr/Prismo/Tasks/Basic/CameraAcquisitionSettings.h"
#include "Qyr/Prismo/Tasks/Basic/DiagnosticDataHandler.h"
#include "Qyr/Prismo/Tasks/ITask.h"

#include <string>

namespace Qyr::Prismo::Tasks::EnergyFilter::Unmanaged {

class IAutoTuneTask : public Qyr::Prismo::Tasks::Unmanaged::ITask {
public:
    virtual Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings CreateCameraAcquisitionSettings(const std::wstring& cameraName) = 0;
    virtual void SetCameraAcquisitionSettings(const Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings& settings) = 0;
    virtual Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings GetCameraAcquisitionSettings() = 0;
    virtual void SetDiagnosticDataSettings(const Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings& settings) = 0;
    virtual Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings GetDiagnosticDataSettings() = 0;
};

} // namespace Qyr::Prismo::Tasks::EnergyFilter::Unmanaged
