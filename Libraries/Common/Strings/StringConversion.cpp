/*
 * Converts between UTF-16 and UTF-8 through the Windows API, and splits a scale label into a
 * number and a length unit. The UTF-8 functions are strict and throw on malformed input, whereas
 * WStringToString just keeps the low byte of each character. ParseLabel builds on that narrow form
 * and hands the number part to ReadDouble.
 */
#include "Strings/StringConversion.h"
#include "Diagnostics/LibraryTexts.h"

#include <windows.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>
#include <stdexcept>
#include <vector>

namespace Qyr::Oskel::Conversion {

namespace {

// The Windows functions take the length as an int, so a longer text is refused before the cast.
constexpr std::size_t MaxLength = 2147483647;

[[noreturn]] void ThrowConversionError()
{
    // Call this straight after the failing API call, before another call can replace the thread's
    // last error code.
    throw std::range_error("bad conversion, converting: " + std::to_string(GetLastError()));
}

// std::stod with the standard library's messages: white space skipped, the longest leading
// number read, the rest ignored. Read in the classic locale whatever the process locale is.
double ReadDouble(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    bool plus = false;
    // from_chars does not accept a leading plus, so it is skipped here. The flag lets the check
    // below reject "+-5", which would otherwise be read as -5.
    if (begin != end && *begin == '+') {
        plus = true;
        ++begin;
    }
    double value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc::invalid_argument || (plus && begin != end && *begin == '-'))
        Qyr::Oskel::Exception::ThrowStoInvalidArgument(Qyr::Oskel::Exception::StoFunction::Stod);
    if (result.ec == std::errc::result_out_of_range)
        Qyr::Oskel::Exception::ThrowStoOutOfRange(Qyr::Oskel::Exception::StoFunction::Stod);
    return value;
}

} // namespace

std::string String::ToUtf8(const std::wstring& text)
{
    if (text.size() > MaxLength)
        throw std::range_error("bad conversion, invalid parameter");
    // The API reports a length of zero as an error, so empty text has to return early.
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    // The first call only measures and validates; a lone surrogate makes it fail. The second call
    // can then do without the flag. With an explicit length, embedded nulls are converted and no
    // terminator is counted.
    const int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed == 0)
        ThrowConversionError();
    std::string result(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), needed, nullptr, nullptr) == 0)
        ThrowConversionError();
    return result;
}

std::wstring String::FromUtf8(const std::string& text)
{
    if (text.size() > MaxLength)
        throw std::range_error("bad conversion, invalid parameter");
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    // The count is in UTF-16 units, not characters: a four-byte UTF-8 sequence needs two.
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed == 0)
        ThrowConversionError();
    std::wstring result(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), needed) == 0)
        ThrowConversionError();
    return result;
}

std::string GMSConversion::WStringToString(const std::wstring& text)
{
    std::string result;
    result.reserve(text.size());
    // U+00B5 becomes the single byte that the unit ladder in ParseLabel compares with, while
    // U+0141 becomes "A".
    for (const wchar_t c : text)
        result += static_cast<char>(static_cast<unsigned char>(static_cast<std::uint32_t>(c) & 0xFF));
    return result;
}

std::pair<double, std::string> GMSConversion::ParseLabel(const std::wstring& label, int factor)
{
    // Largest unit first; the micro-metre unit is the Latin-1 micro sign followed by "m".
    static const std::vector<std::string> ladder{"mm", std::string("\xB5") + "m", "nm", "pm"};
    static const std::regex expression("(^.*)\\ (.*m)(.*)", std::regex::ECMAScript);

    const std::string narrow = WStringToString(label);
    std::smatch match;
    std::string number;
    std::string unit;
    std::string rest;
    if (std::regex_search(narrow, match, expression)) {
        number = match[1].matched ? match[1].str() : std::string();
        unit = match[2].matched ? match[2].str() : std::string();
        rest = match[3].matched ? match[3].str() : std::string();
    }
    // A label that does not match leaves the number empty, which ReadDouble rejects as an invalid
    // argument.
    double value = ReadDouble(number);

    // The factor only decides whether to change the unit and is not multiplied into the result.
    // "500 nm" with factor 2 reaches 1000 and becomes 0.5 in micrometres. At most one step is
    // taken, and "mm" has no larger unit.
    if (static_cast<double>(factor) * value >= 1000.0) {
        for (std::size_t i = 1; i < ladder.size(); ++i) {
            if (unit == ladder[i]) {
                unit = ladder[i - 1];
                value *= 0.001;
                break;
            }
        }
    }
    // Text after the last "m" marks a reciprocal unit: "5 nm-1" with factor 1 gives 5 and "1/nm".
    if (!rest.empty())
        unit = "1/" + unit;
    return {value, unit};
}

double GMSConversion::CalculateOffsetRescaled(double offset, float scale)
{
    // Below the smallest positive float there is only zero, so this avoids the division by zero.
    // Otherwise offset 10 and scale 2.5 give -4.
    if (std::fabs(scale) < std::numeric_limits<float>::denorm_min())
        return 0.0;
    return -(offset / static_cast<double>(scale));
}

} // namespace Qyr::Oskel::Conversion
