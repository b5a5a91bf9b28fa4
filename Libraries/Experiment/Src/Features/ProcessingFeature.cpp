/*
 * Carries what image-processing features have in common: links to the parent displays, the result
 * image with its storage, the result display with its group, and the undoing of all this. Each
 * constructor first takes a snapshot of the experiment's operations and displays, so that RollBack
 * can later remove whatever was added since. A parent display that shows a series is linked
 * through a selection operation that follows its current frame. InitializeImageStorage then runs
 * the computation or passes a source image on, and ConfigureDisplay creates the result display,
 * after which ConnectDisplayEvent ties the feature's life to it. Displays, operations and images
 * are held as raw pointers and removed through the experiment.
 */
#include "Features/ProcessingFeature.h"

#include "Annotations/Annotation.h"
#include "Diagnostics/Exception.h"
#include "Displays/IImageSeriesDisplay.h"
#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Features/ProfileFeatures.h"
#include "Image/Image.h"
#include "Layout/IDisplayLayout.h"
#include "Operations/DisplayComplexImageOperation.h"
#include "Operations/ImageStorage.h"
#include "Operations/OperationNetwork.h"
#include "Operations/RotationOperation.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/Overlay.h"

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace ProcessingFeatureDetail {

// Only compares addresses and never reads the operation, so it can be asked about a pointer whose
// operation may have been removed already. Null gives false.
bool HoldsOperation(Experiment& experiment, const Operation* operation)
{
    const auto operations = experiment.GetOperationNetwork().GetOperations();
    return operation && std::find(operations.begin(), operations.end(), operation) != operations.end();
}

// The same test for displays: membership by address, with null giving false.
bool HoldsDisplay(Experiment& experiment, const Display* display)
{
    const auto displays = experiment.GetDisplayLayout().GetDisplays();
    return display && std::find(displays.begin(), displays.end(), display) != displays.end();
}

} // namespace ProcessingFeatureDetail

// One parent display: for a parent image series, the selection that follows the frame it shows.
struct ProcessingFeature::ParentDisplayLink
{
    // Created by the experiment's operation network and removed through ReleaseLink; destroying
    // the link alone would end the connections but leave the operation in the network.
    SeriesSelectOperation* seriesSelect = nullptr;
    fastsignals::scoped_connection frameSelectedConnection;
    fastsignals::scoped_connection trackLastFrameConnection;
};

// Names one parent display directly; the constructor that reads the context then ignores any
// parent outputs.
ProcessingFeatureContext::ProcessingFeatureContext(Feature* parentFeature_, ImageDisplay* parentDisplay_, Image* image_,
                                                   DisplayGroupContext& displayGroupContext_)
    : parentFeature(parentFeature_)
    , parentDisplay(parentDisplay_)
    , image(image_)
    , displayGroupContext(displayGroupContext_)
{
}

// For several parents: each output leads to its feature and to the display that shows it, by way
// of AddParentFeature.
ProcessingFeatureContext::ProcessingFeatureContext(std::vector<IOutput*> parentOutputs_, Image* image_,
                                                   DisplayGroupContext& displayGroupContext_)
    : image(image_)
    , displayGroupContext(displayGroupContext_)
    , parentOutputs(std::move(parentOutputs_))
{
}

DisplayGroupSettings ToDisplayGroupSettings(const DisplayGroupContext& context)
{
    DisplayGroupSettings settings;
    settings.levels = context.levels;
    settings.rotation = context.rotation;
    settings.display = context.imageDisplayContext;
    return settings;
}

// Starts with an empty image series and no parent display; a link comes only from a later
// ConnectToParentDisplay or AddParentFeature. m_newImage records that the image was made here, so
// RollBack removes it.
ProcessingFeature::ProcessingFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent)
    : Feature(experiment, worker, parent)
{
    TakeSnapshot();
    m_image = experiment.CreateImageSeries({});
    m_newImage = true;
}

