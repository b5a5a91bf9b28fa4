#pragma once
// GUID, IID and CLSID with the Windows layout (16 bytes: 32-bit, two 16-bit, eight bytes), their
// comparison and hashing, and the way an interface or class type carries its id:
//
//     struct IThing : IUnknown {
//         QYR_COM_UUID(IThing, "6B4E1D1A-0C8F-4A3A-9E55-0D5B7D7E2C10");
//         virtual HRESULT Do() = 0;
//     };
//     ... __uuidof(IThing) ...
//
// QYR_COM_UUID puts the id into the type (any namespace). A type that cannot be edited gets its id
// by specialising QyrCom::UuidTraits<T> with a static member `value`. __uuidof takes a type (not an
// expression) and refuses a type that only inherits the id of a base.

#include "windef.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

using IID = GUID;
using CLSID = GUID;
using FMTID = GUID;
using LPGUID = GUID*;
using LPIID = IID*;
using LPCLSID = CLSID*;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFFMTID = const FMTID&;

constexpr bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}

constexpr bool operator!=(const GUID& a, const GUID& b)
{
    return !(a == b);
}

// Field by field, so that ordered containers of GUIDs sort the way their text does.
constexpr bool operator<(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1)
        return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2)
        return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3)
        return a.Data3 < b.Data3;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return a.Data4[i] < b.Data4[i];
    return false;
}

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool InlineIsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

template <>
struct std::hash<GUID> {
    std::size_t operator()(const GUID& g) const noexcept
    {
        // FNV-1a over the 16 bytes.
        std::uint64_t h = 14695981039346656037ull;
        auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 1099511628211ull; };
        for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(g.Data1 >> (8 * i)));
        for (int i = 0; i < 2; ++i) mix(static_cast<std::uint8_t>(g.Data2 >> (8 * i)));
        for (int i = 0; i < 2; ++i) mix(static_cast<std::uint8_t>(g.Data3 >> (8 * i)));
        for (std::uint8_t b : g.Data4) mix(b);
        return static_cast<std::size_t>(h);
    }
};

namespace QyrCom {

namespace detail {
constexpr unsigned HexDigit(char c)
{
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    throw "GUID text holds a character that is not a hexadecimal digit";
}

constexpr std::uint64_t Hex(const char* s, int digits)
{
    std::uint64_t v = 0;
    for (int i = 0; i < digits; ++i)
        v = (v << 4) | HexDigit(s[i]);
    return v;
}
} // namespace detail

// A GUID from its 36-character text without braces ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"),
// evaluated while compiling: a malformed literal does not compile.
constexpr GUID GuidFromLiteral(const char (&s)[37])
{
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        throw "GUID text needs dashes after 8, 4, 4 and 4 digits";
    GUID g{};
    g.Data1 = static_cast<std::uint32_t>(detail::Hex(s, 8));
    g.Data2 = static_cast<std::uint16_t>(detail::Hex(s + 9, 4));
    g.Data3 = static_cast<std::uint16_t>(detail::Hex(s + 14, 4));
    g.Data4[0] = static_cast<std::uint8_t>(detail::Hex(s + 19, 2));
    g.Data4[1] = static_cast<std::uint8_t>(detail::Hex(s + 21, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<std::uint8_t>(detail::Hex(s + 24 + 2 * i, 2));
    return g;
}

// The id attached to a type; specialise for types that cannot carry QYR_COM_UUID themselves.
template <typename T>
struct UuidTraits {
    static_assert(std::is_same_v<typename T::QyrComUuidOwner, T>,
                  "this type declares no id of its own (QYR_COM_UUID or QyrCom::UuidTraits)");
    static constexpr const GUID& value = T::QyrComUuid;
};

template <typename T>
constexpr const GUID& UuidOf()
{
    return UuidTraits<std::remove_cv_t<std::remove_pointer_t<std::remove_cvref_t<T>>>>::value;
}

} // namespace QyrCom

#define QYR_COM_UUID(Type, text)                                                                   \
    static constexpr GUID QyrComUuid = ::QyrCom::GuidFromLiteral(text);                            \
    using QyrComUuidOwner = Type

#define __uuidof(Type) (::QyrCom::UuidOf<Type>())

// The id and the out pointer of an interface pointer, for QueryInterface-style calls.
#define IID_PPV_ARGS(pp)                                                                           \
    ::QyrCom::UuidOf<std::remove_pointer_t<std::remove_pointer_t<decltype(pp)>>>(),               \
        reinterpret_cast<void**>(pp)

// A named id as a constant (what DEFINE_GUID declares on Windows).
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                               \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
