#include "Features/CropFeatures.h"

#include "Annotations/Annotation.h"
#include "DisplayCapabilities/ImageMarkingsCapability.h"
#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Operations/CropOperation.h"
#include "Operations/ImageStorage.h"
#include "Operations/OperationNetwork.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/Overlay.h"

#include <algorithm>

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace CropFeaturesDetail {

bool HoldsCropOperation(Experiment& experiment, const Operation* operation)
{
    const auto operations = experiment.GetOperationNetwork().GetOperations();
    return operation && std::find(operations.begin(), operations.end(), operation) != operations.end();
}

} // namespace CropFeaturesDetail

CropFeature::CropFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
                         AnnotationOverlay& area, std::wstring sourceLabel)
    : ProcessingFeature(experiment, worker, std::vector<IImageOutput*>{source})
    , m_source(source)
    , m_area(area)
    , m_sourceLabel(std::move(sourceLabel))
{
    ArmConstructionGuard();
    if (!m_source)
        throw std::invalid_argument("CropFeature: no source image output");
    m_cropOperation = experiment.GetOperationNetwork().CreateOperation<CropOperation>(area.GetAnnotationModel());
    m_label = experiment.GenerateUniqueLabel(L"Crop");
    area.SetLabel(m_label);
    area.SetRole(CropAreaRole());
    ConfigureDisplay(CreateDisplayLabel(m_label, m_sourceLabel), DisplayGroupSettings{}, {Types::DisplayCapability{7}},
                     std::nullopt);
    InitializeImageStorage(m_cropOperation->GetImageOutput(), std::vector<IImageOutput*>{m_source},
                           [this] { m_cropOperation->Connect(*m_source); });
    Initialize();
    ConnectToClosureEvents(&area);
    GetDisplay()->AddCapability(std::make_unique<ImageMarkingsCapability>(worker));
    DismissConstructionGuard();
}

CropFeature::~CropFeature()
{
    Experiment& experiment = GetExperiment();
    if (Display* display = GetDisplay())
        experiment.FreeUniqueLabel(L"Crop", display->GetLabel());
    else if (!m_label.empty())
        // A construction that failed before the display existed gives its number back as well.
        experiment.FreeUniqueLabel(L"Crop", CreateDisplayLabel(m_label, L"-"));
    m_shapeChangedConnection.disconnect();
    m_annotationDestroyedConnection.disconnect();
    m_overlayClosingConnection.disconnect();
    if (m_cropOperation && CropFeaturesDetail::HoldsCropOperation(experiment, m_cropOperation)) {
        ImageStorageHelper* storage = GetImageStorage();
        if (!storage || !storage->DisconnectLoadChainIfNeeded())
            m_cropOperation->Disconnect();
        experiment.RemoveOperation(m_cropOperation);
    }
    m_cropOperation = nullptr;
}

IImageOutput* CropFeature::GetImageOutput() const
{
    return m_cropOperation ? &m_cropOperation->GetImageOutput() : nullptr;
}

void CropFeature::OnDisconnect()
{
    m_annotationDestroyedConnection.disconnect();
    ProcessingFeature::OnDisconnect();
    ConnectDisplayEvent();
}

polymorphic_value<Types::OverlayRoleBase> CropFeature::CropAreaRole()
{
    return polymorphic_value<Types::OverlayRoleBase>(
        Types::Overlay::CropRole(3, Imaging::rgba_type<unsigned char>{0, 148, 255, 255}));
}

void CropFeature::Initialize()
{
    if (!m_cropOperation)
        throw std::runtime_error("Crop operation must be instantiated before initializing the feature");
    GetDisplayGroup()->Connect(GetImageStorage()->GetImageOutput());
}

void CropFeature::ConnectToClosureEvents(AnnotationOverlay* overlay)
{
    if (!overlay || !overlay->GetAnnotationModel()) {
        ConnectDisplayEvent();
        return;
    }
    Annotation& annotation = *overlay->GetAnnotationModel();
    m_annotationDestroyedConnection = ConnectRemoveFeatureOnAnnotationDestroyed(annotation);
    m_overlayClosingConnection = ConnectRemoveOverlayOnDisplayClosing(*overlay);
    // The first change of the area makes a restored crop compute from its source; later changes
    // only move the crop operation's cut.
    m_shapeChangedConnection = annotation.ConnectShapeChangedSignal([this](const polymorphic_value<Types::Shape>&) {
        if (ImageStorageHelper* storage = GetImageStorage())
            storage->SwitchToComputeModeIfNeeded();
        m_shapeChangedConnection.disconnect();
    });
}

CropFFTFeature::CropFFTFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
                               std::wstring sourceLabel, AnnotationOverlay& area, const Types::WindowingMode& mode,
                               double parameter)
    : ProcessingFeature(experiment, worker, source ? experiment.GetFeatureNetwork().GetFeature(static_cast<const IOutput&>(*source)) : nullptr), m_source(source), m_sourceLabel(std::move(sourceLabel)), m_area(area)
{
    ArmConstructionGuard();
    if (!m_source)
        throw std::invalid_argument("CropFFTFeature: no source image output");
    m_transform = std::make_unique<TransformDisplay>(experiment, *m_source, mode, parameter,
                                                     L"FFT(Crop(" + m_sourceLabel + L"))");
    DismissConstructionGuard();
}

CropFFTFeature::~CropFFTFeature()
{
    m_transform->Release(GetExperiment());
}

IImageOutput* CropFFTFeature::GetImageOutput() const
{
    return m_transform->GetOutput();
}

IImageOutput* CropFFTFeature::GetImageOutput(const Display& display) const
{
    return m_transform->GetOutputFor(display);
}

ImageDisplay* CropFFTFeature::GetImageDisplay(const IOutput* output) const
{
    return m_transform->GetDisplayFor(output);
}

void CropFFTFeature::Disconnect()
{
    m_transform->Release(GetExperiment());
}

} // namespace Qyr::Oskel::DataModel
