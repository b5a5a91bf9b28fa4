/*
 * Builds and tears down the chains that turn two component images into a phase contrast display.
 * Each group creates its computing operation in the experiment's network, connects X and Y, and
 * links the result through m_displayLevels to an image display; the DPC group puts a complex-image
 * rendering in between and an image storage helper beside it. The groups hold raw pointers to
 * their operations and give them back with RemoveOperation in their destructors. Reconnect swaps
 * the inputs and Reconfigure applies a changed image description, both without rebuilding the
 * chain.
 */
#include "Operations/DpcOperationGroups.h"

#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Layout/IDisplayLayout.h"
#include "Operations/DisplayComplexImageOperation.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/DpcOperation.h"
#include "Operations/ImageStorage.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SurfaceReconstructionOperation.h"
#include "presenters/FeatureNames.h"

#include "Strings/StringConversion.h"
#include "Types/ComplexRenderingMode.h"
#include "Types/LayoutStrategy.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

// ---- SurfaceReconstructionOperationGroup --------------------------------------------------------

SurfaceReconstructionOperationGroup::SurfaceReconstructionOperationGroup(
    Experiment& experiment, const std::vector<IImageOutput*>& components, HackWorkflowSettings* settings,
    bool offline, double detectorRotationAngle, const DpcComputedImage& image)
    : PhaseContrastOperationGroup(experiment, offline), m_settings(settings), m_image(image)
{
    // Checked before any image or operation is created; the code below and CreateDisplay then
    // dereference m_settings without another test.
    if (!m_settings)
        throw std::invalid_argument("SurfaceReconstructionOperationGroup needs the workflow settings.");
    Image* unfiltered = m_experiment.CreateImageSeries({});
    Image* filtered = m_experiment.CreateImageSeries({});
    SurfaceReconstructionSettings reconstruction;
    // True for type 7 (iDPC) and false for type 8 (dDPC). It is decided once here, as Reconfigure
    // passes on only the filter settings.
    reconstruction.integrating = m_image.GetDpcType() == Types::DpcType::IDpc;
    reconstruction.filteringEnabled = m_image.GetEnableFiltering();
    reconstruction.gaussianHighPassSigma = m_image.GetGaussianHighPassSigma();
    const bool decoupled = m_settings->mode != 1;
    m_reconstruction = m_experiment.GetOperationNetwork().CreateOperation<SurfaceReconstructionOperation>(
        unfiltered, filtered, reconstruction, detectorRotationAngle, decoupled);
    // With any other number of components the reconstruction starts without inputs, and Reconnect
    // can supply them later.
    if (components.size() == 2) {
        m_reconstruction->ConnectXComponent(*components[0]);
        m_reconstruction->ConnectYComponent(*components[1]);
    }
    CreateDisplay();
    if (m_offline)
        ForwardDisplayClosing();
}

SurfaceReconstructionOperationGroup::~SurfaceReconstructionOperationGroup()
{
    m_experiment.RemoveOperation(m_reconstruction);
    m_reconstruction = nullptr;
}

void SurfaceReconstructionOperationGroup::CreateDisplay()
{
    const std::wstring title = Conversion::String::FromUtf8(Presenter::DpcTypeTitles(m_image.GetDpcType()));
    const int priority = PhaseContrastDisplayPriority(m_image);
    auto& layout = m_experiment.GetDisplayLayout();
    layout.Begin(Types::LayoutStrategy::PrioritizedDpc);
    std::set<Types::DisplayCapability> capabilities{Types::DisplayCapability{0}};
    // A live group asks for capability 17 on top of 0; an offline group asks for 0 alone.
    if (!m_offline)
        capabilities.insert(Types::DisplayCapability{17});
    m_display = m_experiment.CreateImageDisplay(title, priority, false, *m_reconstruction->GetFilteredImage(),
                                                capabilities, "");
    layout.End();
    m_displayLevels->Connect(m_reconstruction->FilteredOutput());
    m_display->Connect(m_displayLevels->Output());
    if (!m_offline && m_settings->reducedAreaOverlay)
        m_display->SetReducedAreaOverlay(m_settings->reducedAreaOverlay);
    // The raw connection takes the reconstruction's Output(), whereas the levels above take
    // FilteredOutput(), so the display receives both results.
    m_display->ConnectRaw(*GetImageOutput());
    if (!m_image.GetShowDisplay())
        m_display->Show(false);
}

void SurfaceReconstructionOperationGroup::Enable()
{
    m_reconstruction->Enable();
}

void SurfaceReconstructionOperationGroup::Disable()
{
    // The qualified name calls the InputSegmentsOperation version directly; an override in a class
    // derived from it would not run.
    m_reconstruction->InputSegmentsOperation::Disable();
}

