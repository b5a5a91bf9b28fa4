/*
 * Runs drift-corrected frame integration on an image series and shows the resulting series in its
 * own display. Frames go from the source series into the integration operation, which is given the
 * output image, and then into a selector whose chosen frame feeds the display group. Display
 * signals for frame selection, tracking and closing drive the selector and the feature's removal.
 * A live feature also listens for completion and handles it on the background worker. The
 * in-progress flag is kept here and mirrored to the experiment, so the two have to be changed
 * together.
 */
#include "Features/DcfiFeature.h"

#include "Displays/ImageSeriesDisplay.h"
#include "DisplayCapabilities/DisplayCapabilities.h"
#include "DisplayCapabilities/ImageMarkingsCapability.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Features/ProfileFeatures.h"
#include "Image/Image.h"
#include "Layout/IDisplayLayout.h"
#include "Operations/FrameIntegrationOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/RotationOperation.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/Overlay.h"

#include "Threading/BackgroundWorker.h"

#include <QString>

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

// Creates only the two signals, so callers can subscribe, and Stop can fire, without a pipeline or
// display.
DcfiFeature::DcfiFeature(Experiment& experiment, Threading::BackgroundWorker& worker)
    : Feature(experiment, worker)
    , m_completed(std::make_shared<fastsignals::signal<void()>>())
    , m_cancelled(std::make_shared<fastsignals::signal<void()>>())
{
}

// Builds a live integration on the given display. It does not raise the in-progress flag; that is
// left to Run or SetInProgress.
DcfiFeature::DcfiFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                         ImageDisplay& display, CorrelationFunction function, double parameter, bool holdCompletion)
    : Feature(experiment, worker, parent)
    , m_correlationFunction(function)
    , m_sourceDisplay(&display)
    , m_parameter(parameter)
    , m_holdCompletion(holdCompletion)
{
    m_imageSource = GetParentImageSeriesOutput(display);
    if (!m_imageSource)
        throw std::invalid_argument("DCFI needs a display whose feature gives its image series.");
    // The result series starts empty and must exist before CreateOperations, which passes it to
    // the integration operation.
    m_outputImage = experiment.CreateImageSeries({});
    CreateOperations(parameter, holdCompletion);
    // Both signals are made before the display's closing signal is connected, because the closing
    // handler fires m_cancelled.
    m_completed = std::make_shared<fastsignals::signal<void()>>();
    m_cancelled = std::make_shared<fastsignals::signal<void()>>();

    experiment.GetDisplayLayout().ApplyLayoutStrategy(Types::LayoutStrategy{0});
    // The result display takes over the source display's capabilities except number 5.
    std::set<Types::DisplayCapability> capabilities = display.GetCapabilities().GetCapabilities();
    capabilities.erase(Types::DisplayCapability{5});
    m_outputDisplay = experiment.CreateImageSeriesDisplay(GetLabel(display.GetLabel()), 0, true, *m_outputImage, 0,
                                                          capabilities, std::string{}, DisplayView{{0.0, 0.0, 1.0}},
                                                          std::vector<Types::Annotation>{});
    // The result turns as the source does; a source without rotation gives an unturned result.
    RotationSettings rotation;
    if (const auto source = display.GetRotationSettings()) {
        rotation.rotation = source->rotation;
        rotation.parentRotation = source->parentRotation;
    }
    m_displayGroup = std::make_unique<RotatableDisplayGroup>(experiment, *m_outputDisplay, rotation.rotation,
                                                             Types::CropMode{0}, rotation.parentRotation);

    m_frameSelectedConnection = m_outputDisplay->ConnectFrameSelected([this](long frame) { OnFrameSelected(frame); });
    m_trackLastFrameConnection = m_outputDisplay->ConnectTrackLastFrameSelected([this] { OnTrackLastFrame(true); });
    m_closingConnection = m_outputDisplay->ConnectClosingSignal([this] { OnLiveClosing(); });

    ConnectPipeline();
    // Tracking starts once the selector has its input, so the display follows new frames as the
    // integration adds them.
    m_frameSelector->TrackLastFrame();
    m_imageOutput = &m_frameSelector->GetImageOutput();
    m_displayGroup->Connect(*m_imageOutput);

    // The integration may complete on its own thread: the handler runs on the worker.
    m_completedConnection = m_frameIntegration->ConnectFrameIntegrationCompleted([this] {
        // The scheduled work is kept in a member so that the destructor can drop a completion that
        // is still waiting.
        m_completionWork = GetBackgroundWorker().Schedule([this] { OnDcfiCompleted(); });
    });
    m_outputDisplay->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
}

// Rebuilds a finished result from its saved context. No completion handler is connected, and the
// window signals use the variants for a loaded result: the last frame is selected once instead of
// tracked, and closing only removes the feature.
DcfiFeature::DcfiFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const DcfiFeatureContext& context)
    : Feature(experiment, worker, context.parent)
    , m_imageSource(context.imageSource)
    , m_outputImage(context.outputImage)
    , m_correlationFunction(context.correlationFunction)
{
    if (!m_imageSource || !m_outputImage)
        throw std::invalid_argument("A saved DCFI feature needs its image source and its output image.");
    // The context's correlation function is used, but the parameter is passed as 0.0 and
    // completion is not held.
    CreateOperations(0.0, false);

    m_outputDisplay = experiment.CreateImageSeriesDisplay(context.display);
    // Rotation is optional in the saved context. Without it a plain display group is built.
    DisplayGroupSettings settings{context.levels, context.rotation, context.display, {}};
    if (settings.rotation)
        m_displayGroup = std::make_unique<RotatableDisplayGroup>(experiment, *m_outputDisplay, settings);
    else
        m_displayGroup = std::make_unique<DisplayGroup>(experiment, *m_outputDisplay, settings.levels);

    m_completed = std::make_shared<fastsignals::signal<void()>>();
    m_cancelled = std::make_shared<fastsignals::signal<void()>>();
    m_frameSelectedConnection = m_outputDisplay->ConnectFrameSelected([this](long frame) { OnFrameSelected(frame); });
    m_trackLastFrameConnection = m_outputDisplay->ConnectTrackLastFrameSelected([this] { OnTrackLastFrame(false); });
    m_closingConnection = m_outputDisplay->ConnectClosingSignal([this] { OnLoadedClosing(); });

    ConnectPipeline();
    m_imageOutput = &m_frameSelector->GetImageOutput();
    m_displayGroup->Connect(*m_imageOutput);

    // The display learns the frame count before a frame is chosen. With 12 saved frames and a
    // series index of 4, it is set to 12 and the selector is sent to frame 4; an empty series
    // selects nothing.
    m_outputDisplay->SetFrameCount(static_cast<long>(m_outputImage->GetFrameCount()));
    if (m_outputImage->GetFrameCount() > 0)
        m_frameSelector->SelectFrame(static_cast<unsigned int>(context.display.seriesIndex));
    m_outputDisplay->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
}

// Takes the pipeline down against the data flow: first the sources of new completions, then the
// display group, then the selector, then the integration it reads from.
DcfiFeature::~DcfiFeature()
{
    // Disconnecting comes before dropping the pending work; the other way round, a completion
    // could be posted in between.
    m_completedConnection.disconnect();
    // A completion already posted must not reach a feature that is going.
    m_completionWork = Threading::ScopedScheduledWork();
    m_displayGroup.reset();
    Experiment& experiment = GetExperiment();
    // The operations are tested because a feature built without a parent display has none.
    if (m_frameSelector) {
        m_frameSelector->Stop();
        m_frameSelector->Disconnect();
        experiment.RemoveOperation(m_frameSelector);
    }
    if (m_frameIntegration) {
        m_frameIntegration->Disconnect();
        experiment.RemoveOperation(m_frameIntegration);
    }
    m_cancelled.reset();
    m_completed.reset();
    m_frameSelectedConnection.disconnect();
    m_trackLastFrameConnection.disconnect();
    m_closingConnection.disconnect();
}

// Reads m_outputImage and m_correlationFunction, so both constructors set these before calling it.
void DcfiFeature::CreateOperations(double parameter, bool holdCompletion)
{
    OperationNetwork& network = GetExperiment().GetOperationNetwork();
    m_frameIntegration =
        network.CreateOperation<FrameIntegrationOperation>(m_outputImage, m_correlationFunction, parameter, holdCompletion);
    m_frameSelector = network.CreateOperation<SeriesSelectOperation>();
}

void DcfiFeature::ConnectPipeline()
{
    m_frameIntegration->Connect(*m_imageSource);
    m_frameSelector->Connect(m_frameIntegration->SeriesOutput());
}

// Raises the flag here and in the experiment and does nothing else; no operation is started from
// here. A second call while running has no effect.
void DcfiFeature::Run()
{
    if (m_inProgress)
        return;
    m_inProgress = true;
    GetExperiment().SetDcfiInProgress(true);
}

// The cancelled signal fires on every call, even when nothing was in progress. The flag is lowered
// first, so subscribers already see IsInProgress return false.
void DcfiFeature::Stop()
{
    if (m_frameIntegration)
        m_frameIntegration->Stop();
    if (m_inProgress) {
        m_inProgress = false;
        GetExperiment().SetDcfiInProgress(false);
    }
    (*m_cancelled)();
}

// Passes the state on only when it changes, and fires neither the completed nor the cancelled
// signal.
void DcfiFeature::SetInProgress(bool inProgress)
{
    if (inProgress == m_inProgress)
        return;
    m_inProgress = inProgress;
    GetExperiment().SetDcfiInProgress(inProgress);
}

bool DcfiFeature::IsInProgress() const
{
    return m_inProgress;
}

fastsignals::connection DcfiFeature::ConnectDcfiCompleted(fastsignals::function<void()> slot)
{
    return m_completed->connect(std::move(slot));
}

fastsignals::connection DcfiFeature::ConnectDcfiCancelled(fastsignals::function<void()> slot)
{
    return m_cancelled->connect(std::move(slot));
}

DisplayGroupSettings DcfiFeature::GetDisplayGroupSettings() const
{
    // Throws where the neighbouring getters return null or an empty list, so callers need a
    // display group before they ask.
    if (!m_displayGroup)
        throw std::runtime_error("No display group exists in DCFI feature");
    return m_displayGroup->GetDisplayGroupSettings();
}

ImageDisplay* DcfiFeature::GetImageDisplay(const IOutput* output) const
{
    // Matching is by object identity: only the selector's own output leads to the display, and a
    // null output gives null.
    return output && m_imageOutput && output == static_cast<const IOutput*>(m_imageOutput) ? m_outputDisplay : nullptr;
}

IImageOutput* DcfiFeature::GetImageOutput(const Display& display) const
{
    return m_outputDisplay && &display == static_cast<const Display*>(m_outputDisplay) ? m_imageOutput : nullptr;
}

IImageSeriesOutput* DcfiFeature::GetImageSeriesOutput(const Display& display) const
{
    if (!m_frameIntegration || !m_outputDisplay || &display != static_cast<const Display*>(m_outputDisplay))
        return nullptr;
    // Gives the whole integrated series, whereas GetImageOutput gives the single frame chosen by
    // the selector.
    return &m_frameIntegration->SeriesOutput();
}

std::vector<ExportableImageDescriptor> DcfiFeature::GetExportableImageDescriptors()
{
    if (!m_displayGroup)
        return {};
    ExportableImageDescriptor descriptor;
    descriptor.kind = 1;
    // The display's id in upper case comes before its label: id "im3" with label "DCFI(Scan)"
    // becomes "IM3 DCFI(Scan)".
    descriptor.label = QString::fromStdString(m_outputDisplay->Id()).toUpper().toStdWString() + L" " +
                       m_outputDisplay->GetLabel();
    descriptor.display = m_outputDisplay;
    descriptor.sources.push_back(ExportableImageSource{m_imageOutput, m_displayGroup->GetDisplayGroupSettings()});
    // The descriptor gets clones of the overlays, so it does not share the display's own objects.
    for (auto& overlay : m_outputDisplay->CloneOverlays())
        descriptor.overlays.push_back(std::shared_ptr<Overlay>(std::move(overlay)));
    return {descriptor};
}

double DcfiFeature::GetRotationAngle() const
{
    // Falls back to an angle of 0.0 when there is no display group or the group has no rotation
    // operation.
    const RotationOperation* rotation = m_displayGroup ? m_displayGroup->GetRotationOperation() : nullptr;
    return rotation ? rotation->GetRotationSettings().rotation : 0.0;
}

Types::CropMode DcfiFeature::GetRotationCropMode() const
{
    const RotationOperation* rotation = m_displayGroup ? m_displayGroup->GetRotationOperation() : nullptr;
    return rotation ? rotation->GetRotationSettings().cropMode : Types::CropMode{0};
}

void DcfiFeature::OnFrameSelected(long frame)
{
    // The integration's series output tells its subscribers of the selection (not tracking).
    m_frameIntegration->SeriesOutput().FireSeriesChanged(static_cast<std::int32_t>(frame), false);
    m_frameSelector->SelectFrameAsync(static_cast<unsigned int>(frame));
}

void DcfiFeature::OnTrackLastFrame(bool tracking)
{
    IImageSeriesOutput& series = m_frameIntegration->SeriesOutput();
    const Image* image = series.GetImage();
    // The index sent below is the count minus one: 12 frames give 11, and a missing image or an
    // empty series gives -1.
    const auto frames = static_cast<std::int32_t>(image ? image->GetFrameCount() : 0);
    series.FireSeriesChanged(frames - 1, true);
    // The series is told it is being tracked in both cases; the argument only decides whether the
    // selector keeps following new frames or goes to the last one once.
    if (tracking)
        m_frameSelector->TrackLastFrame();
    else
        m_frameSelector->SelectLastFrame();
}

void DcfiFeature::OnLiveClosing()
{
    // Closing the display in mid-run counts as a cancellation, but unlike Stop it fires the signal
    // only if something was running.
    if (m_inProgress) {
        m_frameIntegration->Stop();
        m_inProgress = false;
        GetExperiment().SetDcfiInProgress(false);
        (*m_cancelled)();
    }
    // Stays last because the feature network owns its features, and removal can end this object's
    // life.
    GetFeatureNetwork().RemoveFeature(this);
}

void DcfiFeature::OnLoadedClosing()
{
    GetFeatureNetwork().RemoveFeature(this);
}

// Runs on the background worker. The final frame is selected and flushed before the completed
// signal, so subscribers find the result in place. During that signal IsInProgress is already
// false, while the experiment is told only afterwards.
void DcfiFeature::OnDcfiCompleted()
{
    m_inProgress = false;
    if (m_frameSelector && m_frameSelector->IsPassthrough()) {
        m_frameSelector->SelectLastFrame();
        m_frameSelector->Flush(true);
        if (m_outputDisplay)
            m_outputDisplay->SetSeriesIndexToLastFrame();
    }
    (*m_completed)();
    GetExperiment().SetDcfiInProgress(false);
}

// Shared by both profile kinds. The parent is looked up from the output display in the feature
// network.
template <class Profile, class Context>
Profile* DcfiFeature::CreateProfile(const Context& context)
{
    if (!m_outputDisplay)
        throw std::runtime_error("No display group exists in DCFI feature");
    FeatureNetwork& network = GetFeatureNetwork();
    Feature* parent = network.GetFeature(*m_outputDisplay);
    auto profile = std::make_unique<Profile>(GetExperiment(), GetBackgroundWorker(), parent, *m_outputDisplay,
                                             context);
    // The raw pointer is taken before ownership moves to the network. The profile is added before
    // the created signal fires, so listeners can already find it there.
    Profile* made = profile.get();
    network.AddFeature(std::move(profile));
    network.FireFeatureCreatedSignal(*made);
    return made;
}

// The image output argument is ignored, here and for the radial profile; the profile is made on
// this feature's output display.
IntensityProfileFeature* DcfiFeature::CreateIntensityProfile(IImageOutput*, IntensityProfileFeatureContext& context)
{
    return CreateProfile<IntensityProfileFeature, IntensityProfileFeatureContext>(context);
}

RadialProfileFeature* DcfiFeature::CreateRadialProfile(IImageOutput*, RadialProfileFeatureContext& context)
{
    return CreateProfile<RadialProfileFeature, RadialProfileFeatureContext>(context);
}

// "Scan" becomes "DCFI(Scan)".
std::wstring DcfiFeature::GetLabel(const std::wstring& sourceLabel)
{
    return L"DCFI(" + sourceLabel + L")";
}

} // namespace Qyr::Oskel::DataModel
