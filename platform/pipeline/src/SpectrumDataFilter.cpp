// The spectrum-data filter: one spectrum buffer and one metadata object that go into an attached
// pipeline as a spectrum frame each time the filter is told its data changed.
#include "PipelineRuntime.h"
#include "chromaline/Chromaline.h"
#include "MetadataLib/MetadataCopy.h"

#include <comstandin.h>
#include <objbase.h>

#include <cstring>
#include <mutex>

namespace PipelineStandIn::detail {

namespace SpectrumDataFilterDetail {

// Turns successive states of one caller-written spectrum buffer into separate numbered frames.
// SetSpectrum and Attach, in either order, supply the buffer and the sink, and DataChanged fails
// until both are there. DataChanged copies the samples with Snapshot, clones the metadata and
// pushes a new frame, all under the filter's mutex. That mutex also covers the counters, so
// numbers follow the order in which notifications get the lock.
std::size_t BytesPerSample(Chromaline::SpectrumEncoding encoding)
{
    switch (encoding) {
    case Chromaline::SpectrumEncoding_UInt8:
        return 1;
    case Chromaline::SpectrumEncoding_UInt16:
        return 2;
    case Chromaline::SpectrumEncoding_Float64:
        return 8;
    default:
        return 4;
    }
}

// A new spectrum with the encoding, bin count, header and samples of the given one, so that a
// frame on its way keeps what was sent while the buffer is written again.
HRESULT Snapshot(Chromaline::ISpectrum* spectrum, Chromaline::ISpectrum** copy)
{
    *copy = nullptr;
    Chromaline::SpectrumEncoding encoding = Chromaline::SpectrumEncoding_UInt8;
    LONG bins = 0;
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    // Each step runs only if the ones before it succeeded, so no pointer is used that an earlier
    // failure left null, and a single check at the end covers the chain.
    HRESULT hr = spectrum->get_Encoding(&encoding);
    if (SUCCEEDED(hr))
        hr = spectrum->get_BinCount(&bins);
    if (SUCCEEDED(hr))
        hr = spectrum->get_SpectrumInfo(&info);
    ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                              __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&factory));
    ATL::CComPtr<Chromaline::ISpectrum> result;
    if (SUCCEEDED(hr))
        hr = factory->CreateSpectrum(encoding, bins, info, &result);
    ATL::CComPtr<Chromaline::ISpectrumBuffer> from, to;
    void* source = nullptr;
    void* target = nullptr;
    if (SUCCEEDED(hr))
        hr = spectrum->get_Buffer(&from);
    if (SUCCEEDED(hr))
        hr = from->GetData(&source);
    if (SUCCEEDED(hr))
        hr = result->get_Buffer(&to);
    if (SUCCEEDED(hr))
        hr = to->GetData(&target);
    if (FAILED(hr))
        return hr;
    // The byte count follows the encoding just read: 1000 Float64 bins copy 8000 bytes. With zero
    // bins the copy is skipped.
    if (bins > 0)
        std::memcpy(target, source, static_cast<std::size_t>(bins) * BytesPerSample(encoding));
    *copy = result.Detach();
    return S_OK;
}

} // namespace SpectrumDataFilterDetail

