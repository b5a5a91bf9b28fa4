/*
 * Turns a value and its caret-notation unit into display text. The longest SI overload does the
 * work and the shorter ones fill in its arguments: it chooses a prefix from the magnitude, scales
 * the value, settles the decimals and passes the result to FormatNumberWithUnit. PrefixExponent
 * matters throughout, because the power of the unit's first factor decides how far one prefix
 * moves the number. Inverting and displaying units is plain text work, done factor by factor or
 * pattern by pattern.
 */
#include "Units/SIFormatting.h"
#include "Diagnostics/LibraryTexts.h"

#include "Units/Units.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cwctype>
#include <limits>
#include <stdexcept>

namespace Qyr::Oskel::Formatting {

namespace Internal {

const std::vector<std::wstring>& PrefixSymbols()
{
    // Ordered by exponent in steps of three, because SI turns an exponent into an index: -15 gives
    // 0, 0 gives 5 and 18 gives 11. Reordering entries would pair numbers with the wrong symbol.
    static const std::vector<std::wstring> symbols{
        L"f", L"p", L"n", L"\u00B5", L"m", L"", L"k", L"M", L"G", L"T", L"P", L"E"};
    return symbols;
}

const std::map<std::wstring, double>& PrefixFactors()
{
    static const std::map<std::wstring, double> factors{
        {L"a", 1e-18}, {L"f", 1e-15}, {L"p", 1e-12}, {L"n", 1e-9},
        {L"\u00B5", 1e-6}, {L"\u03BC", 1e-6}, {L"u", 1e-6}, {L"m", 1e-3},
        {L"", 1.0}, {L"k", 1e3}, {L"M", 1e6}, {L"G", 1e9},
        {L"T", 1e12}, {L"P", 1e15}, {L"E", 1e18}};
    return factors;
}

const std::vector<std::wstring>& UnitsWithoutPrefix()
{
    static const std::vector<std::wstring> units{
        L"", L"px", L"%", L"dB", L"\u00B0", L"\u00B0C", L"frame"};
    return units;
}

} // namespace Internal

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The exponent text of the unit's first factor, or empty when the factor has none.
std::wstring ExponentText(const std::wstring& unit)
{
    std::wstring head = unit.substr(0, unit.find(L' '));
    head = head.substr(0, head.find(L'/'));
    // The blank and slash cuts come first, so "A/m^2" finds no exponent here; neither does "m^"
    // with nothing after its caret.
    const auto caret = head.find(L'^');
    if (caret == std::wstring::npos || caret + 1 >= head.size())
        return {};
    return head.substr(caret + 1);
}

// Reads a decimal int the way std::stoi does: white space, sign, the longest run of digits.
int ReadExponent(const std::wstring& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    const std::size_t digitsBegin = i;
    long long magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        if (!overflow)
            magnitude = magnitude * 10 + (text[i] - L'0');
        // INT_MAX + 1 still passes because it is the magnitude of INT_MIN, and the sign is applied
        // later. Once the flag is set, further digits are skipped without being added, so a long
        // run cannot overflow the long long.
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            overflow = true;
    }
    if (i == digitsBegin)
        throw std::runtime_error("Invalid unit string.");
    const long long value = negative ? -magnitude : magnitude;
    if (overflow || value > INT_MAX || value < INT_MIN)
        Qyr::Oskel::Exception::ThrowStoOutOfRange(Qyr::Oskel::Exception::StoFunction::Stoi);
    return static_cast<int>(value);
}

std::wstring Widen(const char* begin, const char* end)
{
    return std::wstring(begin, end);
}

std::wstring NonFiniteText(double v)
{
    if (std::isnan(v))
        return L"-";
    return v > 0 ? Units::Infinity : L"-" + Units::Infinity;
}

// Resumes behind each inserted text, so a replacement is never scanned again. The searched text
// must not be empty, or the loop would not end.
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to)
{
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::wstring::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

std::wstring FixedText(double v, int decimals)
{
    // SI limits the decimals to 17 and FormatNumberWithUnit sends only magnitudes below 1e9, so
    // the text needs about 30 characters at most.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    return Widen(buffer, result.ptr);
}

std::wstring ExponentForm(double v, int digits, bool upperCase)
{
    std::string buffer(static_cast<std::size_t>(digits) + 32, '\0');
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v,
                                      std::chars_format::scientific, digits);
    std::wstring text = Widen(buffer.data(), result.ptr);
    if (upperCase)
        std::replace(text.begin(), text.end(), L'e', L'E');
    return text;
}

