/*
 * Builds and runs the operation graph behind one camera stream and, on request, a second graph for
 * its high-resolution frames. In each graph an input operation supplies the image series, a select
 * operation picks one frame from it, and a display group shows that frame turned and cropped.
 * Three builders assemble such graphs, for a live acquisition, a saved feature and the
 * high-resolution view, and return them as groups that take their operations out of the experiment
 * again when destroyed. The high-resolution view opens in two steps: a toggle only emits a storage
 * request, and the display appears once OpenHighResolutionDisplay is called with an image. Signal
 * handlers capture raw pointers, so connections have to be cut before the objects they reach are
 * destroyed.
 */
#include "Features/CameraFeature.h"

#include "Acquisition/IAcquisition.h"
#include "DisplayCapabilities/ContrastModeCapability.h"
#include "DisplayCapabilities/DetectorShapeOverlayCapability.h"
#include "DisplayCapabilities/DisplayCapabilities.h"
#include "DisplayCapabilities/ImageMarkingsCapability.h"
#include "DisplayCapabilities/PositioningCapability.h"
#include "Displays/ImageSeriesDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Features/ProfileFeatures.h"
#include "Image/Image.h"
#include "Logic/ICameraDetector.h"
#include "Metadata/Metadata.h"
#include "Operations/ImageStorage.h"
#include "Operations/OperationNetwork.h"
#include "Operations/RotationOperation.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/Overlay.h"
#include "Strings/StringConversion.h"
#include "Types/DetectorType.h"
#include "presenters/CameraPreset.h"

#include <cmath>
#include <numbers>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace Qyr::Oskel::DataModel {

namespace CameraFeatureDetail {

using Capability = Types::DisplayCapability;

// The host's angles (degrees) in the unit of the rotation operations (radians).
double Radians(double degrees)
{
    // A quarter turn of 90 degrees gives about 1.5708. Values read back from a rotation operation
    // are already in radians and must not pass through here again.
    return degrees * std::numbers::pi / 180.0;
}

bool IsPixlet(Logic::ICameraDetector* detector)
{
    // Callers pass the acquisition's detector unchecked; a null one counts as not being of this
    // type.
    if (!detector)
        return false;
    // The lookup by name can yield null, in which case no detector matches and the special
    // handling in the builders stays off.
    const Types::DetectorType* pixlet = Types::DetectorType::FindByName("Pixlet");
    return pixlet && detector->GetDetectorType() == *pixlet;
}

// A saved display's group settings; a display saved without rotation is shown unturned.
DisplayGroupSettings LoadedSettings(const DisplayGroupContext& context)
{
    DisplayGroupSettings settings;
    settings.levels = context.levels;
    settings.rotation = context.rotation.value_or(RotationSettings{});
    settings.display = context.imageDisplayContext;
    return settings;
}

// The group mode of the projector mode recorded with the image's first frame.
void SetProjectorModeFromMetadata(DisplayGroup& group, Image& image)
{
    // Without a first frame there is no metadata to read, so the display group keeps the projector
    // mode it already has.
    if (image.GetFrameCount() == 0)
        return;
    const auto mode = static_cast<int>(image.GetMetadata(0).Optics.ProjectorMode);
    group.SetProjectorMode(DisplayGroup::TrackedMode(mode));
}

} // namespace CameraFeatureDetail

// ---- CameraFeatureGroup ---------------------------------------------------------------------------

CameraFeatureGroup::CameraFeatureGroup() = default;

// Tears the graph down from its end to its start: handlers, display group, frame selector, input.
// A group whose construction stopped halfway is handled too, since each operation is tested for
// null and nothing is removed before the experiment pointer is set.
CameraFeatureGroup::~CameraFeatureGroup()
{
    // Both handlers hold a raw pointer to the frame selector, so they go before the selector is
    // removed; otherwise a click in the display could reach a deleted operation.
    frameSelectedConnection.disconnect();
    trackLastFrameConnection.disconnect();
    displayGroup.reset();
    if (experiment) {
        // The selector is stopped and disconnected before its removal, and it goes before the
        // input operation because it reads that operation's series output.
        if (seriesSelectOperation) {
            seriesSelectOperation->Stop();
            seriesSelectOperation->Disconnect();
            experiment->RemoveOperation(seriesSelectOperation);
        }
        if (inputOperation) {
            inputOperation->Disconnect();
            experiment->RemoveOperation(inputOperation);
        }
    }
    finalizePreRecordingSignal.reset();
}

// Null has two causes: the display group does not exist yet, as during pre-recording, or its
// display is not an ImageDisplay. Callers use the null to skip display work.
ImageDisplay* CameraFeatureGroup::GetDisplay() const
{
    if (!displayGroup)
        return nullptr;
    return dynamic_cast<ImageDisplay*>(displayGroup->GetDisplay());
}

// ---- construction ---------------------------------------------------------------------------------

CameraFeature::CameraFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                             ICameraAcquisition& acquisition, bool isAcquisition, double rotationAngle,
                             Types::CropMode cropMode, bool preRecordingEnabled, bool hdrSupported,
                             Types::OperatingMode operatingMode)
    : Feature(experiment, worker)
    , m_isAcquisition(isAcquisition)
    , m_operatingMode(operatingMode)
{
    // The degrees become radians here, once, and everything further in works in radians.
    // BuildAcquisitionGroup reads m_isAcquisition, so that member has to be set in the initializer
    // list before this call.
    m_mainGroup = BuildAcquisitionGroup(acquisition, CameraFeatureDetail::Radians(rotationAngle), cropMode,
                                        preRecordingEnabled, hdrSupported, operatingMode);
    m_storageRequestSignal = std::make_unique<fastsignals::signal<void()>>();
    m_highResolutionDisplayCloseSignal = std::make_unique<fastsignals::signal<void()>>();
}

