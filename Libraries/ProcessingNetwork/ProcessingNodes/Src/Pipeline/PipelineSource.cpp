/*
 * Implements a COM pipeline source around an inner frame sink and an optional provider of items.
 * The factory creates the object, which makes its frame sink in FinalConstruct, and then stores
 * tag and provider before anyone else sees it. FinalConstruct and RequestItem turn C++ exceptions
 * into HRESULTs, since these must not cross a COM call, while the factory reports failures by
 * throwing.
 */
#include "Pipeline/PipelineSource.h"

#include "CheckedCoCreateInstance.h"

#include "ComErrors/ExceptionTranslator.h"
#include "ComErrors/HResultException.h"
#include "ComEvents/CComObjectEx.h"
#include "flumen/Flumen.h"
#include "strainexin/Strainexin.h"

#include <atlcom.h>

namespace Qyr::Imaging::Pipeline {

IPipelineSourceProvider::~IPipelineSourceProvider() = default;

class CPipelineSource : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                        public ATL::IDispatchImpl<Flumen::IPipelineSource, &Flumen::IPipelineSource::QyrComUuid,
                                                  &Flumen::LIBID_Flumen, 1, 0>,
                        public Strainexin::IInternalSource
{
public:
    CPipelineSource() = default;

    // A query for IUnknown is answered through the first entry, IPipelineSource.
    BEGIN_COM_MAP(CPipelineSource)
        COM_INTERFACE_ENTRY(Flumen::IPipelineSource)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(Strainexin::IInternalSource)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        try {
            // Created here and not in the constructor, because FinalConstruct can report a failure
            // as an HRESULT.
            m_inner = CheckedCoCreateInstance<Strainexin::IFrameSink>(Strainexin::CLSID_FrameSink);
            return S_OK;
        } catch (...) {
            return ExceptionToErrorInfo();
        }
    }

    // Writes the fields without a lock, so it must run before the source is handed out. The
    // provider is a plain pointer and must outlive the requests made through it.
    void Initialise(int tag, IPipelineSourceProvider* provider)
    {
        m_tag = tag;
        m_provider = provider;
    }

    HRESULT GetFrameSink(Strainexin::IFrameSink** sink) override
    {
        if (!sink)
            return E_POINTER;
        *sink = m_inner;
        // The caller receives its own reference and has to release it.
        if (*sink)
            (*sink)->AddRef();
        return S_OK;
    }

    HRESULT RequestItem(IUnknown** item, LONG first, LONG second) override
    {
        if (!item)
            return E_POINTER;
        if (!m_provider)
            return S_OK;
        try {
            // Detach passes the provider's reference on to the caller without a further AddRef; a
            // null result is returned as a null item with S_OK.
            ATL::CComPtr<IUnknown> produced = m_provider->RequestItem(first, second);
            *item = produced.Detach();
            return S_OK;
        } catch (...) {
            return ExceptionToErrorInfo(__uuidof(Strainexin::IInternalSource));
        }
    }

    int Tag() const { return m_tag; }

private:
    ATL::CComPtr<Strainexin::IFrameSink> m_inner;
    int m_tag = 0;
    IPipelineSourceProvider* m_provider = nullptr;
};

std::pair<ATL::CComPtr<IUnknown>, CPipelineSource*> CreatePipelineSource(int tag, IPipelineSourceProvider* provider)
{
    CComObjectEx<CPipelineSource>* object = nullptr;
    const HRESULT hr = CComObjectEx<CPipelineSource>::CreateInstance(&object);
    if (FAILED(hr))
        ThrowIfFailed(hr, "CPipelineSource creation");
    // A new ATL object starts with no references, so one is taken before the query; if the query
    // throws, this reference destroys the object.
    ATL::CComPtr<CComObjectEx<CPipelineSource>> held(object);
    object->Initialise(tag, provider);
    ATL::CComPtr<IUnknown> unknown;
    ThrowIfFailed(object->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&unknown)));
    // Only the IUnknown is counted. The raw pointer stays valid just as long as that or another
    // reference lives.
    return {unknown, object};
}

// The class is incomplete outside this file, so callers holding the raw pointer read the tag
// through this function.
int GetPipelineSourceTag(const CPipelineSource& source)
{
    return source.Tag();
}

} // namespace Qyr::Imaging::Pipeline
