#pragma once
// Text forms of numbers in the metadata document, independent of the process locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace Qyr::Oskel::MetadataSerializer::detail {

// The text without leading and trailing white space (blank, tab, line feed, vertical tab, form
// feed, carriage return).
std::string_view TrimBlanks(std::string_view text);

// %.17g in the classic locale: 0.1 gives 0.10000000000000001, NaN "nan", infinity "inf".
std::string DoubleText(double value);
// %.*g in the classic locale with the given precision.
std::string DoubleText(double value, int precision);
std::string IntegerText(std::int64_t value);
std::string UnsignedText(std::uint64_t value);

// Whole-text conversions: white space around the number is allowed, nothing else may follow.
// False when the text is not a number of the kind or lies outside its range.
bool ParseDoubleText(std::string_view text, double& value);
bool ParseInt32Text(std::string_view text, std::int32_t& value);
// "true", "false", "1", "0".
bool ParseBoolText(std::string_view text, bool& value);

} // namespace Qyr::Oskel::MetadataSerializer::detail
