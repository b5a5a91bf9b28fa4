// _bstr_t, _variant_t and _com_error.
#include "comdef.h"
#include "sysmessage.h"
#include "win32text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// Implements reference-counted strings, owning variants and the exception type that reports COM
// failures. A _bstr_t points to a Data block that copies share, holding the wide text and a narrow
// form made on demand. A _variant_t owns what its VARIANT holds, and moves, Attach and Detach
// transfer that ownership by copying the bits and emptying the source. Failed allocations and
// conversions go through _com_issue_error, which throws a _com_error; that object holds a
// reference to any error info and builds its message when first asked.
BSTR AllocOrThrow(const wchar_t* text, std::size_t length)
{
    BSTR s = SysAllocStringLen(text, static_cast<UINT>(length));
    if (!s)
        _com_issue_error(E_OUTOFMEMORY);
    return s;
}

// A copy of a BSTR by its byte length (a BSTR may carry bytes, of any count); null stays null.
BSTR CopyBstrOrThrow(BSTR text)
{
    if (!text)
        return nullptr;
    BSTR s = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(text), SysStringByteLen(text));
    if (!s)
        _com_issue_error(E_OUTOFMEMORY);
    return s;
}

} // namespace

// ---- _bstr_t ------------------------------------------------------------------------------------------

_bstr_t::Data::~Data()
{
    SysFreeString(wide);
    delete[] narrow;
}

// Takes ownership of the text. A null text still gets a Data block, so a null string has two
// forms, no block or a block whose wide is null, and code reading the text must check for both.
_bstr_t::Data* _bstr_t::Own(BSTR text)
{
    Data* d = new Data;
    d->wide = text;
    return d;
}

_bstr_t::_bstr_t(const char* text)
{
    if (text) {
        const std::wstring wide = Win32Text::FromUtf8(text);
        m_data = Own(AllocOrThrow(wide.data(), wide.size()));
    }
}

_bstr_t::_bstr_t(const wchar_t* text)
{
    if (text)
        m_data = Own(AllocOrThrow(text, std::wcslen(text)));
}

_bstr_t::_bstr_t(const std::wstring& text) : m_data(Own(AllocOrThrow(text.data(), text.size()))) {}

// With fCopy false the object adopts the BSTR and will free it, so the caller must not.
_bstr_t::_bstr_t(BSTR text, bool fCopy)
{
    if (fCopy)
        m_data = text ? Own(CopyBstrOrThrow(text)) : nullptr;
    else
        m_data = Own(text);
}

_bstr_t::_bstr_t(const _variant_t& value)
{
    if (value.vt == VT_BSTR) {
        *this = _bstr_t(value.bstrVal, true);
        return;
    }
    _variant_t text;
    const HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
    if (FAILED(hr))
        _com_issue_error(hr);
    m_data = Own(text.bstrVal);
    // The converted BSTR now belongs to m_data; marking the variant empty keeps its destructor
    // from freeing it a second time.
    text.vt = VT_EMPTY;
}

_bstr_t& _bstr_t::operator=(const _bstr_t& other) noexcept
{
    // Comparing the blocks rather than the objects also makes assignment between two strings that
    // already share one a no-op.
    if (m_data != other.m_data) {
        Data* keep = other.m_data;
        if (keep)
            ++keep->refs;
        Release();
        m_data = keep;
    }
    return *this;
}

_bstr_t& _bstr_t::operator=(_bstr_t&& other) noexcept
{
    if (this != &other) {
        Release();
        m_data = other.m_data;
        other.m_data = nullptr;
    }
    return *this;
}

_bstr_t& _bstr_t::operator=(const char* text)
{
    return *this = _bstr_t(text);
}

_bstr_t& _bstr_t::operator=(const wchar_t* text)
{
    return *this = _bstr_t(text);
}

_bstr_t& _bstr_t::operator+=(const _bstr_t& other)
{
    return *this = *this + other;
}

