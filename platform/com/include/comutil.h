#pragma once
// The compiler's COM support classes: _bstr_t (a shared, reference-counted BSTR) and _variant_t
// (a VARIANT that owns its value). Failures throw _com_error (see comdef.h). Narrow text is UTF-8
// where Windows would use the ANSI code page.

#include "ole2.h"

#include <atomic>
#include <string>

class _variant_t;

[[noreturn]] void _com_issue_error(HRESULT hr);

class _bstr_t {
public:
    _bstr_t() noexcept = default;
    _bstr_t(const _bstr_t& other) noexcept : m_data(other.m_data) { AddRef(); }
    _bstr_t(_bstr_t&& other) noexcept : m_data(other.m_data) { other.m_data = nullptr; }
    _bstr_t(const char* text);
    _bstr_t(const wchar_t* text);
    _bstr_t(const std::wstring& text);
    // fCopy false takes over the BSTR; true copies it.
    _bstr_t(BSTR text, bool fCopy);
    _bstr_t(const _variant_t& value);
    ~_bstr_t() { Release(); }

    _bstr_t& operator=(const _bstr_t& other) noexcept;
    _bstr_t& operator=(_bstr_t&& other) noexcept;
    _bstr_t& operator=(const char* text);
    _bstr_t& operator=(const wchar_t* text);

    _bstr_t& operator+=(const _bstr_t& other);
    _bstr_t operator+(const _bstr_t& other) const;
    friend _bstr_t operator+(const wchar_t* a, const _bstr_t& b) { return _bstr_t(a) + b; }
    friend _bstr_t operator+(const char* a, const _bstr_t& b) { return _bstr_t(a) + b; }

    // The text; null for an empty _bstr_t (as the wrapped BSTR).
    operator const wchar_t*() const noexcept { return m_data ? m_data->wide : nullptr; }
    operator wchar_t*() const noexcept { return m_data ? m_data->wide : nullptr; }
    // UTF-8 text, made on first use and kept with the string; null for an empty _bstr_t.
    operator const char*() const;
    operator char*() const;
    bool operator!() const noexcept { return !m_data || !m_data->wide; }

    // Whole-text comparisons (null equals the empty text).
    bool operator==(const _bstr_t& other) const noexcept { return Compare(other) == 0; }
    bool operator!=(const _bstr_t& other) const noexcept { return Compare(other) != 0; }
    bool operator<(const _bstr_t& other) const noexcept { return Compare(other) < 0; }
    bool operator>(const _bstr_t& other) const noexcept { return Compare(other) > 0; }
    bool operator<=(const _bstr_t& other) const noexcept { return Compare(other) <= 0; }
    bool operator>=(const _bstr_t& other) const noexcept { return Compare(other) >= 0; }

    unsigned int length() const noexcept { return m_data ? ::SysStringLen(m_data->wide) : 0; }
    // A new BSTR with the text (fCopy) or the wrapped one itself (still owned by this object).
    BSTR copy(bool fCopy = true) const;
    BSTR GetBSTR() { return m_data ? m_data->wide : nullptr; }
    // Empties the object and returns the address of its BSTR, for an out parameter.
    BSTR* GetAddress();
    void Assign(BSTR text);
    void Attach(BSTR text);
    BSTR Detach();

private:
    struct Data {
        std::atomic<long> refs{1};
        BSTR wide = nullptr;
        mutable char* narrow = nullptr;
        ~Data();
    };

    void AddRef() noexcept
    {
        if (m_data)
            ++m_data->refs;
    }
    void Release() noexcept
    {
        if (m_data && --m_data->refs == 0)
            delete m_data;
        m_data = nullptr;
    }
    static Data* Own(BSTR text);   // takes over text (may be null)
    int Compare(const _bstr_t& other) const noexcept;

    Data* m_data = nullptr;
};

