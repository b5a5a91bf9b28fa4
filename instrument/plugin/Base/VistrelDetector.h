#pragma once
// The screen camera's detector. Its name is read here; its other operations come with the screen
// camera and the calibrations and raise "Not Supported" until then.

#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

#include <boost/signals2/signal.hpp>

namespace Qyr::Tem::Kelvo::Base {

class VistrelDetector : public IVistrelDetector {
public:
    // Keeps the server camera item and the instrument.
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
    std::shared_ptr<IVistrelContext> CreateVistrelContext() override;
    std::shared_ptr<IVistrelTask> CreateVistrelTask() override;
    bool IsRaskImageDewarped() override;

private:
    MtaComPtr<IUnknown> m_server;
    IInstrument* m_instrument;
    boost::signals2::signal<void(DetectorInsertionState)> m_insertionStateChanged;
};

} // namespace Qyr::Tem::Kelvo::Base