// A null operand yields the other string, sharing its block instead of copying. Otherwise the
// lengths come from the BSTR prefixes, so embedded zeros survive: lengths 2 and 3 give one BSTR of
// 5, with the second part copied in at offset 2.
_bstr_t _bstr_t::operator+(const _bstr_t& other) const
{
    const UINT a = length();
    const UINT b = other.length();
    if (!m_data || !m_data->wide)
        return other;
    if (!other.m_data || !other.m_data->wide)
        return *this;
    BSTR joined = SysAllocStringLen(nullptr, a + b);
    if (!joined)
        _com_issue_error(E_OUTOFMEMORY);
    std::wmemcpy(joined, m_data->wide, a);
    std::wmemcpy(joined + a, other.m_data->wide, b);
    return _bstr_t(joined, false);
}

// The UTF-8 form is made once and kept in the shared block, so the pointer belongs to the string
// and lasts only as long as that block, or until Detach. A null string gives a null pointer, not
// an empty text.
_bstr_t::operator const char*() const
{
    if (!m_data || !m_data->wide)
        return nullptr;
    if (!m_data->narrow) {
        const std::string utf8 = Win32Text::ToUtf8(std::wstring_view(m_data->wide, length()));
        char* narrow = new char[utf8.size() + 1];
        std::memcpy(narrow, utf8.c_str(), utf8.size() + 1);
        m_data->narrow = narrow;
    }
    return m_data->narrow;
}

_bstr_t::operator char*() const
{
    return const_cast<char*>(static_cast<const char*>(*this));
}

int _bstr_t::Compare(const _bstr_t& other) const noexcept
{
    // A null string sorts before every other one, the empty one included, as the compiler's
    // support has it; two nulls are equal.
    const bool nullA = !m_data || !m_data->wide;
    const bool nullB = !other.m_data || !other.m_data->wide;
    if (nullA || nullB)
        return nullA == nullB ? 0 : (nullA ? -1 : 1);
    const UINT a = length();
    const UINT b = other.length();
    // Only the common length is compared; if that part is equal, the shorter text sorts first.
    // "ab" against "abc" compares two characters, finds them equal and returns -1 below.
    const int c = std::wmemcmp(a ? m_data->wide : L"", b ? other.m_data->wide : L"", a < b ? a : b);
    if (c != 0)
        return c;
    return a < b ? -1 : (a > b ? 1 : 0);
}

// With fCopy true the caller owns the result and must free it. With false it is the string's own
// BSTR, which must not be freed and stays valid only while the block holds it.
BSTR _bstr_t::copy(bool fCopy) const
{
    if (!m_data || !m_data->wide)
        return nullptr;
    return fCopy ? CopyBstrOrThrow(m_data->wide) : m_data->wide;
}

// Meant for output parameters: the string gets a fresh block of its own, so strings that shared
// the old one keep their text, and a BSTR written through the address is owned and freed by this
// object.
BSTR* _bstr_t::GetAddress()
{
    Release();
    m_data = Own(nullptr);
    return &m_data->wide;
}

void _bstr_t::Assign(BSTR text)
{
    *this = _bstr_t(text, true);
}

void _bstr_t::Attach(BSTR text)
{
    Release();
    m_data = Own(text);
}

BSTR _bstr_t::Detach()
{
    if (!m_data)
        return nullptr;
    // Handed over even when shared: the other _bstr_t objects sharing it are left empty, as with
    // the compiler's support.
    BSTR text = m_data->wide;
    m_data->wide = nullptr;
    // The narrow form must go too, or the strings still sharing this block would keep returning
    // text that has been handed away.
    delete[] m_data->narrow;
    m_data->narrow = nullptr;
    Release();
    return text;
}

// ---- _variant_t ---------------------------------------------------------------------------------------

_variant_t vtMissing(static_cast<LONG>(0x80020004), VT_ERROR);   // DISP_E_PARAMNOTFOUND

_variant_t::_variant_t(const VARIANT& value)
{
    // VariantCopy clears its destination first, so the variant must hold a valid type before the
    // call.
    VariantInit(this);
    const HRESULT hr = VariantCopy(this, &value);
    if (FAILED(hr))
        _com_issue_error(hr);
}

_variant_t::_variant_t(_variant_t&& value) noexcept
{
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&value), sizeof(VARIANT));
    // Both variants hold the same pointers after the bit copy; resetting the source leaves a
    // single owner.
    VariantInit(&value);
}

