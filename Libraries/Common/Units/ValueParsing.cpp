/*
 * Reads typed text into a number in the expected unit. Parse normalizes the text, splits off the
 * unit, reads the number, matches the typed unit against the expected one and scales by the prefix
 * factor raised to the unit's exponent. Typed units are only compared as text; the exponent comes
 * from the expected unit. RetrieveUnitWithPrefix goes on through SI to learn which prefix the
 * value would be shown with.
 */
#include "Units/ValueParsing.h"
#include "Diagnostics/LibraryTexts.h"

#include "Units/SIFormatting.h"
#include "Units/Units.h"

#include <charconv>
#include <cmath>
#include <cwctype>
#include <limits>
#include <locale>
#include <optional>
#include <stdexcept>

namespace Qyr::Oskel::Formatting {

namespace {

bool StartsWith(const std::wstring& text, const std::wstring& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

bool IsWhiteSpace(wchar_t c)
{
    return std::isspace(c, std::locale());
}

// std::stod on wide text: white space skipped, the longest valid number read, the rest ignored.
// Read in the classic form ("." as decimal point) whatever the process locale is.
double ReadNumber(const std::wstring& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    std::string ascii;
    for (; i < text.size() && text[i] > 0 && text[i] < 0x80; ++i)
        ascii += static_cast<char>(text[i]);
    const char* begin = ascii.data();
    const char* end = ascii.data() + ascii.size();
    // from_chars accepts no leading plus, so it is skipped, except in "+-5", where it stays and
    // makes the text invalid instead of reading as -5.
    if (begin != end && *begin == '+' && (end - begin < 2 || begin[1] != '-'))
        ++begin;
    double value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec == std::errc::invalid_argument)
        Qyr::Oskel::Exception::ThrowStoInvalidArgument(Qyr::Oskel::Exception::StoFunction::Stod);
    if (result.ec == std::errc::result_out_of_range)
        Qyr::Oskel::Exception::ThrowStoOutOfRange(Qyr::Oskel::Exception::StoFunction::Stod);
    return value;
}

// The factor of the prefix with which the typed unit spells the expected unit, or nothing when it
// spells another unit. The typed unit may be in caret or display form ("mm^2", "mm²"), a reciprocal
// may be typed as "1/nm", and "frames" reads as "frame".
std::optional<double> PrefixFactor(const std::wstring& typed, const std::wstring& expected)
{
    if (typed == expected || DisplayUnit(typed) == DisplayUnit(expected))
        return 1.0;
    if (expected == Units::Frame)
        return typed == L"frames" ? std::optional<double>(1.0) : std::nullopt;
    std::optional<std::wstring> reciprocalBase;
    if (PrefixExponent(expected) < 0)
        reciprocalBase = InvertUnit(expected);
    for (const auto& [symbol, factor] : Internal::PrefixFactors()) {
        if (symbol.empty())
            continue;
        const std::wstring prefixed = symbol + expected;
        if (typed == prefixed || DisplayUnit(typed) == DisplayUnit(prefixed))
            return factor;
        if (reciprocalBase && typed == L"1/" + symbol + *reciprocalBase)
            return factor;
    }
    return std::nullopt;
}

} // namespace

std::wstring Internal::NormalizeNumberText(const std::wstring& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && IsWhiteSpace(text[end - 1]))
        --end;
    std::wstring normalized;
    for (std::size_t i = begin; i < end; ++i) {
        const wchar_t c = text[i] == L',' ? L'.' : text[i];
        if (c != L' ')
            normalized += c;
    }
    // Earlier points count as digit grouping. A single separator is taken as the decimal point, so
    // "1,234" reads as 1.234.
    const auto last = normalized.rfind(L'.');
    if (last != std::wstring::npos) {
        std::wstring kept;
        for (std::size_t i = 0; i < normalized.size(); ++i)
            if (normalized[i] != L'.' || i == last)
                kept += normalized[i];
        normalized = kept;
    }
    return normalized;
}

