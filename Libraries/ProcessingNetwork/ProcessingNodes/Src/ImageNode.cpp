#include "ImageNode.h"

#include "Pipeline/PipelineEnds.h"

#include "filters/OpenGlFilter.h"
#include "pixelbank/PixelTypes.h"
#include "motifset/Motifset.h"
#include "ComErrors/ComCallHelpers.h"
#include "ComEvents/CoClassCast.h"
#include "conduvia/Conduvia.h"
#include "strainex/NumericFilters.h"
#include "strainexin/Strainexin.h"

#include "DisplayBuffers/SharedBuffer.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "OpenGL/Functions.h"
#include "Threading/BackgroundWorker.h"

#include <win32text.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Qyr::Oskel::ProcessingNetwork {

ImageNodeSettings::~ImageNodeSettings() = default;

std::unique_ptr<DataProcessing::ISettings> ImageNodeSettings::Clone() const
{
    return std::make_unique<ImageNodeSettings>(*this);
}

int ComplexConversionOf(int complexMode)
{
    switch (complexMode) {
    case 1: return Filters::ComplexModulus;
    case 2: return Filters::ComplexReal;
    default: return Filters::ComplexPhase;
    }
}

IImageNode::~IImageNode() = default;

// ---- scope ------------------------------------------------------------------------------------

ScopePresenter::Access::Access(ScopePresenter& presenter) : m_presenter(presenter), m_lock(presenter.m_mutex) {}
ScopePresenter::Access::~Access() = default;

Widgets::PlotSeries& ScopePresenter::Access::Plot()
{
    return m_presenter.m_plot;
}

ScopePresenter::ScopePresenter()
{
    m_plot.AddScopePlot(std::make_unique<Widgets::ScopePlot>());
}

ScopePresenter::~ScopePresenter() = default;

void ScopePresenter::Export(const std::wstring&, const Exporting::ExportType&)
{
    throw std::runtime_error("Export of scope plot is not supported.");
}

std::unique_ptr<Presenter::IPlotPresenter::IAccess> ScopePresenter::Access()
{
    return std::make_unique<class Access>(*this);
}

fastsignals::connection ScopePresenter::ConnectDataChanged(fastsignals::function<void()> slot)
{
    return m_dataChanged.connect(std::move(slot));
}

namespace ScopeDetail {

template <class T>
void AppendScaled(Widgets::ScopePlot& plot, const void* samples, std::size_t count, double scale)
{
    const auto* bytes = static_cast<const std::uint8_t*>(samples);
    for (std::size_t i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, bytes + i * sizeof(T), sizeof(T));
        plot.AppendY(static_cast<double>(v) * scale);
    }
}

} // namespace ScopeDetail

void ScopePresenter::Update(int format, const void* samples, std::size_t count)
{
    using ScopeDetail::AppendScaled;
    {
        std::lock_guard lock(m_mutex);
        Widgets::ScopePlot& plot = *m_plot.GetScopePlot(0);
        plot.ClearY();
        plot.ReserveY(count);
        if (!samples)
            count = 0;
        switch (format) {
        case 8: AppendScaled<std::int8_t>(plot, samples, count, std::ldexp(1.0, -7)); break;
        case 16: AppendScaled<std::int16_t>(plot, samples, count, std::ldexp(1.0, -15)); break;
        case 32: AppendScaled<std::int32_t>(plot, samples, count, std::ldexp(1.0, -31)); break;
        case 264: AppendScaled<std::uint8_t>(plot, samples, count, std::ldexp(1.0, -8)); break;
        case 272: AppendScaled<std::uint16_t>(plot, samples, count, std::ldexp(1.0, -16)); break;
        case 288: AppendScaled<std::uint32_t>(plot, samples, count, std::ldexp(1.0, -32)); break;
        case 544: AppendScaled<float>(plot, samples, count, 1.0); break;
        case 576: AppendScaled<double>(plot, samples, count, 1.0); break;
        case 792:
        case 1048: break;
        default: throw std::runtime_error("SWITCH_PATTERNFORMAT: Format not supported");
        }
    }
    m_dataChanged();
}

// ---- node -------------------------------------------------------------------------------------


ImageNode::ImageNode(Threading::BackgroundWorker& worker, int)
    : Threading::Model<Model::IGL, Presenter::GL>(std::make_shared<Presenter::GL>()),
      DataProcessing::Node(true, false),
      m_filterObject(Qyr::CheckedCoCreateInstance<Filters::IOpenGlFilter>(Filters::CLSID_OpenGlFilter)),
      m_filter(Qyr::coclass_cast<Filters::OpenGlFilter>(m_filterObject))
{
    ATL::CComPtr<Flumen::IPipelineInput> scopeInput;
    ATL::CComPtr<Flumen::IPipelineSource> scopeOutput;
    ATL::CComPtr<Flumen::IPipelineInput> retainedInput;
    m_scopeFilter = Qyr::CheckedCoCreateInstance<Strainex::IScopeFilter>(Strainex::CLSID_ScopeFilter);
    m_retainedData = Qyr::CheckedCoCreateInstance<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    m_scope = std::make_shared<ScopePresenter>();
    if (FAILED(m_scopeFilter->get_Input(&scopeInput)) || FAILED(m_scopeFilter->get_Output(&scopeOutput)) ||
        FAILED(m_retainedData->get_Input(&retainedInput)) || FAILED(retainedInput->Connect(scopeOutput)))
        throw std::runtime_error("ImageNode: the scope filters could not be linked");
    m_attachment = Threading::ModelSource<Model::IGL>::Attach(worker, *this);
    DataProcessing::CheckMtaApartment();
    m_filter->SetHistogramSize(1024);
    m_bufferConnection = m_filter->ConnectBufferChanged(
        [this](const Imaging::size_2d<unsigned int>& size, Imaging::PixelType::type type) { OnBufferChanged(size, type); });
    m_imageDataConnection = m_filter->ConnectImageData([this](const Filters::OpenGlImageData& data) { OnImageData(data); });
    // 8- and 16-bit frames are copied into the shown buffer in the pass that counts their
    // histogram, each band of rows right after its count, on the same threads.
    m_filter->SetCopyHandler([this](const Filters::OpenGlImageData& data, const Filters::OpenGlFilter::BandRunner& runner) {
        if (std::shared_ptr<Types::SharedBuffer> buffer = m_buffer.Get())
            buffer->Update(data.image, data.region, runner);
    });
    m_refusedConnection =
        m_filter->ConnectRefused([this](long, const std::wstring& reason) { RaiseError(Win32Text::ToUtf8(reason)); });
    SetSink(1, std::make_shared<Pipeline::ImagingPipelineSink>(m_filter->Input()));
    SetSink(2, std::make_shared<Pipeline::ImagingPipelineSink>(scopeInput));
    ApplySettings();
}

ImageNode::~ImageNode()
{
    // The filter's handlers go first, then the inputs close, so that nothing reaches this node
    // while it is taken down.
    m_filter->SetCopyHandler({});
    m_imageDataConnection.disconnect();
    m_bufferConnection.disconnect();
    m_refusedConnection.disconnect();
    // The filter's thread is joined before the model detaches: a handler that was already
    // running when its connection was dropped ends first.
    m_filter = nullptr;
    m_filterObject.Release();
    m_scopeFilter.Release();
    m_retainedData.Release();
    Threading::ModelSource<Model::IGL>::Detach(m_attachment);
    m_scope.reset();
}

std::shared_ptr<Pipeline::ISink> ImageNode::GetSink(std::size_t id)
{
    return GetInput(id);
}

std::shared_ptr<Pipeline::ISource> ImageNode::GetSource(std::size_t id)
{
    return GetOutput(id);
}

void ImageNode::SetSettings(const DataProcessing::ISettings& settings)
{
    const auto& typed = dynamic_cast<const ImageNodeSettings&>(settings);
    m_settings.SetComplexMode(typed.GetComplexMode());
    ApplySettings();
}

const DataProcessing::ISettings& ImageNode::GetSettings() const
{
    return m_settings;
}

void ImageNode::ApplySettings()
{
    m_filter->SetComplexConversion(ComplexConversionOf(m_settings.GetComplexMode()));
}

std::shared_ptr<Threading::BasePresenter> ImageNode::GetPresenter()
{
    return Presenter();
}

std::shared_ptr<Presenter::IPlotPresenter> ImageNode::GetScopePresenter()
{
    return m_scope;
}

