#pragma once
// The cameras as the plug-in's object model offers them: the insertable detector, the camera
// detector and the screen camera, their collection, the objects a camera creates, the acquisition
// object-model service with its reference-image collections, and the scan engine's aligned raster
// sizes. Operations are in their slot order.

#include "Kelvo/ConvertedEnumerations.h"
#include "Kelvo/KelvoExceptions.h"
#include "Kelvo/LatencyLib/PerformanceMode.h"
#include "Kelvo/ModeEnumerations.h"
#include "Kelvo/Subscription.h"
#include "Kelvo/Types.h"

#include <ImagingTypes/ImagingTypes.h>
#include <atlbase.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Flumen {
struct IPipelineSource;
} // namespace Flumen

namespace Qyr::Tem::Kelvo {

// Equal to the server's values.
enum class CameraLocation : std::int32_t { Unknown = 0, PreFilter = 1, PostFilter = 2, Retractable = 3 };
enum class CameraShutter : std::int32_t { None = 0, PreSpecimen = 1, PostSpecimen = 2, PreAndPostSpecimen = 3 };
enum class CameraCorrectionMode : std::int32_t { None = 0, Dark = 1, DarkAndGain = 2 };

// Log texts ("?" for a value outside the enumeration).
std::string ValueToString(CameraLocation value);
std::string ValueToString(CameraShutter value);
std::string ValueToString(CameraCorrectionMode value);
std::ostream& operator<<(std::ostream& stream, CameraShutter value);

class IDetector {
public:
    virtual ~IDetector() = default;
    virtual std::wstring Name() = 0;
    virtual bool IsRetractable() = 0;
    virtual DetectorInsertionState GetInsertionState() = 0;
    virtual void Insert() = 0;
    virtual void BeginInsert() = 0;
    virtual void WaitForInsert() = 0;
    virtual void Retract() = 0;
    virtual void BeginRetract() = 0;
    virtual void WaitForRetract() = 0;
    virtual void WaitForSettling() = 0;
    virtual bool IsAvailable() = 0;
    virtual bool IsEnabled() = 0;
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    virtual Subscription SubscribeInsertionStateChanged(std::function<void(DetectorInsertionState)> callback) = 0;
};

enum class CameraAcquisitionMode : std::int32_t { Single = 0, Continuous = 1 };
// "Single", "Continuous", "?".
std::string ValueToString(CameraAcquisitionMode value);
// "Idle", "Active", "Stopping", "?".
std::string ValueToString(TaskState value);

// A camera's exposure and frame time, each held by a server object when the camera offers it.
class ICameraDetectorExposureTypeSettings {
public:
    virtual ~ICameraDetectorExposureTypeSettings() = default;
    virtual GUID GetType() = 0;
};
class ICameraDetectorExposureSettings : public ICameraDetectorExposureTypeSettings {
public:
    virtual void SetExposureTime(double exposureTime) = 0;
    virtual double GetExposureTime() = 0;
    virtual bool IsFrameTimeSupported() = 0;
    virtual void SetFrameTime(double frameTime) = 0;
    virtual double GetFrameTime() = 0;
    virtual bool IsExposureAndFrameTimeSupported() = 0;
    // first: exposure time, second: frame time.
    virtual void SetExposureAndFrameTime(std::pair<double, double> exposureTimeAndFrameTime) = 0;
    virtual std::pair<double, double> GetExposureAndFrameTime() = 0;
    virtual double GetEstimatedFrameTime() = 0;
    virtual double GetEstimatedExposureTime() = 0;
};

class ICameraDetectorViewSettings {
public:
    virtual ~ICameraDetectorViewSettings() = default;
    virtual std::int32_t GetBinning() = 0;
    virtual void SetBinning(std::int32_t binning) = 0;
    virtual std::int32_t GetSkipping() = 0;
};

// The ranges of a varidistant dose fractionation, each a pair of frame bounds.
class ICameraDetectorVaridistantFractionation
    : public DynamicContainer<ICameraDetectorVaridistantFractionation, const Imaging::range<int>> {};

class ICameraDetectorFractionationType {
public:
    virtual ~ICameraDetectorFractionationType() = default;
    virtual ICameraDetectorVaridistantFractionation& GetVaridistantFractionation() = 0;
    virtual CameraFractionationType GetFractionationType() = 0;
    virtual void SetFractionationType(CameraFractionationType type) = 0;
};

class ICameraDetectorDoseFractionsStorageParameters {
public:
    virtual ~ICameraDetectorDoseFractionsStorageParameters() = default;
    virtual std::wstring GetPath() = 0;
    virtual void SetPath(std::wstring path) = 0;
    virtual std::wstring GetFileNamePrefix() = 0;
    virtual void SetFileNamePrefix(std::wstring fileNamePrefix) = 0;
    virtual ImageFileFormat GetFileFormat() = 0;
    virtual void SetFileFormat(ImageFileFormat fileFormat) = 0;
    virtual DoseFractionsDataFormat GetDataFormat() = 0;
    virtual void SetDataFormat(DoseFractionsDataFormat format) = 0;
    virtual bool GetSaveReferenceImages() = 0;
    virtual void SetSaveReferenceImages(bool save) = 0;
};

class IDetectorContext {
public:
    virtual ~IDetectorContext() = default;
    virtual IDetector& GetDetector() = 0;
    virtual ATL::CComPtr<Flumen::IPipelineSource> GetOutput() = 0;
    virtual void SetLatencyPerformanceMode(LatencyPerformanceMode mode) = 0;
    virtual LatencyPerformanceMode GetLatencyPerformanceMode() = 0;
};

class ICameraDetectorContext : public IDetectorContext {
public:
    virtual CameraAcquisitionMode GetAcquisitionMode() = 0;
    virtual void SetAcquisitionMode(CameraAcquisitionMode mode) = 0;
    virtual Imaging::rectangle<int> GetReadoutArea() = 0;
    virtual void SetReadoutArea(const Imaging::rectangle<int>& rect) = 0;
    virtual Imaging::size_2d<int> GetPixelBinning() = 0;
    virtual void SetPixelBinning(const Imaging::size_2d<int>& size2d) = 0;
    virtual std::shared_ptr<ICameraDetectorExposureSettings> GetExposureSettings() = 0;
    virtual void SetExposureSettings(std::shared_ptr<ICameraDetectorExposureSettings> settings) = 0;
    virtual CameraCorrectionMode GetCorrectionMode() = 0;
    virtual void SetCorrectionMode(CameraCorrectionMode mode) = 0;
    virtual bool IsElectronCountingSupported() = 0;
    virtual bool GetElectronCounting() = 0;
    virtual void SetElectronCounting(bool enable) = 0;
    virtual bool IsAlignIntegratedImageSupported() = 0;
    virtual bool GetAlignIntegratedImage() = 0;
    virtual void SetAlignIntegratedImage(bool enable) = 0;
    virtual bool IsSubFrameCombiningSupported() = 0;
    virtual std::int32_t GetNumberOfCombinedSubFrames() = 0;
    virtual void SetNumberOfCombinedSubFrames(std::int32_t numberOfSubFrames) = 0;
    virtual bool IsCorrelatedDoubleSamplingSupported() = 0;
    virtual bool GetCorrelatedDoubleSampling() = 0;
    virtual void SetCorrelatedDoubleSampling(bool enable) = 0;
    virtual bool IsAlignSubFramesSupported() = 0;
    virtual bool GetAlignSubFrames() = 0;
    virtual void SetAlignSubFrames(bool enable) = 0;
    virtual bool IsCloseShutterDuringReadoutSupported() = 0;
    virtual bool GetCloseShutterDuringReadout() = 0;
    virtual void SetCloseShutterDuringReadout(bool enable) = 0;
    virtual bool Revise() = 0;
    virtual bool IsViewSupported() = 0;
    virtual std::shared_ptr<ICameraDetectorViewSettings> GetViewSettings() = 0;
    virtual void SetViewSettings(std::shared_ptr<ICameraDetectorViewSettings> settings) = 0;
    virtual bool IsFinalImageRecordingSupported() = 0;
    virtual bool GetFinalImageRecording() = 0;
    virtual void SetFinalImageRecording(bool enable) = 0;
    virtual std::wstring GetRecordingLabel() = 0;
    virtual void SetRecordingLabel(const std::wstring& label) = 0;
    virtual std::int32_t GetNumberOfFrames() = 0;
    virtual bool IsSuperResolutionSupported() = 0;
    virtual std::int32_t GetStoredSuperResolutionFactor() = 0;
    virtual void SetStoredSuperResolutionFactor(std::int32_t factor) = 0;
    virtual bool IsFractionStorageParametersSupported() = 0;
    virtual std::shared_ptr<ICameraDetectorDoseFractionsStorageParameters> GetFractionStorageParameters() = 0;
    virtual void SetFractionStorageParameters(std::shared_ptr<ICameraDetectorDoseFractionsStorageParameters> parameters) = 0;
    virtual std::shared_ptr<ICameraDetectorFractionationType> GetFractionation() = 0;
    virtual void SetFractionation(std::shared_ptr<ICameraDetectorFractionationType> fractionation) = 0;
};

// An acquisition task of the server: its state, its commands and its notifications.
class ITask {
public:
    virtual ~ITask() = default;
    virtual TaskState GetState() = 0;
    virtual bool IsStartable() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Abort() = 0;
    virtual void Wait() = 0;
    virtual Subscription SubscribeTaskStateChanged(std::function<void(TaskState)> callback) = 0;
    // The callback takes the failure's HRESULT and description.
    virtual Subscription SubscribeTaskFailed(std::function<void(std::int32_t, const std::string&)> callback) = 0;
};

class ICameraDetectorTask : public ITask {
public:
    virtual std::int32_t GetNumberOfFrames() = 0;
    virtual void SetNumberOfFrames(std::int32_t nrOfFrames) = 0;
    virtual std::shared_ptr<ICameraDetectorContext> GetContext() = 0;
    virtual void SetContext(std::shared_ptr<ICameraDetectorContext> context) = 0;
};

// A camera's recording settings: the label recordings are kept under and the number of frames a
// pre-recording keeps.
class ICameraDetectorRecordingContext {
public:
    virtual ~ICameraDetectorRecordingContext() = default;
    virtual std::wstring GetRecordingLabel() = 0;
    virtual void SetRecordingLabel(std::wstring label) = 0;
    virtual std::int32_t GetPreRecordingLength() = 0;
    virtual void SetPreRecordingLength(std::int32_t frames) = 0;
};
// A recording over a camera acquisition task; the callback of the state changes takes the new
// state and the server's text.
class ICameraDetectorRecordingTask {
public:
    virtual ~ICameraDetectorRecordingTask() = default;
    virtual void StartRecord() = 0;
    virtual void StartPreRecord() = 0;
    virtual void StopRecording() = 0;
    virtual CameraRecordingTaskState GetState() = 0;
    virtual std::shared_ptr<ICameraDetectorRecordingContext> GetRecordingContext() = 0;
    virtual void SetRecordingContext(std::shared_ptr<ICameraDetectorRecordingContext> context) = 0;
    virtual Subscription SubscribeRecordingTaskStateChanged(std::function<void(CameraRecordingTaskState, const std::wstring&)> callback) = 0;
};

// The state of a camera's temperature control, equal to the server's numbers: off, cooling down,
// at its working temperature, failed.
enum class CameraTemperatureControlState : std::int32_t { Off = 0, Cooling = 1, Stable = 2, Failure = 3 };
class ICameraTemperatureControl {
public:
    virtual ~ICameraTemperatureControl() = default;
    virtual CameraTemperatureControlState GetState() = 0;
};

class ICameraDetector : public IDetector {
public:
    virtual Imaging::rectangle<int> GetMaximumReadOutArea() = 0;
    virtual std::shared_ptr<ICameraDetectorContext> CreateContext() = 0;
    virtual std::shared_ptr<ICameraDetectorExposureSettings> CreateExposureSettings() = 0;
    virtual std::shared_ptr<ICameraDetectorTask> CreateTask() = 0;
    virtual Imaging::size_2d<double> GetPixelSize() = 0;
    virtual CameraLocation GetLocation() = 0;
    virtual double GetPositionFactor() = 0;
    virtual bool IsDoseSensitive() = 0;
    virtual std::vector<CameraCorrectionMode> GetSupportedCorrectionModes() = 0;
    virtual std::vector<CameraShutter> GetAvailableShutters() = 0;
    virtual CameraShutter GetShutter() = 0;
    virtual void SetShutter(CameraShutter shutter) = 0;
    virtual std::vector<Imaging::size_2d<int>> GetSupportedPixelBinningValues() = 0;
    virtual bool SupportsContinuousImageAcquisition() = 0;
    virtual bool SupportsSingleImageAcquisition() = 0;
    virtual bool IsViewSupported() = 0;
    virtual std::shared_ptr<ICameraDetectorViewSettings> CreateViewSettings() = 0;
    virtual bool IsRecordingSupported() = 0;
    virtual std::shared_ptr<ICameraDetectorRecordingContext> CreateRecordingContext() = 0;
    virtual std::shared_ptr<ICameraDetectorRecordingTask> CreateCameraRecordingTask(std::shared_ptr<ICameraDetectorTask> task) = 0;
    virtual std::int32_t GetAvailableRecordingLength(std::shared_ptr<ICameraDetectorContext> context) = 0;
    virtual bool IsSuperResolutionSupported() = 0;
    virtual std::vector<std::int32_t> GetSupportedSuperResolution() = 0;
    virtual bool IsFractionStorageParametersSupported() = 0;
    virtual std::vector<ImageFileFormat> GetSupportedFileFormats() = 0;
    virtual std::vector<DoseFractionsDataFormat> GetSupportedDoseFractionDataFormats() = 0;
    virtual bool IsCameraTemperatureControlSupported() = 0;
    virtual std::shared_ptr<ICameraTemperatureControl> GetCameraTemperatureControl() = 0;
    virtual std::vector<CameraFractionationType> GetSupportedFractionationTypes() = 0;
    virtual bool IsDoseProtectorCalibrationNeededOnGunShiftChange() = 0;
};

// The screen camera's context: the camera context with the screen camera's gain.
class IVistrelDetectorContext : public ICameraDetectorContext {
public:
    virtual double GetGain() = 0;
    virtual void SetGain(double gain) = 0;
    // The screen camera's context answers it; a context that does not is "Not Supported".
    virtual Imaging::range<double> GetGainRange() { throw KelvoNotSupportedException("Not Supported"); }
};

// The screen camera's task: the camera task with the screen camera's context.
class IVistrelDetectorTask : public ICameraDetectorTask {
public:
    virtual std::shared_ptr<IVistrelDetectorContext> GetVistrelContext() = 0;
    virtual void SetVistrelContext(std::shared_ptr<IVistrelDetectorContext> context) = 0;
};

// The names the tuning side's test doubles use for the two.
using IVistrelContext = IVistrelDetectorContext;
using IVistrelTask = IVistrelDetectorTask;

class IVistrelDetector : public ICameraDetector {
public:
    virtual std::shared_ptr<IVistrelDetectorContext> CreateVistrelContext() = 0;
    virtual std::shared_ptr<IVistrelDetectorTask> CreateVistrelTask() = 0;
    virtual bool IsRaskImageDewarped() = 0;
};


// The screen-current measurement of the fluorescent screen: the integration time (server units)
// and its range.
class IGlowpaneService {
public:
    virtual ~IGlowpaneService() = default;
    virtual bool IsScreenCurrentIntegrationTimeSupported() = 0;
    virtual void SetScreenCurrentIntegrationTime(double integrationTime) = 0;
    virtual double GetScreenCurrentIntegrationTime() = 0;
    virtual Imaging::range<double> GetScreenCurrentIntegrationTimeRange() = 0;
};

// One measurement of the screen current (server units).
class IScreenCurrent {
public:
    virtual ~IScreenCurrent() = default;
    virtual double GetRawScreenCurrent() = 0;
    virtual double GetCalibratedScreenCurrent() = 0;
    virtual bool GetIsCalibrated() = 0;
};

// The fluorescent viewing screen, an insertable detector (Insert and Retract return when the
// move has ended), with its service and the screen-current measurement.
class IGlowpaneDetector : public IDetector {
public:
    virtual IGlowpaneService& GetGlowpaneService() = 0;
    virtual bool IsGlowpaneServiceSupported() = 0;
    virtual std::shared_ptr<IScreenCurrent> GetMeasureScreenCurrent(LatencyPerformanceMode mode) = 0;
    virtual std::shared_ptr<IScreenCurrent> GetMeasureScreenCurrent() = 0;
};

class ICameraDetectorCollection : public Container<ICameraDetectorCollection, ICameraDetector> {
public:
    virtual ICameraDetector& GetCameraDetector(const std::wstring& cameraDetectorName) const = 0;
    virtual IVistrelDetector& GetVistrelDetector() const = 0;
};

class IAlignedRasterSizesCollection : public Container<IAlignedRasterSizesCollection, Imaging::size_2d<int>> {};

// One server reference-image acquisition item, seen three ways: its acquisition (start, wait,
// store, the output), its context (exposure time and images to average) and its target intensity
// limits. Values are the server's, unchanged.
class IReferenceImageAcquisition {
public:
    virtual ~IReferenceImageAcquisition() = default;
};
class IReferenceImageAcquisitionControl : public IReferenceImageAcquisition {
public:
    virtual void Start() = 0;
    virtual void Wait() = 0;
    virtual void StoreReferenceImage(bool store) = 0;
    virtual ATL::CComPtr<Flumen::IPipelineSource> Output() = 0;
};
class IReferenceImageContext : public IReferenceImageAcquisition {
public:
    virtual double GetExposureTime() = 0;
    virtual void SetExposureTime(double exposureTime) = 0;
    virtual double GetDefaultExposureTime() = 0;
    virtual std::int32_t GetImagesToAverage() = 0;
    virtual void SetImagesToAverage(std::int32_t imagesToAverage) = 0;
    virtual std::int32_t GetDefaultImagesToAverage() = 0;
};
class IReferenceImageTargetLimitIntensity : public IReferenceImageAcquisition {
public:
    virtual std::int32_t Min() = 0;
    virtual std::int32_t Max() = 0;
};

// Adds no operation to the collection template.
template <typename Collection, typename Item>
class IReferenceImageAcquisitionCollection : public Container<Collection, Item> {};

class IReferenceImageAcquisitionControlCollection
    : public IReferenceImageAcquisitionCollection<IReferenceImageAcquisitionControlCollection, IReferenceImageAcquisitionControl> {};
class IReferenceImageContextCollection
    : public IReferenceImageAcquisitionCollection<IReferenceImageContextCollection, IReferenceImageContext> {};
class IReferenceImageTargetIntensityCollection
    : public IReferenceImageAcquisitionCollection<IReferenceImageTargetIntensityCollection, IReferenceImageTargetLimitIntensity> {};

class IAcquisitionObjectmodelService {
public:
    virtual ~IAcquisitionObjectmodelService() = default;
    virtual bool IsSupported() = 0;
    virtual IReferenceImageTargetIntensityCollection& GetReferenceImageTargetLimitIntensityCollection() = 0;
    virtual IReferenceImageAcquisitionControlCollection& GetReferenceImageAcquisitionControlCollection() = 0;
    virtual IReferenceImageContextCollection& GetReferenceImageContextCollection() = 0;
};

} // namespace Qyr::Tem::Kelvo

// The STEM and EDS detectors build on the insertable detector and the detector context above
// (Kelvo/StemDetectors.h brings Kelvo/Eds.h).
#include "Kelvo/StemDetectors.h"
