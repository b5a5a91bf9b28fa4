#pragma once
// ATL-style helpers of the same names and behaviour: CComPtr, CComQIPtr, CComBSTR, CComVariant,
// CAtlException and AtlThrow, the threading-model classes. The object base and the connection-point
// helpers are in atlcom.h. Everything is in namespace ATL, which is brought into the global
// namespace unless _ATL_NO_AUTOMATIC_NAMESPACE is defined (as ATL does).

#include "ole2.h"

#include <atomic>
#include <cassert>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace ATL {

// ---- exceptions -------------------------------------------------------------------------------------

// What AtlThrow throws: an HRESULT, not derived from std::exception.
class CAtlException {
public:
    CAtlException() noexcept : m_hr(E_FAIL) {}
    CAtlException(HRESULT hr) noexcept : m_hr(hr) {}
    operator HRESULT() const noexcept { return m_hr; }

    HRESULT m_hr;
};

[[noreturn]] inline void AtlThrow(HRESULT hr)
{
    throw CAtlException(hr);
}

inline void AtlThrowIfFailed(HRESULT hr)
{
    if (FAILED(hr))
        AtlThrow(hr);
}

// ---- threading models -------------------------------------------------------------------------------

struct CComMultiThreadModel {
    static ULONG Increment(std::atomic<ULONG>& v) noexcept { return ++v; }
    static ULONG Decrement(std::atomic<ULONG>& v) noexcept { return --v; }
    using AutoCriticalSection = std::recursive_mutex;
};

struct CComSingleThreadModel {
    static ULONG Increment(std::atomic<ULONG>& v) noexcept { return ++v; }
    static ULONG Decrement(std::atomic<ULONG>& v) noexcept { return --v; }
    using AutoCriticalSection = std::recursive_mutex;
};

using CComObjectThreadModel = CComMultiThreadModel;
using CComGlobalsThreadModel = CComMultiThreadModel;

// ---- smart interface pointers -----------------------------------------------------------------------

