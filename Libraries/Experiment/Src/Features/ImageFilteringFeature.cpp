/*
 * Runs an image filter as a feature of its own, with a display for the filtered result. One
 * constructor starts from a live source output, the other from a stored context whose source is
 * found through the parent feature. Both create the filtering operation, configure the display and
 * then call Initialize, which needs these two steps done: it sets the rotation, prepares the
 * storage with the callback that connects the filter, and links the display group to the stored
 * image. The destructor detaches and removes the operation.
 */
#include "Features/ImageFilteringFeature.h"

#include "Strings/StringConversion.h"
#include "DisplayCapabilities/ImageMarkingsCapability.h"
#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Operations/ImageFilteringOperation.h"
#include "Operations/ImageStorage.h"
#include "Operations/OperationNetwork.h"
#include "Operations/TypedOutputs.h"
#include "presenters/FeatureSettings.h"

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

ImageFilteringFeature::ImageFilteringFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                             IImageOutput* source, Types::ImageFilter filter,
                                             std::unique_ptr<Types::OperationSettings> settings,
                                             std::wstring sourceLabel)
    : ProcessingFeature(experiment, worker, std::vector<IImageOutput*>{source})
    , m_source(source)
    , m_filter(filter)
    , m_settings(settings ? settings->Clone() : nullptr)
    , m_sourceLabel(std::move(sourceLabel))
{
    // Armed ahead of the steps that can throw and dismissed as the last statement, so the guard
    // covers the whole body; new setup steps belong between the two calls.
    ArmConstructionGuard();
    if (!m_source)
        throw std::invalid_argument("ImageFilteringFeature: no source image output");
    // The operation takes the settings themselves; m_settings got its clone in the initializer
    // list, before this move emptied the pointer.
    m_filteringOperation =
        experiment.GetOperationNetwork().CreateOperation<ImageFilteringOperation>(filter, std::move(settings));
    // The label is built from the operation's own label, so the operation must exist by now.
    ConfigureDisplay(CreateDisplayLabel(m_filteringOperation->GetLabel(), m_sourceLabel), DisplayGroupSettings{},
                     {Types::DisplayCapability{6}, Types::DisplayCapability{7}}, std::nullopt);
    Initialize();
    GetDisplay()->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    DismissConstructionGuard();
}

ImageFilteringFeatureContext::ImageFilteringFeatureContext(const ProcessingFeatureContext& processingContext_,
                                                           Types::ImageFilter filter_,
                                                           std::unique_ptr<Types::OperationSettings> settings_)
    : processingContext(processingContext_)
    , filter(filter_)
    , settings(std::move(settings_))
{
}

// The context is taken by non-const reference because it is consumed: its settings move into the
// operation and its capabilities are overwritten, so it cannot serve for a second feature.
ImageFilteringFeature::ImageFilteringFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                             ImageFilteringFeatureContext& context)
    : ProcessingFeature(experiment, worker, context.processingContext)
    , m_source(nullptr)
    , m_filter(context.filter)
    , m_settings(context.settings ? context.settings->Clone() : nullptr)
{
    ArmConstructionGuard();
    m_filteringOperation = experiment.GetOperationNetwork().CreateOperation<ImageFilteringOperation>(
        context.filter, std::move(context.settings));
    DisplayGroupContext& stored = context.processingContext.displayGroupContext;
    // The stored capabilities are replaced by the same pair the other constructor uses, whatever
    // the context held.
    stored.imageDisplayContext.capabilities = {Types::DisplayCapability{6}, Types::DisplayCapability{7}};
    ConfigureDisplay(stored.imageDisplayContext.label, ToDisplayGroupSettings(stored),
                     stored.imageDisplayContext.capabilities, std::nullopt);
    // The storage is looked up when the signal fires, since Initialize sets it up only after this
    // connection is made; until then the slot may find null and does nothing. The slot captures
    // this, so the destructor cuts the connection.
    m_computeModeSwitchConnection = m_filteringOperation->ConnectToComputeModeSwitchSignal([this] {
        if (ImageStorageHelper* storage = GetImageStorage())
            storage->SwitchToComputeModeIfNeeded();
    });
    Initialize();
    GetDisplay()->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    DismissConstructionGuard();
}

ImageFilteringFeature::~ImageFilteringFeature()
{
    Experiment& experiment = GetExperiment();
    const auto operations = experiment.GetOperationNetwork().GetOperations();
    // The operation may already have left the network. Comparing pointers against the current list
    // settles that without touching an object that may be gone.
    if (m_filteringOperation &&
        std::find(operations.begin(), operations.end(), static_cast<Operation*>(m_filteringOperation)) != operations.end()) {
        ImageStorageHelper* storage = GetImageStorage();
        // The operation is disconnected directly only when there is no storage or the storage
        // reports that it had no load chain to disconnect.
        if (!storage || !storage->DisconnectLoadChainIfNeeded())
            m_filteringOperation->Disconnect();
        experiment.RemoveOperation(m_filteringOperation);
    }
    // From here the getters answer null instead of reaching the removed operation.
    m_filteringOperation = nullptr;
    m_computeModeSwitchConnection.disconnect();
}

IImageOutput* ImageFilteringFeature::GetImageOutput() const
{
    return m_filteringOperation ? &m_filteringOperation->GetImageOutput() : nullptr;
}

std::unique_ptr<Types::OperationSettings> ImageFilteringFeature::GetFilterSettings() const
{
    return m_filteringOperation ? m_filteringOperation->GetUserOperationSettings(GetParentDisplay() != nullptr) : nullptr;
}

void ImageFilteringFeature::Initialize()
{
    if (!m_filteringOperation)
        throw std::runtime_error("Image filtering operation must be instantiated before initializing the feature");
    // The filter turns its input as the parent turns its image.
    if (const auto* rotatable = dynamic_cast<const IRotatable*>(GetParentFeature())) {
        m_filteringOperation->SetRotationAngle(rotatable->GetRotationAngle());
        m_filteringOperation->SetRotationCropMode(rotatable->GetRotationCropMode());
    }
    InitializeFilterStorage();
    ConnectDisplayEvent();
    // The storage is dereferenced here, so InitializeFilterStorage has to come first. The display
    // is fed from the storage, not from the filter directly.
    GetDisplayGroup()->Connect(GetImageStorage()->GetImageOutput());
    std::vector<std::unique_ptr<Types::OperationSettings>> settings;
    settings.push_back(GetFilterSettings());
    // On a display of another class no settings view is made and the collected settings are
    // dropped.
    if (auto* display = dynamic_cast<ImageDisplay*>(GetDisplay()))
        display->CreateFeatureSettingsView(Types::FeatureSettings(
            Conversion::String::ToUtf8(m_filteringOperation->GetLabel()), std::move(settings), nullptr));
}

void ImageFilteringFeature::InitializeFilterStorage()
{
    IImageOutput& output = *GetImageOutput();
    // The live source is known, so it is named to the storage, and the callback connects the
    // filter to it.
    if (m_source) {
        InitializeImageStorage(output, std::vector<IImageOutput*>{m_source},
                               [this] { m_filteringOperation->Connect(*m_source); });
        return;
    }
    // The source is asked for inside the callback, not while the feature is being set up, and a
    // parent that offers none ends in an exception instead of an unconnected filter.
    InitializeImageStorage(output, [this] {
        IImageOutput* source = GetImageSource();
        if (!source)
            throw std::runtime_error("ProcessingFeature: the parent feature has no image source to provide");
        m_filteringOperation->Connect(*source);
    });
}

} // namespace Qyr::Oskel::DataModel