_variant_t::_variant_t(VARIANT& value, bool fCopy)
{
    VariantInit(this);
    if (fCopy) {
        const HRESULT hr = VariantCopy(this, &value);
        if (FAILED(hr))
            _com_issue_error(hr);
    } else {
        // Ownership moves without a copy: the caller's variant becomes empty, and this one frees
        // the contents.
        std::memcpy(static_cast<VARIANT*>(this), &value, sizeof(VARIANT));
        value.vt = VT_EMPTY;
    }
}

_variant_t::_variant_t(short value, VARTYPE type)
{
    if (type != VT_I2 && type != VT_BOOL)
        _com_issue_error(E_INVALIDARG);
    vt = type;
    // Any nonzero value is stored as VARIANT_TRUE, which is -1, so 5 becomes -1 rather than
    // staying 5.
    if (type == VT_BOOL)
        boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    else
        iVal = value;
}

_variant_t::_variant_t(LONG value, VARTYPE type)
{
    if (type != VT_I4 && type != VT_ERROR && type != VT_BOOL && type != VT_INT)
        _com_issue_error(E_INVALIDARG);
    vt = type;
    if (type == VT_BOOL)
        boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    else
        lVal = value;
}

_variant_t::_variant_t(double value, VARTYPE type)
{
    if (type != VT_R8 && type != VT_DATE)
        _com_issue_error(E_INVALIDARG);
    vt = type;
    dblVal = value;
}

// A null string gives a VT_BSTR variant with a null pointer, not VT_EMPTY.
_variant_t::_variant_t(const _bstr_t& value)
{
    vt = VT_BSTR;
    bstrVal = value.copy();
}

_variant_t::_variant_t(const wchar_t* value)
{
    vt = VT_BSTR;
    bstrVal = nullptr;
    if (value) {
        bstrVal = SysAllocString(value);
        if (!bstrVal)
            _com_issue_error(E_OUTOFMEMORY);
    }
}

_variant_t::_variant_t(const char* value)
{
    vt = VT_BSTR;
    bstrVal = _bstr_t(value).copy();
}

// With fAddRef false the variant takes over the caller's reference; with true it adds its own.
// Either way the variant releases one when it is cleared.
_variant_t::_variant_t(IDispatch* value, bool fAddRef) noexcept
{
    vt = VT_DISPATCH;
    pdispVal = value;
    if (value && fAddRef)
        value->AddRef();
}

_variant_t::_variant_t(IUnknown* value, bool fAddRef) noexcept
{
    vt = VT_UNKNOWN;
    punkVal = value;
    if (value && fAddRef)
        value->AddRef();
}

_variant_t& _variant_t::operator=(const VARIANT& value)
{
    const HRESULT hr = VariantCopy(this, &value);
    if (FAILED(hr))
        _com_issue_error(hr);
    return *this;
}

// Frees the old contents and sets only the tag, so the caller must store the matching member
// straight afterwards.
void _variant_t::Reset(VARTYPE type) noexcept
{
    VariantClear(this);
    vt = type;
}

_variant_t& _variant_t::operator=(short value)
{
    // A boolean variant keeps its type and takes the truth of the number; any other type is
    // replaced by VT_I2.
    if (vt == VT_BOOL) {
        boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return *this;
    }
    Reset(VT_I2);
    iVal = value;
    return *this;
}

// VT_ERROR, VT_BOOL and VT_INT keep their type. They own nothing, so the member can be overwritten
// without clearing; other types may own something and go through Reset.
_variant_t& _variant_t::operator=(LONG value)
{
    if (vt == VT_ERROR) {
        scode = value;
    } else if (vt == VT_BOOL) {
        boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (vt == VT_INT) {
        intVal = value;
    } else {
        Reset(VT_I4);
        lVal = value;
    }
    return *this;
}

_variant_t& _variant_t::operator=(float value)
{
    Reset(VT_R4);
    fltVal = value;
    return *this;
}

_variant_t& _variant_t::operator=(double value)
{
    // A date stays a date, since both types hold a double; assigning 2.5 changes the value but not
    // the tag.
    if (vt == VT_DATE) {
        date = value;
        return *this;
    }
    Reset(VT_R8);
    dblVal = value;
    return *this;
}

_variant_t& _variant_t::operator=(const CY& value)
{
    Reset(VT_CY);
    cyVal = value;
    return *this;
}

_variant_t& _variant_t::operator=(const _bstr_t& value)
{
    // The copy is made before Reset because it can throw; on failure the variant keeps its old
    // value.
    BSTR fresh = value.copy();
    Reset(VT_BSTR);
    bstrVal = fresh;
    return *this;
}

_variant_t& _variant_t::operator=(const wchar_t* value)
{
    // The temporary is complete before the move assignment clears the old value, so a failed
    // allocation leaves this variant unchanged.
    return *this = _variant_t(value);
}

_variant_t& _variant_t::operator=(const char* value)
{
    return *this = _variant_t(value);
}

_variant_t& _variant_t::operator=(IDispatch* value)
{
    return *this = _variant_t(value, true);
}

_variant_t& _variant_t::operator=(IUnknown* value)
{
    return *this = _variant_t(value, true);
}

_variant_t& _variant_t::operator=(bool value)
{
    Reset(VT_BOOL);
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return *this;
}

_variant_t& _variant_t::operator=(BYTE value)
{
    Reset(VT_UI1);
    bVal = value;
    return *this;
}

_variant_t& _variant_t::operator=(char value)
{
    Reset(VT_I1);
    cVal = value;
    return *this;
}

_variant_t& _variant_t::operator=(unsigned short value)
{
    Reset(VT_UI2);
    uiVal = value;
    return *this;
}

_variant_t& _variant_t::operator=(ULONG value)
{
    Reset(VT_UI4);
    ulVal = value;
    return *this;
}

_variant_t& _variant_t::operator=(LONGLONG value)
{
    Reset(VT_I8);
    llVal = value;
    return *this;
}

_variant_t& _variant_t::operator=(long long value)
{
    Reset(VT_I8);
    llVal = value;
    return *this;
}

_variant_t& _variant_t::operator=(ULONGLONG value)
{
    Reset(VT_UI8);
    ullVal = value;
    return *this;
}

_variant_t& _variant_t::operator=(unsigned long long value)
{
    Reset(VT_UI8);
    ullVal = value;
    return *this;
}

_variant_t& _variant_t::operator=(_variant_t&& value) noexcept
{
    if (this != &value) {
        VariantClear(this);
        std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&value), sizeof(VARIANT));
        VariantInit(&value);
    }
    return *this;
}

// Converts into a new variant and leaves this one as it was; a conversion that fails throws its
// HRESULT.
_variant_t _variant_t::Converted(VARTYPE type) const
{
    _variant_t out;
    const HRESULT hr = VariantChangeType(&out, this, 0, type);
    if (FAILED(hr))
        _com_issue_error(hr);
    return out;
}

// A matching type is read directly; otherwise the number is copied out of a temporary that lives
// to the end of the expression. The numeric operators below work the same way.
_variant_t::operator short() const { return vt == VT_I2 ? iVal : Converted(VT_I2).iVal; }
_variant_t::operator LONG() const { return vt == VT_I4 ? lVal : Converted(VT_I4).lVal; }
_variant_t::operator float() const { return vt == VT_R4 ? fltVal : Converted(VT_R4).fltVal; }
_variant_t::operator double() const { return vt == VT_R8 ? dblVal : Converted(VT_R8).dblVal; }
_variant_t::operator bool() const { return (vt == VT_BOOL ? boolVal : Converted(VT_BOOL).boolVal) != VARIANT_FALSE; }
_variant_t::operator BYTE() const { return vt == VT_UI1 ? bVal : Converted(VT_UI1).bVal; }
_variant_t::operator ULONG() const { return vt == VT_UI4 ? ulVal : Converted(VT_UI4).ulVal; }
_variant_t::operator LONGLONG() const { return vt == VT_I8 ? llVal : Converted(VT_I8).llVal; }
_variant_t::operator ULONGLONG() const { return vt == VT_UI8 ? ullVal : Converted(VT_UI8).ullVal; }

