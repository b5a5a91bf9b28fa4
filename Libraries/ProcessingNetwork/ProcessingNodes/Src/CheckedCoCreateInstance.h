#pragma once
// Qyr::CheckedCoCreateInstance: creates a COM object by class id as interface I; a failure raises
// Qyr::HResultException whose description is "CoCreateInstance({CLASS-ID})".

#include "ComErrors/ComHelpers.h"
#include "ComErrors/HResultException.h"

#include <atlbase.h>
#include <objbase.h>

namespace Qyr {

template <typename I>
ATL::CComPtr<I> CheckedCoCreateInstance(const CLSID& clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL)
{
    ATL::CComPtr<I> object;
    const HRESULT hr = ::CoCreateInstance(clsid, outer, context, __uuidof(I), reinterpret_cast<void**>(&object));
    if (FAILED(hr))
        ThrowIfFailed(hr, L"CoCreateInstance(" + GuidToWString(clsid) + L")");
    return object;
}

} // namespace Qyr
