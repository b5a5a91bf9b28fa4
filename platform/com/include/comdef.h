#pragma once
// _com_error, the exception of the compiler's COM support, and _com_ptr_t smart pointers.

#include "comutil.h"

#include <type_traits>
#include <utility>

// An HRESULT with the error object that described it (if any). Not derived from std::exception.
class _com_error {
public:
    explicit _com_error(HRESULT hr, IErrorInfo* perrinfo = nullptr, bool fAddRef = false) noexcept;
    _com_error(const _com_error& other) noexcept;
    _com_error& operator=(const _com_error& other) noexcept;
    virtual ~_com_error();

    HRESULT Error() const noexcept { return m_hr; }
    WORD WCode() const noexcept { return HRESULTToWCode(m_hr); }
    // The error object, AddRef'd; null when there is none.
    IErrorInfo* ErrorInfo() const noexcept;

    // The error object's texts (empty without an error object).
    _bstr_t Description() const;
    _bstr_t Source() const;
    _bstr_t HelpFile() const;
    DWORD HelpContext() const noexcept;
    ::GUID GUID() const noexcept;

    // The system's text for the HRESULT (without its line break); "IDispatch error #n" for
    // dispatch codes 0x80040201 to 0x8004FFFF; "Unknown error 0x" and the digits otherwise.
    const wchar_t* ErrorMessage() const;

    static HRESULT WCodeToHRESULT(WORD code) noexcept
    {
        // Codes from 0xFE00 on do not fit the range of interface codes: the last one stands for them.
        return code >= 0xFE00 ? static_cast<HRESULT>(0x8004FFFFu) : static_cast<HRESULT>(0x80040200u + code);
    }
    static WORD HRESULTToWCode(HRESULT hr) noexcept
    {
        const auto u = static_cast<std::uint32_t>(hr);
        return u >= 0x80040200u && u <= 0x8004FFFFu ? static_cast<WORD>(u - 0x80040200u) : 0;
    }

private:
    HRESULT m_hr;
    IErrorInfo* m_perrinfo;
    mutable std::wstring m_message;
};

// Throws _com_error for hr, taking the thread's error object with it.
[[noreturn]] void _com_raise_error(HRESULT hr, IErrorInfo* perrinfo = nullptr);
// Throws _com_error for hr with the thread's error object when `object` supports error information
// for `iid` (ISupportErrorInfo), without one otherwise.
[[noreturn]] void _com_issue_errorex(HRESULT hr, IUnknown* object, REFIID iid);

// A smart interface pointer that throws _com_error where CComPtr returns an HRESULT:
// _COM_SMARTPTR_TYPEDEF(IThing, __uuidof(IThing)) declares IThingPtr.
template <typename I>
class _com_ptr_t {
public:
    using Interface = I;

    _com_ptr_t() noexcept = default;
    _com_ptr_t(decltype(nullptr)) noexcept {}
    _com_ptr_t(I* p, bool fAddRef = true) noexcept : m_p(p)
    {
        if (m_p && fAddRef)
            m_p->AddRef();
    }
    _com_ptr_t(const _com_ptr_t& other) noexcept : _com_ptr_t(other.m_p) {}
    _com_ptr_t(_com_ptr_t&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    // Any other interface pointer: QueryInterface (null when the object lacks I).
    template <typename Q, typename = std::enable_if_t<!std::is_same_v<Q, I>>>
    _com_ptr_t(Q* other)
    {
        if (other)
            other->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&m_p));
    }
    template <typename Q>
    _com_ptr_t(const _com_ptr_t<Q>& other) : _com_ptr_t(other.GetInterfacePtr()) {}
    // Creates an object of the class (throws _com_error on failure).
    explicit _com_ptr_t(const CLSID& clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL)
    {
        const HRESULT hr = CreateInstance(clsid, outer, context);
        if (FAILED(hr))
            _com_issue_error(hr);
    }
    ~_com_ptr_t() { Release(); }

    _com_ptr_t& operator=(const _com_ptr_t& other) noexcept
    {
        _com_ptr_t copy(other);
        std::swap(m_p, copy.m_p);
        return *this;
    }
    _com_ptr_t& operator=(_com_ptr_t&& other) noexcept
    {
        _com_ptr_t moved(std::move(other));
        std::swap(m_p, moved.m_p);
        return *this;
    }
    _com_ptr_t& operator=(I* p) noexcept
    {
        _com_ptr_t copy(p);
        std::swap(m_p, copy.m_p);
        return *this;
    }
    _com_ptr_t& operator=(decltype(nullptr)) noexcept
    {
        Release();
        return *this;
    }

    HRESULT CreateInstance(const CLSID& clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) noexcept
    {
        Release();
        return ::CoCreateInstance(clsid, outer, context, __uuidof(I), reinterpret_cast<void**>(&m_p));
    }
    HRESULT CreateInstance(LPCOLESTR progId, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) noexcept
    {
        CLSID clsid;
        const HRESULT hr = ::CLSIDFromString(progId, &clsid);
        if (FAILED(hr))
            return hr;
        return CreateInstance(clsid, outer, context);
    }
    template <typename Q>
    HRESULT QueryInterface(const IID& iid, Q*& out) const noexcept
    {
        if (!m_p)
            return E_POINTER;
        return m_p->QueryInterface(iid, reinterpret_cast<void**>(&out));
    }

    // Throws _com_error(E_POINTER) on an empty pointer.
    I* operator->() const
    {
        if (!m_p)
            _com_issue_error(E_POINTER);
        return m_p;
    }
    I& operator*() const
    {
        if (!m_p)
            _com_issue_error(E_POINTER);
        return *m_p;
    }
    operator I*() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    bool operator!() const noexcept { return m_p == nullptr; }
    I** operator&() noexcept
    {
        Release();
        return &m_p;
    }
    I* GetInterfacePtr() const noexcept { return m_p; }
    void Attach(I* p) noexcept
    {
        Release();
        m_p = p;
    }
    I* Detach() noexcept { return std::exchange(m_p, nullptr); }
    void Release() noexcept
    {
        if (I* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    void AddRef()
    {
        if (!m_p)
            _com_issue_error(E_POINTER);
        m_p->AddRef();
    }

private:
    I* m_p = nullptr;
};

#define _COM_SMARTPTR_TYPEDEF(Interface, iid) using Interface##Ptr = ::_com_ptr_t<Interface>
