#pragma once
// The acquisition settings of one camera acquisition, over one camera-settings object of the
// server: acquisition mode, readout area, binning, exposure, correction and view settings and the
// optional features a camera's settings object offers. What a camera supports is read from the
// interfaces that object answers, afresh on every call. The context keeps only its detector
// facade (made once), the latency performance mode and the exposure-type objects last applied.

#include "Base/Detector.h"
#include "Core/CallPattern.h"
#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

#include <atlbase.h>

#include <atomic>
#include <mutex>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorContext : public ICameraDetectorContext {
public:
    // Takes its own reference to the server object on the apartment.
    explicit CameraDetectorContext(IUnknown* server);
    ~CameraDetectorContext() override;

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

    // A copy of the held pointer (its reference taken on the apartment).
    MtaComPtr<IUnknown> GetServerObject() const { return MtaComPtr<IUnknown>(m_server.Get()); }

private:
    struct Remembered {
        ATL::CComPtr<IUnknown> exposureTime;
        ATL::CComPtr<IUnknown> frameTime;
        ATL::CComPtr<IUnknown> exposureAndFrameTime;
    };
    Remembered RememberedObjects() const;

    MtaComPtr<IUnknown> m_server;
    OnceCache<Detector> m_detector;
    std::atomic<LatencyPerformanceMode> m_latencyMode{LatencyPerformanceMode::Disabled};
    // The exposure-type objects of the last settings applied through the view or readout path;
    // read and replaced under the lock (callers on several threads may reach them).
    mutable std::mutex m_rememberedMutex;
    Remembered m_remembered;
};

} // namespace Qyr::Tem::Kelvo::Base
