#pragma once
// The integrated-filter zero-loss-peak task: finds the energy offset at which the image behind the
// inserted slit of the in-column filter changes between seen and not seen, and adds it to the
// zero-loss-peak calibration. The host sets the camera acquisition settings and the settings
// (both required), optionally the diagnostic settings, subscribes to images and results, then
// executes.

#include "Qyr/Prismo/Tasks/Basic/CameraAcquisitionSettings.h"
#include "Qyr/Prismo/Tasks/Basic/DiagnosticDataHandler.h"
#include "Qyr/Prismo/Tasks/ITask.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Qyr::Prismo::Unmanaged {
class MicroscopeImage;
}

namespace Qyr::Prismo::Tasks::EnergyFilter::Unmanaged {

// The kind of an acquired image.
enum class ImageType : std::int32_t {
    ZlpSearch = 0,       // an image at one trial shift of the search
    SlitRetracted = 10,  // an image with the slit retracted
    BeamBlanked = 11,    // an image with the beam blanked
};

class IAdjustZeroLossPeakQuarryTask : public Qyr::Prismo::Tasks::Unmanaged::ITask {
public:
    struct Settings {
        double EnergyStep;            // step of the bracketing search (calibration units)
        double Tolerance;             // the bisection ends when the bracket is not wider than this
        std::int32_t MaxIterations;   // cap on the number of search images
        std::int32_t GridSize;        // side of the matrix of block means each image is reduced to
        double ThresholdPercentage;   // weight, in percent, of the slit-retracted image in the threshold
    };

    struct Results {
        double ZlpShift;       // the shift found; 0.0 when the search stopped with a code
        std::int32_t Status;   // 1: found; 2: no image detected on the camera; 3: iteration cap reached
    };

    using AcquiredImageListener = std::function<void(const Qyr::Prismo::Unmanaged::MicroscopeImage&, ImageType, const std::wstring&)>;
    using ResultsListener = std::function<void(const Results&)>;

    virtual Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings CreateCameraAcquisitionSettings(const std::wstring& cameraName) = 0;
    // Stores a copy with UnblankBeamBeforeAcquisition off.
    virtual void SetCameraAcquisitionSettings(const Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings& settings) = 0;
    // std::logic_error "Camera acquisition settings not set." while none are stored.
    virtual const Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings& GetCameraAcquisitionSettings() = 0;
    virtual void SetSettings(const Settings& settings) = 0;
    // std::logic_error "AdjustZeroLossPeakQuarry algorithm settings not set." while none are stored.
    virtual Settings GetSettings() = 0;
    virtual void SetDiagnosticDataSettings(const Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings& settings) = 0;
    virtual Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings GetDiagnosticDataSettings() = 0;
    // TaskException "Algorithm Result is not yet available" before the first result.
    virtual Results GetResults() = 0;
    // Listeners stay connected for the task's life and are called in subscription order.
    virtual void SubscribeAcquiredImage(AcquiredImageListener listener) = 0;
    virtual void SubscribeResultsAvailable(ResultsListener listener) = 0;
};

} // namespace Qyr::Prismo::Tasks::EnergyFilter::Unmanaged