// Owns one reference to an interface. operator& hands out the address for an out parameter; the
// pointer must be empty then (it would leak otherwise): debug builds assert it, as ATL does.
template <typename T>
class CComPtr {
public:
    CComPtr() noexcept = default;
    CComPtr(decltype(nullptr)) noexcept {}
    CComPtr(T* lp) noexcept : p(lp)
    {
        if (p)
            p->AddRef();
    }
    CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}
    CComPtr(CComPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
    template <typename Q>
    CComPtr(const CComPtr<Q>& other) noexcept : CComPtr(static_cast<T*>(other.p)) {}
    ~CComPtr() { Release(); }

    CComPtr& operator=(T* lp) noexcept
    {
        if (lp != p) {
            if (lp)
                lp->AddRef();
            T* old = p;
            p = lp;
            if (old)
                old->Release();
        }
        return *this;
    }
    CComPtr& operator=(const CComPtr& other) noexcept { return *this = other.p; }
    CComPtr& operator=(CComPtr&& other) noexcept
    {
        if (this != std::addressof(other)) {
            T* old = p;
            p = other.p;
            other.p = nullptr;
            if (old)
                old->Release();
        }
        return *this;
    }
    CComPtr& operator=(decltype(nullptr)) noexcept
    {
        Release();
        return *this;
    }
    // A pointer to another interface: queries the object for T (empty when it lacks T).
    template <typename Q>
    CComPtr& operator=(const CComPtr<Q>& other) noexcept
    {
        if (static_cast<IUnknown*>(other.p) == static_cast<IUnknown*>(p))
            return *this;
        T* fresh = nullptr;
        if (other.p)
            other.p->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&fresh));
        T* old = p;
        p = fresh;
        if (old)
            old->Release();
        return *this;
    }

    operator T*() const noexcept { return p; }
    T& operator*() const { return *p; }
    T* operator->() const noexcept { return p; }
    T** operator&() noexcept
    {
        assert(p == nullptr && "CComPtr::operator& on a pointer that holds a reference");
        return &p;
    }
    bool operator!() const noexcept { return p == nullptr; }
    bool operator==(T* other) const noexcept { return p == other; }
    bool operator!=(T* other) const noexcept { return p != other; }
    bool operator==(decltype(nullptr)) const noexcept { return p == nullptr; }
    bool operator!=(decltype(nullptr)) const noexcept { return p != nullptr; }
    bool operator<(T* other) const noexcept { return p < other; }

    // Drops the reference held (and empties the pointer).
    void Release() noexcept
    {
        T* old = p;
        if (old) {
            p = nullptr;
            old->Release();
        }
    }
    // Takes over a reference without AddRef.
    void Attach(T* lp) noexcept
    {
        T* old = p;
        p = lp;
        if (old)
            old->Release();
    }
    // Hands the reference over without Release.
    T* Detach() noexcept
    {
        T* old = p;
        p = nullptr;
        return old;
    }
    HRESULT CopyTo(T** out) const noexcept
    {
        if (!out)
            return E_POINTER;
        *out = p;
        if (p)
            p->AddRef();
        return S_OK;
    }
    template <typename Q>
    HRESULT QueryInterface(Q** out) const noexcept
    {
        if (!out)
            return E_POINTER;
        if (!p) {
            *out = nullptr;
            return E_POINTER;
        }
        return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(out));
    }
    // COM identity: both pointers' IUnknown are the same object (two nulls are the same).
    bool IsEqualObject(IUnknown* other) const noexcept
    {
        if (!p && !other)
            return true;
        if (!p || !other)
            return false;
        IUnknown* a = nullptr;
        IUnknown* b = nullptr;
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
        other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
        const bool same = a && a == b;
        if (a)
            a->Release();
        if (b)
            b->Release();
        return same;
    }
    HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) noexcept
    {
        Release();
        return ::CoCreateInstance(clsid, outer, context, __uuidof(T), reinterpret_cast<void**>(&p));
    }
    HRESULT CoCreateInstance(LPCOLESTR progId, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) noexcept
    {
        CLSID clsid;
        const HRESULT hr = ::CLSIDFromProgID(progId, &clsid);
        if (FAILED(hr)) {
            Release();
            return hr;
        }
        return CoCreateInstance(clsid, outer, context);
    }

    T* p = nullptr;
};

// A CComPtr that fills itself by QueryInterface from any interface pointer it is given.
template <typename T, const IID* piid = &__uuidof(T)>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() noexcept = default;
    CComQIPtr(decltype(nullptr)) noexcept {}
    CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}
    CComQIPtr(const CComQIPtr& other) noexcept : CComPtr<T>(other.p) {}
    CComQIPtr(IUnknown* unknown) noexcept
    {
        if (unknown)
            unknown->QueryInterface(*piid, reinterpret_cast<void**>(&this->p));
    }
    template <typename Q>
    CComQIPtr(const CComPtr<Q>& other) noexcept : CComQIPtr(static_cast<IUnknown*>(other.p)) {}

    CComQIPtr& operator=(T* lp) noexcept
    {
        CComPtr<T>::operator=(lp);
        return *this;
    }
    CComQIPtr& operator=(const CComQIPtr& other) noexcept
    {
        CComPtr<T>::operator=(other.p);
        return *this;
    }
    CComQIPtr& operator=(IUnknown* unknown) noexcept
    {
        T* fresh = nullptr;
        if (unknown)
            unknown->QueryInterface(*piid, reinterpret_cast<void**>(&fresh));
        this->Attach(fresh);
        return *this;
    }
};

// CComQIPtr of IUnknown needs no query: any interface pointer already is one.
template <>
class CComQIPtr<IUnknown, &IID_IUnknown> : public CComPtr<IUnknown> {
public:
    CComQIPtr() noexcept = default;
    CComQIPtr(IUnknown* lp) noexcept
    {
        if (lp)
            lp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&p));
    }
    CComQIPtr& operator=(IUnknown* lp) noexcept
    {
        IUnknown* fresh = nullptr;
        if (lp)
            lp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fresh));
        Attach(fresh);
        return *this;
    }
};

