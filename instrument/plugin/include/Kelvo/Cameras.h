#pragma once
// The cameras as the plug-in's object model offers them: the insertable detector, the camera
// detector and the screen camera, their collection, the objects a camera creates, the acquisition
// object-model service with its reference-image collections, and the scan engine's aligned raster
// sizes. Operations are in their slot order.

#include "Kelvo/ConvertedEnumerations.h"
#include "Kelvo/ModeEnumerations.h"
#include "Kelvo/Subscription.h"
#include "Kelvo/Types.h"

#include <ImagingTypes/ImagingTypes.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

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

// The objects a camera creates; their operations come with camera acquisition.
class ICameraDetectorContext {
public:
    virtual ~ICameraDetectorContext() = default;
};
class ICameraDetectorTask {
public:
    virtual ~ICameraDetectorTask() = default;
};
class ICameraDetectorExposureSettings {
public:
    virtual ~ICameraDetectorExposureSettings() = default;
};
class ICameraDetectorViewSettings {
public:
    virtual ~ICameraDetectorViewSettings() = default;
};
class ICameraDetectorRecordingContext {
public:
    virtual ~ICameraDetectorRecordingContext() = default;
};
class ICameraDetectorRecordingTask {
public:
    virtual ~ICameraDetectorRecordingTask() = default;
};
class ICameraTemperatureControl {
public:
    virtual ~ICameraTemperatureControl() = default;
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

// The screen camera's context and task; their operations come with the screen camera.
class IVistrelContext;
class IVistrelTask;

class IVistrelDetector : public ICameraDetector {
public:
    virtual std::shared_ptr<IVistrelContext> CreateVistrelContext() = 0;
    virtual std::shared_ptr<IVistrelTask> CreateVistrelTask() = 0;
    virtual bool IsRaskImageDewarped() = 0;
};

class ICameraDetectorCollection : public Container<ICameraDetectorCollection, ICameraDetector> {
public:
    virtual ICameraDetector& GetCameraDetector(const std::wstring& cameraDetectorName) const = 0;
    virtual IVistrelDetector& GetVistrelDetector() const = 0;
};

class IAlignedRasterSizesCollection : public Container<IAlignedRasterSizesCollection, Imaging::size_2d<int>> {};

// One server reference-image acquisition item, seen three ways; their operations come with the
// reference-image acquisition.
class IReferenceImageAcquisitionControl {
public:
    virtual ~IReferenceImageAcquisitionControl() = default;
};
class IReferenceImageContext {
public:
    virtual ~IReferenceImageContext() = default;
};
class IReferenceImageTargetLimitIntensity {
public:
    virtual ~IReferenceImageTargetLimitIntensity() = default;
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