// Rebuilds a saved feature. m_isAcquisition keeps its default of false and no acquisition is
// attached, so AcquisitionCompleted returns at once for it; that is why the main display's toggle
// and synchronize handlers are connected here.
CameraFeature::CameraFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                             const CameraFeatureContext& context)
    : Feature(experiment, worker)
{
    using namespace CameraFeatureDetail;
    m_mainGroup = BuildLoadedGroup(context.display, context.inputOperation, context.isOffloaded);
    m_storageRequestSignal = std::make_unique<fastsignals::signal<void()>>();
    m_highResolutionDisplayCloseSignal = std::make_unique<fastsignals::signal<void()>>();

    ImageDisplay* main = m_mainGroup->GetDisplay();
    m_mainToggleConnection = main->ConnectToggleHighResolutionDisplaySignal([this] { ToggleHighResolutionDisplay(); });
    m_mainSynchronizeConnection = main->ConnectSynchronizeTimestampSignal([this] { SynchronizeTimestamp(); });

    // Both high-resolution contexts or neither: the test stands before the block that dereferences
    // them together. Throwing here skips the class destructor, but the smart pointers and scoped
    // connections already filled still release what they hold.
    if (context.mrcDisplay.has_value() != context.mrcInputOperation.has_value())
        throw std::runtime_error("Unexpected state when loading offloaded display and operation settings.");
    if (context.mrcDisplay) {
        m_mrcGroup = BuildLoadedGroup(*context.mrcDisplay, *context.mrcInputOperation, context.isOffloaded);
        ImageDisplay* mrc = m_mrcGroup->GetDisplay();
        m_mrcToggleConnection = mrc->ConnectToggleHighResolutionDisplaySignal([this] { ToggleHighResolutionDisplay(); });
        m_mrcClosingConnection = mrc->ConnectClosingSignal([this] { CloseHighResolutionDisplay(); });
        // Capability 4 goes to both displays or to neither, and only when the high-resolution
        // image can find a frame by time stamp, which SynchronizeTimestamp depends on.
        if (m_mrcGroup->imageSeries && m_mrcGroup->imageSeries->SupportsFrameLookupByTimestamp()) {
            mrc->AddCapability(Capability{4});
            main->AddCapability(Capability{4});
        }
    }
    Image* image = m_mainGroup->imageSeries;
    // The order of the tests matters: the frame count is checked first, so metadata of frame 0 is
    // never read from an empty image. An image with one frame does not get the capability, and a
    // focus series does not get it however many frames it has.
    if (image && image->GetFrameCount() >= 2 && !IsFocusSeriesFromMetadata(image->GetMetadata(0)))
        main->AddCapability(Capability{5});
    m_mainGroup->remoteStoragePath = context.remoteStoragePath;
}

// Handlers capture this, so they are disconnected before the groups that own the displays are
// destroyed. The image store goes before the high-resolution group because it is attached to that
// group's selected-frame output.
CameraFeature::~CameraFeature()
{
    m_highResolutionDisplayCloseSignal.reset();
    m_storageRequestSignal.reset();
    m_mrcSynchronizeConnection.disconnect();
    // With the closing handler cut, destroying the high-resolution display below cannot run
    // CloseHighResolutionDisplay, which would emit a signal that is already gone.
    m_mrcClosingConnection.disconnect();
    m_mrcToggleConnection.disconnect();
    m_mainToggleConnection.disconnect();
    m_mainSynchronizeConnection.disconnect();
    m_mrcImageStore.reset();
    m_mrcGroup.reset();
    m_mainGroup.reset();
}