std::wstring FormatNumberWithUnit(double v, const std::wstring& unit, int decimals, bool keepTrailingZeros)
{
    std::wstring number;
    if (!std::isfinite(v)) {
        number = NonFiniteText(v);
    } else if (std::fabs(v) < 1e9) {
        number = FixedText(v, decimals);
        // Zeros go only when there is a point: "1.500" becomes "1.5" and "2.00" becomes "2", but
        // "100" stays.
        if (!keepTrailingZeros && number.find(L'.') != std::wstring::npos) {
            while (!number.empty() && number.back() == L'0')
                number.pop_back();
            while (!number.empty() && number.back() == L'.')
                number.pop_back();
        }
    } else {
        number = ExponentForm(v, decimals, true);
    }
    const std::wstring display = DisplayUnit(unit);
    if (display.empty())
        return number;
    if (display == Units::Degree)
        return number + display;
    return number + L" " + display;
}

// "m^2" becomes "m^-2" and "m" becomes "m^-1"; "m^-1" becomes plain "m", since an exponent of 1 is
// left unwritten.
std::wstring InvertFactor(const std::wstring& factor)
{
    const int n = PrefixExponent(factor);
    const std::wstring base = factor.substr(0, factor.find(L'^'));
    if (-n == 1)
        return base;
    return base + L"^" + std::to_wstring(-n);
}