fastsignals::connection ImageNode::ConnectToMetadataChanged(
    fastsignals::function<void(const ATL::CComPtr<::MetadataLib::IMetadata>&)> slot)
{
    return m_filter->ConnectMetadataChanged(std::move(slot));
}

void ImageNode::Flush()
{
    m_scopeFilter->Flush();
    m_retainedData->Flush();
    m_filter->Flush();
}

Imaging::rectangle<unsigned int> ImageNode::GetChangedRegion() const
{
    std::lock_guard lock(m_regionMutex);
    return m_changedRegion;
}

long ImageNode::GetFrameNumber() const
{
    std::lock_guard lock(m_regionMutex);
    return m_frameNumber;
}

void ImageNode::OnBufferChanged(const Imaging::size_2d<unsigned int>& size, Imaging::PixelType::type type)
{
    GL::EnsureDebugGroupFunctions();
    auto buffer = std::make_shared<Types::SharedBuffer>(size, type);
    m_buffer.Set(buffer);
    std::lock_guard lock(m_regionMutex);
    m_changedRegion = {0, 0, 0, 0};
    m_shownBuffer = std::move(buffer);
}

std::pair<std::shared_ptr<Types::SharedBuffer>, Imaging::rectangle<unsigned int>> ImageNode::GetShownBuffer() const
{
    std::lock_guard lock(m_regionMutex);
    return {m_shownBuffer, m_changedRegion};
}

void ImageNode::OnImageData(const Filters::OpenGlImageData& data)
{
    GL::EnsureDebugGroupFunctions();
    Imaging::rectangle<unsigned int> region;
    {
        std::lock_guard lock(m_regionMutex);
        m_frameNumber = data.frameNumber;
        m_changedRegion.left = std::min(m_changedRegion.left, data.region.left);
        m_changedRegion.top = std::min(m_changedRegion.top, data.region.top);
        m_changedRegion.right = std::max(m_changedRegion.right, data.region.right);
        m_changedRegion.bottom = std::max(m_changedRegion.bottom, data.region.bottom);
        region = m_changedRegion;
    }
    // A large frame is copied in bands on the pipeline's kept helper threads (unless the copy
    // handler did so with the count).
    if (!data.rowsCopied)
        if (std::shared_ptr<Types::SharedBuffer> buffer = m_buffer.Get())
            buffer->Update(data.image, data.region, PipelineStandIn::RunInBands);
    Types::Histogram histogram;
    histogram.bins = data.histogram.bins;
    histogram.minimum = data.histogram.minimum;
    histogram.maximum = data.histogram.maximum;
    const Types::Statistics statistics{data.statistics.minimum, data.statistics.maximum, data.statistics.mean,
                                       data.statistics.standardDeviation};
    // The record is read again only when a frame brings another metadata object.
    if (data.metadata != m_lastMetadata || !m_metadataRecord) {
        m_lastMetadata = data.metadata;
        m_metadataRecord = std::make_unique<MetadataLib::Metadata>(
            data.metadata ? MetadataLib::Com::Conversion::FromComMetadata(data.metadata) : MetadataLib::Metadata{});
    }
    const MetadataLib::Metadata& record = *m_metadataRecord;
    // UpdateImage never compares equal, so every image-data call publishes an update.
    m_updateImage.Set(Types::UpdateImage(histogram, statistics, record, static_cast<unsigned int>(data.frameNumber), region));
    ShowRetainedProfile();
}

void ImageNode::ShowRetainedProfile()
{
    ATL::CComPtr<IUnknown> data;
    if (FAILED(m_retainedData->GetData(&data)))
        return;
    ATL::CComQIPtr<Motifset::IRawPatternAcquisitionBuffer> buffer(data);
    void* samples = nullptr;
    LONG count = 0, kind = 0, bits = 0;
    if (!buffer || FAILED(buffer->GetSamples(&samples)) || FAILED(buffer->get_SampleCount(&count)) ||
        FAILED(buffer->get_SampleKind(&kind)) || FAILED(buffer->get_BitsPerSample(&bits)))
        return;
    m_scope->Update(kind * 256 + bits, samples, static_cast<std::size_t>(std::max<LONG>(count, 0)));
}

} // namespace Qyr::Oskel::ProcessingNetwork
