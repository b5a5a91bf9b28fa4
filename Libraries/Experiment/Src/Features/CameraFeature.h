#pragma once
// CameraFeature: the frames of a camera acquisition (viewing, single shots, series, rolling
// buffers, focus series, pre-recorded and offloaded series) shown in an image or image-series
// display. A CameraInputOperation brings the frames into the graph, a SeriesSelectOperation picks
// the frame to show, and a RotatableDisplayGroup shows it. An offloaded series can show its
// full-resolution frames in a second, "High Resolution" display, kept in step with the main one
// by time stamp.
//
// Threads: everything runs on the experiment's worker; the feature holds no lock. Angles are in
// radians inside; the start angle and SetRotationAngle take the host's degrees.

#include "ExperimentExport.h"

#include "Features/DisplayGroupContext.h"
#include "Features/Feature.h"
#include "Features/IRotatable.h"
#include "Operations/CameraInputOperation.h"
#include "Operations/DisplayGroup.h"

#include "Types/CropMode.h"
#include "Types/OperatingMode.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <fastsignals/signal.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::MetadataLib {
struct Metadata;
}

namespace Qyr::Oskel::DataProcessing::AcquisitionNodes {
class ICameraAcquisition;
}

namespace Qyr::Oskel::DataModel {

class Image;
class ImageDisplay;
class ImageSeriesDisplay;
class ImageStoreBlocklet;
class IntensityProfileFeature;
class RadialProfileFeature;
class RotationOperation;
class SeriesSelectOperation;

// Everything of one camera stream: its input, frame selector, display group and settings.
struct EXPERIMENT_EXPORT CameraFeatureGroup
{
    CameraFeatureGroup();
    // Removes the display group (display and its operations), then the frame selector and the
    // input operation.
    ~CameraFeatureGroup();
    CameraFeatureGroup(const CameraFeatureGroup&) = delete;
    CameraFeatureGroup& operator=(const CameraFeatureGroup&) = delete;

    Experiment* experiment = nullptr;
    Threading::BackgroundWorker* worker = nullptr;
    CameraInputOperation* inputOperation = nullptr;
    SeriesSelectOperation* seriesSelectOperation = nullptr;
    std::unique_ptr<DisplayGroup> displayGroup;
    std::wstring remoteStoragePath;
    Image* imageSeries = nullptr;
    bool rollingBuffer = false;
    std::int32_t seriesSize = 0;
    double rotationAngle = 0.0;
    Types::CropMode cropMode{0};
    bool preRecordingEnabled = false;
    Types::OperatingMode operatingMode{0};
    bool hdrSupported = false;
    DataProcessing::AcquisitionNodes::ICameraAcquisition* acquisition = nullptr;
    fastsignals::advanced_connection frameSelectedConnection;
    fastsignals::advanced_connection trackLastFrameConnection;
    std::shared_ptr<fastsignals::signal<void()>> finalizePreRecordingSignal;

    // The group's display (null without a display group).
    ImageDisplay* GetDisplay() const;
};

// What a saved camera feature is rebuilt from.
struct CameraFeatureContext
{
    CameraInputOperationContext inputOperation;
    DisplayGroupContext display;
    bool isOffloaded = false;
    std::wstring remoteStoragePath;
    std::optional<CameraInputOperationContext> mrcInputOperation;
    std::optional<DisplayGroupContext> mrcDisplay;
};

class EXPERIMENT_EXPORT CameraFeature : public Feature, public IRotatable
{
public:
    using ICameraAcquisition = DataProcessing::AcquisitionNodes::ICameraAcquisition;

    // `rotationAngle` in degrees, as the host gives it.
    CameraFeature(Experiment& experiment, Threading::BackgroundWorker& worker, ICameraAcquisition& acquisition,
                  bool isAcquisition, double rotationAngle, Types::CropMode cropMode, bool preRecordingEnabled,
                  bool hdrSupported, Types::OperatingMode operatingMode);
    // A stored feature. std::runtime_error "Unexpected state when loading offloaded display and
    // operation settings." when only one of the two high-resolution contexts is present; a saved
    // display without rotation is shown unturned (rotation 0, crop mode 0).
    CameraFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const CameraFeatureContext& context);
    ~CameraFeature() override;

    void Reconfigure(ICameraAcquisition& acquisition, long seriesSize);
    void ResetAcquisition();
    void FinishPreRecording();
    void AcquisitionCompleted();

    fastsignals::connection ConnectFinalizePreRecordingSignal(fastsignals::function<void()> slot);
    fastsignals::connection ConnectHighResolutionDisplayStorageRequest(fastsignals::function<void()> slot);
    fastsignals::connection ConnectHighResolutionDisplayClose(fastsignals::function<void()> slot);

    // The host's answer to a storage request: the image of the stored full-resolution frames.
    void OpenHighResolutionDisplay(Image* image);
    void OnStorageRequestOpenHighResolutionDisplayFailed(const std::wstring& message);
    void EnableMrcImageCache(Image* cache);