ProcessingFeature::ProcessingFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                     const ProcessingFeatureContext& context)
    : Feature(experiment, worker, context.parentFeature)
{
    TakeSnapshot();
    // The image comes from the context, so m_newImage is not set for it: RollBack must not remove
    // an image the feature did not make.
    m_image = context.image;
    // If linking throws, the destructor will not run for this object, so the experiment has to be
    // restored here before the exception goes on.
    try {
        if (context.parentDisplay)
            ConnectToParentDisplay(context.parentDisplay);
        else
            for (IOutput* output : context.parentOutputs)
                if (output)
                    AddParentFeature(*output);
    } catch (...) {
        RollBack();
        throw;
    }
}

ProcessingFeature::ProcessingFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                     const std::vector<IImageOutput*>& sources)
    : Feature(experiment, worker, nullptr)
{
    TakeSnapshot();
    m_image = experiment.CreateImageSeries({});
    m_newImage = true;
    try {
        AddParentFeatures(sources);
    } catch (...) {
        RollBack();
        throw;
    }
}

ProcessingFeature::ProcessingFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                                     ImageDisplay& parentDisplay)
    : Feature(experiment, worker, parent)
{
    TakeSnapshot();
    m_image = experiment.CreateImageSeries({});
    m_newImage = true;
    try {
        ConnectToParentDisplay(&parentDisplay);
    } catch (...) {
        RollBack();
        throw;
    }
}

// While the guard is armed, destruction counts as an abandoned construction and takes everything
// added since the snapshot out of the experiment. Otherwise only the links, the storage and the
// complex display operation go, while the result image and display stay.
ProcessingFeature::~ProcessingFeature()
{
    if (m_guardArmed)
        RollBack();
    else
        Teardown();
}

void ProcessingFeature::Teardown()
{
    using namespace ProcessingFeatureDetail;
    Experiment& experiment = GetExperiment();
    // The group and the storage go first, while the display, the image and the operations they
    // were built on are still in place.
    m_displayGroup.reset();
    m_imageStorage.reset();
    // The network may have dropped the operation already, so membership is tested before the
    // pointer is used.
    if (m_complexDisplayOperation && HoldsOperation(experiment, m_complexDisplayOperation)) {
        m_complexDisplayOperation->Disconnect();
        experiment.RemoveOperation(m_complexDisplayOperation);
    }
    m_complexDisplayOperation = nullptr;
    // Links are released one by one before the map is cleared, since clearing alone would leave
    // their selections in the network. A null link belongs to a parent display without a series.
    for (auto& [display, link] : m_parentDisplays)
        if (link)
            ReleaseLink(*link);
    m_computeModeConnection.disconnect();
    m_displayClosingConnection.disconnect();
    m_parentDisplays.clear();
}

// Has to run before a constructor creates anything: what is already in these lists is what
// RollBack spares.
void ProcessingFeature::TakeSnapshot()
{
    m_operationsBefore = GetExperiment().GetOperationNetwork().GetOperations();
    m_displaysBefore = GetExperiment().GetDisplayLayout().GetDisplays();
}

// Compares the whole experiment with the snapshot, so whatever was added since then goes,
// including objects a derived class made without keeping a pointer to them.
void ProcessingFeature::RollBack()
{
    Teardown();
    Experiment& experiment = GetExperiment();
    for (Display* display : experiment.GetDisplayLayout().GetDisplays())
        if (std::find(m_displaysBefore.begin(), m_displaysBefore.end(), display) == m_displaysBefore.end())
            experiment.RemoveDisplay(display);
    // Works on a copy of the list, as each removal changes the network. With A and B in the
    // snapshot and A, B, C, D now, D goes first and then C.
    auto operations = experiment.GetOperationNetwork().GetOperations();
    // The last made first: a later operation may be connected to an earlier one.
    for (auto it = operations.rbegin(); it != operations.rend(); ++it)
        if (std::find(m_operationsBefore.begin(), m_operationsBefore.end(), *it) == m_operationsBefore.end()) {
            (*it)->Disconnect();
            experiment.RemoveOperation(*it);
        }
    // Comes after the displays and operations that may still use the image, and applies only to an
    // image this feature created.
    if (m_newImage && m_image)
        experiment.RemoveImage(m_image);
    m_image = nullptr;
    m_display = nullptr;
    m_guardArmed = false;
}

