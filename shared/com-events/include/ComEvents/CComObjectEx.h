#pragma once
// Qyr::CComObjectEx: the creatable ATL object of the multithreaded model for the system's own COM
// classes and event sinks.
//
//     class CSink : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public IThingEvents {
//         BEGIN_COM_MAP(CSink)
//             COM_INTERFACE_ENTRY(IThingEvents)
//         END_COM_MAP()
//         ...
//     };
//     Qyr::CComObjectEx<CSink>* sink = nullptr;
//     Qyr::CComObjectEx<CSink>::CreateInstance(&sink);         // reference count 0
//     ATL::CComPtr<Qyr::CComObjectEx<CSink>> held = Qyr::CreateComObjectEx<CSink>();   // one reference
//
// - AddRef and Release change the count atomically and return the new count; at 0 the object is
//   destroyed (virtual destructor, the class's FinalRelease first) and freed.
// - While it lives the object holds a lock on the ATL module of the deliverable it is compiled
//   into (ATL::_pAtlModule; none is taken when the deliverable has no module object).
// - Construction initialises the model's critical section (InitializeCriticalSectionEx); a
//   failure raises the Win32 error as Qyr::HResultException, before the module is locked, and the
//   half-built object is destroyed.
// - QueryInterface answers through the class's COM map: IUnknown (the map's first entry) and the
//   entries, E_POINTER for a null result pointer, E_NOINTERFACE otherwise.
//
// Header-only: each deliverable that uses it compiles its own copy (and links com_errors for
// HResultException).

#include "ComErrors/HResultException.h"

#include <atlcom.h>

#include <new>
#include <utility>

namespace Qyr {

template <typename Base>
class CComObjectEx : public Base {
public:
    using _BaseClass = Base;

    template <typename... Args>
    explicit CComObjectEx(Args&&... args) : Base(std::forward<Args>(args)...)
    {
        if (const HRESULT hr = this->_AtlInitialConstruct(); FAILED(hr))
            throw HResultException(hr);
        m_module = ATL::_pAtlModule;
        if (m_module)
            m_module->Lock();
    }

    virtual ~CComObjectEx()
    {
        // Far from zero while FinalRelease runs: an AddRef/Release pair there (handing `this` to
        // a sink) cannot destroy the object a second time.
        this->m_dwRef.store(0xC0000001u);
        this->FinalRelease();
        if (m_module)
            m_module->Unlock();
    }

    CComObjectEx(const CComObjectEx&) = delete;
    CComObjectEx& operator=(const CComObjectEx&) = delete;

    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override
    {
        const ULONG left = this->InternalRelease();
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT QueryInterface(REFIID iid, void** ppv) override { return this->_InternalQueryInterface(iid, ppv); }
    template <typename Q>
    HRESULT QueryInterface(Q** pp)
    {
        return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }

    // Creates an object with reference count 0 after a successful FinalConstruct (a failed one
    // destroys it and is returned). A failure of the constructor is raised, as above.
    template <typename... Args>
    static HRESULT CreateInstance(CComObjectEx<Base>** pp, Args&&... args)
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        auto* object = new (std::nothrow) CComObjectEx<Base>(std::forward<Args>(args)...);
        if (!object)
            return E_OUTOFMEMORY;
        object->InternalAddRef();   // FinalConstruct may hand out and drop references
        const HRESULT hr = object->FinalConstruct();
        object->InternalRelease();
        if (FAILED(hr)) {
            delete object;
            return hr;
        }
        *pp = object;
        return hr;
    }

private:
    ATL::CAtlModule* m_module = nullptr;
};

// Creates an object and hands out the first reference; a failed FinalConstruct raises
// HResultException.
template <typename Base, typename... Args>
ATL::CComPtr<CComObjectEx<Base>> CreateComObjectEx(Args&&... args)
{
    CComObjectEx<Base>* raw = nullptr;
    const HRESULT hr = CComObjectEx<Base>::CreateInstance(&raw, std::forward<Args>(args)...);
    if (FAILED(hr))
        throw HResultException(hr);
    return ATL::CComPtr<CComObjectEx<Base>>(raw);
}

} // namespace Qyr
