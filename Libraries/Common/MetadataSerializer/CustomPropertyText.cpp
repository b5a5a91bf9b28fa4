#include "MetadataSerializer/CustomPropertyText.h"

#include "Diagnostics/LibraryTexts.h"
#include "MetadataSerializer/TextNumbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace Qyr::Oskel::MetadataSerializer {

using Exception::StoFunction;

namespace detail {
namespace {

constexpr const char* CustomPropertyTypeNames[CustomPropertyKindCount] = {
    "int32", "uint32", "long", "ulong", "int64", "uint64", "float", "double", "string", "bool"};

[[noreturn]] void ThrowUnreadableCustomValue()
{
    throw std::runtime_error("Unreadable custom property value.");
}

bool IsCustomBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text after leading blanks and the sign; `negative` tells the sign.
std::string_view SkipBlanksAndSign(const std::string& text, bool& negative)
{
    std::string_view rest(text);
    while (!rest.empty() && IsCustomBlank(rest.front()))
        rest.remove_prefix(1);
    negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    return rest;
}

// The magnitude of the leading decimal digits; throws for none and for more than `maximum`.
std::uint64_t LeadingMagnitude(std::string_view digits, std::uint64_t maximum, StoFunction function)
{
    std::uint64_t magnitude = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, 10);
    if (result.ec == std::errc::invalid_argument)
        ThrowUnreadableCustomValue();
    if (result.ec == std::errc::result_out_of_range || magnitude > maximum)
        Exception::ThrowStoOutOfRange(function);
    return magnitude;
}

std::int64_t ReadSigned(const std::string& text, std::int64_t minimum, std::int64_t maximum, StoFunction function)
{
    bool negative = false;
    const std::string_view digits = SkipBlanksAndSign(text, negative);
    const std::uint64_t limit = negative ? std::uint64_t(-(minimum + 1)) + 1 : std::uint64_t(maximum);
    const std::uint64_t magnitude = LeadingMagnitude(digits, limit, function);
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// The magnitude is checked against the kind's range before a minus wraps the value.
std::uint64_t ReadUnsigned(const std::string& text, std::uint64_t maximum, StoFunction function)
{
    bool negative = false;
    const std::string_view digits = SkipBlanksAndSign(text, negative);
    const std::uint64_t magnitude = LeadingMagnitude(digits, maximum, function);
    const std::uint64_t value = negative ? 0 - magnitude : magnitude;
    return maximum == std::numeric_limits<std::uint64_t>::max() ? value : value & maximum;
}

template <class T>
T ReadFloating(const std::string& text, StoFunction function)
{
    bool negative = false;
    std::string_view rest = SkipBlanksAndSign(text, negative);
    T value = 0;
    std::from_chars_result result{};
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
        result = std::from_chars(rest.data() + 2, rest.data() + rest.size(), value, std::chars_format::hex);
    else
        result = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument) {
        // "0x" without hexadecimal digits reads as the number 0 before the "x".
        if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X'))
            return negative ? -T(0) : T(0);
        ThrowUnreadableCustomValue();
    }
    if (result.ec == std::errc::result_out_of_range)
        Exception::ThrowStoOutOfRange(function);
    return negative ? -value : value;
}

std::string SignedSpecialText(double value, int precision)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    return DoubleText(value, precision);
}

} // namespace

std::int32_t ReadCustomInt32(const std::string& text)
{
    return static_cast<std::int32_t>(ReadSigned(text, INT32_MIN, INT32_MAX, StoFunction::Stoi));
}

std::uint32_t ReadCustomUInt32(const std::string& text)
{
    return static_cast<std::uint32_t>(ReadUnsigned(text, UINT32_MAX, StoFunction::Stoul));
}

std::int32_t ReadCustomLong(const std::string& text)
{
    return static_cast<std::int32_t>(ReadSigned(text, INT32_MIN, INT32_MAX, StoFunction::Stol));
}

std::uint32_t ReadCustomULong(const std::string& text)
{
    return static_cast<std::uint32_t>(ReadUnsigned(text, UINT32_MAX, StoFunction::Stoul));
}

std::int64_t ReadCustomInt64(const std::string& text)
{
    return ReadSigned(text, INT64_MIN, INT64_MAX, StoFunction::Stoll);
}

std::uint64_t ReadCustomUInt64(const std::string& text)
{
    return ReadUnsigned(text, UINT64_MAX, StoFunction::Stoull);
}

float ReadCustomFloat(const std::string& text)
{
    return ReadFloating<float>(text, StoFunction::Stof);
}

double ReadCustomDouble(const std::string& text)
{
    return ReadFloating<double>(text, StoFunction::Stod);
}

bool ReadCustomBool(const std::string& text)
{
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    ThrowUnreadableCustomValue();
}

std::string CustomFloatText(float value)
{
    return SignedSpecialText(value, 9);
}

std::string CustomDoubleText(double value)
{
    return SignedSpecialText(value, 17);
}

std::string CustomIntegerText(std::int64_t value)
{
    return IntegerText(value);
}

std::string CustomUnsignedText(std::uint64_t value)
{
    return UnsignedText(value);
}

} // namespace detail

const char* CustomPropertyTypeName(std::size_t kind)
{
    if (kind >= CustomPropertyKindCount)
        Exception::ThrowInvalidMapKey();
    return detail::CustomPropertyTypeNames[kind];
}

std::size_t CustomPropertyKindOf(const std::string& typeText)
{
    for (std::size_t kind = 0; kind < CustomPropertyKindCount; ++kind) {
        if (typeText == detail::CustomPropertyTypeNames[kind])
            return kind;
    }
    throw std::out_of_range("Cannot find key");
}

} // namespace Qyr::Oskel::MetadataSerializer
