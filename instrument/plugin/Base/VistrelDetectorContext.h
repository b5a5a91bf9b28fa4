#pragma once
// The screen camera's acquisition context. Acquisition-camera form: over the server's
// camera-settings object, every setting on the server. Legacy form: over the detector's legacy
// camera and its acquisition, correction and gain sub-objects (read once, when made); the
// acquisition mode and the exposure settings are then kept here, and the output is the output of
// the input filter the acquisition task sets.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>
#include <conduvia/Conduvia.h>

namespace Qyr::Tem::Kelvo::Base {

class VistrelDetectorContext : public IVistrelDetectorContext {
public:
    // Tag of the legacy constructor (both constructors take one server object and the detector).
    struct Legacy {};

    // Acquisition-camera form: keeps the camera-settings object; no server call.
    VistrelDetectorContext(IUnknown* cameraSettings, IVistrelDetector* detector);
    // Legacy form: reads the acquisition, correction and gain sub-objects of the legacy camera; an
    // object without the legacy camera interface is "Not Supported".
    VistrelDetectorContext(Legacy, IUnknown* legacyCamera, IVistrelDetector* detector);
    ~VistrelDetectorContext() override;

    IDetector& GetDetector() override;
    ATL::CComPtr<Flumen::IPipelineSource> GetOutput() override;
    void SetLatencyPerformanceMode(LatencyPerformanceMode mode) override;
    LatencyPerformanceMode GetLatencyPerformanceMode() override;
    CameraAcquisitionMode GetAcquisitionMode() override;
    void SetAcquisitionMode(CameraAcquisitionMode mode) override;
    Imaging::rectangle<int> GetReadoutArea() override;
    void SetReadoutArea(const Imaging::rectangle<int>& rect) override;
    Imaging::size_2d<int> GetPixelBinning() override;
    void SetPixelBinning(const Imaging::size_2d<int>& size2d) override;
    std::shared_ptr<ICameraDetectorExposureSettings> GetExposureSettings() override;
    void SetExposureSettings(std::shared_ptr<ICameraDetectorExposureSettings> settings) override;
    CameraCorrectionMode GetCorrectionMode() override;
    void SetCorrectionMode(CameraCorrectionMode mode) override;
    bool IsElectronCountingSupported() override;
    bool GetElectronCounting() override;
    void SetElectronCounting(bool enable) override;
    bool IsAlignIntegratedImageSupported() override;
    bool GetAlignIntegratedImage() override;
    void SetAlignIntegratedImage(bool enable) override;
    bool IsSubFrameCombiningSupported() override;
    std::int32_t GetNumberOfCombinedSubFrames() override;
    void SetNumberOfCombinedSubFrames(std::int32_t numberOfSubFrames) override;
    bool IsCorrelatedDoubleSamplingSupported() override;
    bool GetCorrelatedDoubleSampling() override;
    void SetCorrelatedDoubleSampling(bool enable) override;
    bool IsAlignSubFramesSupported() override;
    bool GetAlignSubFrames() override;
    void SetAlignSubFrames(bool enable) override;
    bool IsCloseShutterDuringReadoutSupported() override;
    bool GetCloseShutterDuringReadout() override;
    void SetCloseShutterDuringReadout(bool enable) override;
    bool Revise() override;
    bool IsViewSupported() override;
    std::shared_ptr<ICameraDetectorViewSettings> GetViewSettings() override;
    void SetViewSettings(std::shared_ptr<ICameraDetectorViewSettings> settings) override;
    bool IsFinalImageRecordingSupported() override;
    bool GetFinalImageRecording() override;
    void SetFinalImageRecording(bool enable) override;
    std::wstring GetRecordingLabel() override;
    void SetRecordingLabel(const std::wstring& label) override;
    std::int32_t GetNumberOfFrames() override;
    bool IsSuperResolutionSupported() override;
    std::int32_t GetStoredSuperResolutionFactor() override;
    void SetStoredSuperResolutionFactor(std::int32_t factor) override;
    bool IsFractionStorageParametersSupported() override;
    std::shared_ptr<ICameraDetectorDoseFractionsStorageParameters> GetFractionStorageParameters() override;
    void SetFractionStorageParameters(std::shared_ptr<ICameraDetectorDoseFractionsStorageParameters> parameters) override;
    std::shared_ptr<ICameraDetectorFractionationType> GetFractionation() override;
    void SetFractionation(std::shared_ptr<ICameraDetectorFractionationType> fractionation) override;
    double GetGain() override;
    void SetGain(double gain) override;
    Imaging::range<double> GetGainRange() override;

    // The filter the legacy task hands its images to; its output is this context's output.
    void SetInputFilter(const MtaComPtr<Conduvia::IInputFilter>& filter);
    // A copy of the camera-settings object (empty in the legacy form).
    MtaComPtr<IUnknown> GetServerObject() const;

private:
    MtaComPtr<IUnknown> m_cameraSettings;
    IVistrelDetector* m_detector;
    MtaComPtr<IUnknown> m_legacyCamera;
    MtaComPtr<IUnknown> m_acquisition;
    MtaComPtr<IUnknown> m_correction;
    MtaComPtr<IUnknown> m_gain;
    std::shared_ptr<ICameraDetectorExposureSettings> m_exposureSettings;
    MtaComPtr<Conduvia::IInputFilter> m_inputFilter;
    CameraAcquisitionMode m_acquisitionMode = CameraAcquisitionMode::Single;
    LatencyPerformanceMode m_latencyMode = static_cast<LatencyPerformanceMode>(0);
};

} // namespace Qyr::Tem::Kelvo::Base