// The connections go first because their slots hold the bare selection pointer: a frame chosen
// after the removal would otherwise call a destroyed operation.
void ProcessingFeature::ReleaseLink(ParentDisplayLink& link)
{
    link.frameSelectedConnection.disconnect();
    link.trackLastFrameConnection.disconnect();
    if (link.seriesSelect && ProcessingFeatureDetail::HoldsOperation(GetExperiment(), link.seriesSelect)) {
        link.seriesSelect->Stop();
        link.seriesSelect->Disconnect();
        GetExperiment().RemoveOperation(link.seriesSelect);
    }
    link.seriesSelect = nullptr;
}

void ProcessingFeature::DropParentDisplays(const std::function<bool(ImageDisplay*)>& which)
{
    // erase returns the next entry, so the iterator advances only when the entry is kept. The link
    // is released before its entry goes, while its selection can still be reached.
    for (auto it = m_parentDisplays.begin(); it != m_parentDisplays.end();) {
        if (which(it->first)) {
            if (it->second)
                ReleaseLink(*it->second);
            it = m_parentDisplays.erase(it);
        } else {
            ++it;
        }
    }
}

// The source must be this feature's own result, shown in its display; for any other output
// GetImageDisplay gives null, and so does this.
IntensityProfileFeature* ProcessingFeature::CreateIntensityProfile(IImageOutput* source,
                                                                   IntensityProfileFeatureContext& context)
{
    ImageDisplay* display = GetImageDisplay(source);
    return display ? MakeStoredProfile<IntensityProfileFeature>(GetFeatureNetwork(), *display, context) : nullptr;
}

RadialProfileFeature* ProcessingFeature::CreateRadialProfile(IImageOutput* source, RadialProfileFeatureContext& context)
{
    ImageDisplay* display = GetImageDisplay(source);
    return display ? MakeStoredProfile<RadialProfileFeature>(GetFeatureNetwork(), *display, context) : nullptr;
}

// Both sides are compared as IOutput pointers, since the address of an object can differ between
// its base classes.
ImageDisplay* ProcessingFeature::GetImageDisplay(const IOutput* output) const
{
    const IImageOutput* result = GetImageOutput();
    return output && result && output == static_cast<const IOutput*>(result) ? m_display : nullptr;
}

IImageOutput* ProcessingFeature::GetImageOutput(const Display& display) const
{
    return m_display && &display == static_cast<const Display*>(m_display) ? GetImageOutput() : nullptr;
}

// As long as this gives null, no output maps to the display, no profile is created from it and
// nothing is exported; a result has to be supplied here for those to work.
IImageOutput* ProcessingFeature::GetImageOutput() const
{
    return nullptr;
}

// Gives one descriptor or none. A feature with a complex display operation exports nothing this
// way, even if it has a display and an output.
std::vector<ExportableImageDescriptor> ProcessingFeature::GetExportableImageDescriptors()
{
    if (m_complexDisplayOperation || !m_display || !GetImageOutput())
        return {};
    ExportableImageDescriptor descriptor;
    descriptor.kind = 1;
    // Only the levels are passed on; the group's rotation is left out of the descriptor.
    DisplayGroupSettings levelsOnly;
    levelsOnly.levels = GetDisplayLevelsSettings();
    descriptor.sources.push_back({GetImageOutput(), levelsOnly});
    descriptor.display = m_display;
    // The overlays are clones, shared by the descriptors, so later changes on the display do not
    // reach them.
    for (auto& overlay : m_display->CloneOverlays())
        descriptor.overlays.push_back(std::shared_ptr<Overlay>(std::move(overlay)));
    descriptor.label = m_display->GetLabel();
    return {descriptor};
}

DisplayGroupSettings ProcessingFeature::GetDisplayGroupSettings() const
{
    return m_displayGroup ? m_displayGroup->GetDisplayGroupSettings() : DisplayGroupSettings{};
}

