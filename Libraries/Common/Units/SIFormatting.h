#pragma once
// Values in SI base units written as the short texts the application shows: a prefix chosen from
// the magnitude, decimals given or following from an uncertainty, the unit in display form
// (mm², µmˉ¹). Number texts use "." and no digit grouping, whatever the process locale.

#include "CommonExport.h"

#include <map>
#include <string>
#include <vector>

namespace Qyr::Oskel::Formatting {

// An SI prefix as its power of ten.
enum class Prefix : int {
    Femto = -15,
    Pico = -12,
    Nano = -9,
    Micro = -6,
    Milli = -3,
    None = 0,
    Kilo = 3,
    Mega = 6,
    Giga = 9,
    Tera = 12,
    Peta = 15,
    Exa = 18,
};

// value, unit, decimals, uncertainty, reference, smallest prefix, largest prefix, keep trailing zeros.
// A NaN or infinite uncertainty or reference counts as absent.
COMMON_EXPORT std::wstring SI(double value, const std::wstring& unit, int decimals, double uncertainty, double reference,
                              Prefix smallest, Prefix largest, bool keepTrailingZeros);
COMMON_EXPORT std::wstring SI(double value, const std::wstring& unit, int decimals, double uncertainty, double reference,
                              Prefix smallest, Prefix largest);
COMMON_EXPORT std::wstring SI(double value, const std::wstring& unit, int decimals, Prefix smallest, Prefix largest);
COMMON_EXPORT std::wstring SI(double value, const std::wstring& unit, int decimals, Prefix prefix);
COMMON_EXPORT std::wstring SI(double value, const std::wstring& unit, int decimals);
COMMON_EXPORT std::wstring SI(double value, const std::wstring& unit);

COMMON_EXPORT std::wstring SIUsingUncertainty(double value, const std::wstring& unit, double uncertainty);
COMMON_EXPORT std::wstring SIUsingUncertainty(double value, const std::wstring& unit, double uncertainty, double reference);

// Exponent form ("1.23e-04 Pa"); fractionDigits must be at least 1.
COMMON_EXPORT std::wstring Scientific(double value, const std::wstring& unit, int fractionDigits);

// The next of 2, 5 or 10 times a power of ten (never below x for positive x).
COMMON_EXPORT double CreateNiceNumber(double x);

// The exponent of the unit's first factor ("m^2" gives 2, "A/m^2" gives 1); throws
// std::runtime_error "Invalid unit string." when the exponent is not a number.
COMMON_EXPORT int PrefixExponent(const std::wstring& unit);

// The unit text of the reciprocal ("m" gives "m^-1", "A/m^2" gives "A^-1 m^2", "1/nm" gives "nm").
COMMON_EXPORT std::wstring InvertUnit(const std::wstring& unit);

// The display form of a unit text: "^2" as ², "^-1" as ˉ¹ and so on.
COMMON_EXPORT std::wstring DisplayUnit(const std::wstring& unit);

namespace Internal {
// The formatter's tables, exposed for the value reader and the tests.
COMMON_EXPORT const std::vector<std::wstring>& PrefixSymbols();          // "f" ... "E", index (e + 15) / 3
COMMON_EXPORT const std::map<std::wstring, double>& PrefixFactors();     // accepted prefixes when reading
COMMON_EXPORT const std::vector<std::wstring>& UnitsWithoutPrefix();
} // namespace Internal

} // namespace Qyr::Oskel::Formatting