std::pair<std::wstring, std::wstring> SplitNumberAndUnit(const std::wstring& text)
{
    // The digits of an exponent must not count as the number: cutting "3mm^2" at the caret leaves
    // "3mm", whose last number character is the 3. The unit is then taken from the full text and
    // keeps its "^2".
    const auto caret = text.rfind(L'^');
    const std::wstring head = caret == std::wstring::npos ? text : text.substr(0, caret);
    const std::wstring numberCharacters = L"0123456789+-." + Units::Infinity;
    const auto last = head.find_last_of(numberCharacters);
    if (last == std::wstring::npos)
        return {std::wstring(), text};
    return {text.substr(0, last + 1), text.substr(last + 1)};
}

// "3 mm^2" read for "m^2" splits into 3 and "mm^2"; the prefix factor is 1e-3 and k is 2, so the
// result is 3e-6.
double Parse(const std::wstring& text, const std::wstring& expectedUnit)
{
    const auto [number, typedUnit] = SplitNumberAndUnit(Internal::NormalizeNumberText(text));

    std::wstring unit = StartsWith(expectedUnit, L"1/") ? InvertUnit(expectedUnit.substr(2)) : expectedUnit;
    const int k = PrefixExponent(unit);
    double gramFactor = 1.0;
    if (StartsWith(expectedUnit, L"kg")) {
        // Grams, milligrams and kilograms are read as prefixes of the gram.
        gramFactor = std::pow(0.001, k);
        // For "250g" the prefix factor is 1 and gramFactor 0.001, giving 0.25; for "2kg" 1000 and
        // 0.001 cancel. A bare number is already in kilograms and skips both.
        unit = expectedUnit.substr(1);
    }

    const bool infinite = number.find(Units::Infinity) != std::wstring::npos;
    // ReadNumber cannot read the infinity sign, so 0 stands in. The unit check below still runs,
    // and a wrong unit is rejected for infinite values as well.
    const double x = infinite ? 0.0 : ReadNumber(number);

    // A number without a unit is in the expected unit.
    double scale = 1.0;
    if (!typedUnit.empty()) {
        const auto factor = PrefixFactor(typedUnit, unit);
        if (!factor)
            throw std::invalid_argument("The typed unit does not match the expected unit.");
        scale = std::pow(*factor, k) * gramFactor;
    }
    if (infinite) {
        const double inf = std::numeric_limits<double>::infinity();
        return number.find(L"-" + Units::Infinity) != std::wstring::npos ? -inf : inf;
    }
    return scale * x;
}

// The result is assigned only after Parse has returned. The std::runtime_error for a malformed
// expected unit is not caught here and reaches the caller.
bool TryParse(const std::wstring& text, const std::wstring& expectedUnit, double& value)
{
    try {
        value = Parse(text, expectedUnit);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    } catch (const std::out_of_range&) {
        return false;
    }
}

std::wstring FormatIfReciprocalUnit(const std::wstring& unit)
{
    if (unit.find(L"1/") == std::wstring::npos)
        return unit;
    // The prefix of the reciprocal is dropped: "1/mrad" gives "rad^-1" and "1/nm" gives "m^-1".
    return unit.find(L"rad") != std::wstring::npos ? Units::ReciprocalRadian : Units::ReciprocalMeter;
}

std::wstring RetrieveUnitWithPrefix(const std::wstring& text, const std::wstring& unit, int decimals)
{
    const std::wstring u = FormatIfReciprocalUnit(unit);
    const double x = Parse(text, u);
    // With one decimal, 1500 V comes back as "1.5 kV" and yields " kV". The raised minus and
    // superscript digits are not number characters, so the split still falls right behind the
    // number.
    return SplitNumberAndUnit(SI(x, u, decimals)).second;
}

} // namespace Qyr::Oskel::Formatting