DisplayLevelsSettings ProcessingFeature::GetDisplayLevelsSettings() const
{
    return GetDisplayGroupSettings().levels;
}

// With parents A and B, losing A drops only A's displays. Losing B then leaves no parent, and the
// other overload clears whatever links remain.
void ProcessingFeature::OnDisconnect(Feature& parent)
{
    RemoveParentFeature(parent);
    if (GetParents().empty())
        OnDisconnect();
}

// Drops links whatever feature their display belongs to, so it also catches those
// RemoveParentFeature could not match. With no parent displays left, a destroyed annotation no
// longer removes the feature.
void ProcessingFeature::OnDisconnect()
{
    RemoveParentFeatures();
    DropParentDisplays([](ImageDisplay*) { return true; });
}

double ProcessingFeature::GetRotationAngle() const
{
    RotationOperation* rotation = m_displayGroup ? m_displayGroup->GetRotationOperation() : nullptr;
    return rotation ? rotation->GetRotation() : 0.0;
}

Types::CropMode ProcessingFeature::GetRotationCropMode() const
{
    RotationOperation* rotation = m_displayGroup ? m_displayGroup->GetRotationOperation() : nullptr;
    return rotation ? rotation->GetMode() : Types::CropMode{0};
}

// Finds the parent's displays through the feature network, so a display the network no longer
// assigns to this parent keeps its link here.
void ProcessingFeature::RemoveParentFeature(Feature& parent)
{
    Parents().erase(&parent);
    FeatureNetwork& network = GetFeatureNetwork();
    DropParentDisplays([&](ImageDisplay* display) {
        return network.GetFeature(static_cast<const Display&>(*display)) == &parent;
    });
}

void ProcessingFeature::RemoveParentFeatures()
{
    Parents().clear();
}

Display* ProcessingFeature::GetDisplay() const
{
    return m_display;
}

// Meant for features with a single source: null without a parent display, and an exception rather
// than an arbitrary choice when there are several. The image source methods and the single-source
// InitializeImageStorage inherit that limit.
ImageDisplay* ProcessingFeature::GetParentDisplay() const
{
    if (m_parentDisplays.empty())
        return nullptr;
    if (m_parentDisplays.size() > 1)
        QYR_THROW(Exception::Error("This processingFeature has more than one parent display"));
    return m_parentDisplays.begin()->first;
}

IImageOutput* ProcessingFeature::GetImageSource() const
{
    Feature* parent = GetParentFeature();
    ImageDisplay* display = parent ? GetParentDisplay() : nullptr;
    return display ? parent->GetImageOutput(*display) : nullptr;
}

IImageSeriesOutput* ProcessingFeature::GetImageSeriesSource() const
{
    Feature* parent = GetParentFeature();
    ImageDisplay* display = parent ? GetParentDisplay() : nullptr;
    return display ? parent->GetImageSeriesOutput(*display) : nullptr;
}

// Null has two meanings here: the display is not linked at all, or it is linked but shows no
// series.
SeriesSelectOperation* ProcessingFeature::GetSeriesSelect(ImageDisplay* display) const
{
    const auto it = m_parentDisplays.find(display);
    return it != m_parentDisplays.end() && it->second ? it->second->seriesSelect : nullptr;
}

// No space goes before the bracket: "Filter" with source "Scan" becomes "Filter(Scan)", and with
// an empty source label it stays "Filter".
std::wstring ProcessingFeature::CreateDisplayLabel(const std::wstring& name, const std::wstring& sourceLabel)
{
    return sourceLabel.empty() ? name : name + L"(" + sourceLabel + L")";
}

void ProcessingFeature::AddParentFeature(Feature& parent)
{
    Parents().insert(&parent);
}

