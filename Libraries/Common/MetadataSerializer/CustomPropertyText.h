#pragma once
// Text forms of custom property values: the type names, the value texts and their reading. The
// record's custom-property value is a tagged value of ten kinds by index (0 int32, 1 uint32,
// 2 long, 3 ulong, 4 int64, 5 uint64, 6 float, 7 double, 8 wide string, 9 bool); the two
// templates below work on any std::variant of that shape.
//
// Reading a number: leading white space is skipped, an optional sign follows, then the longest
// prefix that forms a number of the kind; text after it is ignored ("12abc" reads as 12). No
// number fails with std::runtime_error "Unreadable custom property value."; a number outside the
// kind's range with std::out_of_range "stoi argument out of range" (int32), "stoul ..." (uint32,
// ulong), "stol ..." (long), "stoll ..." (int64), "stoull ..." (uint64), "stof ..." (float) or
// "stod ..." (double). The unsigned kinds accept a leading minus: the magnitude must lie in the
// kind's range, then the value wraps ("-1" reads as the largest value). "long" and "ulong" are
// 32-bit kinds. Floats also read hexadecimal form, "inf", "infinity" and "nan" in any case.
// A "bool" reads "true" and "false" only (settled here); any other text is unreadable.

#include "CommonExport.h"
#include "Strings/StringConversion.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace Qyr::Oskel::MetadataSerializer {

inline constexpr std::size_t CustomPropertyKindCount = 10;

// "int32", "uint32", "long", "ulong", "int64", "uint64", "float", "double", "string", "bool".
COMMON_EXPORT const char* CustomPropertyTypeName(std::size_t kind);
// The kind of a type text (exact, case-sensitive); std::out_of_range "Cannot find key" for none.
COMMON_EXPORT std::size_t CustomPropertyKindOf(const std::string& typeText);

namespace detail {
COMMON_EXPORT std::int32_t ReadCustomInt32(const std::string& text);
COMMON_EXPORT std::uint32_t ReadCustomUInt32(const std::string& text);
COMMON_EXPORT std::int32_t ReadCustomLong(const std::string& text);
COMMON_EXPORT std::uint32_t ReadCustomULong(const std::string& text);
COMMON_EXPORT std::int64_t ReadCustomInt64(const std::string& text);
COMMON_EXPORT std::uint64_t ReadCustomUInt64(const std::string& text);
COMMON_EXPORT float ReadCustomFloat(const std::string& text);
COMMON_EXPORT double ReadCustomDouble(const std::string& text);
COMMON_EXPORT bool ReadCustomBool(const std::string& text);
// %.9g (float) and %.17g (double); "nan", "inf", with "-" when the sign bit is set.
COMMON_EXPORT std::string CustomFloatText(float value);
COMMON_EXPORT std::string CustomDoubleText(double value);
COMMON_EXPORT std::string CustomIntegerText(std::int64_t value);
COMMON_EXPORT std::string CustomUnsignedText(std::uint64_t value);
} // namespace detail

// The value text of a custom property.
template <class Value>
std::string CustomPropertyValueToText(const Value& value)
{
    switch (value.index()) {
    case 0: return detail::CustomIntegerText(std::get<0>(value));
    case 1: return detail::CustomUnsignedText(std::get<1>(value));
    case 2: return detail::CustomIntegerText(std::get<2>(value));
    case 3: return detail::CustomUnsignedText(std::get<3>(value));
    case 4: return detail::CustomIntegerText(std::get<4>(value));
    case 5: return detail::CustomUnsignedText(std::get<5>(value));
    case 6: return detail::CustomFloatText(std::get<6>(value));
    case 7: return detail::CustomDoubleText(std::get<7>(value));
    case 8: return Conversion::String::ToUtf8(std::get<8>(value));
    default: return std::get<9>(value) ? "true" : "false";
    }
}

// The typed value of a type text and a value text.
template <class Value>
Value CustomPropertyValueFromText(const std::string& typeText, const std::string& valueText)
{
    switch (CustomPropertyKindOf(typeText)) {
    case 0: return Value(std::in_place_index<0>, detail::ReadCustomInt32(valueText));
    case 1: return Value(std::in_place_index<1>, detail::ReadCustomUInt32(valueText));
    case 2: return Value(std::in_place_index<2>, detail::ReadCustomLong(valueText));
    case 3: return Value(std::in_place_index<3>, detail::ReadCustomULong(valueText));
    case 4: return Value(std::in_place_index<4>, detail::ReadCustomInt64(valueText));
    case 5: return Value(std::in_place_index<5>, detail::ReadCustomUInt64(valueText));
    case 6: return Value(std::in_place_index<6>, detail::ReadCustomFloat(valueText));
    case 7: return Value(std::in_place_index<7>, detail::ReadCustomDouble(valueText));
    case 8: return Value(std::in_place_index<8>, Conversion::String::FromUtf8(valueText));
    default: return Value(std::in_place_index<9>, detail::ReadCustomBool(valueText));
    }
}

} // namespace Qyr::Oskel::MetadataSerializer
