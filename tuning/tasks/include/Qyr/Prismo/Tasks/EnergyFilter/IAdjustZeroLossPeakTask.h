#pragma once
// The zero-loss-peak adjustment task: scans the prism energy shift with the slit inserted, finds
// the negative end of the spectrum and its steepest rise, and corrects the zero-loss-peak
// calibration by it. The host sets the camera acquisition settings (required), optionally the
// task and diagnostic settings, then executes.

#include "Qyr/Prismo/Tasks/Basic/CameraAcquisitionSettings.h"
#include "Qyr/Prismo/Tasks/Basic/DiagnosticDataHandler.h"
#include "Qyr/Prismo/Tasks/ITask.h"

#include <ostream>
#include <string>

namespace Qyr::Prismo::Tasks::EnergyFilter::Unmanaged {

class IAdjustZeroLossPeakTask : public Qyr::Prismo::Tasks::Unmanaged::ITask {
public:
    struct Settings {
        double SearchRange = 50.0;        // eV the searches may move from their start
        bool CheckTransparency = false;   // check the slit-less beam reaches the camera first
        double FineSlitWidthInEv = 3.0;   // fine slit width; step of the onset and rise searches
        double WideSlitWidthInEv = 20.0;  // wide slit width and step; range of the fine search
    };

    virtual Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings CreateCameraAcquisitionSettings(const std::wstring& cameraName) = 0;
    virtual void SetCameraAcquisitionSettings(const Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings& settings) = 0;
    virtual Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings GetCameraAcquisitionSettings() = 0;
    virtual void SetSettings(const Settings& settings) = 0;
    virtual Settings GetSettings() = 0;
    virtual void SetDiagnosticDataSettings(const Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings& settings) = 0;
    virtual Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings GetDiagnosticDataSettings() = 0;
};

// "{ SearchRange=50, CheckTransparency=false, WideSlitWidthInEv=20, FineSlitWidthInEv=3 }"
std::ostream& operator<<(std::ostream& stream, const IAdjustZeroLossPeakTask::Settings& settings);

} // namespace Qyr::Prismo::Tasks::EnergyFilter::Unmanaged