    const std::wstring& GetRemoteStoragePath() const;
    void SetRemoteStoragePath(const std::wstring& path);

    ImageDisplay* GetImageDisplay() const;
    ImageDisplay* GetMrcDisplay() const;
    RotationOperation* GetRotationOperation() const;
    RotationOperation* GetMrcRotationOperation() const;
    DisplayGroupSettings GetDisplayGroupSettings();
    DisplayGroupSettings GetMrcDisplayGroupSettings();
    // Degrees, as the host gives them (GetRotationAngle answers in radians).
    void SetRotationAngle(double degrees);
    void SetCropMode(Types::CropMode mode);
    Image& GetImageSeries() const;
    const CameraInputOperation& GetInputOperation() const;
    long GetSeriesSize() const;
    bool IsPreRecordingEnabled() const;
    bool IsRollingBuffer() const;
    bool IsVisible() const;
    bool IsAcquisition() const { return m_isAcquisition; }
    Types::OperatingMode GetOperatingMode() const { return m_operatingMode; }
    // The main and high-resolution frame selectors (null before the displays are set up).
    SeriesSelectOperation* GetSeriesSelectOperation() const;
    SeriesSelectOperation* GetMrcSeriesSelectOperation() const;

    // Profiles on the high-resolution display when `output` is its selected frame, else on the
    // main display; the network owns them.
    IntensityProfileFeature* CreateIntensityProfile(IImageOutput* output,
                                                    IntensityProfileFeatureContext& context) override;
    RadialProfileFeature* CreateRadialProfile(IImageOutput* output, RadialProfileFeatureContext& context) override;

    // Feature.
    std::vector<ImageDisplay*> GetImageDisplays() const;
    ImageDisplay* GetImageDisplay(const IOutput* output) const override;
    IImageOutput* GetImageOutput(const Display& display) const override;
    IImageSeriesOutput* GetImageSeriesOutput(const Display& display) const override;
    std::vector<ExportableImageDescriptor> GetExportableImageDescriptors() override;
    bool DoesOutput(const IOutput& output) const override;

    // IRotatable (radians).
    double GetRotationAngle() const override;
    Types::CropMode GetRotationCropMode() const override;

    // Whether the custom property "Lumivo.Optics.FocusSeries" marks the frames as a focus series.
    // std::runtime_error "Unsupported custom property value for VariantGet." for a text value.
    static bool IsFocusSeriesFromMetadata(const MetadataLib::Metadata& metadata);

private:
    bool IsSeriesAcquisition() const;
    bool IsOffloadedAcquisition() const;
    void ToggleHighResolutionDisplay();
    void CloseHighResolutionDisplay();
    void SynchronizeTimestamp();
    bool FindDisplay(const Display* display) const;
    ExportableImageDescriptor GetExportableImageDescriptorFromGroup(const CameraFeatureGroup& group) const;
    const CameraFeatureGroup* GroupOf(const Display& display) const;

    std::unique_ptr<CameraFeatureGroup> BuildAcquisitionGroup(ICameraAcquisition& acquisition, double rotationAngle,
                                                              Types::CropMode cropMode, bool preRecordingEnabled,
                                                              bool hdrSupported, Types::OperatingMode operatingMode);
    std::unique_ptr<CameraFeatureGroup> BuildLoadedGroup(const DisplayGroupContext& display,
                                                         const CameraInputOperationContext& input, bool isOffloaded);
    std::unique_ptr<CameraFeatureGroup> BuildHighResolutionGroup(Image* image, const std::wstring& label,
                                                                 double angle, Types::CropMode mode);
    void SetUpDisplays(CameraFeatureGroup& group, bool seriesFlag);
    static void ConnectFrameHandlers(CameraFeatureGroup& group, ImageSeriesDisplay& display, bool tracking);
    template <class Profile, class Context>
    Profile* CreateProfile(const IOutput* output, const Context& context);

    bool m_isAcquisition = false;
    Types::OperatingMode m_operatingMode{0};
    std::unique_ptr<CameraFeatureGroup> m_mainGroup;
    std::unique_ptr<CameraFeatureGroup> m_mrcGroup;
    std::unique_ptr<ImageStoreBlocklet> m_mrcImageStore;
    fastsignals::scoped_connection m_mrcToggleConnection;
    fastsignals::scoped_connection m_mrcClosingConnection;
    fastsignals::scoped_connection m_mrcSynchronizeConnection;
    // The main display's toggle and synchronisation handlers of an offloaded acquisition: one pair,
    // replaced when the acquisition completes again.
    fastsignals::scoped_connection m_mainToggleConnection;
    fastsignals::scoped_connection m_mainSynchronizeConnection;
    std::unique_ptr<fastsignals::signal<void()>> m_storageRequestSignal;
    std::unique_ptr<fastsignals::signal<void()>> m_highResolutionDisplayCloseSignal;
};

} // namespace Qyr::Oskel::DataModel
