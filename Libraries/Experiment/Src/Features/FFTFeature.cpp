#include "Features/FFTFeature.h"

#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Layout/IDisplayLayout.h"
#include "Features/FeatureNetwork.h"
#include "Operations/FFTOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/TypedOutputs.h"

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

TransformDisplay::TransformDisplay(Experiment& experiment, IImageOutput& source, const Types::WindowingMode& mode,
                                   double parameter, const std::wstring& label)
{
    m_fft = experiment.GetOperationNetwork().CreateOperation<FFTOperation>(mode, parameter);
    m_fft->ConnectToUnfoldedFft(source);
    // A complex-image display (filtered, processed, complex) that takes the transform as raw image.
    ImageDisplayContext context;
    context.label = label;
    context.capabilities = {Types::DisplayCapability::FilteredImage, Types::DisplayCapability::ProcessedImage,
                            Types::DisplayCapability::ComplexImage};
    context.complexRenderingMode = Types::ComplexRenderingMode{0};
    m_display = experiment.CreateImageDisplay(context);
    m_display->ConnectRaw(m_fft->GetImageOutput());
}

IImageOutput* TransformDisplay::GetOutput() const
{
    return m_fft ? &m_fft->GetImageOutput() : nullptr;
}

IImageOutput* TransformDisplay::GetOutputFor(const Display& display) const
{
    return m_display && &display == static_cast<const Display*>(m_display) ? GetOutput() : nullptr;
}

ImageDisplay* TransformDisplay::GetDisplayFor(const IOutput* output) const
{
    const IImageOutput* transform = GetOutput();
    return output && transform && output == static_cast<const IOutput*>(transform) ? m_display : nullptr;
}

void TransformDisplay::Release(Experiment& experiment)
{
    if (m_display) {
        const auto displays = experiment.GetDisplayLayout().GetDisplays();
        if (std::find(displays.begin(), displays.end(), static_cast<Display*>(m_display)) != displays.end())
            experiment.RemoveDisplay(m_display);
        m_display = nullptr;
    }
    if (m_fft) {
        const auto operations = experiment.GetOperationNetwork().GetOperations();
        if (std::find(operations.begin(), operations.end(), static_cast<Operation*>(m_fft)) != operations.end()) {
            m_fft->Disconnect();
            experiment.RemoveOperation(m_fft);
        }
        m_fft = nullptr;
    }
}

FFTFeature::FFTFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
                       Types::WindowingMode mode, double parameter, std::wstring sourceLabel)
    : ProcessingFeature(experiment, worker, source ? experiment.GetFeatureNetwork().GetFeature(static_cast<const IOutput&>(*source)) : nullptr), m_source(source), m_sourceLabel(std::move(sourceLabel))
{
    ArmConstructionGuard();
    if (!m_source)
        throw std::invalid_argument("FFTFeature: no source image output");
    m_transform = std::make_unique<TransformDisplay>(experiment, *m_source, mode, parameter, L"FFT(" + m_sourceLabel + L")");
    DismissConstructionGuard();
}

FFTFeature::~FFTFeature()
{
    m_transform->Release(GetExperiment());
}

IImageOutput* FFTFeature::GetImageOutput() const
{
    return m_transform->GetOutput();
}

IImageOutput* FFTFeature::GetImageOutput(const Display& display) const
{
    return m_transform->GetOutputFor(display);
}

ImageDisplay* FFTFeature::GetImageDisplay(const IOutput* output) const
{
    return m_transform->GetDisplayFor(output);
}

void FFTFeature::Disconnect()
{
    m_transform->Release(GetExperiment());
}

} // namespace Qyr::Oskel::DataModel