// Builds the graph for a live camera. The input operation always exists afterwards, while the
// frame selector and the display group are absent if pre-recording is enabled.
std::unique_ptr<CameraFeatureGroup> CameraFeature::BuildAcquisitionGroup(ICameraAcquisition& acquisition,
                                                                         double rotationAngle, Types::CropMode cropMode,
                                                                         bool preRecordingEnabled, bool hdrSupported,
                                                                         Types::OperatingMode operatingMode)
{
    using namespace CameraFeatureDetail;
    auto group = std::make_unique<CameraFeatureGroup>();
    group->experiment = &GetExperiment();
    group->worker = &GetBackgroundWorker();
    const Types::CameraPreset preset = acquisition.GetSettings();
    // Both conditions are needed: series mode 2 under any camera mode other than SeriesAcquisition
    // leaves the flag false. SetUpDisplays reads the flag later to limit the series display to
    // seriesSize frames.
    group->rollingBuffer =
        static_cast<int>(preset.seriesMode) == 2 && preset.cameraMode == Types::CameraMode::SeriesAcquisition;
    group->seriesSize = preset.seriesSize;
    group->rotationAngle = rotationAngle;
    group->cropMode = cropMode;
    group->preRecordingEnabled = preRecordingEnabled;
    group->operatingMode = operatingMode;
    group->hdrSupported = hdrSupported;
    group->acquisition = &acquisition;
    group->finalizePreRecordingSignal = std::make_shared<fastsignals::signal<void()>>();
    // The input operation and the displays made later share this one image object, so it has to be
    // created before either of them.
    group->imageSeries = GetExperiment().CreateImageSeries({});
    group->inputOperation = GetExperiment().GetOperationNetwork().CreateOperation<CameraInputOperation>(
        group->imageSeries, acquisition, m_isAcquisition);

    // With pre-recording the displays wait until FinishPreRecording. Until then GetDisplay returns
    // null, and so do the accessors for the frame selector and the rotation operation.
    if (!preRecordingEnabled)
        SetUpDisplays(*group, m_isAcquisition);
    const bool pixlet = IsPixlet(acquisition.GetCameraDetector());
    if (ImageDisplay* display = group->GetDisplay()) {
        auto markings = std::make_unique<ImageMarkingsCapability>(GetBackgroundWorker());
        if (pixlet)
            markings->m_createToolbarWidgets.Set(true);
        display->AddCapability(std::move(markings));
        // The overlay is for viewing or single shots only: it needs a feature that is not an
        // acquisition as well as the matching detector type.
        if (!m_isAcquisition && pixlet)
            display->AddCapability(std::make_unique<DetectorShapeOverlayCapability>(
                GetBackgroundWorker(), &acquisition, "DetectorOverlayProperties"));
    }
    return group;
}

// Creates the frame selector, the display and the display group, then links them to the existing
// input operation. It needs group.acquisition, group.imageSeries and group.inputOperation to be
// set, and is meant to run once per group. The flag is m_isAcquisition when called during
// construction and true when called after pre-recording.
void CameraFeature::SetUpDisplays(CameraFeatureGroup& group, bool seriesFlag)
{
    using namespace CameraFeatureDetail;
    Experiment& experiment = GetExperiment();
    group.seriesSelectOperation = experiment.GetOperationNetwork().CreateOperation<SeriesSelectOperation>();
    ICameraAcquisition& acquisition = *group.acquisition;
    const Types::CameraPreset preset = acquisition.GetSettings();
    const std::wstring label = Conversion::String::FromUtf8(acquisition.GetDisplayName());
    const int cameraMode = static_cast<int>(preset.cameraMode);
    const int seriesMode = static_cast<int>(preset.seriesMode);

    ImageDisplay* display = nullptr;
    // Chooses between a series display and a plain image display. Camera mode 3 always gets a
    // series display if the flag is set. Camera mode 2 needs more than one frame or series mode 1:
    // with size 10 it gets a series display, with size 1 and series mode 0 a plain image. Without
    // the flag the result is always a plain image.
    if (seriesFlag && (cameraMode == 2 || cameraMode == 3) &&
        (preset.seriesSize > 1 || seriesMode == 1 || cameraMode == 3)) {
        ImageSeriesDisplay* series = experiment.CreateImageSeriesDisplay(
            label, 1, false, *group.imageSeries, 0, {Capability{1}, Capability{12}}, std::string{},
            DisplayView{{0.0, 0.0, 1.0}}, std::vector<Types::Annotation>{});
        if (group.rollingBuffer)
            series->SetRollingBuffer(group.seriesSize);
        // The handlers capture the frame selector, so this must come after its creation above.
        // Passing true makes the display's request for the last frame resume following new frames.
        ConnectFrameHandlers(group, *series, true);
        group.displayGroup = std::make_unique<RotatableDisplayGroup>(experiment, *series, group.rotationAngle,
                                                                     group.cropMode, 0.0);
        if (seriesMode != 3)
            series->AddCapability(Capability{5});
        display = series;
    } else {
        Logic::ICameraDetector* detector = acquisition.GetCameraDetector();
        const bool pixlet = IsPixlet(detector);
        // The set is built up case by case and has to be complete before the display is created
        // from it. For example, viewing with operating mode 0 and a Pixlet detector gives 1, 12,
        // 17, 19 and 20; an acquisition with operating mode 1 and another detector gives just 1.
        std::set<Capability> capabilities{Capability{1}};
        if (static_cast<int>(group.operatingMode) != 1)
            capabilities.insert(Capability{12});
        if (!seriesFlag)
            capabilities.insert(Capability{17});
        if (pixlet) {
            capabilities.insert(Capability{19});
            capabilities.insert(Capability{20});
        }
        display = experiment.CreateImageDisplay(label, 1, !seriesFlag, *group.imageSeries, capabilities, std::string{});
        group.displayGroup =
            std::make_unique<RotatableDisplayGroup>(experiment, *display, group.rotationAngle, group.cropMode, 0.0);
        display->AddCapability(std::make_unique<PositioningCapability>(*group.worker, detector));
        if (pixlet) {
            group.displayGroup->SetAutoWhiteModeDefault(1, true);
            group.displayGroup->SetAutoWhiteModeDefault(0, true);
            // This capability works on the display group and its levels operation, so it can be
            // added only after the group has been made. The detector is known to be non-null here
            // because IsPixlet returned true.
            display->AddCapability(std::make_unique<ContrastModeCapability>(
                *group.worker, group.displayGroup->GetLevelsOperation(), group.displayGroup.get(), detector->GetName(),
                group.hdrSupported));
        }
    }
    // The links are made from source to display: the selector gets its series first, then the
    // display group gets the selector's image output. Tracking starts only when the whole chain is
    // in place.
    group.seriesSelectOperation->Connect(group.inputOperation->SeriesOutput());
    group.displayGroup->SetProjectorMode(acquisition.GetProjectorMode());
    group.displayGroup->Connect(group.seriesSelectOperation->GetImageOutput());
    group.seriesSelectOperation->TrackLastFrame();
    if (!seriesFlag)
        display->AddCapability(Capability{22});
}