void SurfaceReconstructionOperationGroup::Reconnect(IImageOutput& x, IImageOutput& y)
{
    // Both components are replaced together: any existing connection is dropped before X and Y are
    // connected again.
    if (!m_reconstruction->GetConnectedSources().empty())
        m_reconstruction->Disconnect();
    m_reconstruction->ConnectXComponent(x);
    m_reconstruction->ConnectYComponent(y);
}

void SurfaceReconstructionOperationGroup::SetDetectorRotationAngle(double angle)
{
    m_reconstruction->SetDetectorRotationAngle(angle);
}

void SurfaceReconstructionOperationGroup::SetFilterSettings(bool enabled, double sigma)
{
    // Goes to the reconstruction only. m_image keeps its own values, and the next Reconfigure
    // overwrites these with those of the image it is given.
    m_reconstruction->SetFilterSettings(enabled, sigma);
}

void SurfaceReconstructionOperationGroup::Reconfigure(const DpcImage& image)
{
    // The pointer form of dynamic_cast yields null for a wrong type, so the throw below comes
    // before anything in the group has changed.
    const auto* computed = dynamic_cast<const DpcComputedImage*>(&image);
    if (!computed)
        throw std::runtime_error("Passing invalid DpcImage type to SurfaceReconstructionOperationGroup.");
    m_reconstruction->SetFilterSettings(computed->GetEnableFiltering(), computed->GetGaussianHighPassSigma());
    // Compares with the old m_image, so it must stay ahead of the assignment below. If the flag
    // went from false to true the display is shown; if it did not change, Show is not called at
    // all.
    if (m_display && computed->GetShowDisplay() != m_image.GetShowDisplay())
        m_display->Show(computed->GetShowDisplay());
    m_image = *computed;
}

IImageOutput* SurfaceReconstructionOperationGroup::FindImageSource(const Display* display) const
{
    // The null test matters when the group has no display: a null argument would otherwise equal a
    // null m_display and return an output.
    return display && display == m_display ? GetImageOutput() : nullptr;
}

IImageOutput* SurfaceReconstructionOperationGroup::GetImageOutput() const
{
    return &m_reconstruction->Output();
}

// ---- DpcOperationGroup --------------------------------------------------------------------------

DpcOperationGroup::DpcOperationGroup(Experiment& experiment, Threading::BackgroundWorker& worker,
                                     const SegmentedStemFeatureImageContext& context)
    : PhaseContrastOperationGroup(experiment, true)
{
    m_dpc = m_experiment.GetOperationNetwork().CreateOperation<DpcOperation>(context.image, 0.0, true);
    auto& layout = m_experiment.GetDisplayLayout();
    layout.Begin(Types::LayoutStrategy::PrioritizedDpc);
    // The empty input list makes the helper run the callback at once, and the callback does
    // nothing: a stored group gets its storage but no component connections.
    InitializeImageStorage(experiment, worker, {}, [] {});
    m_display = m_experiment.CreateImageDisplay(context.displayContext);
    m_complexDisplay = m_experiment.GetOperationNetwork().CreateOperation<DisplayComplexImageOperation>(
        Types::ComplexRenderingMode{2});
    m_complexDisplay->ConnectToAssociatedDisplay(*m_display);
    m_complexDisplay->Connect(m_dpc->GetImageOutput());
    // The levels take the texture rendered by the complex display, not the complex image itself,
    // so they use the texture overload of Connect.
    m_displayLevels->Connect(m_complexDisplay->Output());
    m_display->Connect(m_displayLevels->Output());
    m_display->Show(true);
    layout.End();
    ForwardDisplayClosing();
}

DpcOperationGroup::DpcOperationGroup(Experiment& experiment, Threading::BackgroundWorker& worker,
                                     const std::vector<IImageOutput*>& components, const HackWorkflowSettings* settings,
                                     bool offline, double detectorRotationAngle, const DpcComputedImage& image)
    : PhaseContrastOperationGroup(experiment, offline), m_settings(settings), m_image(image)
{
    Image* dpcImage = m_experiment.CreateImageSeries({});
    m_dpc = m_experiment.GetOperationNetwork().CreateOperation<DpcOperation>(dpcImage, detectorRotationAngle, true);
    // As the input list is empty, this callback runs before InitializeImageStorage returns, and
    // the components are connected by the time the display is created. The vector is captured by
    // value because the helper may also hand a callback to a signal that outlives the
    // constructor's arguments.
    InitializeImageStorage(experiment, worker, {}, [this, components] {
        if (components.size() != 2)
            return;
        m_dpc->ConnectXComponent(*components[0]);
        m_dpc->ConnectYComponent(*components[1]);
        m_dpc->ApplySettings();
    });
    // Needs m_storage, since CreateDisplay feeds the complex display from the storage's output.
    CreateDisplay(m_image.GetShowDisplay());
    if (m_offline)
        ForwardDisplayClosing();
}