class _variant_t : public VARIANT {
public:
    _variant_t() noexcept { ::VariantInit(this); }
    _variant_t(const VARIANT& value);
    _variant_t(const _variant_t& value) : _variant_t(static_cast<const VARIANT&>(value)) {}
    _variant_t(_variant_t&& value) noexcept;
    // fCopy false takes over the variant's value (leaving it VT_EMPTY).
    _variant_t(VARIANT& value, bool fCopy);
    _variant_t(short value, VARTYPE vt = VT_I2);
    _variant_t(LONG value, VARTYPE vt = VT_I4);
    _variant_t(float value) noexcept { vt = VT_R4; fltVal = value; }
    _variant_t(double value, VARTYPE vt = VT_R8);
    _variant_t(const CY& value) noexcept { vt = VT_CY; cyVal = value; }
    _variant_t(const _bstr_t& value);
    _variant_t(const wchar_t* value);
    _variant_t(const char* value);
    _variant_t(IDispatch* value, bool fAddRef = true) noexcept;
    _variant_t(IUnknown* value, bool fAddRef = true) noexcept;
    _variant_t(bool value) noexcept { vt = VT_BOOL; boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; }
    _variant_t(BYTE value) noexcept { vt = VT_UI1; bVal = value; }
    _variant_t(char value) noexcept { vt = VT_I1; cVal = value; }
    _variant_t(unsigned short value) noexcept { vt = VT_UI2; uiVal = value; }
    _variant_t(ULONG value) noexcept { vt = VT_UI4; ulVal = value; }
    _variant_t(LONGLONG value) noexcept { vt = VT_I8; llVal = value; }                // C++ long
    _variant_t(long long value) noexcept { vt = VT_I8; llVal = value; }
    _variant_t(ULONGLONG value) noexcept { vt = VT_UI8; ullVal = value; }             // unsigned long
    _variant_t(unsigned long long value) noexcept { vt = VT_UI8; ullVal = value; }
    ~_variant_t() { ::VariantClear(this); }

    _variant_t& operator=(const VARIANT& value);
    _variant_t& operator=(const _variant_t& value) { return *this = static_cast<const VARIANT&>(value); }
    _variant_t& operator=(_variant_t&& value) noexcept;
    // Typed assignments keep the C++ type's VARIANT type, as the compiler's support does; some
    // keep the variant's current type: a short assigned to VT_BOOL, a LONG (int, HRESULT) to
    // VT_ERROR, VT_BOOL or VT_INT, a double to VT_DATE.
    _variant_t& operator=(short value);
    _variant_t& operator=(LONG value);
    _variant_t& operator=(float value);
    _variant_t& operator=(double value);
    _variant_t& operator=(const CY& value);
    _variant_t& operator=(const _bstr_t& value);
    _variant_t& operator=(const wchar_t* value);
    _variant_t& operator=(const char* value);
    _variant_t& operator=(IDispatch* value);
    _variant_t& operator=(IUnknown* value);
    _variant_t& operator=(bool value);
    _variant_t& operator=(BYTE value);
    _variant_t& operator=(char value);
    _variant_t& operator=(unsigned short value);
    _variant_t& operator=(ULONG value);
    _variant_t& operator=(LONGLONG value);
    _variant_t& operator=(long long value);
    _variant_t& operator=(ULONGLONG value);
    _variant_t& operator=(unsigned long long value);

    // Conversions through VariantChangeType; a failed conversion throws _com_error.
    operator short() const;
    operator LONG() const;
    operator float() const;
    operator double() const;
    operator bool() const;
    operator BYTE() const;
    operator ULONG() const;
    operator LONGLONG() const;
    operator ULONGLONG() const;
    operator _bstr_t() const;
    operator IDispatch*() const;   // AddRef'd
    operator IUnknown*() const;    // AddRef'd

    bool operator==(const VARIANT& other) const;
    bool operator!=(const VARIANT& other) const { return !(*this == other); }

    void Clear();
    void ChangeType(VARTYPE type, const _variant_t* source = nullptr);
    void Attach(VARIANT& value);
    VARIANT Detach();
    VARIANT& GetVARIANT() noexcept { return *this; }
    VARIANT* GetAddress();
    void SetString(const char* text);

private:
    _variant_t Converted(VARTYPE type) const;
    // Clears the value and sets the type (for the typed assignments).
    void Reset(VARTYPE type) noexcept;
};

extern _variant_t vtMissing;
