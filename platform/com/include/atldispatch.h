#pragma once
// IDispatch over type information, ATL style: CComTypeInfoHolder loads the type information of
// one interface from its registered type library on first use and keeps it for the life of the
// process; IDispatchImpl implements IDispatch for a dual interface with it.
//
//     class CThing : public CComObjectRootEx<CComMultiThreadModel>,
//                    public IDispatchImpl<IThing, &__uuidof(IThing), &LIBID_ThingLib, 1, 0> {
//         BEGIN_COM_MAP(CThing)
//             COM_INTERFACE_ENTRY(IThing)
//             COM_INTERFACE_ENTRY(IDispatch)
//         END_COM_MAP()
//         ...
//     };
//
// Invoke converts the arguments to the declared types, calls the vtable function and turns a
// failed HRESULT into DISP_E_EXCEPTION with EXCEPINFO filled from the thread's error object.

#include "atlbase.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ATL {

class CComTypeInfoHolder {
public:
    constexpr CComTypeInfoHolder(const GUID* pguid, const GUID* plibid, WORD wMajor, WORD wMinor) noexcept
        : m_pguid(pguid), m_plibid(plibid), m_wMajor(wMajor), m_wMinor(wMinor)
    {
    }
    ~CComTypeInfoHolder();
    CComTypeInfoHolder(const CComTypeInfoHolder&) = delete;
    CComTypeInfoHolder& operator=(const CComTypeInfoHolder&) = delete;

    // Loads the type information once (LoadRegTypeLib, GetTypeInfoOfGuid); a failure is returned
    // and tried again on the next call.
    HRESULT EnsureTI(LCID lcid);
    // The type information with a new reference.
    HRESULT GetTI(LCID lcid, ITypeInfo** ppInfo);
    // IDispatch's: index 0 only (DISP_E_BADINDEX otherwise), E_POINTER for a null result.
    HRESULT GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo** pptinfo);
    // A single name is looked up in the cached member names (exact case, the last entry first);
    // everything else goes to the type information.
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgdispid);
    HRESULT Invoke(IDispatch* p, DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pdispparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr);

    const GUID* m_pguid;
    const GUID* m_plibid;
    WORD m_wMajor;
    WORD m_wMinor;

private:
    std::mutex m_mutex;
    std::atomic<ITypeInfo*> m_pInfo{nullptr};
    std::vector<std::pair<std::wstring, DISPID>> m_names;   // filled before m_pInfo is published
};

template <typename T, const IID* piid = &__uuidof(T), const GUID* plibid = &CAtlModule::m_libid, WORD wMajor = 1,
          WORD wMinor = 0, typename tihclass = CComTypeInfoHolder>
class IDispatchImpl : public T {
public:
    using _tihclass = tihclass;

    HRESULT GetTypeInfoCount(UINT* pctinfo) override
    {
        if (!pctinfo)
            return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo** pptinfo) override
    {
        return _tih.GetTypeInfo(itinfo, lcid, pptinfo);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgdispid) override
    {
        return _tih.GetIDsOfNames(riid, rgszNames, cNames, lcid, rgdispid);
    }
    HRESULT Invoke(DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pdispparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) override
    {
        return _tih.Invoke(static_cast<IDispatch*>(static_cast<T*>(this)), dispidMember, riid, lcid, wFlags, pdispparams,
                           pvarResult, pexcepinfo, puArgErr);
    }

protected:
    static HRESULT GetTI(LCID lcid, ITypeInfo** ppInfo) { return _tih.GetTI(lcid, ppInfo); }

    // One holder per template instance, constant-initialised.
    static inline tihclass _tih{piid, plibid, wMajor, wMinor};
};

} // namespace ATL
