/*
 * Puts an already loaded image on screen through a chain of input operation, frame selector and
 * display group, and takes the chain down again. The group object creates the two operations; the
 * feature constructors then make the display, wrap it in a display group, connect the chain from
 * the input towards the display and select a frame last. On a series display, the user's frame
 * choices travel back to the selector through two signal connections kept in the group. Lookups by
 * display or by output compare addresses with the single display and the single selector output.
 */
#include "Features/ExternalImageFeature.h"

#include "Displays/ImageDisplay.h"
#include "Displays/ImageSeriesDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Features/ProcessingFeature.h"
#include "Features/ProfileFeatures.h"
#include "Image/Image.h"
#include "Layout/IDisplayLayout.h"
#include "Operations/ImageStorage.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SeriesSelectOperation.h"
#include "Overlays/Overlay.h"

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace ExternalImageFeatureDetail {

// Both kinds of slash count, so a path written with forward slashes gives the same label.
bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// Compares addresses only and does not dereference the operation, so it can be asked about a
// pointer whose operation has already been removed. Null gives false.
bool Holds(Experiment& experiment, const Operation* operation)
{
    const auto operations = experiment.GetOperationNetwork().GetOperations();
    return operation && std::find(operations.begin(), operations.end(), operation) != operations.end();
}

} // namespace ExternalImageFeatureDetail

// The group keeps a plain pointer to the input's image and does not delete it, so the image has to
// outlive the group.
ExternalImageFeatureGroup::ExternalImageFeatureGroup(Experiment& experiment_,
                                                     const ExternalImageInputOperationContext& input, std::wstring path)
    : experiment(&experiment_)
    , externalImagePath(std::move(path))
    , imageSeries(input.image)
{
    OperationNetwork& network = experiment_.GetOperationNetwork();
    inputOperation = network.CreateOperation<ExternalImageInputOperation>(input);
    // The destructor does not run for an object whose constructor throws, so the input operation,
    // by now in the network, is taken out here before the exception travels on.
    try {
        seriesSelectOperation = network.CreateOperation<SeriesSelectOperation>();
    } catch (...) {
        experiment_.RemoveOperation(inputOperation);
        throw;
    }
}

ExternalImageFeatureGroup::~ExternalImageFeatureGroup()
{
    using ExternalImageFeatureDetail::Holds;
    // The display group is fed by the selector's output, so it goes while the selector still
    // exists.
    displayGroup.reset();
    // The operation pointers are not cleared when something else removes an operation from the
    // network. Membership is therefore checked before each pointer is used or passed on for
    // removal.
    if (Holds(*experiment, seriesSelectOperation)) {
        seriesSelectOperation->Stop();
        seriesSelectOperation->Disconnect();
        experiment->RemoveOperation(seriesSelectOperation);
    }
    if (Holds(*experiment, inputOperation))
        experiment->RemoveOperation(inputOperation);
    // This connection type does not disconnect when it is destroyed, and the slots hold a bare
    // selector pointer, so both are cut explicitly.
    frameSelectedConnection.disconnect();
    trackLastFrameConnection.disconnect();
}

std::wstring ExternalImageFeature::LabelFromPath(const std::wstring& path)
{
    using ExternalImageFeatureDetail::IsSeparator;
    std::size_t rootEnd = 0;
    // Skipping the drive matters when no separator follows it: C:scan.tif gives scan.tif, not the
    // whole string.
    if (path.size() >= 2 && path[1] == L':' && !IsSeparator(path[0])) {
        rootEnd = 2;   // a drive
    } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // A network root: two separators and the server's name.
        rootEnd = path.size();
        // For \\server\share\a.tif the loop stops at index 8, the separator after the server's
        // name. For \\server alone rootEnd stays at the end of the path, so the label is empty and
        // not the server's name.
        for (std::size_t i = 2; i < path.size(); ++i)
            if (IsSeparator(path[i])) {
                rootEnd = i;
                break;
            }
    }
    const std::wstring rest = path.substr(rootEnd);
    const auto last = rest.find_last_of(L"\\/");
    // With a trailing separator last + 1 equals the length, for which substr returns an empty
    // string and does not throw.
    return last == std::wstring::npos ? rest : rest.substr(last + 1);
}

