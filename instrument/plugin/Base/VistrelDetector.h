#pragma once
// The screen camera's detector. Acquisition-camera form: the server camera answers the camera
// interface; the server dewarps, makes contexts and tasks and reports the camera's properties.
// Legacy form: it answers only the legacy acquisition interface; the detector keeps its legacy
// camera, makes contexts, exposure settings and tasks over it, and answers several properties
// itself. The camera is fixed in the column: always inserted, never retracted.

#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

#include <boost/signals2/signal.hpp>

namespace Qyr::Tem::Kelvo::Base {

class VistrelDetector : public IVistrelDetector {
public:
    // Keeps the server camera item and the instrument and decides the form; an item answering
    // neither interface is "Not Supported".
    VistrelDetector(IUnknown* server, IInstrument* instrument);
    ~VistrelDetector() override;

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
    std::shared_ptr<IVistrelDetectorContext> CreateVistrelContext() override;
    std::shared_ptr<IVistrelDetectorTask> CreateVistrelTask() override;
    bool IsRaskImageDewarped() override;

private:
    MtaComPtr<IUnknown> m_server;
    MtaComPtr<IUnknown> m_legacyCamera;
    IInstrument* m_instrument;
    boost::signals2::signal<void(DetectorInsertionState)> m_insertionStateChanged;
};

} // namespace Qyr::Tem::Kelvo::Base
