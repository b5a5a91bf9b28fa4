// GUID text and new GUIDs.
#include "internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <sys/random.h>

namespace {

// Converts GUIDs to and from braced 38-character text and creates random ones. Parsing checks
// length and punctuation, then reads the digit groups into a local GUID, so malformed text leaves
// the parser's output untouched. The exported string functions share that parser and
// CopyToTaskMem, whose buffer the caller must free. CLSIDFromString also accepts a registered
// ProgID, while IIDFromString does not.
int HexValue(OLECHAR c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Shifts in four bits per digit: "1F" gives 1, then 1 * 16 + 15 = 31. More than 16 digits would
// push the first ones out of the 64-bit value.
bool ReadHex(const OLECHAR* text, int digits, std::uint64_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int v = HexValue(text[i]);
        if (v < 0)
            return false;
        value = (value << 4) | static_cast<unsigned>(v);
    }
    return true;
}

std::wstring GuidText(REFGUID g)
{
    // 38 characters and the terminator need 39, the least StringFromGUID2 accepts.
    wchar_t buffer[40];
    StringFromGUID2(g, buffer, 40);
    return buffer;
}

} // namespace

namespace ComInternal {

HRESULT CopyToTaskMem(const std::wstring& text, LPOLESTR* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!*out)
        return E_OUTOFMEMORY;
    std::wmemcpy(*out, text.c_str(), text.size() + 1);
    return S_OK;
}

bool ParseBracedGuid(const OLECHAR* text, GUID& guid)
{
    // The length test comes before text[37] is read, so a shorter string is not indexed past its
    // end.
    if (!text || std::wcslen(text) != 38 || text[0] != L'{' || text[37] != L'}')
        return false;
    // Offsets from here on count from the first digit, after the brace: groups start at 0, 9, 14,
    // 19 and 24, with dashes at 8, 13, 18 and 23.
    const OLECHAR* s = text + 1;
    if (s[8] != L'-' || s[13] != L'-' || s[18] != L'-' || s[23] != L'-')
        return false;
    std::uint64_t v;
    GUID g{};
    if (!ReadHex(s, 8, v)) return false;
    g.Data1 = static_cast<std::uint32_t>(v);
    if (!ReadHex(s + 9, 4, v)) return false;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!ReadHex(s + 14, 4, v)) return false;
    g.Data3 = static_cast<std::uint16_t>(v);
    // The fourth group holds the first two bytes of Data4 and the fifth the other six, hence two
    // loops on either side of the last dash.
    for (int i = 0; i < 2; ++i) {
        if (!ReadHex(s + 19 + 2 * i, 2, v)) return false;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    for (int i = 0; i < 6; ++i) {
        if (!ReadHex(s + 24 + 2 * i, 2, v)) return false;
        g.Data4[2 + i] = static_cast<std::uint8_t>(v);
    }
    guid = g;
    return true;
}

} // namespace ComInternal

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax)
{
    // 39 counts the terminator, as does the return value on success.
    if (!lpsz || cchMax < 39)
        return 0;
    std::swprintf(lpsz, static_cast<std::size_t>(cchMax),
                  L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(rguid.Data1), static_cast<unsigned>(rguid.Data2),
                  static_cast<unsigned>(rguid.Data3), rguid.Data4[0], rguid.Data4[1], rguid.Data4[2],
                  rguid.Data4[3], rguid.Data4[4], rguid.Data4[5], rguid.Data4[6], rguid.Data4[7]);
    return 39;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz)
{
    return ComInternal::CopyToTaskMem(GuidText(rclsid), lplpsz);
}

HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz)
{
    return ComInternal::CopyToTaskMem(GuidText(rclsid), lplpsz);
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid)
{
    if (!pclsid)
        return E_INVALIDARG;
    if (!lpsz) {
        *pclsid = CLSID_NULL;
        return S_OK;
    }
    if (ComInternal::ParseBracedGuid(lpsz, *pclsid))
        return S_OK;
    // Text that opens with a brace is taken as a GUID attempt and is not looked up as a ProgID.
    if (lpsz[0] != L'{' && ComInternal::LookupProgId(lpsz, *pclsid))
        return S_OK;
    *pclsid = CLSID_NULL;
    return CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid)
{
    if (!lpiid)
        return E_INVALIDARG;
    if (!lpsz) {
        *lpiid = IID_NULL;
        return S_OK;
    }
    if (ComInternal::ParseBracedGuid(lpsz, *lpiid))
        return S_OK;
    *lpiid = IID_NULL;
    return E_INVALIDARG;
}

HRESULT CoCreateGuid(GUID* pguid)
{
    if (!pguid)
        return E_INVALIDARG;
    std::uint8_t bytes[16];
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from what is already filled.
    while (filled < sizeof bytes) {
        const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return HRESULT_FROM_WIN32(ERROR_INTERNAL_ERROR);
        }
        filled += static_cast<std::size_t>(n);
    }
    std::memcpy(pguid, bytes, sizeof bytes);
    // Version 4 (random) in the top bits of Data3, RFC 4122 variant in Data4[0].
    pguid->Data3 = static_cast<std::uint16_t>((pguid->Data3 & 0x0FFF) | 0x4000);
    // Keeps the low six bits and forces the top two to binary 10: 0xFF becomes 0xBF, 0x00 becomes
    // 0x80.
    pguid->Data4[0] = static_cast<std::uint8_t>((pguid->Data4[0] & 0x3F) | 0x80);
    return S_OK;
}
