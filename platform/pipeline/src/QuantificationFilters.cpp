// The EDX quantification filter: a holder of the cube and metadata that a spectrum cube lends it.
#include "conduvia/EdxQuantification.h"

#include "ComErrors/ExceptionTranslator.h"
#include "ComEvents/CComObjectEx.h"
#include "PipelineRuntime.h"

#include <atlcom.h>
#include <objbase.h>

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

namespace {
struct QuantificationClasses {
    QuantificationClasses()
    {
        RegisterPipelineClass(Conduvia::CLSID_EdxQuantificationFilter, &CreatePipelineObject<EdxQuantificationFilter>);
    }
} quantificationClasses;
} // namespace

} // namespace PipelineStandIn::detail