// The group is complete before the body starts, so an exception further down still destroys it and
// removes both operations.
ExternalImageFeature::ExternalImageFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                           const ExternalImageFeatureCreateContext& context)
    : Feature(experiment, worker)
    , m_group(std::make_unique<ExternalImageFeatureGroup>(experiment, context.inputOperation,
                                                          context.externalImagePath))
{
    Image& image = *m_group->imageSeries;
    const std::wstring label = LabelFromPath(context.externalImagePath);
    ImageDisplay* display = nullptr;
    // An image with no frames also takes this branch; only the series display needs a frame count
    // and the frame signals.
    if (image.GetFrameCount() < 2) {
        display = experiment.CreateImageDisplay(label, 0, false, image, {}, "");
    } else {
        auto* series = experiment.CreateImageSeriesDisplay(label, 0, false, image, 0, {}, "", DisplayView{{0.0, 0.0, 1.0}},
                                                           {});
        series->SetFrameCount(static_cast<long>(image.GetFrameCount()));
        ConnectSeriesDisplay(*series);
        display = series;
    }
    display->AddCapability(Types::DisplayCapability{9});
    display->AddCapability(Types::DisplayCapability{7});
    m_group->displayGroup = std::make_unique<DisplayGroup>(experiment, *display, DisplayLevelsSettings{});
    // The chain is connected from the input onwards, and the frame is selected last so that it can
    // pass through to the display. An empty image has no frame 0 to select.
    m_group->seriesSelectOperation->Connect(m_group->inputOperation->SeriesOutput());
    m_group->displayGroup->Connect(m_group->seriesSelectOperation->GetImageOutput());
    if (image.GetFrameCount() > 0)
        m_group->seriesSelectOperation->SelectFrame(0);
}

// Builds the same chain as for a new image, but takes the label, the levels and the first frame
// from the stored context. The group starts with an empty path because no label is derived from it
// here.
ExternalImageFeature::ExternalImageFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                           const ExternalImageFeatureLoadContext& context)
    : Feature(experiment, worker)
    , m_group(std::make_unique<ExternalImageFeatureGroup>(experiment, context.inputOperation, std::wstring()))
{
    Image& image = *m_group->imageSeries;
    const DisplayGroupSettings settings = ToDisplayGroupSettings(context.display);
    ImageDisplayContext displayContext = context.display.imageDisplayContext;
    // The stored context is const, so a copy is changed to refer to the image that the input
    // operation was given.
    displayContext.image = &image;
    ImageDisplay* display = nullptr;
    if (image.GetFrameCount() < 2) {
        display = experiment.CreateImageDisplay(displayContext);
    } else {
        auto* series = experiment.CreateImageSeriesDisplay(displayContext);
        series->SetFrameCount(static_cast<long>(image.GetFrameCount()));
        ConnectSeriesDisplay(*series);
        display = series;
    }
    // A saved rotation is not applied: the group has none.
    m_group->displayGroup = std::make_unique<DisplayGroup>(experiment, *display, settings.levels);
    display->AddCapability(Types::DisplayCapability{9});
    display->AddCapability(Types::DisplayCapability{7});
    m_group->seriesSelectOperation->Connect(m_group->inputOperation->SeriesOutput());
    m_group->displayGroup->Connect(m_group->seriesSelectOperation->GetImageOutput());
    // A negative stored index becomes frame 0: -1 gives max(-1, 0) = 0, while 5 stays 5. Without
    // the clamp the cast to unsigned would turn -1 into a huge frame number.
    if (image.GetFrameCount() > 0)
        m_group->seriesSelectOperation->SelectFrame(
            static_cast<unsigned int>(std::max<std::int64_t>(context.display.imageDisplayContext.seriesIndex, 0)));
    m_group->externalImagePath = context.externalImagePath;
}

ExternalImageFeature::~ExternalImageFeature()
{
    // The image store is built on the selector's output, so it must go before the group removes
    // the selector.
    m_imageStore.reset();
    m_group.reset();
}

void ExternalImageFeature::ConnectSeriesDisplay(ImageSeriesDisplay& display)
{
    // The slots capture the selector and not the feature, so they depend on the operation's
    // lifetime. A chosen frame is requested asynchronously, while following the last frame calls
    // the selector directly.
    SeriesSelectOperation* select = m_group->seriesSelectOperation;
    m_group->frameSelectedConnection =
        display.ConnectFrameSelected([select](long frame) { select->SelectFrameAsync(static_cast<unsigned int>(frame)); });
    m_group->trackLastFrameConnection = display.ConnectTrackLastFrameSelected([select] { select->SelectLastFrame(); });
}

// Shared body of the two profile overrides below. The profile is made over the feature's own
// display, and the result is null when there is no display.
template <class Profile, class Context>
Profile* ExternalImageFeature::CreateProfile(Context& context)
{
    ImageDisplay* display = GetImageDisplay();
    return display ? MakeStoredProfile<Profile>(GetFeatureNetwork(), *display, context) : nullptr;
}

IntensityProfileFeature* ExternalImageFeature::CreateIntensityProfile(IImageOutput*,
                                                                      IntensityProfileFeatureContext& context)
{
    return CreateProfile<IntensityProfileFeature>(context);
}

RadialProfileFeature* ExternalImageFeature::CreateRadialProfile(IImageOutput*, RadialProfileFeatureContext& context)
{
    return CreateProfile<RadialProfileFeature>(context);
}

// Both sides are compared as Display pointers. A null argument does not match, because the
// feature's own display is checked to be non-null first.
bool ExternalImageFeature::FindDisplay(const Display* display) const
{
    const ImageDisplay* own = GetImageDisplay();
    return own && display == static_cast<const Display*>(own);
}

ImageDisplay* ExternalImageFeature::GetImageDisplay() const
{
    // The cast holds because both constructors build the display group around an ImageDisplay.
    // Null is returned while either the group or its display group is absent.
    return m_group && m_group->displayGroup ? static_cast<ImageDisplay*>(m_group->displayGroup->GetDisplay()) : nullptr;
}

ImageDisplay* ExternalImageFeature::GetImageDisplay(const IOutput* output) const
{
    // Only the selector's image output counts as shown. The input operation's series output gives
    // null, although it feeds the same chain.
    const IOutput* shown = &m_group->seriesSelectOperation->GetImageOutput();
    return output && output == shown ? GetImageDisplay() : nullptr;
}

IImageOutput* ExternalImageFeature::GetImageOutput(const Display& display) const
{
    return FindDisplay(&display) ? &m_group->seriesSelectOperation->GetImageOutput() : nullptr;
}

IImageSeriesOutput* ExternalImageFeature::GetImageSeriesOutput(const Display& display) const
{
    // Hands out the whole series from the input operation, whereas GetImageOutput gives the
    // selector's single frame.
    return FindDisplay(&display) ? &m_group->inputOperation->SeriesOutput() : nullptr;
}

void ExternalImageFeature::EnableImageCache(Image* cache)
{
    // Without this reset the new store would be built while the earlier one was still attached to
    // the same output, because an assignment destroys the old object last.
    m_imageStore.reset();
    m_imageStore = std::make_unique<ImageStoreBlocklet>(GetExperiment(), cache,
                                                        m_group->seriesSelectOperation->GetImageOutput(), false);
}

DisplayGroupSettings ExternalImageFeature::GetDisplayGroupSettings()
{
    return m_group->displayGroup ? m_group->displayGroup->GetDisplayGroupSettings() : DisplayGroupSettings{};
}

bool ExternalImageFeature::IsVisible() const
{
    const ImageDisplay* display = GetImageDisplay();
    return display && display->IsVisible();
}

ExportableImageDescriptor ExternalImageFeature::GetExportableImageDescriptorFromGroup()
{
    // Checked first because the display and the settings read below both come from the display
    // group.
    if (!m_group->displayGroup)
        throw std::runtime_error("Display group does not exist.");
    ImageDisplay* display = GetImageDisplay();
    ExportableImageDescriptor descriptor;
    descriptor.kind = 1;
    descriptor.sources.push_back(
        {&m_group->seriesSelectOperation->GetImageOutput(), m_group->displayGroup->GetDisplayGroupSettings()});
    descriptor.display = display;
    // The overlays are clones, so later changes to the display's own overlays do not reach the
    // descriptor. Shared ownership keeps the descriptor copyable.
    for (auto& overlay : display->CloneOverlays())
        descriptor.overlays.push_back(std::shared_ptr<Overlay>(std::move(overlay)));
    descriptor.label = display->GetLabel();
    return descriptor;
}

std::vector<ExportableImageDescriptor> ExternalImageFeature::GetExportableImageDescriptors()
{
    // A missing group gives an empty list, while a group without a display group makes the call
    // below throw.
    if (!m_group)
        return {};
    return {GetExportableImageDescriptorFromGroup()};
}

} // namespace Qyr::Oskel::DataModel
