/*
 * Puts one camera of the server behind the ICameraDetector interface. CameraDetectorCollection
 * makes one through the factory for each item of the server's camera list and hands it out by
 * reference. A client can ask a support test first, such as IsRecordingSupported, and then have
 * the matching Create method build the object it works with. Contexts, settings and tasks made
 * here are shared with the caller and are not members of the detector.
 */
#pragma once
// One camera of the instrument server: inserts, retracts, enables it, reads its fixed properties,
// sets its shutter and creates the objects an image is acquired with. Every operation asks the
// server again; nothing is kept but the server object and the insertion-state signal.

#include "Base/DetectorOperations.h"
#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

#include <boost/signals2/signal.hpp>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetector : public ICameraDetector {
public:
    // Marked explicit so that a bare IUnknown pointer does not turn into a detector by implicit
    // conversion. The pointer given here is the server object that the operations work on.
    explicit CameraDetector(IUnknown* server);
    ~CameraDetector() override;

    std::wstring Name() override;
    bool IsRetractable() override;
    DetectorInsertionState GetInsertionState() override;
    void Insert() override;
    void BeginInsert() override;
    void WaitForInsert() override;
    void Retract() override;
    void BeginRetract() override;
    void WaitForRetract() override;
    void WaitForSettling() override;
    bool IsAvailable() override;
    bool IsEnabled() override;
    void Enable() override;
    void Disable() override;
    Subscription SubscribeInsertionStateChanged(std::function<void(DetectorInsertionState)> callback) override;

    Imaging::rectangle<int> GetMaximumReadOutArea() override;
    std::shared_ptr<ICameraDetectorContext> CreateContext() override;
    std::shared_ptr<ICameraDetectorExposureSettings> CreateExposureSettings() override;
    std::shared_ptr<ICameraDetectorTask> CreateTask() override;
    Imaging::size_2d<double> GetPixelSize() override;
    CameraLocation GetLocation() override;
    double GetPositionFactor() override;
    bool IsDoseSensitive() override;
    std::vector<CameraCorrectionMode> GetSupportedCorrectionModes() override;
    std::vector<CameraShutter> GetAvailableShutters() override;
    CameraShutter GetShutter() override;
    void SetShutter(CameraShutter shutter) override;
    std::vector<Imaging::size_2d<int>> GetSupportedPixelBinningValues() override;
    bool SupportsContinuousImageAcquisition() override;
    bool SupportsSingleImageAcquisition() override;
    bool IsViewSupported() override;
    std::shared_ptr<ICameraDetectorViewSettings> CreateViewSettings() override;
    bool IsRecordingSupported() override;
    std::shared_ptr<ICameraDetectorRecordingContext> CreateRecordingContext() override;
    std::shared_ptr<ICameraDetectorRecordingTask> CreateCameraRecordingTask(std::shared_ptr<ICameraDetectorTask> task) override;
    // Needs a context made beforehand; CreateContext returns the type this parameter takes.
    std::int32_t GetAvailableRecordingLength(std::shared_ptr<ICameraDetectorContext> context) override;
    bool IsSuperResolutionSupported() override;
    std::vector<std::int32_t> GetSupportedSuperResolution() override;
    bool IsFractionStorageParametersSupported() override;
    std::vector<ImageFileFormat> GetSupportedFileFormats() override;
    std::vector<DoseFractionsDataFormat> GetSupportedDoseFractionDataFormats() override;
    bool IsCameraTemperatureControlSupported() override;
    std::shared_ptr<ICameraTemperatureControl> GetCameraTemperatureControl() override;
    std::vector<CameraFractionationType> GetSupportedFractionationTypes() override;
    bool IsDoseProtectorCalibrationNeededOnGunShiftChange() override;

private:
    // 0 not dose sensitive; 1 protected with the dose protector on; 2 protected, protector off;
    // 3 stores dose fractions.
    int DoseSensitivityClass();

    MtaComPtr<IUnknown> m_server;
    // A boost::signals2 signal can be connected to and raised from different threads without a
    // lock around it. It cannot be copied, so neither can the detector; CameraDetectorCollection
    // holds it by shared_ptr and passes references.
    boost::signals2::signal<void(DetectorInsertionState)> m_insertionStateChanged;
};

} // namespace Qyr::Tem::Kelvo::Base
