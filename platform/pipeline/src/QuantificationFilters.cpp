// The EDX quantification filter: a holder of the cube and metadata that a spectrum cube lends it.
#include "conduvia/EdxQuantification.h"

#include "ComErrors/ExceptionTranslator.h"
#include "ComEvents/CComObjectEx.h"
#include "PipelineRuntime.h"

#include <atlcom.h>
#include <objbase.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace PipelineStandIn::detail {

// A growing byte stream: writes append, reads consume from the front.
class CCubeCopyStream : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public ISequentialStream {
public:
    BEGIN_COM_MAP(CCubeCopyStream)
        COM_INTERFACE_ENTRY(ISequentialStream)
    END_COM_MAP()

    HRESULT Read(void* pv, ULONG cb, ULONG* read) override
    {
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(cb, m_bytes.size() - m_position));
        if (n)
            std::memcpy(pv, m_bytes.data() + m_position, n);
        m_position += n;
        if (read)
            *read = n;
        return S_OK;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override
    {
        const auto* bytes = static_cast<const unsigned char*>(pv);
        m_bytes.insert(m_bytes.end(), bytes, bytes + cb);
        if (written)
            *written = cb;
        return S_OK;
    }

private:
    std::vector<unsigned char> m_bytes;
    std::size_t m_position = 0;
};

class EdxQuantificationFilter : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                                public Conduvia::IEdxQuantificationFilter {
public:
    BEGIN_COM_MAP(EdxQuantificationFilter)
        COM_INTERFACE_ENTRY(Conduvia::IEdxQuantificationFilter)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

    HRESULT GiveUpCube(Chromaline::ICompressedSpectrumImage** cube) override
    {
        if (!cube)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *cube = m_cube.Detach();
        return S_OK;
    }
    HRESULT CopyCube(Chromaline::ICompressedSpectrumImage** cube) override
    {
        if (!cube)
            return E_POINTER;
        *cube = nullptr;
        ATL::CComPtr<Chromaline::ICompressedSpectrumImage> own;
        {
            std::lock_guard lock(m_mutex);
            own = m_cube;
        }
        if (!own)
            return S_OK;
        // The copy goes through the image's serialized form.
        auto stream = Qyr::CreateComObjectEx<CCubeCopyStream>();
        HRESULT hr = own->WriteToStream(stream);
        if (FAILED(hr))
            return hr;
        ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
        hr = ::CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                                __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&factory));
        if (FAILED(hr))
            return hr;
        return factory->ReadCompressedSpectrumImage(stream, cube);
    }
    HRESULT GetCurrentCube(Chromaline::ICompressedSpectrumImage** cube) override
    {
        if (!cube)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        return m_cube.CopyTo(cube);
    }
    HRESULT GetMetadata(MetadataLib::IMetadata** metadata) override
    {
        if (!metadata)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        return m_metadata.CopyTo(metadata);
    }
    HRESULT TakeCube(Chromaline::ICompressedSpectrumImage* cube, MetadataLib::IMetadata* metadata) override
    {
        std::lock_guard lock(m_mutex);
        m_cube = cube;
        m_metadata = metadata;
        return S_OK;
    }

private:
    std::mutex m_mutex;
    ATL::CComPtr<Chromaline::ICompressedSpectrumImage> m_cube;
    ATL::CComPtr<MetadataLib::IMetadata> m_metadata;
};

ATL::CComVariant BoolValue(bool value);   // TransportFilters.cpp

