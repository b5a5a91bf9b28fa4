#pragma once
// Header-only COM call helpers: create an object with an error text naming its class, call one
// method with its HRESULT checked and its out-value cleaned up on failure, ask for an interface,
// turn a VARIANT into an interface, and narrow a BSTR. Every failure raises HResultException
// through HResultCheck (a non-negative HRESULT, S_FALSE included, is success). Nothing here logs.

#include "ComErrors/ComHelpers.h"
#include "ComErrors/HResultException.h"

#include <atlbase.h>
#include <objbase.h>
#include <oleauto.h>

#include <string>
#include <type_traits>
#include <utility>

namespace Qyr {

// Creates an object of class `clsid` as interface I: a failure raises HResultException whose
// description is "CoCreateInstance({CLASS-ID})" (braced, upper-case, as StringFromGUID2 writes it).
template <typename I>
ATL::CComPtr<I> CheckedCoCreateInstance(const CLSID& clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL)
{
    // The class ID is ASCII, so the wide text is the narrowed one widened byte by byte.
    const std::wstring text = L"CoCreateInstance(" + GuidToWString(clsid) + L")";
    ATL::CComPtr<I> object;
    const HRESULT hr = ::CoCreateInstance(clsid, outer, context, __uuidof(I), reinterpret_cast<void**>(&object));
    if (FAILED(hr))
        HResultCheck(hr, text);
    return object;
}

// The same, filling a reference the caller holds (reset first, empty after a failure).
template <typename I>
void CheckedCoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, ATL::CComPtr<I>& object)
{
    object.Release();
    object = CheckedCoCreateInstance<I>(clsid, outer, context);
}

// Sets `target` to `source`'s interface I; a null source leaves it null without an error, any
// failed query (E_NOINTERFACE included) raises HResultException with `target` null.
template <typename I>
void CheckedQueryInterface(IUnknown* source, ATL::CComPtr<I>& target)
{
    target.Release();
    if (source == nullptr)
        return;
    I* raw = nullptr;
    const HRESULT hr = source->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&raw));
    if (FAILED(hr)) {
        if (raw != nullptr)
            raw->Release();
        HResultCheck{hr};
    }
    target.Attach(raw);
}

// The interface I of the object a VARIANT holds: a VT_DISPATCH is queried directly (null gives a
// null result); any other type is first converted to VT_DISPATCH into a VARIANT of its own
// (a failed conversion raises), which is cleared afterwards. `value` is left untouched.
template <typename I>
ATL::CComPtr<I> VariantToInterface(const VARIANT& value)
{
    ATL::CComPtr<I> result;
    if (value.vt == VT_DISPATCH) {
        CheckedQueryInterface(value.pdispVal, result);
        return result;
    }
    VARIANT converted;
    ::VariantInit(&converted);
    const HRESULT hr = ::VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_DISPATCH);
    if (FAILED(hr)) {
        ::VariantClear(&converted);
        HResultCheck{hr};
    }
    try {
        CheckedQueryInterface(converted.pdispVal, result);
    } catch (...) {
        ::VariantClear(&converted);
        throw;
    }
    ::VariantClear(&converted);
    return result;
}

// A BSTR as bytes: the UTF-16 units up to the first zero unit, each kept as its low 8 bits (no
// code page). BSTR text is UTF-32 here, so a character above U+FFFF counts as its two surrogate
// units and gives two bytes. A null BSTR gives the empty string.
inline std::string BstrToString(BSTR text)
{
    std::string result;
    if (text == nullptr)
        return result;
    for (const wchar_t* c = text; *c != 0; ++c) {
        const auto code = static_cast<std::uint32_t>(*c);
        if (code > 0xFFFF && code <= 0x10FFFF) {
            const std::uint32_t v = code - 0x10000;
            result.push_back(static_cast<char>((0xD800 + (v >> 10)) & 0xFF));
            result.push_back(static_cast<char>((0xDC00 + (v & 0x3FF)) & 0xFF));
        } else {
            result.push_back(static_cast<char>(code & 0xFF));
        }
    }
    return result;
}

} // namespace Qyr

namespace Qyr::Tem::Kelvo {

// Calls one method of a COM object and checks its HRESULT: a negative one raises HResultException
// (with the thread's error information), every other value is success. This form is for methods
// that take input values or fill plain values (integers, doubles, VARIANT_BOOL): nothing is reset.
template <typename I, typename Method, typename... Args>
void CallComMethod(I* object, Method method, Args&&... args)
{
    HResultCheck((object->*method)(std::forward<Args>(args)...));
}

// An out interface: nulled before the call, released (and nulled) when the check raises; after
// success it holds what the method handed out, possibly null.
template <typename I, typename Method, typename Out>
    requires std::is_base_of_v<IUnknown, Out>
void CallComMethod(I* object, Method method, Out** out)
{
    *out = nullptr;
    const HRESULT hr = (object->*method)(out);
    if (FAILED(hr) && *out) {
        (*out)->Release();
        *out = nullptr;
    }
    HResultCheck{hr};
}

// An out interface for a 32-bit integer argument: the same reset and clean-up.
template <typename I, typename Method, typename Out>
    requires std::is_base_of_v<IUnknown, Out>
void CallComMethod(I* object, Method method, LONG value, Out** out)
{
    *out = nullptr;
    const HRESULT hr = (object->*method)(value, out);
    if (FAILED(hr) && *out) {
        (*out)->Release();
        *out = nullptr;
    }
    HResultCheck{hr};
}

// An interface returned for one 32-bit argument (a switch index, a kind): what the method hands
// out is released when the check raises; after success the result holds it, possibly null.
template <typename I, typename Arg, typename Out>
    requires(std::is_base_of_v<IUnknown, Out> && std::is_integral_v<Arg> && sizeof(Arg) == 4)
ATL::CComPtr<Out> CallComMethod(I* object, HRESULT (I::*method)(Arg, Out**), Arg value)
{
    ATL::CComPtr<Out> result;
    Out* raw = nullptr;
    const HRESULT hr = (object->*method)(value, &raw);
    if (FAILED(hr) && raw)
        raw->Release();
    HResultCheck{hr};
    result.Attach(raw);
    return result;
}

// A VARIANT: initialised before the call, cleared when the check raises.
template <typename I, typename Method>
void CallComMethod(I* object, Method method, VARIANT* out)
{
    ::VariantInit(out);
    const HRESULT hr = (object->*method)(out);
    if (FAILED(hr))
        ::VariantClear(out);
    HResultCheck{hr};
}

// A BSTR: nulled before the call, freed (and nulled) when the check raises.
template <typename I, typename Method>
void CallComMethod(I* object, Method method, BSTR* out)
{
    *out = nullptr;
    const HRESULT hr = (object->*method)(out);
    if (FAILED(hr) && *out) {
        ::SysFreeString(*out);
        *out = nullptr;
    }
    HResultCheck{hr};
}

} // namespace Qyr::Tem::Kelvo