// Holds the caller's spectrum by reference but its metadata as a private clone. New samples in the
// buffer therefore show in the next frame, while later edits to the object given to CopyFrom
// don't.
class SpectrumDataFilter : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                           public Conduvia::ISpectrumDataFilter,
                           public Conduvia::ISpectrumDataFilterMetadata {
public:
    BEGIN_COM_MAP(SpectrumDataFilter)
        COM_INTERFACE_ENTRY(Conduvia::ISpectrumDataFilter)
        COM_INTERFACE_ENTRY(Conduvia::ISpectrumDataFilterMetadata)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        // Creation fails if there is no metadata object. CopyFrom replaces it only with a
        // successful clone, so DataChanged can clone it without a null check.
        return CoCreateInstance(MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(MetadataLib::IMetadata),
                                reinterpret_cast<void**>(&m_metadata));
    }

    // Null takes the current spectrum away, after which DataChanged reports an error. An object of
    // the wrong type leaves the current spectrum in place.
    HRESULT SetSpectrum(IUnknown* spectrum) override
    {
        ATL::CComPtr<Chromaline::ISpectrum> held;
        if (spectrum) {
            HRESULT hr = spectrum->QueryInterface(__uuidof(Chromaline::ISpectrum), reinterpret_cast<void**>(&held));
            if (FAILED(hr) || !held)
                return PipelineError(E_NOINTERFACE, L"The spectrum buffer is not a spectrum.");
        }
        std::lock_guard lock(m_mutex);
        m_spectrum = held;
        return S_OK;
    }

    // Null detaches the filter. Position -1 keeps the running number and any other position sets
    // the next one: after frames 0 to 4, -1 goes on with 5 and 10 goes on with 10. On an error
    // both sink and number stay as they were.
    HRESULT Attach(IUnknown* pipeline, LONG position) override
    {
        if (position < -1)
            return PipelineError(E_INVALIDARG, L"A frame position is -1 or at least 0.");
        ATL::CComPtr<Strainexin::IFrameSink> sink;
        if (pipeline) {
            HRESULT hr = pipeline->QueryInterface(__uuidof(Strainexin::IFrameSink), reinterpret_cast<void**>(&sink));
            if (FAILED(hr) || !sink)
                return PipelineError(E_NOINTERFACE, L"The pipeline object has no frame sink.");
        }
        std::lock_guard lock(m_mutex);
        m_sink = sink;
        if (position >= 0)
            m_nextNumber = position;
        return S_OK;
    }

    // Numbers advance only when the sink accepts the frame, so a failed call can be repeated and
    // sends the same number again.
    HRESULT DataChanged() override
    {
        std::lock_guard lock(m_mutex);   // frames leave in the order of the notifications
        if (!m_spectrum)
            return PipelineError(E_UNEXPECTED, L"The spectrum-data filter holds no spectrum.");
        if (!m_sink)
            return PipelineError(E_UNEXPECTED, L"The spectrum-data filter is not attached to a pipeline.");
        ATL::CComPtr<Chromaline::ISpectrum> snapshot;
        HRESULT hr = SpectrumDataFilterDetail::Snapshot(m_spectrum, &snapshot);
        if (FAILED(hr))
            return hr;
        ATL::CComPtr<MetadataLib::IMetadata> metadata;
        // Cloned for each frame, so that edits made later through get_Metadata don't reach a frame
        // already sent.
        if (FAILED(hr = MetadataStandIn::CloneMetadata(m_metadata, &metadata)))
            return hr;
        ATL::CComPtr<IFrameAccess> frame = NewFrame(false);
        {
            FrameCore& core = frame->Core();
            // This inner lock ends before the push, leaving the core free for the receiver; the
            // filter's own lock stays held.
            std::lock_guard coreLock(core.mutex);
            core.spectrum = snapshot;
            core.metadata = metadata;
            core.frameNumber = m_nextNumber;
        }
        if (FAILED(hr = m_sink->put_Mode(0)) || FAILED(hr = m_sink->PushFrame(frame, 0)))
            return hr;
        ++m_nextNumber;
        ++m_sent;
        return S_OK;
    }

    HRESULT get_SentFrames(LONG* frames) override { return ReadProperty(m_mutex, frames, m_sent); }

    HRESULT CopyFrom(MetadataLib::IMetadata* source) override
    {
        if (!source)
            return PipelineError(E_POINTER, L"null IMetadata");
        ATL::CComPtr<MetadataLib::IMetadata> copy;
        // Cloned before taking the lock, so a failure keeps the old metadata and a long copy
        // doesn't hold up DataChanged.
        HRESULT hr = MetadataStandIn::CloneMetadata(source, &copy);
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        m_metadata = copy;
        return S_OK;
    }

    // Hands out the filter's own object and not a copy, so changes made through it go into the
    // following frames.
    HRESULT get_Metadata(MetadataLib::IMetadata** metadata) override
    {
        std::lock_guard lock(m_mutex);
        return HandOut(m_metadata.p, metadata);
    }

private:
    std::mutex m_mutex;
    ATL::CComPtr<Chromaline::ISpectrum> m_spectrum;
    ATL::CComPtr<MetadataLib::IMetadata> m_metadata;
    ATL::CComPtr<Strainexin::IFrameSink> m_sink;
    // The number of the next frame, which Attach can move; m_sent only counts accepted frames and
    // is never set back.
    LONG m_nextNumber = 0;
    LONG m_sent = 0;
};

namespace {
// The constructor of the static object below registers the class during static initialisation, so
// no explicit call is needed.
struct SpectrumDataClasses {
    SpectrumDataClasses()
    {
        RegisterPipelineClass(Conduvia::CLSID_SpectrumDataFilter, &CreatePipelineObject<SpectrumDataFilter>);
    }
} spectrumDataClasses;
} // namespace

} // namespace PipelineStandIn::detail