// An output that belongs to no feature in the network is ignored. One whose feature has no display
// for it still makes that feature a parent, only without a link.
void ProcessingFeature::AddParentFeature(IOutput& output)
{
    Feature* feature = GetFeatureNetwork().GetFeature(static_cast<const IOutput&>(output));
    if (!feature)
        return;
    AddParentFeature(*feature);
    ImageDisplay* display = feature->GetImageDisplay(&output);
    // Two outputs shown in the same display share one link.
    if (display && !m_parentDisplays.count(display))
        ConnectToParentDisplay(display);
}

void ProcessingFeature::AddParentFeatures(const std::vector<IImageOutput*>& outputs)
{
    for (IImageOutput* output : outputs)
        if (output)
            AddParentFeature(static_cast<IOutput&>(*output));
}

void ProcessingFeature::ConnectToParentDisplay(ImageDisplay* display)
{
    // A display already linked keeps its link: a second selection would only stay connected to
    // the parent's series with nothing following it.
    if (!display || m_parentDisplays.count(display))
        return;
    IImageSeriesOutput* series = GetParentImageSeriesOutput(*display);
    if (!series) {
        // The null link still records the display as a parent, so GetParentDisplay and the display
        // count see it, but there is nothing to release.
        m_parentDisplays.emplace(display, nullptr);
        return;
    }
    auto* select = GetExperiment().GetOperationNetwork().CreateOperation<SeriesSelectOperation>();
    auto link = std::make_unique<ParentDisplayLink>();
    link->seriesSelect = select;
    bool tracking = false;
    long index = 0;
    if (auto* seriesDisplay = dynamic_cast<IImageSeriesDisplay*>(display)) {
        // The slots capture the bare selection pointer and not this; ReleaseLink cuts them before
        // it removes the selection.
        link->frameSelectedConnection = seriesDisplay->ConnectFrameSelected(
            [select](long frame) { select->SelectFrameAsync(static_cast<unsigned int>(frame)); });
        link->trackLastFrameConnection = seriesDisplay->ConnectTrackLastFrameSelected([select] { select->TrackLastFrame(); });
        // The signals report only later changes, so the state the display is in now has to be read
        // once.
        tracking = seriesDisplay->GetTrackingLastFrame();
        index = seriesDisplay->GetSeriesIndex();
    }
    // Stored before the connection is made: if Connect throws, Teardown still finds the selection
    // and removes it.
    m_parentDisplays.emplace(display, std::move(link));
    select->Connect(*series);
    Image* image = series->GetImage();
    // An empty series has no frame to select; the first selection then comes from the display's
    // signals.
    if (image && image->GetFrameCount() > 0) {
        if (tracking)
            select->TrackLastFrame();
        else
            select->SelectFrame(static_cast<unsigned int>(std::max(index, 0L)));
    }
}

std::vector<ImageDisplay*> ProcessingFeature::GetParentImageDisplays() const
{
    std::vector<ImageDisplay*> displays;
    for (const auto& entry : m_parentDisplays)
        displays.push_back(entry.first);
    return displays;
}

// Needs m_image to be set. In compute mode the callback runs at once, inside this call; otherwise
// the parent's image feeds the storage and the callback waits for the switch to compute mode.
// Without a parent display the storage is made but the callback is dropped.
void ProcessingFeature::InitializeImageStorage(IImageOutput& output, std::function<void()> compute)
{
    // The old connection belongs to the storage about to be replaced, and its callback must not
    // run for the new one.
    m_computeModeConnection.disconnect();
    m_imageStorage = std::make_unique<ImageStorageHelper>(GetExperiment(), GetBackgroundWorker(), output, *m_image);
    ImageDisplay* parentDisplay = GetParentDisplay();
    if (!parentDisplay)
        return;
    if (m_imageStorage->GetWorkingMode() == ImageStorageHelper::WorkingMode::Compute) {
        compute();
        return;
    }
    Feature* parent = GetParentFeature();
    IImageOutput* source = parent ? parent->GetImageOutput(*parentDisplay) : nullptr;
    if (!source)
        throw std::runtime_error("ProcessingFeature: the parent feature has no image source to provide");
    m_imageStorage->Connect(*source);
    m_computeModeConnection = m_imageStorage->ConnectToSwitchToComputeModeSignal(std::move(compute));
}