// ---- CComBSTR ---------------------------------------------------------------------------------------

// Owns one BSTR (null for the empty text). Allocation failures throw CAtlException(E_OUTOFMEMORY).
class CComBSTR {
public:
    CComBSTR() noexcept = default;
    CComBSTR(decltype(nullptr)) noexcept {}
    CComBSTR(LPCOLESTR text) : m_str(Alloc(text)) {}
    // `length` characters: uninitialised (and terminated) ones, or those of `text`. A length of 0
    // gives the null BSTR; a negative one throws CAtlException(E_INVALIDARG).
    explicit CComBSTR(int length) : m_str(AllocCount(nullptr, length)) {}
    CComBSTR(int length, LPCOLESTR text) : m_str(AllocCount(text, length)) {}
    // The first `length` bytes of UTF-8 text (uninitialised characters when text is null).
    CComBSTR(int length, const char* text);
    CComBSTR(const std::wstring& text) : m_str(AllocLen(text.data(), static_cast<UINT>(text.size()))) {}
    // Narrow text is UTF-8.
    CComBSTR(const char* text);
    CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}
    CComBSTR(CComBSTR&& other) noexcept : m_str(other.m_str) { other.m_str = nullptr; }
    ~CComBSTR() { ::SysFreeString(m_str); }

    CComBSTR& operator=(const CComBSTR& other)
    {
        if (this != std::addressof(other)) {
            BSTR fresh = other.Copy();
            ::SysFreeString(m_str);
            m_str = fresh;
        }
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& other) noexcept
    {
        if (this != std::addressof(other)) {
            ::SysFreeString(m_str);
            m_str = other.m_str;
            other.m_str = nullptr;
        }
        return *this;
    }
    CComBSTR& operator=(LPCOLESTR text)
    {
        if (text != m_str) {
            BSTR fresh = Alloc(text);
            ::SysFreeString(m_str);
            m_str = fresh;
        }
        return *this;
    }

    operator BSTR() const noexcept { return m_str; }
    BSTR* operator&() noexcept { return &m_str; }
    bool operator!() const noexcept { return m_str == nullptr; }

    unsigned int Length() const noexcept { return ::SysStringLen(m_str); }
    unsigned int ByteLength() const noexcept { return ::SysStringByteLen(m_str); }
    // Copies keep the byte length: a BSTR may carry bytes, of any count.
    BSTR Copy() const
    {
        if (!m_str)
            return nullptr;
        BSTR s = ::SysAllocStringByteLen(reinterpret_cast<LPCSTR>(m_str), ::SysStringByteLen(m_str));
        if (!s)
            AtlThrow(E_OUTOFMEMORY);
        return s;
    }
    HRESULT CopyTo(BSTR* out) const noexcept
    {
        if (!out)
            return E_POINTER;
        *out = m_str ? ::SysAllocStringByteLen(reinterpret_cast<LPCSTR>(m_str), ::SysStringByteLen(m_str)) : nullptr;
        return m_str && !*out ? E_OUTOFMEMORY : S_OK;
    }
    // A VT_BSTR copy into the variant, which is taken as uninitialised (not cleared first).
    HRESULT CopyTo(VARIANT* out) const noexcept
    {
        if (!out)
            return E_POINTER;
        BSTR copy = nullptr;
        const HRESULT hr = CopyTo(&copy);
        if (FAILED(hr))
            return hr;
        out->vt = VT_BSTR;
        out->bstrVal = copy;
        return S_OK;
    }
    void Attach(BSTR text) noexcept
    {
        if (text != m_str) {
            ::SysFreeString(m_str);
            m_str = text;
        }
    }
    BSTR Detach() noexcept
    {
        BSTR s = m_str;
        m_str = nullptr;
        return s;
    }
    void Empty() noexcept
    {
        ::SysFreeString(m_str);
        m_str = nullptr;
    }
    // Appending nothing to a null string gives the empty string, not null (as ATL).
    HRESULT Append(LPCOLESTR text, int length) noexcept
    {
        if (!text || length < 0 || (m_str && length == 0))
            return S_OK;
        const UINT old = Length();
        BSTR fresh = ::SysAllocStringLen(nullptr, old + static_cast<UINT>(length));
        if (!fresh)
            return E_OUTOFMEMORY;
        if (old)
            std::wmemcpy(fresh, m_str, old);
        std::wmemcpy(fresh + old, text, static_cast<std::size_t>(length));
        ::SysFreeString(m_str);
        m_str = fresh;
        return S_OK;
    }
    HRESULT Append(LPCOLESTR text) noexcept { return text ? Append(text, static_cast<int>(std::wcslen(text))) : S_OK; }
    HRESULT Append(const CComBSTR& other) noexcept { return Append(other.m_str, static_cast<int>(other.Length())); }
    HRESULT Append(wchar_t c) noexcept { return Append(&c, 1); }
    CComBSTR& operator+=(const CComBSTR& other)
    {
        AtlThrowIfFailed(Append(other));
        return *this;
    }
    CComBSTR& operator+=(LPCOLESTR text)
    {
        AtlThrowIfFailed(Append(text));
        return *this;
    }
    // Text comparison. Two CComBSTRs compare as texts (null equals empty, as VarBstrCmp); against
    // a plain text, null equals only null (a null CComBSTR is not L"").
    bool operator==(const CComBSTR& other) const noexcept { return Compare(other.m_str) == 0; }
    bool operator!=(const CComBSTR& other) const noexcept { return Compare(other.m_str) != 0; }
    bool operator==(LPCOLESTR text) const noexcept
    {
        if (!m_str || !text)
            return !m_str && !text;
        return Compare(text) == 0;
    }
    bool operator!=(LPCOLESTR text) const noexcept { return !(*this == text); }
    bool operator<(const CComBSTR& other) const noexcept { return Compare(other.m_str) < 0; }
    HRESULT ToLower() noexcept;
    HRESULT ToUpper() noexcept;

    BSTR m_str = nullptr;