_variant_t::operator _bstr_t() const
{
    if (vt == VT_BSTR)
        return _bstr_t(bstrVal, true);
    _variant_t text = Converted(VT_BSTR);
    // Detach empties the temporary and false makes the string adopt the BSTR, so the text is
    // neither copied again nor freed twice.
    return _bstr_t(text.Detach().bstrVal, false);
}

// The caller receives a counted reference and must release it: a stored pointer gets an AddRef, a
// converted one is detached from the temporary with the reference it already has.
_variant_t::operator IDispatch*() const
{
    if (vt == VT_DISPATCH) {
        if (pdispVal)
            pdispVal->AddRef();
        return pdispVal;
    }
    _variant_t d = Converted(VT_DISPATCH);
    return d.Detach().pdispVal;
}

_variant_t::operator IUnknown*() const
{
    if (vt == VT_UNKNOWN) {
        if (punkVal)
            punkVal->AddRef();
        return punkVal;
    }
    _variant_t u = Converted(VT_UNKNOWN);
    return u.Detach().punkVal;
}

bool _variant_t::operator==(const VARIANT& other) const
{
    if (vt != other.vt)
        return false;
    switch (vt) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_BSTR: {
        const UINT a = SysStringLen(bstrVal);
        // Lengths are checked first, and zero length skips the compare, so null and empty texts
        // are equal here, although _bstr_t::Compare puts null before empty.
        return a == SysStringLen(other.bstrVal) && (a == 0 || std::wmemcmp(bstrVal, other.bstrVal, a) == 0);
    }
    case VT_BOOL: return boolVal == other.boolVal;
    case VT_I1: case VT_UI1: return bVal == other.bVal;
    case VT_I2: case VT_UI2: return iVal == other.iVal;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: return lVal == other.lVal;
    case VT_R4: return fltVal == other.fltVal;
    case VT_R8: case VT_DATE: return dblVal == other.dblVal;
    // Types without a case compare the eight bytes of llVal, not what they point to, so equal
    // arrays at different addresses differ.
    default: return llVal == other.llVal;
    }
}

void _variant_t::Clear()
{
    const HRESULT hr = VariantClear(this);
    if (FAILED(hr))
        _com_issue_error(hr);
}

// Without a source the variant is converted in place; with one, the source is only read and the
// result replaces this value.
void _variant_t::ChangeType(VARTYPE type, const _variant_t* source)
{
    const HRESULT hr = VariantChangeType(this, source ? source : this, 0, type);
    if (FAILED(hr))
        _com_issue_error(hr);
}

void _variant_t::Attach(VARIANT& value)
{
    // The old contents must be freed before the bit copy overwrites the only pointer to them. If
    // clearing fails, the exception leaves the caller's variant untouched.
    Clear();
    std::memcpy(static_cast<VARIANT*>(this), &value, sizeof(VARIANT));
    value.vt = VT_EMPTY;
}

// The caller becomes responsible for clearing the returned VARIANT; this object is only marked
// empty and frees nothing.
VARIANT _variant_t::Detach()
{
    VARIANT out;
    std::memcpy(&out, static_cast<VARIANT*>(this), sizeof(VARIANT));
    vt = VT_EMPTY;
    return out;
}

VARIANT* _variant_t::GetAddress()
{
    // Cleared first because a callee writing through the pointer would overwrite the old value
    // without freeing it.
    Clear();
    return this;
}

void _variant_t::SetString(const char* text)
{
    *this = _variant_t(text);
}

// ---- _com_error ---------------------------------------------------------------------------------------

_com_error::_com_error(HRESULT hr, IErrorInfo* perrinfo, bool fAddRef) noexcept : m_hr(hr), m_perrinfo(perrinfo)
{
    if (m_perrinfo && fAddRef)
        m_perrinfo->AddRef();
}

_com_error::_com_error(const _com_error& other) noexcept : m_hr(other.m_hr), m_perrinfo(other.m_perrinfo)
{
    if (m_perrinfo)
        m_perrinfo->AddRef();
}