DpcOperationGroup::~DpcOperationGroup()
{
    // Without a storage, or when the helper reports that it let go of a load chain, both explicit
    // disconnects are skipped.
    if (m_storage && !m_storage->DisconnectLoadChainIfNeeded()) {
        if (m_complexDisplay)
            m_complexDisplay->Disconnect();
        m_dpc->Disconnect();
    }
    m_experiment.RemoveOperation(m_complexDisplay);
    m_complexDisplay = nullptr;
    m_experiment.RemoveOperation(m_dpc);
    m_dpc = nullptr;
    // The callback behind this connection may capture this and comes from the storage's signal, so
    // it is cut before the storage is released.
    m_computeMode.disconnect();
    m_storage.reset();
}

void DpcOperationGroup::InitializeImageStorage(Experiment& experiment, Threading::BackgroundWorker& worker,
                                               const std::vector<IImageOutput*>& inputs, std::function<void()> callback)
{
    // Releasing the old helper first means that two helpers never work on the same output and
    // image; assignment alone would build the new one while the old one still lived.
    m_storage.reset();
    m_storage = std::make_unique<ImageStorageHelper>(experiment, worker, m_dpc->GetImageOutput(), *m_dpc->GetDPCImage());
    // The callback is deferred only in Load mode with inputs. Load with an empty list runs it now,
    // and so does any other mode with two inputs, in which case the inputs are not connected to
    // the storage.
    if (m_storage->GetWorkingMode() != ImageStorageHelper::WorkingMode::Load || inputs.empty()) {
        callback();
        return;
    }
    m_storage->Connect(inputs);
    m_computeMode = m_storage->ConnectToSwitchToComputeModeSignal(callback);
}

void DpcOperationGroup::CreateDisplay(bool show)
{
    auto& layout = m_experiment.GetDisplayLayout();
    layout.Begin(Types::LayoutStrategy::PrioritizedDpc);
    m_display = m_experiment.CreateImageDisplay(GetTitle(), 340, false, *m_dpc->GetDPCImage(),
                                                {Types::DisplayCapability{0}, Types::DisplayCapability{8}}, "");
    m_complexDisplay = m_experiment.GetOperationNetwork().CreateOperation<DisplayComplexImageOperation>(
        Types::ComplexRenderingMode{2});
    m_complexDisplay->ConnectToAssociatedDisplay(*m_display);
    m_complexDisplay->Connect(m_storage->GetImageOutput());
    m_displayLevels->Connect(m_complexDisplay->Output());
    m_display->Connect(m_displayLevels->Output());
    // The settings may be null for this group, so they are tested before the overlay is read.
    if (m_settings && !m_offline && m_settings->reducedAreaOverlay)
        m_display->SetReducedAreaOverlay(m_settings->reducedAreaOverlay);
    m_display->Show(show);
    layout.End();
}

void DpcOperationGroup::Enable()
{
    // Calls the InputSegmentsOperation version by name, past any override in DpcOperation, while
    // Disable below uses the ordinary call.
    m_dpc->InputSegmentsOperation::Enable();
}

void DpcOperationGroup::Disable()
{
    m_dpc->Disable();
}

void DpcOperationGroup::Reconnect(IImageOutput& x, IImageOutput& y)
{
    if (!m_dpc->GetConnectedSources().empty())
        m_dpc->Disconnect();
    m_dpc->ConnectXComponent(x);
    m_dpc->ConnectYComponent(y);
}

void DpcOperationGroup::SetDetectorRotationAngle(double angle)
{
    m_dpc->SetDetectorRotationAngle(angle);
}

void DpcOperationGroup::Reconfigure(const DpcImage& image)
{
    const auto* computed = dynamic_cast<const DpcComputedImage*>(&image);
    if (!computed)
        throw std::runtime_error("Passing invalid DpcImage type to DpcOperationGroup.");
    // Visibility is the only thing applied to the running chain; the image's filter settings are
    // kept in m_image but not passed to the DPC operation.
    if (m_display && computed->GetShowDisplay() != m_image.GetShowDisplay())
        m_display->Show(computed->GetShowDisplay());
    m_image = *computed;
}

IImageOutput* DpcOperationGroup::FindImageSource(const Display* display) const
{
    return display && display == m_display ? GetImageOutput() : nullptr;
}

IImageOutput* DpcOperationGroup::GetImageOutput() const
{
    // This is the output of the DPC operation itself, not the storage's output that CreateDisplay
    // shows.
    return &m_dpc->GetImageOutput();
}

ImageDisplay* DpcOperationGroup::FindImageDisplay(const Image* image) const
{
    // Matches by identity with the image the DPC operation was created with; null never matches.
    return image && image == m_dpc->GetDPCImage() ? m_display : nullptr;
}

Image* DpcOperationGroup::GetImage() const
{
    return m_dpc->GetDPCImage();
}

std::wstring DpcOperationGroup::GetTitle()
{
    return Conversion::String::FromUtf8(Presenter::DpcTypeTitles(Types::DpcType::Dpc));
}

} // namespace Qyr::Oskel::DataModel