// The EDX spectrum filter: accumulates spectrum and event frames on its own thread and fires
// IEdxQuantificationEvent 0 (true) after each. See conduvia/EdxQuantification.h for the rules.
class EdxSpectrumFilter
    : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
      public ATL::IDispatchImpl<Conduvia::IEdxSpectrumFilter, &__uuidof(Conduvia::IEdxSpectrumFilter), &Conduvia::LIBID_Conduvia, 1, 0>,
      public ATL::CComConnectionPointContainer,
      public FilterCore {
public:
    BEGIN_COM_MAP(EdxSpectrumFilter)
        COM_INTERFACE_ENTRY(Conduvia::IEdxSpectrumFilter)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    QYR_PIPELINE_FILTER_LIFETIME()

    ATL::CComConnectionPoint<Conduvia::IEdxQuantificationEvent> m_events{this};

    HRESULT get_Input(Flumen::IPipelineInput** input) override { return GetInput(input); }
    HRESULT Cancel(IUnknown*) override
    {
        m_worker.Discard();
        return S_OK;
    }
    HRESULT GetSpectrum(Chromaline::ISpectrum** spectrum) override
    {
        if (!spectrum)
            return E_POINTER;
        *spectrum = nullptr;
        std::lock_guard lock(m_mutex);
        if (m_counts.empty())
            return S_OK;
        return MakeSpectrum(m_encoding, m_counts.size() / EncodingBytes(m_encoding), m_info, m_counts.data(), spectrum);
    }
    HRESULT GetMetadata(MetadataLib::IMetadata** metadata) override
    {
        if (!metadata)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        return m_metadata.CopyTo(metadata);
    }
    HRESULT ResetAccumulatedSpectrum() override
    {
        std::lock_guard lock(m_mutex);
        m_counts.clear();
        m_metadata.Release();
        return S_OK;
    }
    HRESULT Wait() override { return FlushFilter(); }

protected:
    void Process(const Packet& packet) override
    {
        if (packet.partial)
            return;
        ATL::CComPtr<IUnknown> carried;
        std::shared_ptr<const std::vector<std::uint16_t>> events;
        ATL::CComPtr<MetadataLib::IMetadata> metadata;
        {
            std::lock_guard frameLock(packet.core().mutex);
            carried = packet.core().spectrum;
            events = packet.core().events;
            metadata = packet.core().metadata;
        }
        ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(carried);
        if (spectrum) {
            if (FAILED(Replace(spectrum)))
                return;
        } else if (events) {
            Add(*events);
        } else {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            if (metadata)
                m_metadata = metadata;
        }
        FireEvent(m_events, 0, {BoolValue(true)});
    }

private:
    static std::size_t EncodingBytes(Chromaline::SpectrumEncoding encoding)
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

    static HRESULT MakeSpectrum(Chromaline::SpectrumEncoding encoding, std::size_t bins, Chromaline::ISpectrumInfo* info,
                                const unsigned char* bytes, Chromaline::ISpectrum** out)
    {
        ATL::CComPtr<Chromaline::ISpectrumImageFactory> factory;
        HRESULT hr = ::CoCreateInstance(Chromaline::CLSID_SpectrumImageFactory, nullptr, CLSCTX_ALL,
                                        __uuidof(Chromaline::ISpectrumImageFactory), reinterpret_cast<void**>(&factory));
        if (FAILED(hr))
            return hr;
        ATL::CComPtr<Chromaline::ISpectrumInfo> calibration(info);
        if (!calibration && FAILED(hr = factory->CreateSpectrumInfo(&calibration)))
            return hr;
        ATL::CComPtr<Chromaline::ISpectrum> spectrum;
        if (FAILED(hr = factory->CreateSpectrum(encoding, static_cast<LONG>(bins), calibration, &spectrum)))
            return hr;
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* data = nullptr;
        if (FAILED(hr = spectrum->get_Buffer(&buffer)) || FAILED(hr = buffer->GetData(&data)))
            return hr;
        if (bins)
            std::memcpy(data, bytes, bins * EncodingBytes(encoding));
        *out = spectrum.Detach();
        return S_OK;
    }

    HRESULT Replace(Chromaline::ISpectrum* spectrum)
    {
        Chromaline::SpectrumEncoding encoding = Chromaline::SpectrumEncoding_UInt8;
        LONG bins = 0;
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
        void* data = nullptr;
        HRESULT hr;
        if (FAILED(hr = spectrum->get_Encoding(&encoding)) || FAILED(hr = spectrum->get_BinCount(&bins)) ||
            FAILED(hr = spectrum->get_SpectrumInfo(&info)) || FAILED(hr = spectrum->get_Buffer(&buffer)) ||
            FAILED(hr = buffer->GetData(&data)))
            return hr;
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::lock_guard lock(m_mutex);
        m_encoding = encoding;
        m_info = info;
        m_counts.assign(bytes, bytes + static_cast<std::size_t>(std::max<LONG>(bins, 0)) * EncodingBytes(encoding));
        return S_OK;
    }

    // Event words add one count to their channel (0xFFFF ends a pixel and counts nothing). A
    // spectrum of another encoding is carried over to 32-bit counts first.
    void Add(const std::vector<std::uint16_t>& words)
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::uint32_t> counts;
        if (m_encoding == Chromaline::SpectrumEncoding_UInt32 || m_counts.empty()) {
            counts.resize(m_counts.size() / 4);
            if (!counts.empty())
                std::memcpy(counts.data(), m_counts.data(), m_counts.size());
        } else {
            const std::size_t bins = m_counts.size() / EncodingBytes(m_encoding);
            counts.resize(bins);
            for (std::size_t i = 0; i < bins; ++i)
                counts[i] = static_cast<std::uint32_t>(ValueAt(i));
        }
        for (const std::uint16_t word : words) {
            if (word == 0xFFFF)
                continue;
            if (word >= counts.size())
                counts.resize(word + 1u, 0);
            ++counts[word];
        }
        m_encoding = Chromaline::SpectrumEncoding_UInt32;
        m_counts.resize(counts.size() * 4);
        if (!counts.empty())
            std::memcpy(m_counts.data(), counts.data(), m_counts.size());
    }

    double ValueAt(std::size_t i) const
    {
        const unsigned char* p = m_counts.data() + i * EncodingBytes(m_encoding);
        switch (m_encoding) {
        case Chromaline::SpectrumEncoding_UInt8:
            return *p;
        case Chromaline::SpectrumEncoding_UInt16: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case Chromaline::SpectrumEncoding_Float32: {
            float v;
            std::memcpy(&v, p, 4);
            return v < 0 ? 0 : v;
        }
        case Chromaline::SpectrumEncoding_Float64: {
            double v;
            std::memcpy(&v, p, 8);
            return v < 0 ? 0 : v;
        }
        default: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
        }
    }

    std::mutex m_mutex;
    Chromaline::SpectrumEncoding m_encoding = Chromaline::SpectrumEncoding_UInt32;
    std::vector<unsigned char> m_counts;   // the accumulated samples, in m_encoding
    ATL::CComPtr<Chromaline::ISpectrumInfo> m_info;
    ATL::CComPtr<MetadataLib::IMetadata> m_metadata;
};

namespace {
struct QuantificationClasses {
    QuantificationClasses()
    {
        RegisterPipelineClass(Conduvia::CLSID_EdxQuantificationFilter, &CreatePipelineObject<EdxQuantificationFilter>);
        RegisterPipelineClass(Conduvia::CLSID_EdxSpectrumFilter, &CreatePipelineObject<EdxSpectrumFilter>);
    }
} quantificationClasses;
} // namespace

} // namespace PipelineStandIn::detail
