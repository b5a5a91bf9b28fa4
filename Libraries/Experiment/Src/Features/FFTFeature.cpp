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

namespace FFTFeatureDetail {

// A complex-image display (filtered, processed, complex) that takes the transform as raw image.
ImageDisplay* CreateTransformDisplay(Experiment& experiment, const std::wstring& sourceLabel, IImageOutput& transform)
{
    ImageDisplayContext context;
    context.label = L"FFT(" + sourceLabel + L")";
    context.capabilities = {Types::DisplayCapability::FilteredImage, Types::DisplayCapability::ProcessedImage,
                            Types::DisplayCapability::ComplexImage};
    context.complexRenderingMode = Types::ComplexRenderingMode{0};
    ImageDisplay* display = experiment.CreateImageDisplay(context);
    display->ConnectRaw(transform);
    return display;
}

} // namespace FFTFeatureDetail

FFTFeature::FFTFeature(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput* source,
                       Types::WindowingMode mode, double parameter, std::wstring sourceLabel)
    : ProcessingFeature(experiment, worker, source ? experiment.GetFeatureNetwork().GetFeature(static_cast<const IOutput&>(*source)) : nullptr), m_source(source), m_sourceLabel(std::move(sourceLabel))
{
    if (!m_source)
        throw std::invalid_argument("FFTFeature: no source image output");
    m_fft = experiment.GetOperationNetwork().CreateOperation<FFTOperation>(mode, parameter);
    m_fft->ConnectToUnfoldedFft(*m_source);
    m_display = FFTFeatureDetail::CreateTransformDisplay(experiment, m_sourceLabel, m_fft->GetImageOutput());
}

FFTFeature::~FFTFeature()
{
    Release();
}

IImageOutput* FFTFeature::GetImageOutput() const
{
    return m_fft ? &m_fft->GetImageOutput() : nullptr;
}

IImageOutput* FFTFeature::GetImageOutput(const Display& display) const
{
    return m_display && &display == static_cast<const Display*>(m_display) ? GetImageOutput() : nullptr;
}

ImageDisplay* FFTFeature::GetImageDisplay(const IOutput* output) const
{
    const IImageOutput* transform = GetImageOutput();
    return output && transform && output == static_cast<const IOutput*>(transform) ? m_display : nullptr;
}

void FFTFeature::Disconnect()
{
    Release();
}

void FFTFeature::Release()
{
    // The display and the operation may have gone before the feature (the user closed the
    // display, the experiment is closing): only what the experiment still holds is removed.
    Experiment& experiment = GetExperiment();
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

} // namespace Qyr::Oskel::DataModel