private:
    // Compares whole texts by length and characters (BSTRs may hold zero characters).
    int Compare(LPCOLESTR other) const noexcept
    {
        const std::size_t a = Length();
        const std::size_t b = other ? (other == m_str ? a : std::wcslen(other)) : 0;
        const int c = std::wmemcmp(m_str ? m_str : L"", other ? other : L"", a < b ? a : b);
        if (c != 0)
            return c;
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    static BSTR Alloc(LPCOLESTR text)
    {
        if (!text)
            return nullptr;
        BSTR s = ::SysAllocString(text);
        if (!s)
            AtlThrow(E_OUTOFMEMORY);
        return s;
    }
    // What the counted constructors hold: null for no characters.
    static BSTR AllocCount(LPCOLESTR text, int length)
    {
        if (length < 0)
            AtlThrow(E_INVALIDARG);
        return length == 0 ? nullptr : AllocLen(text, static_cast<UINT>(length));
    }
    static BSTR AllocLen(LPCOLESTR text, UINT length)
    {
        BSTR s = ::SysAllocStringLen(text, length);
        if (!s)
            AtlThrow(E_OUTOFMEMORY);
        return s;
    }
};

// ---- CComVariant ------------------------------------------------------------------------------------

// A VARIANT that owns its value: copies are deep, destruction clears. Failures of the constructors
// leave the variant VT_ERROR with the failure in scode, as ATL does.
class CComVariant : public VARIANT {
public:
    CComVariant() noexcept { ::VariantInit(this); }
    ~CComVariant() { Clear(); }
    CComVariant(const VARIANT& other) { ::VariantInit(this); InternalCopy(&other); }
    CComVariant(const CComVariant& other) { ::VariantInit(this); InternalCopy(&other); }
    CComVariant(CComVariant&& other) noexcept
    {
        std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&other), sizeof(VARIANT));
        ::VariantInit(&other);
    }
    CComVariant(LPCOLESTR text) { ::VariantInit(this); *this = text; }
    CComVariant(const CComBSTR& text) { ::VariantInit(this); *this = text; }
    CComVariant(const char* text) { ::VariantInit(this); *this = CComBSTR(text); }
    // Each C++ type keeps its VARIANT type (see the table in the README). int, LONG and HRESULT
    // are one 32-bit type here: VT_I4, or VT_INT or VT_ERROR when asked for.
    CComVariant(bool value) noexcept { vt = VT_BOOL; boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; }
    CComVariant(int value, VARTYPE type = VT_I4) noexcept { SetInt(value, type); }
    CComVariant(char value) noexcept { vt = VT_I1; cVal = value; }
    CComVariant(BYTE value) noexcept { vt = VT_UI1; bVal = value; }
    CComVariant(short value) noexcept { vt = VT_I2; iVal = value; }
    CComVariant(unsigned short value) noexcept { vt = VT_UI2; uiVal = value; }
    CComVariant(unsigned int value, VARTYPE type = VT_UI4) noexcept
    {
        vt = type == VT_UINT ? VT_UINT : VT_UI4;
        ulVal = value;
    }
    CComVariant(long value) noexcept { vt = VT_I8; llVal = value; }                 // LONGLONG
    CComVariant(long long value) noexcept { vt = VT_I8; llVal = value; }
    CComVariant(unsigned long value) noexcept { vt = VT_UI8; ullVal = value; }      // ULONGLONG
    CComVariant(unsigned long long value) noexcept { vt = VT_UI8; ullVal = value; }
    CComVariant(float value) noexcept { vt = VT_R4; fltVal = value; }
    CComVariant(double value, VARTYPE type = VT_R8) noexcept
    {
        vt = type == VT_DATE ? VT_DATE : VT_R8;
        dblVal = value;
    }
    CComVariant(CY value) noexcept { vt = VT_CY; cyVal = value; }
    CComVariant(IDispatch* value) noexcept
    {
        vt = VT_DISPATCH;
        pdispVal = value;
        if (pdispVal)
            pdispVal->AddRef();
    }
    CComVariant(IUnknown* value) noexcept
    {
        vt = VT_UNKNOWN;
        punkVal = value;
        if (punkVal)
            punkVal->AddRef();
    }
    CComVariant(const SAFEARRAY* value);

    CComVariant& operator=(const CComVariant& other)
    {
        if (this != std::addressof(other))
            InternalCopy(&other);
        return *this;
    }
    CComVariant& operator=(CComVariant&& other) noexcept
    {
        if (this != std::addressof(other)) {
            Clear();
            std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&other), sizeof(VARIANT));
            ::VariantInit(&other);
        }
        return *this;
    }
    CComVariant& operator=(const VARIANT& other)
    {
        if (static_cast<const VARIANT*>(this) != &other)
            InternalCopy(&other);
        return *this;
    }
    CComVariant& operator=(LPCOLESTR text)
    {
        BSTR fresh = text ? ::SysAllocString(text) : nullptr;
        Clear();
        vt = VT_BSTR;
        bstrVal = fresh;
        if (text && !fresh) {
            vt = VT_ERROR;
            scode = E_OUTOFMEMORY;
        }
        return *this;
    }
    // Copied by byte length, embedded zero characters and odd byte counts included.
    CComVariant& operator=(const CComBSTR& text)
    {
        BSTR fresh = text.m_str ? ::SysAllocStringByteLen(reinterpret_cast<LPCSTR>(text.m_str), text.ByteLength())
                                : nullptr;
        Clear();
        vt = VT_BSTR;
        bstrVal = fresh;
        if (text.m_str && !fresh) {
            vt = VT_ERROR;
            scode = E_OUTOFMEMORY;
        }
        return *this;
    }
    CComVariant& operator=(bool value) { Clear(); vt = VT_BOOL; boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; return *this; }
    // Keeps VT_INT when the variant has it, as ATL.
    CComVariant& operator=(int value)
    {
        const VARTYPE keep = vt == VT_INT ? VT_INT : VT_I4;
        Clear();
        SetInt(value, keep);
        return *this;
    }
    CComVariant& operator=(char value) { Clear(); vt = VT_I1; cVal = value; return *this; }
    CComVariant& operator=(BYTE value) { Clear(); vt = VT_UI1; bVal = value; return *this; }
    CComVariant& operator=(short value) { Clear(); vt = VT_I2; iVal = value; return *this; }
    CComVariant& operator=(unsigned short value) { Clear(); vt = VT_UI2; uiVal = value; return *this; }
    // Keeps VT_UINT when the variant has it, as ATL.
    CComVariant& operator=(unsigned int value)
    {
        const VARTYPE keep = vt == VT_UINT ? VT_UINT : VT_UI4;
        Clear();
        vt = keep;
        ulVal = value;
        return *this;
    }
    CComVariant& operator=(float value) { Clear(); vt = VT_R4; fltVal = value; return *this; }
    CComVariant& operator=(double value) { Clear(); vt = VT_R8; dblVal = value; return *this; }
    CComVariant& operator=(long value) { Clear(); vt = VT_I8; llVal = value; return *this; }
    CComVariant& operator=(long long value) { Clear(); vt = VT_I8; llVal = value; return *this; }
    CComVariant& operator=(unsigned long value) { Clear(); vt = VT_UI8; ullVal = value; return *this; }
    CComVariant& operator=(unsigned long long value) { Clear(); vt = VT_UI8; ullVal = value; return *this; }
    CComVariant& operator=(CY value) { Clear(); vt = VT_CY; cyVal = value; return *this; }
    CComVariant& operator=(IUnknown* value) { CComVariant v(value); return *this = std::move(v); }
    CComVariant& operator=(IDispatch* value) { CComVariant v(value); return *this = std::move(v); }

    // Equality of type and value (texts by content, interfaces by pointer, as ATL compares).
    bool operator==(const VARIANT& other) const noexcept;
    bool operator!=(const VARIANT& other) const noexcept { return !(*this == other); }

    HRESULT Clear() { return ::VariantClear(this); }
    HRESULT Copy(const VARIANT* source) { return ::VariantCopy(this, source); }
    HRESULT Attach(VARIANT* source)
    {
        if (!source)
            return E_INVALIDARG;
        const HRESULT hr = Clear();
        if (FAILED(hr))
            return hr;
        std::memcpy(static_cast<VARIANT*>(this), source, sizeof(VARIANT));
        source->vt = VT_EMPTY;
        return S_OK;
    }
    HRESULT Detach(VARIANT* target)
    {
        if (!target)
            return E_POINTER;
        const HRESULT hr = ::VariantClear(target);
        if (FAILED(hr))
            return hr;
        std::memcpy(target, static_cast<VARIANT*>(this), sizeof(VARIANT));
        vt = VT_EMPTY;
        return S_OK;
    }
    HRESULT ChangeType(VARTYPE type, const VARIANT* source = nullptr)
    {
        return ::VariantChangeType(this, source ? source : this, 0, type);
    }

private:
    void SetInt(int value, VARTYPE type) noexcept
    {
        if (type == VT_ERROR) {
            vt = VT_ERROR;
            scode = value;
            return;
        }
        vt = type == VT_INT ? VT_INT : VT_I4;
        lVal = value;
    }
    void InternalCopy(const VARIANT* source)
    {
        const HRESULT hr = ::VariantCopy(this, source);
        if (FAILED(hr)) {
            vt = VT_ERROR;
            scode = hr;
        }
    }
};

} // namespace ATL

// The library's ATL module (CAtlModule, CAtlDllModuleT, _pAtlModule).
#include "atlmodule.h"

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif
