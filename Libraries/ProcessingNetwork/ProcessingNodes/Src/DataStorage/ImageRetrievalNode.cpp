#include "DataStorage/ImageRetrievalNode.h"

#include "CheckedCoCreateInstance.h"
#include "Pipeline/PipelineEnds.h"
#include "Pipeline/TypeLibraryTags.h"
#include "Threading/DecoupledConnectionPointEventSink.h"

#include "ComErrors/HResultException.h"
#include "strainex/Strainex.h"

namespace Qyr::Oskel::DataStorage {

IImageRetrievalNode::~IImageRetrievalNode() = default;
ISpectrumRetrievalNode::~ISpectrumRetrievalNode() = default;

struct ImageRetrievalNode::Events {
    explicit Events(ImageRetrievalNode& owner) : sink(owner) {}
    Threading::DecoupledConnectionPointEventSink<ImageRetrievalNode, Pipeline::StrainexLibrary,
                                                 Strainex::IImageRetrievalFilterEvents>
        sink;
};

ImageRetrievalNode::ImageRetrievalNode() : Node(false, true)
{
    m_filter = CheckedCoCreateInstance<Strainex::IImageRetrievalFilter>(Strainex::CLSID_ImageRetrievalFilter);
    ThrowIfFailed(m_filter->get_Output(&m_output), "IImageRetrievalFilter::get_Output");
    m_events = std::make_unique<Events>(*this);
    SetSource(1, std::make_shared<Pipeline::ImagingPipelineSource>(m_output));
    m_events->sink.RegisterHandler(0, &ImageRetrievalNode::OnPlayFinished);
    m_events->sink.RegisterHandler(1, &ImageRetrievalNode::OnPlayProgress);
    m_events->sink.Advise(m_filter);
}

ImageRetrievalNode::~ImageRetrievalNode()
{
    try {
        Wait();
    } catch (...) {
        // A filter that cannot flush any more has nothing left to deliver.
    }
    m_events.reset();
    m_output.Release();
    m_filter.Release();
}

std::shared_ptr<Pipeline::ISink> ImageRetrievalNode::GetSink(std::size_t id)
{
    return GetInput(id);
}

std::shared_ptr<Pipeline::ISource> ImageRetrievalNode::GetSource(std::size_t id)
{
    return GetOutput(id);
}

void ImageRetrievalNode::Wait()
{
    if (m_bound)
        ThrowIfFailed(m_filter->Flush(), "IImageRetrievalFilter::Flush");
}

void ImageRetrievalNode::SetDataStore(Filters::IImageData* store)
{
    m_bound = true;
    ThrowIfFailed(m_filter->SetDataStore(store), "IImageRetrievalFilter::SetDataStore");
}

void ImageRetrievalNode::Select(LONG synchronous, std::uint32_t index, bool nearest)
{
    if (!m_bound)
        return;
    ThrowIfFailed(m_filter->put_Synchronous(synchronous), "IImageRetrievalFilter::put_Synchronous");
    if (nearest)
        ThrowIfFailed(m_filter->SelectNearestFrame(index), "IImageRetrievalFilter::SelectNearestFrame");
    else
        ThrowIfFailed(m_filter->SelectFrame(index), "IImageRetrievalFilter::SelectFrame");
}

void ImageRetrievalNode::SelectFrame(std::uint32_t index)
{
    Select(1, index, false);
}

void ImageRetrievalNode::SelectFrameAsync(std::uint32_t index)
{
    Select(0, index, false);
}

void ImageRetrievalNode::SelectNearestFrameSync(std::uint32_t number)
{
    Select(1, number, true);
}

void ImageRetrievalNode::SelectNearestFrame(std::uint32_t number)
{
    Select(0, number, true);
}

void ImageRetrievalNode::Play()
{
    if (m_bound)
        ThrowIfFailed(m_filter->Play(), "IImageRetrievalFilter::Play");
}

void ImageRetrievalNode::StopPlayback()
{
    if (m_bound)
        ThrowIfFailed(m_filter->StopPlayback(), "IImageRetrievalFilter::StopPlayback");
}

void ImageRetrievalNode::Stop()
{
    if (m_bound)
        ThrowIfFailed(m_filter->Stop(), "IImageRetrievalFilter::Stop");
}

fastsignals::connection ImageRetrievalNode::ConnectPlayFinished(fastsignals::function<void()> callback)
{
    return m_playFinished.connect(std::move(callback));
}

fastsignals::connection ImageRetrievalNode::ConnectPlayProgressChanged(fastsignals::function<void(const double&)> callback)
{
    return m_playProgress.connect(std::move(callback));
}

void ImageRetrievalNode::OnPlayFinished()
{
    m_playFinished();
}

void ImageRetrievalNode::OnPlayProgress(double progress)
{
    m_playProgress(progress);
}

// ---- SpectrumRetrievalNode ----------------------------------------------------------------------

SpectrumRetrievalNode::SpectrumRetrievalNode() : Node(false, true)
{
    m_filter = CheckedCoCreateInstance<Strainex::IImageRetrievalFilter>(Strainex::CLSID_ImageRetrievalFilter);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(m_filter->get_Output(&output), "IImageRetrievalFilter::get_Output");
    SetSource(1, std::make_shared<Pipeline::ImagingPipelineSource>(output));
}

SpectrumRetrievalNode::~SpectrumRetrievalNode()
{
    m_filter.Release();
}

std::shared_ptr<Pipeline::ISink> SpectrumRetrievalNode::GetSink(std::size_t)
{
    return {};
}

std::shared_ptr<Pipeline::ISource> SpectrumRetrievalNode::GetSource(std::size_t id)
{
    return GetOutput(id);
}

void SpectrumRetrievalNode::Wait()
{
    ThrowIfFailed(m_filter->Flush(), "IImageRetrievalFilter::Flush");
}

void SpectrumRetrievalNode::SetDataStore(Filters::ISpectrumData* store)
{
    ThrowIfFailed(m_filter->SetSpectrumDataStore(store), "IImageRetrievalFilter::SetSpectrumDataStore");
}

void SpectrumRetrievalNode::Start()
{
    ThrowIfFailed(m_filter->Start(), "IImageRetrievalFilter::Start");
}

} // namespace Qyr::Oskel::DataStorage
