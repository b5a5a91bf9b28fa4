/*
 * Computes a band-passed image from a folded transform: the mask operation applies the
 * annotation's shape, the inverse operation transforms the result back, and the display shows it.
 * A new feature builds this chain from the outputs and overlay it is given, while a restored one
 * looks for the overlay and the transform again on its parent display. If either is not found,
 * just the stored image is shown. Both ways run under a construction guard that is dismissed as
 * the last step. The image storage decides whether the inverse operation shows a stored image or
 * the chain is connected for computing.
 */
#include "Features/InverseFftFeature.h"

#include "Annotations/Annotation.h"
#include "DisplayCapabilities/ImageMarkingsCapability.h"
#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "ExperimentLogger.h"
#include "Features/CropFeatures.h"
#include "Features/FFTFeature.h"
#include "Features/FeatureNetwork.h"
#include "Operations/FFTOperation.h"
#include "Operations/ImageStorage.h"
#include "Operations/InverseFftOperation.h"
#include "Operations/MaskFoldedFftOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/RotationSettings.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/Overlay.h"
#include "Types/OverlayRole.h"

#include "Diagnostics/Exception.h"
#include "Diagnostics/Logger.h"
#include "Diagnostics/ScopedLogger.h"

#include <boost/log/sources/record_ostream.hpp>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace Qyr::Oskel::DataModel {

namespace InverseFftFeatureDetail {

// Used for new and restored displays alike; restoring replaces whatever capabilities were stored.
const std::set<Types::DisplayCapability> g_capabilities{Types::DisplayCapability{6}, Types::DisplayCapability{7}};

// The band-pass annotation on the FFT display: the last overlay with the inverse-FFT role.
AnnotationOverlay* FindBandPassOverlay(ImageDisplay* display)
{
    if (!display)
        return nullptr;
    // The loop runs on after a match, so a later overlay replaces an earlier one.
    AnnotationOverlay* found = nullptr;
    for (const auto& overlay : display->GetOverlays()) {
        auto* annotation = dynamic_cast<AnnotationOverlay*>(overlay.get());
        // An overlay without a model is passed over, because the mask operation is created from
        // that model.
        if (!annotation || !annotation->GetAnnotationModel())
            continue;
        const auto& role = annotation->GetRole();
        // The pointer form of the cast gives null for another role, where a reference cast would
        // throw.
        if (role && dynamic_cast<const Types::Overlay::InverseFFTOverlayRole*>(&*role))
            found = annotation;
    }
    return found;
}

// The folded transform of the FFT or crop-FFT feature behind the FFT display.
IImageOutput* FindFoldedFft(Feature* feature)
{
    if (auto* fft = dynamic_cast<FFTFeature*>(feature))
        return &fft->GetFftOperation().GetFoldedFftImageOutput();
    // A crop feature may have no transform operation, so that is tested before it is dereferenced.
    // A feature of any other kind, or null, ends in the null below, and the restoring constructor
    // then treats the mask as not found.
    if (auto* cropFft = dynamic_cast<CropFFTFeature*>(feature); cropFft && cropFft->GetFftOperation())
        return &cropFft->GetFftOperation()->GetFoldedFftImageOutput();
    return nullptr;
}

// Compares addresses and never dereferences the operation, so it may be asked about one that the
// network has already deleted.
bool Holds(Experiment& experiment, Operation* operation)
{
    const auto operations = experiment.GetOperationNetwork().GetOperations();
    return std::find(operations.begin(), operations.end(), operation) != operations.end();
}

} // namespace InverseFftFeatureDetail

InverseFftFeature::InverseFftFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                     IImageOutput& parent, IImageOutput& foldedFft, const std::wstring& sourceLabel,
                                     AnnotationOverlay& overlay)
    : ProcessingFeature(experiment, worker, std::vector<IImageOutput*>{&parent})
    , m_raw(&parent)
    , m_foldedFft(&foldedFft)
    , m_area(&overlay)
{
    // Armed before anything is created, so an exception from any step of Build leaves the guard to
    // clean up.
    ArmConstructionGuard();
    try {
        Build(foldedFft, sourceLabel, overlay);
    } catch (const std::exception& error) {
        // The cause is written to the log here because the exception thrown below carries only a
        // general message. Callers see that warning in place of the original standard exception.
        ScopedLogger trace(ExperimentLogger(), "Qyr::Oskel::DataModel::InverseFftFeature::InverseFftFeature");
        trace << error.what() << std::endl;
        BOOST_LOG_SEV(ExperimentLogger(), Logger::error) << "InverseFftFeature: " << error.what();
        // The guard takes back what was made as the base goes.
        QYR_THROW(Exception::Warning("Failed to create InverseFftFeature"));
    }
    DismissConstructionGuard();
}

// The operations come first, then the display, then the connections: Initialize needs both
// operations and the display group, and the closure events are linked only once the chain stands.
void InverseFftFeature::Build(IImageOutput& foldedFft, const std::wstring& sourceLabel, AnnotationOverlay& overlay)
{
    OperationNetwork& network = GetExperiment().GetOperationNetwork();
    m_maskOperation = network.CreateOperation<MaskFoldedFftOperation>(overlay.GetAnnotationModel());
    m_inverseFftOperation = network.CreateOperation<InverseFftOperation>();
    DisplayGroupSettings settings;
    std::optional<RotationSettings> parentRotation;
    if (ImageDisplay* parentDisplay = GetParentDisplay())
        parentRotation = parentDisplay->GetRotationSettings();
    // Takes over both angles of the parent display, or 0.0 for each when there is no parent
    // display or it has no rotation settings. A parent with rotation 30 and parent rotation 10
    // gives 30 and 10 here.
    settings.rotation = RotationSettings{parentRotation ? parentRotation->rotation : 0.0, Types::CropMode{0},
                                         parentRotation ? parentRotation->parentRotation : 0.0};
    ConfigureDisplay(CreateDisplayLabel(L"iFFT", sourceLabel), settings, InverseFftFeatureDetail::g_capabilities,
                     std::nullopt);
    Initialize(foldedFft);
    ConnectToClosureEvents(overlay);
    GetDisplay()->AddCapability(std::make_unique<ImageMarkingsCapability>(GetBackgroundWorker()));
}

// Needs both the overlay and the folded transform to rebuild the chain. With only one of them
// m_raw, m_foldedFft and m_area stay null, and their getters throw.
InverseFftFeature::InverseFftFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                     ProcessingFeatureContext& context)
    : ProcessingFeature(experiment, worker, context)
{
    ArmConstructionGuard();
    using namespace InverseFftFeatureDetail;
    ImageDisplay* parentDisplay = GetParentDisplay();
    AnnotationOverlay* overlay = FindBandPassOverlay(parentDisplay);
    IImageOutput* folded =
        parentDisplay ? FindFoldedFft(GetFeatureNetwork().GetFeature(static_cast<const Display&>(*parentDisplay)))
                      : nullptr;
    OperationNetwork& network = experiment.GetOperationNetwork();
    // The mask operation is created in either case, but gets a null annotation unless both parts
    // were found, so GetAnnotation does not report an overlay that the result cannot follow.
    m_maskOperation =
        network.CreateOperation<MaskFoldedFftOperation>(overlay && folded ? overlay->GetAnnotationModel() : nullptr);
    m_inverseFftOperation = network.CreateOperation<InverseFftOperation>();

    DisplayGroupContext& stored = context.displayGroupContext;
    // Has to precede ToDisplayGroupSettings, which reads the same stored context.
    stored.imageDisplayContext.capabilities = g_capabilities;
    ConfigureDisplay(stored.imageDisplayContext.label, ToDisplayGroupSettings(stored), g_capabilities, std::nullopt);
    if (overlay && folded) {
        m_foldedFft = folded;
        m_area = overlay;
        m_raw = GetImageSource();
        // The mask is still on the FFT display: the band pass is rebuilt as it was made, showing
        // the stored result until the storage switches to compute mode.
        Initialize(*folded);
        ConnectToClosureEvents(*overlay);
        GetDisplay()->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    } else {
        // Without its mask the band pass cannot be computed again: an unmasked inverse transform
        // would be a different image. The stored result stays shown.
        InitializeImageStorage(m_inverseFftOperation->GetImageOutput(), std::vector<IImageOutput*>{}, [] {});
        // The storage was given no parents and an empty callback, so a switch to compute mode
        // would connect nothing. In load mode the inverse operation passes the stored image on to
        // the display.
        ImageStorageHelper& storage = *GetImageStorage();
        if (storage.GetWorkingMode() == ImageStorageHelper::WorkingMode::Load)
            m_inverseFftOperation->LoadInverseFft(storage.GetImageOutput());
        GetDisplayGroup()->Connect(m_inverseFftOperation->GetImageOutput());
    }
    DismissConstructionGuard();
}

InverseFftFeature::~InverseFftFeature()
{
    Experiment& experiment = GetExperiment();
    // The operations belong to the network, which may have dropped them before this feature goes.
    // Each one is therefore looked up before it is used.
    const bool held = m_inverseFftOperation && InverseFftFeatureDetail::Holds(experiment, m_inverseFftOperation);
    ImageStorageHelper* storage = GetImageStorage();
    // When the storage reports that it has disconnected the load chain, the operations are not
    // disconnected again here. Otherwise the chain is cut from its end, the inverse transform
    // first and then the mask that feeds it.
    if (held && (!storage || !storage->DisconnectLoadChainIfNeeded())) {
        m_inverseFftOperation->Disconnect();
        if (m_maskOperation && InverseFftFeatureDetail::Holds(experiment, m_maskOperation))
            m_maskOperation->Disconnect();
    }
    if (held)
        experiment.RemoveOperation(m_inverseFftOperation);
    if (m_maskOperation && InverseFftFeatureDetail::Holds(experiment, m_maskOperation))
        experiment.RemoveOperation(m_maskOperation);
    m_inverseFftOperation = nullptr;
    m_maskOperation = nullptr;
    m_areaLink.Disconnect();
}

// Null only while there is no inverse operation, such as before Build has created it.
IImageOutput* InverseFftFeature::GetImageOutput() const
{
    return m_inverseFftOperation ? &m_inverseFftOperation->GetImageOutput() : nullptr;
}

// Returns a reference, so the null left by restoring without a mask has to become an exception.
// The two getters below follow the same rule.
IImageOutput& InverseFftFeature::GetRawOutput() const
{
    if (!m_raw)
        throw std::logic_error("InverseFftFeature: a restored band pass without its mask has no FFT image output");
    return *m_raw;
}

IImageOutput& InverseFftFeature::GetFoldedFftOutput() const
{
    if (!m_foldedFft)
        throw std::logic_error("InverseFftFeature: a restored band pass without its mask has no folded transform");
    return *m_foldedFft;
}

AnnotationOverlay& InverseFftFeature::GetArea() const
{
    if (!m_area)
        throw std::logic_error("InverseFftFeature: a restored band pass without its mask has no mask overlay");
    return *m_area;
}

const Annotation* InverseFftFeature::GetAnnotation() const
{
    return m_maskOperation ? m_maskOperation->GetAnnotation() : nullptr;
}

// The base disconnects first; then the overlay's signals are cut, so changing or deleting the
// annotation no longer reaches this feature.
void InverseFftFeature::OnDisconnect()
{
    ProcessingFeature::OnDisconnect();
    m_areaLink.annotationDestroyedConnection.disconnect();
    m_areaLink.shapeChangedConnection.disconnect();
}

void InverseFftFeature::Initialize(IImageOutput& foldedFft)
{
    // The callback can run long after this method has returned, so it captures a pointer by value
    // and not the reference parameter.
    IImageOutput* folded = &foldedFft;
    auto connectMask = [this, folded] {
        // Once the chain computes, the mask operation follows the shape itself, and the link that
        // waited for the first change has done its work. During Initialize there is no link yet,
        // as both callers make it afterwards.
        m_areaLink.shapeChangedConnection.disconnect();
        m_maskOperation->Connect(*folded);
        m_inverseFftOperation->Connect(m_maskOperation->GetImageOutput());
    };
    InitializeImageStorage(m_inverseFftOperation->GetImageOutput(), std::vector<IImageOutput*>{folded}, connectMask);
    ImageStorageHelper& storage = *GetImageStorage();
    // In load mode the inverse operation is fed from the storage, and the mask stays unconnected
    // until the callback runs.
    if (storage.GetWorkingMode() == ImageStorageHelper::WorkingMode::Load)
        m_inverseFftOperation->LoadInverseFft(storage.GetImageOutput());
    // The display is connected to the inverse operation in both modes, so a switch from the stored
    // to the computed image needs no new connection here.
    GetDisplayGroup()->Connect(m_inverseFftOperation->GetImageOutput());
}

void InverseFftFeature::ConnectToClosureEvents(AnnotationOverlay& overlay)
{
    // Only the first shape change is seen here (a new feature already computes); the
    // computation follows the mask operation's own reaction to the shape.
    ConnectAreaClosureEvents(overlay, m_area, m_areaLink);
}

} // namespace Qyr::Oskel::DataModel