// Takes its sources from the caller instead of asking GetParentDisplay, so it also works with
// several parent displays. With no sources the storage exists but nothing is computed or
// connected.
void ProcessingFeature::InitializeImageStorage(IImageOutput& output, const std::vector<IImageOutput*>& sources,
                                               std::function<void()> compute)
{
    m_computeModeConnection.disconnect();
    m_imageStorage = std::make_unique<ImageStorageHelper>(GetExperiment(), GetBackgroundWorker(), output, *m_image);
    if (sources.empty())
        return;
    if (m_imageStorage->GetWorkingMode() == ImageStorageHelper::WorkingMode::Compute) {
        compute();
        return;
    }
    m_imageStorage->Connect(sources);
    m_computeModeConnection = m_imageStorage->ConnectToSwitchToComputeModeSignal(std::move(compute));
}

// Members change only after both the display and its group exist; if the group fails, the new
// display is removed and the feature keeps what it had.
void ProcessingFeature::ConfigureDisplay(const std::wstring& label, const DisplayGroupSettings& settings,
                                         std::set<Types::DisplayCapability> capabilities,
                                         std::optional<Types::ComplexRenderingMode> complexMode)
{
    ImageDisplayContext context;
    context.label = label;
    context.priority = 0;
    context.closable = true;
    context.image = m_image;
    context.capabilities = std::move(capabilities);
    context.complexRenderingMode = complexMode;
    Experiment& experiment = GetExperiment();
    ImageDisplay* display = experiment.CreateImageDisplay(context);
    std::unique_ptr<DisplayGroup> group;
    try {
        group = CreateDisplayGroup(experiment, display, settings);
    } catch (...) {
        experiment.RemoveDisplay(display);
        throw;
    }
    // This connection watched the former display, so ConnectDisplayEvent has to be called after
    // this method for closing the new one to have an effect.
    m_displayClosingConnection.disconnect();
    m_displayGroup = std::move(group);
    m_display = display;
}

// Chooses the group by the parents. With one parent that is not rotatable the group is plain and
// any rotation in the settings is ignored; in the other cases it is rotatable, including when
// there are no parents or several.
std::unique_ptr<DisplayGroup> ProcessingFeature::CreateDisplayGroup(Experiment& experiment, ImageDisplay* display,
                                                                    const DisplayGroupSettings& settings)
{
    if (!display)
        throw std::invalid_argument("ProcessingFeature::CreateDisplayGroup: no display");
    DisplayGroupSettings copy = settings;
    double angle = 0.0;
    const auto parents = GetParents();
    if (parents.size() == 1) {
        Feature* parent = *parents.begin();
        const auto parentDisplays = GetParentImageDisplays();
        ImageDisplay* parentDisplay = parentDisplays.empty() ? nullptr : parentDisplays.front();
        const auto* rotatable = dynamic_cast<const IRotatable*>(parent);
        if (!copy.rotation && dynamic_cast<ProcessingFeature*>(parent) && parentDisplay) {
            // The new display starts unrotated but remembers the total turn of its source: a
            // parent display with an inherited 10 and its own 20 gives 30 as parent rotation. The
            // crop mode is carried over too.
            if (const auto rotation = parentDisplay->GetRotationSettings())
                copy.rotation = RotationSettings{0.0, rotation->cropMode, rotation->parentRotation + rotation->rotation};
        } else if (rotatable) {
            angle = rotatable->GetRotationAngle();
        }
        if (!rotatable)
            return std::make_unique<DisplayGroup>(experiment, *display, copy.levels);
    }
    // Reached without a rotation, stored or inherited. A rotatable parent turned by 15 gives own
    // rotation 0 and parent rotation 15; without such a parent both are 0.
    if (!copy.rotation)
        copy.rotation = RotationSettings{0.0, Types::CropMode{1}, angle};
    return std::make_unique<RotatableDisplayGroup>(experiment, *display, copy);
}

