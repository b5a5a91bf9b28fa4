#include "Features/CropFeatures.h"

#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Operations/TypedOutputs.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

CropFeature::CropFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
                         AnnotationOverlay& area, std::wstring sourceLabel)
    : ProcessingFeature(experiment, worker, source ? experiment.GetFeatureNetwork().GetFeature(static_cast<const IOutput&>(*source)) : nullptr), m_source(source), m_area(area), m_sourceLabel(std::move(sourceLabel))
{
}

CropFeature::~CropFeature() = default;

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
