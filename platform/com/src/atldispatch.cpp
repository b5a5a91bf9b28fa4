// CComTypeInfoHolder: the type information of one interface, loaded once.
#include "atlcom.h"

namespace ATL {

// Loads one interface's type information from its registered type library on first use and answers
// the IDispatch-style calls from it. The name, type-info and invoke methods go through EnsureTI,
// which publishes both the type info pointer and the name table. The holder owns one reference to
// the type info, released here.
CComTypeInfoHolder::~CComTypeInfoHolder()
{
    if (ITypeInfo* info = m_pInfo.exchange(nullptr))
        info->Release();
}

// The lcid matters only for the load that succeeds; later calls get the same type info whatever
// lcid they pass. A failure stores nothing, so the next call tries again.
HRESULT CComTypeInfoHolder::EnsureTI(LCID lcid)
{
    if (m_pInfo.load(std::memory_order_acquire))
        return S_OK;
    std::lock_guard lock(m_mutex);
    // Another thread may have finished loading while this one waited for the mutex.
    if (m_pInfo.load(std::memory_order_relaxed))
        return S_OK;
    if (!m_pguid || !m_plibid)
        return E_UNEXPECTED;
    CComPtr<ITypeLib> lib;
    HRESULT hr = LoadRegTypeLib(*m_plibid, m_wMajor, m_wMinor, lcid, &lib);
    if (FAILED(hr))
        return hr;
    CComPtr<ITypeInfo> info;
    hr = lib->GetTypeInfoOfGuid(*m_pguid, &info);
    if (FAILED(hr))
        return hr;
    // The member names, for GetIDsOfNames of one name.
    TYPEATTR* attr = nullptr;
    hr = info->GetTypeAttr(&attr);
    if (FAILED(hr))
        return hr;
    std::vector<std::pair<std::wstring, DISPID>> names;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* desc = nullptr;
        if (FAILED(info->GetFuncDesc(i, &desc)))
            continue;
        BSTR name = nullptr;
        UINT count = 0;
        if (SUCCEEDED(info->GetNames(desc->memid, &name, 1, &count)) && count == 1) {
            names.emplace_back(name ? name : L"", desc->memid);
            SysFreeString(name);
        }
        info->ReleaseFuncDesc(desc);
    }
    info->ReleaseTypeAttr(attr);
    m_names = std::move(names);
    // The release store comes after m_names is filled, so a thread that sees the pointer through
    // an acquire load can read the names without the lock.
    m_pInfo.store(info.Detach(), std::memory_order_release);
    return S_OK;
}

HRESULT CComTypeInfoHolder::GetTI(LCID lcid, ITypeInfo** ppInfo)
{
    if (!ppInfo)
        return E_POINTER;
    *ppInfo = nullptr;
    const HRESULT hr = EnsureTI(lcid);
    if (FAILED(hr))
        return hr;
    ITypeInfo* info = m_pInfo.load(std::memory_order_acquire);
    // The caller gets its own reference and must release it.
    info->AddRef();
    *ppInfo = info;
    return S_OK;
}

HRESULT CComTypeInfoHolder::GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo** pptinfo)
{
    if (itinfo != 0)
        return DISP_E_BADINDEX;
    return GetTI(lcid, pptinfo);
}

HRESULT CComTypeInfoHolder::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgdispid)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (!rgszNames || !rgdispid)
        return E_POINTER;
    HRESULT hr = EnsureTI(lcid);
    if (FAILED(hr))
        return hr;
    if (cNames == 1 && rgszNames[0]) {
        // Searched from the back, so the last function listed under a name wins. The match is
        // exact; a name in different case falls through to the type info's own lookup.
        for (auto it = m_names.rbegin(); it != m_names.rend(); ++it)
            if (it->first == rgszNames[0]) {
                rgdispid[0] = it->second;
                return S_OK;
            }
    }
    return m_pInfo.load(std::memory_order_acquire)->GetIDsOfNames(rgszNames, cNames, rgdispid);
}

HRESULT CComTypeInfoHolder::Invoke(IDispatch* p, DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pdispparams, VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    const HRESULT hr = EnsureTI(lcid);
    if (FAILED(hr))
        return hr;
    return m_pInfo.load(std::memory_order_acquire)->Invoke(p, dispidMember, wFlags, pdispparams, pvarResult, pexcepinfo, puArgErr);
}

} // namespace ATL