std::wstring InvertFactors(const std::wstring& text)
{
    std::wstring result;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(L' ', begin);
        if (end == std::wstring::npos)
            end = text.size();
        if (end > begin) {
            if (!result.empty())
                result += L' ';
            result += InvertFactor(text.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return result;
}

// Moves the denominator up with negated exponents, "A/m^2" becoming "A m^-2", so that InvertUnit
// can negate the factors in one pass.
std::wstring FlattenFraction(const std::wstring& unit)
{
    const auto slash = unit.find(L'/');
    if (slash == std::wstring::npos)
        return unit;
    return unit.substr(0, slash) + L" " + InvertFactors(unit.substr(slash + 1));
}

bool IsUnitWithoutPrefix(const std::wstring& unit)
{
    const auto& units = Internal::UnitsWithoutPrefix();
    return std::find(units.begin(), units.end(), unit) != units.end();
}

} // namespace

int PrefixExponent(const std::wstring& unit)
{
    const std::wstring exponent = ExponentText(unit);
    if (exponent.empty())
        return 1;
    return ReadExponent(exponent);
}

std::wstring InvertUnit(const std::wstring& unit)
{
    if (unit.rfind(L"1/", 0) == 0)
        return unit.substr(2);
    return InvertFactors(FlattenFraction(unit));
}

std::wstring DisplayUnit(const std::wstring& unit)
{
    std::wstring display = unit;
    // The patterns do not overlap, as "^-1" holds no "^1". An exponent without a pattern, such as
    // "^4", keeps its caret.
    ReplaceAll(display, L"^1", L"");
    ReplaceAll(display, L"^2", Units::SuperscriptTwo);
    ReplaceAll(display, L"^3", Units::SuperscriptThree);
    ReplaceAll(display, L"^-1", Units::SuperscriptMinus + Units::SuperscriptOne);
    ReplaceAll(display, L"^-2", Units::SuperscriptMinus + Units::SuperscriptTwo);
    ReplaceAll(display, L"^-3", Units::SuperscriptMinus + Units::SuperscriptThree);
    return display;
}

std::wstring SI(double v, const std::wstring& unit, int decimals, double uncertainty, double reference,
                Prefix smallest, Prefix largest, bool keepTrailingZeros)
{
    double a = std::fabs(uncertainty);
    double r = std::fabs(reference);

    // The arithmetic below needs the power as a signed exponent: "1/m" becomes "m^-1", which gives
    // k = -1.
    const std::wstring U = unit.rfind(L"1/", 0) == 0 ? InvertUnit(unit.substr(2)) : unit;
    std::wstring T = U;
    int p = 0;

    if (!IsUnitWithoutPrefix(T) && std::isfinite(v)) {
        if (T == Units::Kilogram) {
            // Choose the prefix for grams, so that 0.25 kg reads 250 g.
            T = L"g";
            v *= 1000.0;
            if (std::isfinite(a))
                a *= 1000.0;
            if (std::isfinite(r))
                r *= 1000.0;
        }
        // A finite reference replaces the value's own magnitude, so related values can share one
        // prefix: 10 V against 5000 V with two decimals reads "0.01 kV".
        const double m = std::isfinite(r) ? r : std::fabs(v);
        const int k = PrefixExponent(U);
        int e = 0;
        // A zero magnitude takes no prefix: "0 V", not "0 fV". The same holds for an exponent of 0
        // (m^0), which has no prefix to scale.
        if (m > 0 && k != 0) {
            // A prefix step of 3 moves the number by 3k decades. For 2.5e-5 m^2, k is 2 and
            // floor(-4.6 / 6) is -1, so e is -3 and the text shows 25 mm². With a negative k the
            // sign flips: 5e9 m^-1 gives e = -9 and 5 nmˉ¹.
            const double L = std::log10(m);
            e = k > 0 ? 3 * static_cast<int>(std::floor(L / (3.0 * k)))
                      : -3 * static_cast<int>(std::floor(L / (3.0 * -k)));
        }
        const int lo = static_cast<int>(smallest);
        const int hi = static_cast<int>(largest);
        p = e > hi ? hi : (e < lo ? lo : e);
        const auto& symbols = Internal::PrefixSymbols();
        // Deriving p again from the clamped index keeps the divisor and the symbol in step, even
        // for limits that are not multiples of 3.
        const int index = std::clamp((p + 15) / 3, 0, static_cast<int>(symbols.size()) - 1);
        p = index * 3 - 15;
        v /= std::pow(10.0, k * p);
        T = symbols[static_cast<std::size_t>(index)] + T;
    }

    double d = decimals;
    if (std::isfinite(a)) {
        const int kt = PrefixExponent(T);
        // Puts the last decimal at the uncertainty's leading digit: 0.02 gives -floor(-1.7) = 2.
        // Zero is handled apart because its infinite logarithm would end as 17 decimals.
        d = a == 0 ? 0.0 : -std::floor(std::log10(a / std::pow(10.0, kt * p)));
    }
    // The negated test also turns a NaN into 0; both bounds must be applied before the cast to
    // int.
    if (!(d >= 0))
        d = 0;
    if (d > 17)
        d = 17;

    if (T == Units::Frame && std::fabs(v - 1.0) > 0.01)
        T = L"frames";

    return FormatNumberWithUnit(v, T, static_cast<int>(d), keepTrailingZeros);
}

std::wstring SI(double value, const std::wstring& unit, int decimals, double uncertainty, double reference,
                Prefix smallest, Prefix largest)
{
    return SI(value, unit, decimals, uncertainty, reference, smallest, largest, true);
}

std::wstring SI(double value, const std::wstring& unit, int decimals, Prefix smallest, Prefix largest)
{
    return SI(value, unit, decimals, NaN, NaN, smallest, largest, true);
}

std::wstring SI(double value, const std::wstring& unit, int decimals, Prefix prefix)
{
    // Equal limits force this prefix whatever the magnitude, zero included: 0 V with Kilo reads "0
    // kV".
    return SI(value, unit, decimals, NaN, NaN, prefix, prefix, true);
}

std::wstring SI(double value, const std::wstring& unit, int decimals)
{
    return SI(value, unit, decimals, NaN, NaN, Prefix::Femto, Prefix::Exa, true);
}

std::wstring SI(double value, const std::wstring& unit)
{
    return SI(value, unit, 0);
}

std::wstring SIUsingUncertainty(double value, const std::wstring& unit, double uncertainty)
{
    return SI(value, unit, 0, uncertainty, NaN, Prefix::Femto, Prefix::Exa, true);
}

std::wstring SIUsingUncertainty(double value, const std::wstring& unit, double uncertainty, double reference)
{
    return SI(value, unit, 0, uncertainty, reference, Prefix::Femto, Prefix::Exa, true);
}

std::wstring Scientific(double value, const std::wstring& unit, int fractionDigits)
{
    if (fractionDigits < 1)
        throw std::runtime_error("The fraction digits must be > 0");
    // Infinity reads "-" here too, whereas SI writes the infinity sign.
    std::wstring text = std::isfinite(value) ? ExponentForm(value, fractionDigits, false) : L"-";
    const std::wstring display = DisplayUnit(unit);
    if (!display.empty())
        text += L" " + display;
    return text;
}

double CreateNiceNumber(double x)
{
    // Splits x into a power of ten and a factor: 30 gives 10 and 3, so the result is 50. An exact
    // power also moves up, 1 giving 2. Zero gives 0 and a negative x gives NaN.
    const double p = std::pow(10.0, std::floor(std::log10(x)));
    const double q = x / p;
    if (q <= 2)
        return 2 * p;
    if (q <= 5)
        return 5 * p;
    return 10 * p;
}

} // namespace Qyr::Oskel::Formatting
