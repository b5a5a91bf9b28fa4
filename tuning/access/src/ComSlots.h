#pragma once
// Gantry's own binding to outside dual interfaces that it knows by method position only (the
// metadata object model): method n counts from 1 after the seven methods of IUnknown and
// IDispatch, and takes one out pointer (or an index and an out pointer). Calls are checked with
// the reset and clean-up rules of the COM call helpers.

#include "ComErrors/HResultException.h"

#include <atlbase.h>
#include <oleauto.h>
#include <unknwn.h>

#include <type_traits>

namespace Qyr::Prismo::Infra::KelvoAccess::ComSlots {

template <typename... Args>
HRESULT Invoke(IUnknown* object, int method, Args... args)
{
    using Function = HRESULT (*)(IUnknown*, Args...);
    void* const* table = *reinterpret_cast<void* const* const*>(object);
    return reinterpret_cast<Function>(table[6 + method])(object, args...);
}

// A plain value (LONG, double, DATE, VARIANT_BOOL, GUID): nothing to reset or clean up.
template <typename T>
    requires(!std::is_pointer_v<T>)
void Get(IUnknown* object, int method, T& value)
{
    HResultCheck{Invoke(object, method, &value)};
}

// A BSTR: null before the call, freed on failure. The caller frees it after success.
inline void Get(IUnknown* object, int method, BSTR& text)
{
    text = nullptr;
    const HRESULT hr = Invoke(object, method, &text);
    if (FAILED(hr) && text != nullptr) {
        ::SysFreeString(text);
        text = nullptr;
    }
    HResultCheck{hr};
}

// An object: empty before the call, released on failure; may be null after success.
inline void Get(IUnknown* object, int method, ATL::CComPtr<IUnknown>& result)
{
    result.Release();
    IUnknown* raw = nullptr;
    const HRESULT hr = Invoke(object, method, &raw);
    if (FAILED(hr) && raw != nullptr) {
        raw->Release();
        raw = nullptr;
    }
    HResultCheck{hr};
    result.Attach(raw);
}

// The item at `index` of a collection object (method 2).
inline void GetItem(IUnknown* collection, LONG index, ATL::CComPtr<IUnknown>& result)
{
    result.Release();
    IUnknown* raw = nullptr;
    const HRESULT hr = Invoke(collection, 2, index, &raw);
    if (FAILED(hr) && raw != nullptr) {
        raw->Release();
        raw = nullptr;
    }
    HResultCheck{hr};
    result.Attach(raw);
}

} // namespace Qyr::Prismo::Infra::KelvoAccess::ComSlots
