#pragma once
// The camera acquisitions of the tuning tasks: one image with every step run again
// (AcquireCameraImage, SingleCameraAcquisition), or a camera left running between images
// (ContinuousCameraAcquisition); CreateCameraAcquisition picks one for a camera.

#include "Qyr/Prismo/Tasks/Basic/CameraAcquisitionSettings.h"

#include <Kelvo/Cameras.h>
#include <Qyr/Prismo/Infra/KelvoAccess/Factory.h>
#include <Qyr/Prismo/Unmanaged/MicroscopeImage.h>

#include <memory>

namespace Qyr::Prismo::Tasks::Basic::Unmanaged {

class ICameraAcquisition {
public:
    virtual ~ICameraAcquisition() = default;
    virtual Qyr::Prismo::Unmanaged::MicroscopeImage AcquireImage() = 0;
};

} // namespace Qyr::Prismo::Tasks::Basic::Unmanaged

namespace Qyr::Prismo::Tasks::Basic {

// One image: screen, insertion, enable, dose protector, beam, settings, a one-frame task, the
// image sink, the metadata fixes. When this call unblanked the beam and then fails, the beam is
// blanked again before the error leaves.
Qyr::Prismo::Unmanaged::MicroscopeImage AcquireCameraImage(Qyr::Tem::Kelvo::ICameraDetector& camera,
                                                           const Unmanaged::CameraAcquisitionSettings& settings);

// Runs AcquireCameraImage for each image. Keeps both references; both must outlive it.
class SingleCameraAcquisition : public Unmanaged::ICameraAcquisition {
public:
    SingleCameraAcquisition(Qyr::Tem::Kelvo::ICameraDetector& camera, const Unmanaged::CameraAcquisitionSettings& settings);
    Qyr::Prismo::Unmanaged::MicroscopeImage AcquireImage() override;

private:
    const Unmanaged::CameraAcquisitionSettings& m_settings;
    Qyr::Tem::Kelvo::ICameraDetector& m_camera;
};

// Sets the camera up once, leaves its continuous task running and reads one image per call; the
// task is stopped (a camera whose name holds "OneView") or aborted when the object goes.
class ContinuousCameraAcquisition : public Unmanaged::ICameraAcquisition {
public:
    ContinuousCameraAcquisition(Qyr::Tem::Kelvo::ICameraDetector* camera, const Unmanaged::CameraAcquisitionSettings* settings);
    ~ContinuousCameraAcquisition() override;
    ContinuousCameraAcquisition(const ContinuousCameraAcquisition&) = delete;
    ContinuousCameraAcquisition& operator=(const ContinuousCameraAcquisition&) = delete;

    Qyr::Prismo::Unmanaged::MicroscopeImage AcquireImage() override;

private:
    void SetupAcquisition();
    bool isAcquiring();
    void StopAcquisition();

    const Unmanaged::CameraAcquisitionSettings* m_settings;
    Qyr::Tem::Kelvo::ICameraDetector* m_camera;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorContext> m_context;
    std::shared_ptr<Qyr::Tem::Kelvo::ICameraDetectorTask> m_task;
    std::shared_ptr<Qyr::Prismo::Infra::KelvoAccess::IImageSink> m_sink;
};

// The continuous acquisition when the camera supports it, else the single one; otherwise
// std::runtime_error "Provided detector supports neither single nor continuous acquisition".
std::shared_ptr<Unmanaged::ICameraAcquisition> CreateCameraAcquisition(Qyr::Tem::Kelvo::ICameraDetector& camera,
                                                                      const Unmanaged::CameraAcquisitionSettings& settings);

} // namespace Qyr::Prismo::Tasks::Basic
