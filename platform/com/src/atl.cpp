// The out-of-line parts of the ATL-style helpers.
#include "atlbase.h"
#include "win32text.h"

#include <cwctype>
#include <string>

namespace ATL {

// Builds BSTRs from UTF-8 text, changes their case in place, and copies and compares variants.
// Narrow text is widened into a temporary string first, so the allocated length counts wide
// characters, not input bytes. Array copies report failure through the variant itself, and
// comparison looks at the type tag before any value.
CComBSTR::CComBSTR(const char* text)
{
    if (text) {
        const std::wstring wide = Win32Text::FromUtf8(text);
        m_str = AllocLen(wide.data(), static_cast<UINT>(wide.size()));
    }
}

CComBSTR::CComBSTR(int length, const char* text)
{
    if (length < 0)
        AtlThrow(E_INVALIDARG);
    if (length == 0)
        return;
    if (!text) {
        m_str = AllocLen(nullptr, static_cast<UINT>(length));
        return;
    }
    // The length counts input bytes and zeros inside them are kept; the two UTF-8 bytes of é give
    // one wide character.
    const std::wstring wide = Win32Text::FromUtf8(std::string(text, static_cast<std::size_t>(length)));
    m_str = AllocLen(wide.data(), static_cast<UINT>(wide.size()));
}

HRESULT CComBSTR::ToLower() noexcept
{
    for (UINT i = 0; i < Length(); ++i)
        m_str[i] = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(m_str[i])));
    return S_OK;
}

HRESULT CComBSTR::ToUpper() noexcept
{
    for (UINT i = 0; i < Length(); ++i)
        m_str[i] = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(m_str[i])));
    return S_OK;
}

CComVariant::CComVariant(const SAFEARRAY* value)
{
    ::VariantInit(this);
    if (!value)
        return;
    VARTYPE type = VT_EMPTY;
    SAFEARRAY* array = const_cast<SAFEARRAY*>(value);
    HRESULT hr = ::SafeArrayGetVartype(array, &type);
    SAFEARRAY* copy = nullptr;
    if (SUCCEEDED(hr))
        hr = ::SafeArrayCopy(array, &copy);
    // Nothing is thrown here: a failed copy leaves a VT_ERROR variant with the HRESULT in scode,
    // so callers must check vt.
    if (FAILED(hr)) {
        vt = VT_ERROR;
        scode = hr;
        return;
    }
    vt = static_cast<VARTYPE>(VT_ARRAY | type);
    parray = copy;
}

bool CComVariant::operator==(const VARIANT& other) const noexcept
{
    if (vt != other.vt)
        return false;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
        return true;
    case VT_BSTR: {
        const UINT a = ::SysStringLen(bstrVal);
        // A null BSTR has length 0, so null and empty texts are equal and wmemcmp is not reached
        // with a null pointer.
        return a == ::SysStringLen(other.bstrVal) && (a == 0 || std::wmemcmp(bstrVal, other.bstrVal, a) == 0);
    }
    case VT_BOOL:
        return boolVal == other.boolVal;
    case VT_I1:
    case VT_UI1:
        return bVal == other.bVal;
    case VT_I2:
    case VT_UI2:
        return iVal == other.iVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        return lVal == other.lVal;
    case VT_I8:
    case VT_UI8:
    case VT_CY:
        return llVal == other.llVal;
    case VT_R4:
        return fltVal == other.fltVal;
    case VT_R8:
    case VT_DATE:
        return dblVal == other.dblVal;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return punkVal == other.punkVal;
    default:
        // Remaining types compare by address: two arrays with the same elements are unequal.
        return byref == other.byref;
    }
}

} // namespace ATL