// Routes the display's frame controls to the selector. The live series display passes tracking as
// true, so asking for the last frame keeps following the newest one; the loaded and
// high-resolution displays pass false and select the last frame once.
void CameraFeature::ConnectFrameHandlers(CameraFeatureGroup& group, ImageSeriesDisplay& display, bool tracking)
{
    SeriesSelectOperation* selector = group.seriesSelectOperation;
    // The lambdas keep a raw selector pointer. The connections are stored in the group so that its
    // destructor can cut them before the selector is removed.
    group.frameSelectedConnection = display.ConnectFrameSelected(
        [selector](long frame) { selector->SelectFrameAsync(static_cast<unsigned int>(frame)); });
    if (tracking)
        group.trackLastFrameConnection = display.ConnectTrackLastFrameSelected([selector] { selector->TrackLastFrame(); });
    else
        group.trackLastFrameConnection = display.ConnectTrackLastFrameSelected([selector] { selector->SelectLastFrame(); });
}

// Rebuilds one stream from saved settings, for the main display as well as the high-resolution
// one. It sets no acquisition, so the group cannot be used where live camera settings are needed.
std::unique_ptr<CameraFeatureGroup> CameraFeature::BuildLoadedGroup(const DisplayGroupContext& context,
                                                                    const CameraInputOperationContext& input,
                                                                    bool isOffloaded)
{
    using namespace CameraFeatureDetail;
    Experiment& experiment = GetExperiment();
    auto group = std::make_unique<CameraFeatureGroup>();
    group->experiment = &experiment;
    group->worker = &GetBackgroundWorker();
    OperationNetwork& network = experiment.GetOperationNetwork();
    group->inputOperation = network.CreateOperation<CameraInputOperation>(input);
    group->seriesSelectOperation = network.CreateOperation<SeriesSelectOperation>();
    group->imageSeries = input.image;
    // Both operations already exist at this point. Because group->experiment was set first, the
    // exception destroys the group and its destructor takes them out of the experiment again.
    if (!group->imageSeries)
        throw std::invalid_argument("A saved camera stream needs its image.");
    const RotationSettings rotation = context.rotation.value_or(RotationSettings{});
    group->rotationAngle = rotation.rotation;
    group->cropMode = rotation.cropMode;
    group->finalizePreRecordingSignal = std::make_shared<fastsignals::signal<void()>>();

    const DisplayGroupSettings settings = LoadedSettings(context);
    ImageDisplay* display = nullptr;
    const unsigned int frames = group->imageSeries->GetFrameCount();
    // Zero or one frame gives a plain image display, two or more a series display. The type
    // matters later: SynchronizeTimestamp uses index 0 for a main display that is not a series.
    if (frames < 2) {
        display = experiment.CreateImageDisplay(context.imageDisplayContext);
        group->displayGroup = std::make_unique<RotatableDisplayGroup>(experiment, *display, settings);
    } else {
        ImageSeriesDisplay* series = experiment.CreateImageSeriesDisplay(context.imageDisplayContext);
        // The frames are already stored, so the count is set here in one step.
        series->SetFrameCount(static_cast<long>(frames));
        ConnectFrameHandlers(*group, *series, false);
        group->displayGroup = std::make_unique<RotatableDisplayGroup>(experiment, *series, settings);
        display = series;
    }
    display->AddCapability(Capability{1});
    display->AddCapability(Capability{9});
    if (isOffloaded)
        display->AddCapability(Capability{3});
    display->AddCapability(std::make_unique<ImageMarkingsCapability>(GetBackgroundWorker()));

    group->seriesSelectOperation->Connect(group->inputOperation->SeriesOutput());
    SetProjectorModeFromMetadata(*group->displayGroup, *group->imageSeries);
    group->displayGroup->Connect(group->seriesSelectOperation->GetImageOutput());
    // Restores the frame that was shown when the feature was saved. An empty image has no frame to
    // select, so nothing is selected for it.
    if (frames > 0)
        group->seriesSelectOperation->SelectFrame(static_cast<unsigned int>(context.imageDisplayContext.seriesIndex));
    return group;
}

// Builds the second stream around an image handed in from outside. The angle is in radians. The
// group keeps only the raw image pointer and does not delete the image, which therefore has to
// outlive the group.
std::unique_ptr<CameraFeatureGroup> CameraFeature::BuildHighResolutionGroup(Image* image, const std::wstring& label,
                                                                            double angle, Types::CropMode mode)
{
    using namespace CameraFeatureDetail;
    Experiment& experiment = GetExperiment();
    auto group = std::make_unique<CameraFeatureGroup>();
    group->experiment = &experiment;
    group->worker = &GetBackgroundWorker();
    OperationNetwork& network = experiment.GetOperationNetwork();
    group->inputOperation = network.CreateOperation<CameraInputOperation>(CameraInputOperationContext{image});
    group->seriesSelectOperation = network.CreateOperation<SeriesSelectOperation>();
    group->imageSeries = image;
    group->rotationAngle = angle;
    group->cropMode = mode;
    group->finalizePreRecordingSignal = std::make_shared<fastsignals::signal<void()>>();

    ImageSeriesDisplay* display = experiment.CreateImageSeriesDisplay(
        label, 0, true, *image, 0, {Capability{1}, Capability{3}, Capability{12}, Capability{17}}, std::string{},
        DisplayView{{0.0, 0.0, 1.0}}, std::vector<Types::Annotation>{});
    display->SetFrameCount(static_cast<long>(image->GetFrameCount()));
    ConnectFrameHandlers(*group, *display, false);
    group->displayGroup = std::make_unique<RotatableDisplayGroup>(experiment, *display, angle, mode, 0.0);
    SetProjectorModeFromMetadata(*group->displayGroup, *image);
    group->seriesSelectOperation->Connect(group->inputOperation->SeriesOutput());
    group->displayGroup->Connect(group->seriesSelectOperation->GetImageOutput());
    // This is only the starting state; OpenHighResolutionDisplay then selects a frame by time
    // stamp or takes the last one.
    group->seriesSelectOperation->TrackLastFrame();
    display->AddCapability(std::make_unique<ImageMarkingsCapability>(GetBackgroundWorker()));
    return group;
}

// ---- operations -----------------------------------------------------------------------------------

void CameraFeature::Reconfigure(ICameraAcquisition& acquisition, long seriesSize)
{
    m_mainGroup->seriesSize = static_cast<std::int32_t>(seriesSize);
    m_mainGroup->acquisition = &acquisition;
    m_mainGroup->inputOperation->Connect(acquisition, seriesSize != 0);
}

void CameraFeature::ResetAcquisition()
{
    m_mainGroup->inputOperation->ResetAcquisition();
}

// Ends pre-recording and builds the displays that were held back. The order is camera first, then
// displays, then input operation, then listeners, so a slot on the finalize signal can already use
// the main display of a live acquisition.
void CameraFeature::FinishPreRecording()
{
    if (m_mainGroup->acquisition)
        m_mainGroup->acquisition->FinishPreRecording();
    // An existing display group is kept, so a repeated call does not build a second set of
    // displays, though it still finalizes the input operation and emits the signal again.
    if (!m_mainGroup->displayGroup && m_mainGroup->acquisition)
        SetUpDisplays(*m_mainGroup, true);
    m_mainGroup->inputOperation->FinalizePreRecording();
    (*m_mainGroup->finalizePreRecordingSignal)();
}

void CameraFeature::AcquisitionCompleted()
{
    // Returns early for viewing, single shots and saved features, which have no series to close.
    if (!IsSeriesAcquisition())
        return;
    // A series camera mode does not guarantee a series display: SetUpDisplays may have chosen a
    // plain image, and then there is nothing to complete.
    auto* series = dynamic_cast<ImageSeriesDisplay*>(m_mainGroup->GetDisplay());
    if (!series)
        return;
    // The position moves to the last frame only while the selector is passing frames through. If a
    // particular frame has been selected, the display stays on it.
    if (m_mainGroup->seriesSelectOperation->IsPassthrough())
        series->SetSeriesIndexToLastFrame();
    series->AcquisitionCompleted();
    // Just an offloaded acquisition gets the controls for the high-resolution display, and the
    // capability is added after the handlers that serve it.
    if (IsOffloadedAcquisition()) {
        // One handler pair whatever the number of completions: a second pair would answer one
        // click twice (open, then close at once).
        m_mainToggleConnection = series->ConnectToggleHighResolutionDisplaySignal([this] { ToggleHighResolutionDisplay(); });
        m_mainSynchronizeConnection = series->ConnectSynchronizeTimestampSignal([this] { SynchronizeTimestamp(); });
        series->AddCapability(Types::DisplayCapability{3});
    }
}

fastsignals::connection CameraFeature::ConnectFinalizePreRecordingSignal(fastsignals::function<void()> slot)
{
    return m_mainGroup->finalizePreRecordingSignal->connect(std::move(slot));
}

// The slot is called when the user toggles the high-resolution display on. It is expected to lead
// to OpenHighResolutionDisplay or, on failure, to OnStorageRequestOpenHighResolutionDisplayFailed.
fastsignals::connection CameraFeature::ConnectHighResolutionDisplayStorageRequest(fastsignals::function<void()> slot)
{
    return m_storageRequestSignal->connect(std::move(slot));
}

fastsignals::connection CameraFeature::ConnectHighResolutionDisplayClose(fastsignals::function<void()> slot)
{
    return m_highResolutionDisplayCloseSignal->connect(std::move(slot));
}

// Shows the given image in a new high-resolution display, replacing one that is already open. A
// null image is rejected before anything changes, so an open display survives the failed call.
void CameraFeature::OpenHighResolutionDisplay(Image* image)
{
    if (!image)
        throw std::invalid_argument("The high-resolution display needs an image.");
    // Angle and crop mode are read once from the main display, already in radians. The new group
    // has its own rotation operation, so turning the main display later does not turn this one.
    RotationOperation* rotation = GetRotationOperation();
    const double angle = rotation ? rotation->GetRotation() : 0.0;
    const Types::CropMode mode = rotation ? rotation->GetMode() : Types::CropMode{0};

    // The old display is dismantled before the new one is built: handlers first, so that its
    // removal does not call CloseHighResolutionDisplay and report a close, then the image store,
    // then the group it reads from.
    m_mrcToggleConnection.disconnect();
    m_mrcClosingConnection.disconnect();
    m_mrcSynchronizeConnection.disconnect();
    m_mrcImageStore.reset();
    m_mrcGroup.reset();
    m_mrcGroup = BuildHighResolutionGroup(image, L"High Resolution", angle, mode);
    ImageDisplay* display = m_mrcGroup->GetDisplay();
    m_mrcToggleConnection = display->ConnectToggleHighResolutionDisplaySignal([this] { ToggleHighResolutionDisplay(); });
    m_mrcClosingConnection = display->ConnectClosingSignal([this] { CloseHighResolutionDisplay(); });
    m_mrcSynchronizeConnection = display->ConnectSynchronizeTimestampSignal([this] { SynchronizeTimestamp(); });

    // With time stamps, both displays get the synchronize capability and the new one jumps to the
    // frame matching the main display. Without them no match is possible, so it starts at its last
    // frame.
    if (image->SupportsFrameLookupByTimestamp()) {
        if (ImageDisplay* main = GetImageDisplay())
            main->AddCapability(Types::DisplayCapability{4});
        display->AddCapability(Types::DisplayCapability{4});
        SynchronizeTimestamp();
    } else {
        m_mrcGroup->seriesSelectOperation->SelectLastFrame();
        auto* series = dynamic_cast<ImageSeriesDisplay*>(display);
        if (!series)
            throw std::runtime_error("Series display does not exist");
        // The selector and the display each keep their own position, so the index has to be set as
        // well as the selected frame.
        series->SetSeriesIndexToLastFrame();
    }
}

// Only passes the message to the main display. No group is created, so the next toggle sends a new
// storage request.
void CameraFeature::OnStorageRequestOpenHighResolutionDisplayFailed(const std::wstring& message)
{
    if (ImageDisplay* main = GetImageDisplay())
        main->OnHighResolutionMrcLoadingFailed(message);
}

// Stores the frames selected in the high-resolution display into the given cache image. Without an
// open display there is no output to attach to, and the call does nothing.
void CameraFeature::EnableMrcImageCache(Image* cache)
{
    if (!m_mrcGroup)
        return;
    // Resetting first removes the old store before the new one is constructed; assignment alone
    // would leave both attached to the same output for a moment.
    m_mrcImageStore.reset();
    m_mrcImageStore = std::make_unique<ImageStoreBlocklet>(GetExperiment(), cache,
                                                           m_mrcGroup->seriesSelectOperation->GetImageOutput(), false);
}

// An existing high-resolution group means open. Otherwise only a request goes out, and since the
// group appears only in OpenHighResolutionDisplay, a second toggle before that sends another
// request.
void CameraFeature::ToggleHighResolutionDisplay()
{
    if (m_mrcGroup)
        CloseHighResolutionDisplay();
    else
        (*m_storageRequestSignal)();
}

// Reached from the toggle and from the display's own closing signal. It takes the synchronize
// capability from the main display, removes the stream and reports the close last, so listeners
// already find GetMrcDisplay returning null.
void CameraFeature::CloseHighResolutionDisplay()
{
    if (ImageDisplay* main = GetImageDisplay())
        main->RemoveCapability(Types::DisplayCapability{4});
    m_mrcToggleConnection.disconnect();
    m_mrcSynchronizeConnection.disconnect();
    // Store and group are moved into locals before they are destroyed. The members are then
    // already null during the teardown, so a SynchronizeTimestamp call in that time returns at
    // once instead of using a half-destroyed group.
    auto store = std::move(m_mrcImageStore);
    store.reset();
    auto group = std::move(m_mrcGroup);
    group.reset();
    (*m_highResolutionDisplayCloseSignal)();
}

// The main display always leads, whichever display asked. If it stands at index 4, stamped 2000
// ms, the selector looks up 2000 ms in the high-resolution series, and the index it returns, say
// 80, becomes that display's position.
void CameraFeature::SynchronizeTimestamp()
{
    if (!m_mrcGroup)
        return;
    ImageDisplay* main = GetImageDisplay();
    // Both checks guard the time stamp lookup below: pre-recording has no display yet, and a
    // display may have no image.
    if (!main || !main->GetImage())
        return;
    auto* mainSeries = dynamic_cast<ImageSeriesDisplay*>(main);
    const long index = mainSeries ? mainSeries->GetSeriesIndex() : 0;
    const std::chrono::milliseconds stamp = main->GetImage()->GetFrameTimestamp(static_cast<unsigned int>(index));
    const long frame = m_mrcGroup->seriesSelectOperation->SelectFrameByTimestamp(stamp);
    if (auto* mrcSeries = dynamic_cast<ImageSeriesDisplay*>(m_mrcGroup->GetDisplay()))
        mrcSeries->SetSeriesIndex(frame);
}

// ---- accessors ------------------------------------------------------------------------------------

const std::wstring& CameraFeature::GetRemoteStoragePath() const
{
    return m_mainGroup->remoteStoragePath;
}

void CameraFeature::SetRemoteStoragePath(const std::wstring& path)
{
    m_mainGroup->remoteStoragePath = path;
}

ImageDisplay* CameraFeature::GetImageDisplay() const
{
    return m_mainGroup->GetDisplay();
}

ImageDisplay* CameraFeature::GetMrcDisplay() const
{
    return m_mrcGroup ? m_mrcGroup->GetDisplay() : nullptr;
}

RotationOperation* CameraFeature::GetRotationOperation() const
{
    return m_mainGroup->displayGroup ? m_mainGroup->displayGroup->GetRotationOperation() : nullptr;
}

RotationOperation* CameraFeature::GetMrcRotationOperation() const
{
    return m_mrcGroup && m_mrcGroup->displayGroup ? m_mrcGroup->displayGroup->GetRotationOperation() : nullptr;
}

DisplayGroupSettings CameraFeature::GetDisplayGroupSettings()
{
    return m_mainGroup->displayGroup ? m_mainGroup->displayGroup->GetDisplayGroupSettings() : DisplayGroupSettings{};
}

DisplayGroupSettings CameraFeature::GetMrcDisplayGroupSettings()
{
    return m_mrcGroup && m_mrcGroup->displayGroup ? m_mrcGroup->displayGroup->GetDisplayGroupSettings()
                                                  : DisplayGroupSettings{};
}

// Has no effect before the displays exist; they are then built with the angle given to the
// constructor. Only the main display turns. An input of 180 sets about 3.1416.
void CameraFeature::SetRotationAngle(double degrees)
{
    if (RotationOperation* rotation = GetRotationOperation())
        rotation->SetRotation(CameraFeatureDetail::Radians(degrees));
}

void CameraFeature::SetCropMode(Types::CropMode mode)
{
    if (RotationOperation* rotation = GetRotationOperation())
        rotation->SetMode(mode);
}

Image& CameraFeature::GetImageSeries() const
{
    return *m_mainGroup->imageSeries;
}

const CameraInputOperation& CameraFeature::GetInputOperation() const
{
    return *m_mainGroup->inputOperation;
}

long CameraFeature::GetSeriesSize() const
{
    return m_mainGroup->seriesSize;
}

bool CameraFeature::IsPreRecordingEnabled() const
{
    return m_mainGroup->preRecordingEnabled;
}

bool CameraFeature::IsRollingBuffer() const
{
    return m_mainGroup->rollingBuffer;
}

bool CameraFeature::IsVisible() const
{
    ImageDisplay* display = GetImageDisplay();
    return display && display->IsVisible();
}

SeriesSelectOperation* CameraFeature::GetSeriesSelectOperation() const
{
    return m_mainGroup->seriesSelectOperation;
}

SeriesSelectOperation* CameraFeature::GetMrcSeriesSelectOperation() const
{
    return m_mrcGroup ? m_mrcGroup->seriesSelectOperation : nullptr;
}

// Reads the acquisition's current settings on each call instead of a copy from construction, so
// the answer follows a changed camera mode. A feature made for viewing gives false whatever the
// mode.
bool CameraFeature::IsSeriesAcquisition() const
{
    if (!m_isAcquisition || !m_mainGroup->acquisition)
        return false;
    const Types::CameraMode mode = m_mainGroup->acquisition->GetSettings().cameraMode;
    return mode == Types::CameraMode::SeriesAcquisition || mode == Types::CameraMode::ContinuousSeriesAcquisition;
}

bool CameraFeature::IsOffloadedAcquisition() const
{
    return m_isAcquisition && m_mainGroup->acquisition &&
           m_mainGroup->acquisition->GetSettings().cameraMode == Types::CameraMode::ContinuousSeriesAcquisition;
}

// A missing property means false. Otherwise the stored type decides: a bool is taken as it is, and
// a number is true unless it is zero.
bool CameraFeature::IsFocusSeriesFromMetadata(const MetadataLib::Metadata& metadata)
{
    const auto found = metadata.CustomProperties.find(L"Lumivo.Optics.FocusSeries");
    if (found == metadata.CustomProperties.end())
        return false;
    return std::visit(
        [](const auto& value) -> bool {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::wstring>)
                throw std::runtime_error("Unsupported custom property value for VariantGet.");
            else if constexpr (std::is_same_v<T, bool>)
                return value;
            else if constexpr (std::is_floating_point_v<T>)
                return value != 0 || std::isnan(value);
            else
                return static_cast<std::int64_t>(value) != 0;
        },
        found->second);
}

bool CameraFeature::FindDisplay(const Display* display) const
{
    // Null has to be refused first: with no high-resolution display open, GetMrcDisplay is null
    // too and a null argument would count as found.
    if (!display)
        return false;
    return display == static_cast<const Display*>(GetMrcDisplay()) ||
           display == static_cast<const Display*>(GetImageDisplay());
}

// Finds the stream that owns a display by comparing addresses. A display of another feature gives
// null, which GetImageOutput and GetImageSeriesOutput pass on to their callers.
const CameraFeatureGroup* CameraFeature::GroupOf(const Display& display) const
{
    if (m_mrcGroup && m_mrcGroup->GetDisplay() && &display == static_cast<const Display*>(m_mrcGroup->GetDisplay()))
        return m_mrcGroup.get();
    if (m_mainGroup->GetDisplay() && &display == static_cast<const Display*>(m_mainGroup->GetDisplay()))
        return m_mainGroup.get();
    return nullptr;
}

// ---- Feature --------------------------------------------------------------------------------------

std::vector<ImageDisplay*> CameraFeature::GetImageDisplays() const
{
    if (ImageDisplay* display = GetImageDisplay())
        return {display};
    return {};
}

// Answers for the main stream's selected-frame output only. The high-resolution output gives null
// here, although DoesOutput accepts it.
ImageDisplay* CameraFeature::GetImageDisplay(const IOutput* output) const
{
    if (!output || !m_mainGroup->seriesSelectOperation)
        return nullptr;
    return output == static_cast<const IOutput*>(&m_mainGroup->seriesSelectOperation->GetImageOutput())
               ? GetImageDisplay()
               : nullptr;
}

IImageOutput* CameraFeature::GetImageOutput(const Display& display) const
{
    const CameraFeatureGroup* group = GroupOf(display);
    return group && group->seriesSelectOperation ? &group->seriesSelectOperation->GetImageOutput() : nullptr;
}

IImageSeriesOutput* CameraFeature::GetImageSeriesOutput(const Display& display) const
{
    const CameraFeatureGroup* group = GroupOf(display);
    return group ? &group->inputOperation->SeriesOutput() : nullptr;
}

// Accepts four outputs at most: the selected frame and the whole series of each of the two
// streams. They are matched by address, so an equal image from another operation does not count.
bool CameraFeature::DoesOutput(const IOutput& output) const
{
    auto outputs = [&output](const CameraFeatureGroup* group) {
        if (!group)
            return false;
        if (group->seriesSelectOperation &&
            &output == static_cast<const IOutput*>(&group->seriesSelectOperation->GetImageOutput()))
            return true;
        return group->inputOperation &&
               &output == static_cast<const IOutput*>(&group->inputOperation->SeriesOutput());
    };
    return outputs(m_mrcGroup.get()) || outputs(m_mainGroup.get());
}

// Collects what an export of one display needs. It throws if the display group has not been built,
// so asking for descriptors during pre-recording fails instead of giving an empty list.
ExportableImageDescriptor CameraFeature::GetExportableImageDescriptorFromGroup(const CameraFeatureGroup& group) const
{
    if (!group.displayGroup)
        throw std::runtime_error("Rotatable display group does not exist.");
    ImageDisplay* display = group.GetDisplay();
    ExportableImageDescriptor descriptor;
    descriptor.kind = 1;
    descriptor.sources.push_back(
        ExportableImageSource{&group.seriesSelectOperation->GetImageOutput(), group.displayGroup->GetDisplayGroupSettings()});
    descriptor.display = display;
    // The overlays are clones held by the descriptor, so they do not depend on the display's own
    // overlays staying alive.
    for (auto& overlay : display->CloneOverlays())
        descriptor.overlays.push_back(std::shared_ptr<Overlay>(std::move(overlay)));
    descriptor.label = display->GetLabel();
    return descriptor;
}

// The main display comes first, and the high-resolution one follows only while it is open.
std::vector<ExportableImageDescriptor> CameraFeature::GetExportableImageDescriptors()
{
    std::vector<ExportableImageDescriptor> descriptors;
    descriptors.push_back(GetExportableImageDescriptorFromGroup(*m_mainGroup));
    if (m_mrcGroup)
        descriptors.push_back(GetExportableImageDescriptorFromGroup(*m_mrcGroup));
    return descriptors;
}

double CameraFeature::GetRotationAngle() const
{
    RotationOperation* rotation = GetRotationOperation();
    return rotation ? rotation->GetRotation() : 0.0;
}

Types::CropMode CameraFeature::GetRotationCropMode() const
{
    RotationOperation* rotation = GetRotationOperation();
    return rotation ? rotation->GetMode() : Types::CropMode{0};
}

// Shared by both profile kinds, which differ only in feature and context type. An output that is
// null or unknown falls back to the main stream, so a wrong output does not raise an error by
// itself.
template <class Profile, class Context>
Profile* CameraFeature::CreateProfile(const IOutput* output, const Context& context)
{
    const CameraFeatureGroup* group = m_mainGroup.get();
    if (m_mrcGroup && m_mrcGroup->seriesSelectOperation && output &&
        output == static_cast<const IOutput*>(&m_mrcGroup->seriesSelectOperation->GetImageOutput()))
        group = m_mrcGroup.get();
    ImageDisplay* display = group->GetDisplay();
    // During pre-recording the main stream has no display to draw a profile on, hence the
    // exception.
    if (!display)
        throw std::runtime_error("Rotatable display group does not exist.");
    FeatureNetwork& network = GetFeatureNetwork();
    Feature* parent = network.GetFeature(*display);
    auto profile = std::make_unique<Profile>(GetExperiment(), GetBackgroundWorker(), parent, *display, context);
    // The raw pointer is taken before ownership moves into the network, since the unique pointer
    // is empty afterwards. The created signal fires after the insertion, so its listeners find the
    // profile in the network.
    Profile* made = profile.get();
    network.AddFeature(std::move(profile));
    network.FireFeatureCreatedSignal(*made);
    return made;
}

IntensityProfileFeature* CameraFeature::CreateIntensityProfile(IImageOutput* output,
                                                               IntensityProfileFeatureContext& context)
{
    return CreateProfile<IntensityProfileFeature, IntensityProfileFeatureContext>(output, context);
}

RadialProfileFeature* CameraFeature::CreateRadialProfile(IImageOutput* output, RadialProfileFeatureContext& context)
{
    return CreateProfile<RadialProfileFeature, RadialProfileFeatureContext>(output, context);
}

} // namespace Qyr::Oskel::DataModel
