#include "DataStorage/ImageStoreNode.h"

#include "CheckedCoCreateInstance.h"
#include "Pipeline/PipelineEnds.h"
#include "Pipeline/TypeLibraryTags.h"
#include "Threading/DecoupledConnectionPointEventSink.h"

#include "ComErrors/HResultException.h"
#include "strainex/Strainex.h"

#include <oleauto.h>
#include <errhandlingapi.h>
#include <stringapiset.h>
#include <win32text.h>

#include <climits>
#include <vector>

namespace Qyr::Oskel::DataStorage {

IImageStoreNode::~IImageStoreNode() = default;

struct ImageStoreNode::Events {
    explicit Events(ImageStoreNode& owner) : sink(owner) {}
    Threading::DecoupledConnectionPointEventSink<ImageStoreNode, Pipeline::StrainexLibrary, Strainex::IImageStoreFilterEvents> sink;
};

ImageStoreNode::ImageStoreNode() : Node(true, false)
{
    m_filter = CheckedCoCreateInstance<Strainex::IImageStoreFilter>(Strainex::CLSID_ImageStoreFilter);
    m_events = std::make_unique<Events>(*this);
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_filter->get_Input(&input), "IImageStoreFilter::get_Input");
    SetSink(0, std::make_shared<Pipeline::ImagingPipelineSink>(input));
    m_events->sink.RegisterHandler(0, &ImageStoreNode::OnCountChanged);
    m_events->sink.RegisterHandler(1, &ImageStoreNode::OnError);
    m_events->sink.Advise(m_filter);
}

ImageStoreNode::~ImageStoreNode()
{
    // The input end's wrapper goes first, so nothing more reaches the filter; then no event can
    // start any more before the signals go.
    for (const std::size_t id : GetSinkIds())
        RemoveSink(id);
    m_events.reset();
    m_filter.Release();
}

std::shared_ptr<Pipeline::ISink> ImageStoreNode::GetSink(std::size_t id)
{
    return GetInput(id);
}

std::shared_ptr<Pipeline::ISource> ImageStoreNode::GetSource(std::size_t id)
{
    return GetOutput(id);
}

void ImageStoreNode::Wait()
{
    ThrowIfFailed(m_filter->Flush(), "IImageStoreFilter::Flush");
    m_flushed();
}

void ImageStoreNode::SetImageDataStore(Filters::IImageData* store)
{
    ThrowIfFailed(m_filter->SetImageDataStore(store), "IImageStoreFilter::SetImageDataStore");
}

void ImageStoreNode::SetSpectrumDataStore(Filters::ISpectrumData* store)
{
    ThrowIfFailed(m_filter->SetSpectrumDataStore(store), "IImageStoreFilter::SetSpectrumDataStore");
}

void ImageStoreNode::SetSpectrumStreamDataStore(Filters::ISpectrumStreamData* store)
{
    ThrowIfFailed(m_filter->SetSpectrumStreamDataStore(store), "IImageStoreFilter::SetSpectrumStreamDataStore");
}

void ImageStoreNode::Stop()
{
    ThrowIfFailed(m_filter->Stop(), "IImageStoreFilter::Stop");
}

void ImageStoreNode::FlushWith(LONG mode)
{
    ThrowIfFailed(m_filter->FlushWith(mode), "IImageStoreFilter::FlushWith");
    m_flushed();
}

int ImageStoreNode::GetCount()
{
    LONG count = 0;
    ThrowIfFailed(m_filter->get_Count(&count), "IImageStoreFilter::get_Count");
    return count;
}

fastsignals::connection ImageStoreNode::ConnectFlushed(fastsignals::function<void()> callback)
{
    return m_flushed.connect(std::move(callback));
}

fastsignals::connection ImageStoreNode::ConnectCountChanged(fastsignals::function<void(int)> callback)
{
    return m_countChanged.connect(std::move(callback));
}

void ImageStoreNode::SetText(const std::string& text)
{
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throw HResultException(E_INVALIDARG, "ImageStoreNode::SetText");
    ATL::CComBSTR wide;
    if (!text.empty()) {
        // The thread code page is UTF-8.
        const int length = static_cast<int>(text.size());
        const int needed = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), length, nullptr, 0);
        if (needed <= 0)
            throw HResultException(HRESULT_FROM_WIN32(GetLastError()), "MultiByteToWideChar");
        std::vector<wchar_t> buffer(static_cast<std::size_t>(needed));
        MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), length, buffer.data(), needed);
        wide.Attach(SysAllocStringLen(buffer.data(), static_cast<UINT>(needed)));
        if (!wide)
            throw HResultException(E_OUTOFMEMORY, "ImageStoreNode::SetText");
    }
    ThrowIfFailed(m_filter->put_Text(wide), "IImageStoreFilter::put_Text");
}

void ImageStoreNode::OnCountChanged()
{
    DataProcessing::CheckMtaApartment();
    m_countChanged(GetCount());
}

void ImageStoreNode::OnError(BSTR message)
{
    const std::wstring text = message ? std::wstring(message, SysStringLen(message)) : std::wstring();
    RaiseError(Win32Text::ToUtf8(text));
}

} // namespace Qyr::Oskel::DataStorage