_com_error& _com_error::operator=(const _com_error& other) noexcept
{
    if (this != &other) {
        // The new reference is taken before the old one is dropped, so an error info object shared
        // by both sides cannot reach zero in between.
        if (other.m_perrinfo)
            other.m_perrinfo->AddRef();
        if (m_perrinfo)
            m_perrinfo->Release();
        m_hr = other.m_hr;
        m_perrinfo = other.m_perrinfo;
        // The cached message belongs to the old HRESULT; ErrorMessage builds it again when asked.
        m_message.clear();
    }
    return *this;
}

_com_error::~_com_error()
{
    if (m_perrinfo)
        m_perrinfo->Release();
}

// Returns an added reference, or null when there is no error info; the caller must release it.
IErrorInfo* _com_error::ErrorInfo() const noexcept
{
    if (m_perrinfo)
        m_perrinfo->AddRef();
    return m_perrinfo;
}

_bstr_t _com_error::Description() const
{
    BSTR text = nullptr;
    if (m_perrinfo && FAILED(m_perrinfo->GetDescription(&text)))
        text = nullptr;
    // GetDescription hands over the BSTR it allocates, so the string adopts it without copying.
    // Missing error info or a failed call gives a null string.
    return _bstr_t(text, false);
}

_bstr_t _com_error::Source() const
{
    BSTR text = nullptr;
    if (m_perrinfo && FAILED(m_perrinfo->GetSource(&text)))
        text = nullptr;
    return _bstr_t(text, false);
}

_bstr_t _com_error::HelpFile() const
{
    BSTR text = nullptr;
    if (m_perrinfo && FAILED(m_perrinfo->GetHelpFile(&text)))
        text = nullptr;
    return _bstr_t(text, false);
}

DWORD _com_error::HelpContext() const noexcept
{
    DWORD context = 0;
    if (m_perrinfo && FAILED(m_perrinfo->GetHelpContext(&context)))
        context = 0;
    return context;
}

::GUID _com_error::GUID() const noexcept
{
    ::GUID guid = GUID_NULL;
    if (m_perrinfo && FAILED(m_perrinfo->GetGUID(&guid)))
        guid = GUID_NULL;
    return guid;
}

// The text is built on the first call and cached, so the pointer stays valid until this object is
// assigned to or destroyed.
const wchar_t* _com_error::ErrorMessage() const
{
    if (m_message.empty()) {
        wchar_t* buffer = nullptr;
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text and writes its
        // address into buffer, which is why the address of the pointer is passed under a cast and
        // LocalFree follows.
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, static_cast<DWORD>(m_hr), LANG_USER_DEFAULT,
                                       reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        if (n && buffer) {
            std::wstring text(buffer, n);
            while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
                text.pop_back();
            m_message = text;
        }
        LocalFree(buffer);
        // Reached when the system has no text for the code, or only line breaks that were
        // stripped. With WCode() zero, an HRESULT of 0x80001234 gives "Unknown error 0x80001234".
        if (m_message.empty()) {
            wchar_t fallback[64];
            if (WCode() != 0)
                std::swprintf(fallback, 64, L"IDispatch error #%d", static_cast<int>(WCode()));
            else
                std::swprintf(fallback, 64, L"Unknown error 0x%0X", static_cast<unsigned>(m_hr));
            m_message = fallback;
        }
    }
    return m_message.c_str();
}

void _com_issue_error(HRESULT hr)
{
    throw _com_error(hr);
}

void _com_raise_error(HRESULT hr, IErrorInfo* perrinfo)
{
    throw _com_error(hr, perrinfo);
}

void _com_issue_errorex(HRESULT hr, IUnknown* object, REFIID iid)
{
    IErrorInfo* info = nullptr;
    if (object) {
        ISupportErrorInfo* support = nullptr;
        if (SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) && support) {
            // Error info is fetched only if the object vouches for this interface; otherwise it
            // could stem from an unrelated earlier call. The test is for S_OK because S_FALSE, the
            // "no" answer, also counts as success.
            if (support->InterfaceSupportsErrorInfo(iid) == S_OK)
                GetErrorInfo(0, &info);
            support->Release();
        }
    }
    throw _com_error(hr, info);
}
