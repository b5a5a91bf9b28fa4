/*
 * Transforms a source image with an FFT operation, hands the folded result to the image storage
 * and shows the unfolded one. Both constructors create the operation, configure the display and
 * then call Initialize, which joins storage, operation and display. In compute mode the operation
 * is fed by the source; in load mode it is fed by the stored folded transform, and the source is
 * connected only if the storage later switches mode.
 */
#include "Features/FFTFeature.h"

#include "DisplayCapabilities/ImageMarkingsCapability.h"
#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Layout/IDisplayLayout.h"
#include "Features/FeatureNetwork.h"
#include "Operations/FFTOperation.h"
#include "Operations/ImageStorage.h"
#include "Operations/RotationSettings.h"
#include "Operations/OperationNetwork.h"
#include "Operations/TypedOutputs.h"
#include "presenters/FeatureSettings.h"

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

FFTFeature::FFTFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
                       Types::WindowingMode mode, double parameter, std::wstring sourceLabel)
    : ProcessingFeature(experiment, worker, std::vector<IImageOutput*>{source})
    , m_source(source)
    , m_sourceLabel(std::move(sourceLabel))
{
    // The guard stays armed from before the null check until the last step, so a new step that can
    // throw belongs between arming and dismissing.
    ArmConstructionGuard();
    if (!m_source)
        throw std::invalid_argument("FFTFeature: no source image output");
    m_fftOperation = experiment.GetOperationNetwork().CreateOperation<FFTOperation>(mode, parameter);
    SetComplexMode(Types::ComplexRenderingMode{0});
    DisplayGroupSettings settings;
    settings.levels.gamma = 2.0;
    // The FFT display takes over the angles of the parent's display, with crop mode 0. A parent
    // with rotation 0.5 and parent rotation 0.1 gives {0.5, 0, 0.1}; one without rotation settings
    // gives 0.0 for both. With no parent display the rotation keeps its default.
    if (ImageDisplay* parentDisplay = GetParentDisplay()) {
        const auto rotation = parentDisplay->GetRotationSettings();
        settings.rotation = RotationSettings{rotation ? rotation->rotation : 0.0, Types::CropMode{0},
                                             rotation ? rotation->parentRotation : 0.0};
    }
    ConfigureFftDisplay(CreateDisplayLabel(L"FFT", m_sourceLabel), settings);
    Initialize();
    GetDisplay()->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    DismissConstructionGuard();
}

FFTFeature::FFTFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const FftFeatureContext& context)
    : ProcessingFeature(experiment, worker, context.processingContext)
    , m_source(nullptr)
{
    ArmConstructionGuard();
    m_fftOperation =
        experiment.GetOperationNetwork().CreateOperation<FFTOperation>(context.windowingMode, context.windowParameter);
    SetComplexMode(Types::ComplexRenderingMode{0});
    const DisplayGroupContext& stored = context.processingContext.displayGroupContext;
    ConfigureFftDisplay(stored.imageDisplayContext.label, ToDisplayGroupSettings(stored));
    // Connected before Initialize, so that a request raised during loading is not missed. The
    // storage is looked up at each call because it is set up only later, in Initialize.
    m_computeModeNeededConnection = m_fftOperation->ConnectToComputeModeNeededSignal([this] {
        if (ImageStorageHelper* storage = GetImageStorage())
            storage->SwitchToComputeModeIfNeeded();
    });
    Initialize();
    GetDisplay()->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    DismissConstructionGuard();
}

// Used by both constructors, so a stored FFT gets the same capabilities and rendering mode as a
// new one.
void FFTFeature::ConfigureFftDisplay(const std::wstring& label, const DisplayGroupSettings& settings)
{
    ConfigureDisplay(label, settings,
                     {Types::DisplayCapability{6}, Types::DisplayCapability{7}, Types::DisplayCapability{8}},
                     Types::ComplexRenderingMode{0});
}

FFTFeature::~FFTFeature()
{
    Experiment& experiment = GetExperiment();
    const auto operations = experiment.GetOperationNetwork().GetOperations();
    // The operation may already have left the network, so the pointer is looked up there before it
    // is used.
    if (m_fftOperation &&
        std::find(operations.begin(), operations.end(), static_cast<Operation*>(m_fftOperation)) != operations.end()) {
        // The storage gets the first chance to undo a load chain. The operation is disconnected
        // directly only when there is no storage or the storage reports that it did nothing.
        ImageStorageHelper* storage = GetImageStorage();
        if (!storage || !storage->DisconnectLoadChainIfNeeded())
            m_fftOperation->Disconnect();
        experiment.RemoveOperation(m_fftOperation);
    }
    m_fftOperation = nullptr;
    m_computeModeNeededConnection.disconnect();
}

IImageOutput* FFTFeature::GetImageOutput() const
{
    return m_fftOperation ? &m_fftOperation->GetImageOutput() : nullptr;
}

ImageDisplay* FFTFeature::GetDisplay() const
{
    return dynamic_cast<ImageDisplay*>(ProcessingFeature::GetDisplay());
}

// Needs the operation and the configured display to exist already, so it comes after both in the
// constructors.
void FFTFeature::Initialize()
{
    if (!m_fftOperation)
        throw std::runtime_error("FFT operation must be instantiated before initializing the feature");
    // A source reported by the base replaces the one passed to the constructor; if the base has
    // none, the earlier pointer stays.
    if (IImageOutput* source = GetImageSource())
        m_source = source;
    std::vector<IImageOutput*> sources;
    if (m_source)
        sources.push_back(m_source);
    // The callback makes the connection to the source. It reads m_source when it runs, so a stored
    // FFT without a source can still be shown and throws only if it has to compute.
    InitializeImageStorage(m_fftOperation->GetFoldedFftImageOutput(), sources, [this] {
        if (!m_source)
            throw std::runtime_error("FFTFeature: the parent feature has no image source to provide");
        m_fftOperation->ConnectToUnfoldedFft(*m_source);
    });
    ImageStorageHelper& storage = *GetImageStorage();
    // In load mode the stored folded image takes the place of the source. The display is fed from
    // the unfolded output in either mode.
    if (storage.GetWorkingMode() == ImageStorageHelper::WorkingMode::Load)
        m_fftOperation->LoadFoldedFft(storage.GetImageOutput());
    GetDisplayGroup()->Connect(m_fftOperation->GetUnfoldedFftImageOutput());
    ConnectDisplayEvent();
    const bool hasSource = m_source || GetParentDisplay();
    std::vector<std::unique_ptr<Types::OperationSettings>> entries;
    entries.push_back(m_fftOperation->GetUserOperationSettings(hasSource));
    GetDisplay()->CreateFeatureSettingsView(
        Types::FeatureSettings(std::string(g_FFTPropertyName), std::move(entries), nullptr));
}

} // namespace Qyr::Oskel::DataModel
