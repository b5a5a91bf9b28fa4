#pragma once
// The simulated counterparts of the camera detector and the screen camera: each keeps the real
// detector, the instrument and its component configuration, and forwards every operation to the
// real detector. The simulated behaviour comes with the simulated devices.

#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/SimulatorConfiguration.h>

#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo::Simulator {

class CameraDetector : public ICameraDetector {
public:
    CameraDetector(std::shared_ptr<ICameraDetector> real, IInstrument* instrument, std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
        : m_real(std::move(real)), m_instrument(instrument), m_configuration(std::move(configuration))
    {
    }

    std::wstring Name() override { return m_real->Name(); }
    bool IsRetractable() override { return m_real->IsRetractable(); }
    DetectorInsertionState GetInsertionState() override { return m_real->GetInsertionState(); }
    void Insert() override { m_real->Insert(); }
    void BeginInsert() override { m_real->BeginInsert(); }
    void WaitForInsert() override { m_real->WaitForInsert(); }
    void Retract() override { m_real->Retract(); }
    void BeginRetract() override { m_real->BeginRetract(); }
    void WaitForRetract() override { m_real->WaitForRetract(); }
    void WaitForSettling() override { m_real->WaitForSettling(); }
    bool IsAvailable() override { return m_real->IsAvailable(); }
    bool IsEnabled() override { return m_real->IsEnabled(); }
    void Enable() override { m_real->Enable(); }
    void Disable() override { m_real->Disable(); }
    Subscription SubscribeInsertionStateChanged(std::function<void(DetectorInsertionState)> callback) override { return m_real->SubscribeInsertionStateChanged(std::move(callback)); }
    Imaging::rectangle<int> GetMaximumReadOutArea() override { return m_real->GetMaximumReadOutArea(); }
    std::shared_ptr<ICameraDetectorContext> CreateContext() override { return m_real->CreateContext(); }
    std::shared_ptr<ICameraDetectorExposureSettings> CreateExposureSettings() override { return m_real->CreateExposureSettings(); }
    std::shared_ptr<ICameraDetectorTask> CreateTask() override { return m_real->CreateTask(); }
    Imaging::size_2d<double> GetPixelSize() override { return m_real->GetPixelSize(); }
    CameraLocation GetLocation() override { return m_real->GetLocation(); }
    double GetPositionFactor() override { return m_real->GetPositionFactor(); }
    bool IsDoseSensitive() override { return m_real->IsDoseSensitive(); }
    std::vector<CameraCorrectionMode> GetSupportedCorrectionModes() override { return m_real->GetSupportedCorrectionModes(); }
    std::vector<CameraShutter> GetAvailableShutters() override { return m_real->GetAvailableShutters(); }
    CameraShutter GetShutter() override { return m_real->GetShutter(); }
    void SetShutter(CameraShutter shutter) override { m_real->SetShutter(shutter); }
    std::vector<Imaging::size_2d<int>> GetSupportedPixelBinningValues() override { return m_real->GetSupportedPixelBinningValues(); }
    bool SupportsContinuousImageAcquisition() override { return m_real->SupportsContinuousImageAcquisition(); }
    bool SupportsSingleImageAcquisition() override { return m_real->SupportsSingleImageAcquisition(); }
    bool IsViewSupported() override { return m_real->IsViewSupported(); }
    std::shared_ptr<ICameraDetectorViewSettings> CreateViewSettings() override { return m_real->CreateViewSettings(); }
    bool IsRecordingSupported() override { return m_real->IsRecordingSupported(); }
    std::shared_ptr<ICameraDetectorRecordingContext> CreateRecordingContext() override { return m_real->CreateRecordingContext(); }
    std::shared_ptr<ICameraDetectorRecordingTask> CreateCameraRecordingTask(std::shared_ptr<ICameraDetectorTask> task) override { return m_real->CreateCameraRecordingTask(std::move(task)); }
    std::int32_t GetAvailableRecordingLength(std::shared_ptr<ICameraDetectorContext> context) override { return m_real->GetAvailableRecordingLength(std::move(context)); }
    bool IsSuperResolutionSupported() override { return m_real->IsSuperResolutionSupported(); }
    std::vector<std::int32_t> GetSupportedSuperResolution() override { return m_real->GetSupportedSuperResolution(); }
    bool IsFractionStorageParametersSupported() override { return m_real->IsFractionStorageParametersSupported(); }
    std::vector<ImageFileFormat> GetSupportedFileFormats() override { return m_real->GetSupportedFileFormats(); }
    std::vector<DoseFractionsDataFormat> GetSupportedDoseFractionDataFormats() override { return m_real->GetSupportedDoseFractionDataFormats(); }
    bool IsCameraTemperatureControlSupported() override { return m_real->IsCameraTemperatureControlSupported(); }
    std::shared_ptr<ICameraTemperatureControl> GetCameraTemperatureControl() override { return m_real->GetCameraTemperatureControl(); }
    std::vector<CameraFractionationType> GetSupportedFractionationTypes() override { return m_real->GetSupportedFractionationTypes(); }
    bool IsDoseProtectorCalibrationNeededOnGunShiftChange() override { return m_real->IsDoseProtectorCalibrationNeededOnGunShiftChange(); }

    const std::shared_ptr<ICameraDetector>& Real() const { return m_real; }
    IInstrument* Instrument() const { return m_instrument; }
    const std::shared_ptr<Utilities::ISimulatorConfiguration>& Configuration() const { return m_configuration; }

private:
    std::shared_ptr<ICameraDetector> m_real;
    IInstrument* m_instrument;
    std::shared_ptr<Utilities::ISimulatorConfiguration> m_configuration;
};

class VistrelDetector : public IVistrelDetector {
public:
    VistrelDetector(std::shared_ptr<IVistrelDetector> real, IInstrument* instrument, std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
        : m_real(std::move(real)), m_instrument(instrument), m_configuration(std::move(configuration))
    {
    }

    std::wstring Name() override { return m_real->Name(); }
    bool IsRetractable() override { return m_real->IsRetractable(); }
    DetectorInsertionState GetInsertionState() override { return m_real->GetInsertionState(); }
    void Insert() override { m_real->Insert(); }
    void BeginInsert() override { m_real->BeginInsert(); }
    void WaitForInsert() override { m_real->WaitForInsert(); }
    void Retract() override { m_real->Retract(); }
    void BeginRetract() override { m_real->BeginRetract(); }
    void WaitForRetract() override { m_real->WaitForRetract(); }
    void WaitForSettling() override { m_real->WaitForSettling(); }
    bool IsAvailable() override { return m_real->IsAvailable(); }
    bool IsEnabled() override { return m_real->IsEnabled(); }
    void Enable() override { m_real->Enable(); }
    void Disable() override { m_real->Disable(); }
    Subscription SubscribeInsertionStateChanged(std::function<void(DetectorInsertionState)> callback) override { return m_real->SubscribeInsertionStateChanged(std::move(callback)); }
    Imaging::rectangle<int> GetMaximumReadOutArea() override { return m_real->GetMaximumReadOutArea(); }
    std::shared_ptr<ICameraDetectorContext> CreateContext() override { return m_real->CreateContext(); }
    std::shared_ptr<ICameraDetectorExposureSettings> CreateExposureSettings() override { return m_real->CreateExposureSettings(); }
    std::shared_ptr<ICameraDetectorTask> CreateTask() override { return m_real->CreateTask(); }
    Imaging::size_2d<double> GetPixelSize() override { return m_real->GetPixelSize(); }
    CameraLocation GetLocation() override { return m_real->GetLocation(); }
    double GetPositionFactor() override { return m_real->GetPositionFactor(); }
    bool IsDoseSensitive() override { return m_real->IsDoseSensitive(); }
    std::vector<CameraCorrectionMode> GetSupportedCorrectionModes() override { return m_real->GetSupportedCorrectionModes(); }
    std::vector<CameraShutter> GetAvailableShutters() override { return m_real->GetAvailableShutters(); }
    CameraShutter GetShutter() override { return m_real->GetShutter(); }
    void SetShutter(CameraShutter shutter) override { m_real->SetShutter(shutter); }
    std::vector<Imaging::size_2d<int>> GetSupportedPixelBinningValues() override { return m_real->GetSupportedPixelBinningValues(); }
    bool SupportsContinuousImageAcquisition() override { return m_real->SupportsContinuousImageAcquisition(); }
    bool SupportsSingleImageAcquisition() override { return m_real->SupportsSingleImageAcquisition(); }
    bool IsViewSupported() override { return m_real->IsViewSupported(); }
    std::shared_ptr<ICameraDetectorViewSettings> CreateViewSettings() override { return m_real->CreateViewSettings(); }
    bool IsRecordingSupported() override { return m_real->IsRecordingSupported(); }
    std::shared_ptr<ICameraDetectorRecordingContext> CreateRecordingContext() override { return m_real->CreateRecordingContext(); }
    std::shared_ptr<ICameraDetectorRecordingTask> CreateCameraRecordingTask(std::shared_ptr<ICameraDetectorTask> task) override { return m_real->CreateCameraRecordingTask(std::move(task)); }
    std::int32_t GetAvailableRecordingLength(std::shared_ptr<ICameraDetectorContext> context) override { return m_real->GetAvailableRecordingLength(std::move(context)); }
    bool IsSuperResolutionSupported() override { return m_real->IsSuperResolutionSupported(); }
    std::vector<std::int32_t> GetSupportedSuperResolution() override { return m_real->GetSupportedSuperResolution(); }
    bool IsFractionStorageParametersSupported() override { return m_real->IsFractionStorageParametersSupported(); }
    std::vector<ImageFileFormat> GetSupportedFileFormats() override { return m_real->GetSupportedFileFormats(); }
    std::vector<DoseFractionsDataFormat> GetSupportedDoseFractionDataFormats() override { return m_real->GetSupportedDoseFractionDataFormats(); }
    bool IsCameraTemperatureControlSupported() override { return m_real->IsCameraTemperatureControlSupported(); }
    std::shared_ptr<ICameraTemperatureControl> GetCameraTemperatureControl() override { return m_real->GetCameraTemperatureControl(); }
    std::vector<CameraFractionationType> GetSupportedFractionationTypes() override { return m_real->GetSupportedFractionationTypes(); }
    bool IsDoseProtectorCalibrationNeededOnGunShiftChange() override { return m_real->IsDoseProtectorCalibrationNeededOnGunShiftChange(); }
    std::shared_ptr<IVistrelDetectorContext> CreateVistrelContext() override { return m_real->CreateVistrelContext(); }
    std::shared_ptr<IVistrelDetectorTask> CreateVistrelTask() override { return m_real->CreateVistrelTask(); }
    bool IsRaskImageDewarped() override { return m_real->IsRaskImageDewarped(); }

    const std::shared_ptr<IVistrelDetector>& Real() const { return m_real; }
    IInstrument* Instrument() const { return m_instrument; }
    const std::shared_ptr<Utilities::ISimulatorConfiguration>& Configuration() const { return m_configuration; }

private:
    std::shared_ptr<IVistrelDetector> m_real;
    IInstrument* m_instrument;
    std::shared_ptr<Utilities::ISimulatorConfiguration> m_configuration;
};

// The simulator configuration's component names: "CameraDetector" (every camera detector) and
// "VistrelDetector" (the viewing-screen camera).
std::wstring CameraDetectorComponentName();
std::wstring VistrelDetectorComponentName();
std::shared_ptr<ICameraDetector> CreateSimulatedCameraDetector(std::shared_ptr<ICameraDetector> real, IInstrument* instrument,
                                                               std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);
std::shared_ptr<IVistrelDetector> CreateSimulatedVistrelDetector(std::shared_ptr<IVistrelDetector> real, IInstrument* instrument,
                                                                 std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);

} // namespace Qyr::Tem::Kelvo::Simulator
