#pragma once
// The table-driven enumeration conversion: a value is looked up in its conversion's table; a value
// without entry raises KelvoException "Qyr::Tem::Kelvo::Convert: Unable to map value ...".
// Convert<From, To>(value) names a conversion with a table of its own; its instances are declared
// with their devices' enumerations (Base/TableConversions.h) and defined beside the tables.

#include "Kelvo/KelvoExceptions.h"

#include <Keelson/TypeNames.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace Qyr::Tem::Kelvo {

namespace ConvertDetail {
// The value as its type's stream output writes it (a plug-in enumeration with a name printer by
// its name), otherwise as its number.
template <typename T>
std::string ValueText(T value)
{
    if constexpr (requires(std::ostream& s, T v) { s << v; }) {
        std::ostringstream text;
        text << value;
        return text.str();
    } else {
        return std::to_string(static_cast<std::int64_t>(value));
    }
}

template <typename From, typename To>
[[noreturn]] void ThrowUnmapped(From value)
{
    throw KelvoException("Qyr::Tem::Kelvo::Convert: Unable to map value " + ValueText(value) + " of type " +
                         Porting::TypeName(typeid(From)) + " to corresponding value for type " + Porting::TypeName(typeid(To)));
}
} // namespace ConvertDetail

template <typename From, typename To>
To Convert(From value, const std::map<From, To>& table)
{
    const auto it = table.find(value);
    if (it == table.end())
        ConvertDetail::ThrowUnmapped<From, To>(value);
    return it->second;
}

// The same over one of the plug-in's 32-bit value tables (numbers to numbers), for the typed pair
// From, To named by the caller.
template <typename From, typename To>
    requires(!std::is_same_v<From, std::int32_t> || !std::is_same_v<To, std::int32_t>)
To Convert(From value, const std::map<std::int32_t, std::int32_t>& table)
{
    const auto it = table.find(static_cast<std::int32_t>(value));
    if (it == table.end())
        ConvertDetail::ThrowUnmapped<From, To>(value);
    return static_cast<To>(it->second);
}

// The conversion of the pair From, To over the table it owns. Only the declared instances exist: a
// pair without one does not link.
template <typename From, typename To>
To Convert(From value);

} // namespace Qyr::Tem::Kelvo