std::unique_ptr<DisplayGroup> ProcessingFeature::CreateDisplayGroup(Experiment& experiment, ImageDisplay* display,
                                                                    const ProcessingFeatureContext& context)
{
    return CreateDisplayGroup(experiment, display, ToDisplayGroupSettings(context.displayGroupContext));
}

// Closing the result display removes the whole feature from the network. Without a display nothing
// is connected, so ConfigureDisplay has to come first.
void ProcessingFeature::ConnectDisplayEvent()
{
    if (!m_display)
        return;
    m_displayClosingConnection = m_display->ConnectClosingSignal([this] { GetFeatureNetwork().RemoveFeature(this); });
}

void ProcessingFeature::AreaConnections::Disconnect()
{
    annotationDestroyedConnection.disconnect();
    overlayClosingConnection.disconnect();
    areaClosingConnection.disconnect();
    shapeChangedConnection.disconnect();
}

// The slots keep the addresses of area and connections, so both must stay in place for as long as
// the connections exist. The feature needs its display by now, as it is used without a test.
void ProcessingFeature::ConnectAreaClosureEvents(AnnotationOverlay& overlay, AnnotationOverlay*& area,
                                                 AreaConnections& connections)
{
    Annotation* annotation = overlay.GetAnnotationModel();
    if (!annotation)
        throw std::runtime_error("ProcessingFeature: the area overlay has no annotation");
    connections.annotationDestroyedConnection = ConnectRemoveFeatureOnAnnotationDestroyed(*annotation);
    connections.overlayClosingConnection = ConnectRemoveOverlayOnDisplayClosing(overlay);
    AnnotationOverlay** held = &area;
    // Sets the caller's own pointer to null when the display closes, so that it does not go on
    // pointing to the overlay.
    connections.areaClosingConnection = GetDisplay()->ConnectClosingSignal([held] { *held = nullptr; });
    // The slot needs the connection it is itself stored in, which is only assigned afterwards, so
    // it captures the address.
    fastsignals::scoped_connection* shapeChanged = &connections.shapeChangedConnection;
    *shapeChanged = annotation->ConnectShapeChangedSignal([this, shapeChanged](const polymorphic_value<Types::Shape>&) {
        // Acts on the first change of shape only: an image passed on from the parent no longer
        // fits the moved area, so the storage is asked to compute, and the slot then disconnects
        // itself.
        if (ImageStorageHelper* storage = GetImageStorage())
            storage->SwitchToComputeModeIfNeeded();
        shapeChanged->disconnect();
    });
}

// The caller has to keep the returned connection, since a scoped connection disconnects when it is
// destroyed.
fastsignals::scoped_connection ProcessingFeature::ConnectRemoveFeatureOnAnnotationDestroyed(Annotation& annotation)
{
    // Only while attached: a detached feature outlives the annotation that marked its source.
    return annotation.OnDestroyed([this] {
        if (!m_parentDisplays.empty())
            GetFeatureNetwork().RemoveFeature(this);
    });
}

fastsignals::scoped_connection ProcessingFeature::ConnectRemoveOverlayOnDisplayClosing(AnnotationOverlay& overlay)
{
    if (!m_display)
        return {};
    // The display that closes is the feature's own, while the overlay lies on the parent's. It is
    // removed only when there is exactly one parent display, as otherwise it is not clear which
    // one holds it. The overlay is captured by reference and must outlive the connection.
    return m_display->ConnectClosingSignal([this, &overlay] {
        if (m_parentDisplays.size() == 1)
            m_parentDisplays.begin()->first->RemoveOverlay(overlay);
    });
}

// The first call creates the operation and later ones only change its mode, so its connections are
// kept. It is not connected here, and once it exists GetExportableImageDescriptors returns
// nothing.
void ProcessingFeature::SetComplexMode(const Types::ComplexRenderingMode& mode)
{
    if (m_complexDisplayOperation)
        m_complexDisplayOperation->SetComplexMode(mode);
    else
        m_complexDisplayOperation =
            GetExperiment().GetOperationNetwork().CreateOperation<DisplayComplexImageOperation>(mode);
}

} // namespace Qyr::Oskel::DataModel
