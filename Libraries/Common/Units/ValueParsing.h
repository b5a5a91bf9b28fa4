#pragma once
// Reading typed values with units ("1,5 mm", "2 kV", "3 mm^2") into the base unit the caller
// expects, and splitting shown texts into number and unit.

#include "CommonExport.h"

#include <string>
#include <utility>

namespace Qyr::Oskel::Formatting {

// The value of the text in the expected unit. Throws std::invalid_argument when no number can be
// read or when the typed unit is not the expected unit with an SI prefix, std::out_of_range when
// the number is out of the range of double, std::runtime_error "Invalid unit string." for a
// malformed exponent in the expected unit.
COMMON_EXPORT double Parse(const std::wstring& text, const std::wstring& expectedUnit);

// Parse without the exceptions of unreadable input: false leaves value untouched.
COMMON_EXPORT bool TryParse(const std::wstring& text, const std::wstring& expectedUnit, double& value);

// Number part (up to the last digit, sign, point or infinity sign before any caret) and unit part.
COMMON_EXPORT std::pair<std::wstring, std::wstring> SplitNumberAndUnit(const std::wstring& text);

// "m^-1" or "rad^-1" for a unit containing "1/", else the unit.
COMMON_EXPORT std::wstring FormatIfReciprocalUnit(const std::wstring& unit);

// The unit part, with its prefix, of the SI text of the typed value (" mm", " kV", "°").
COMMON_EXPORT std::wstring RetrieveUnitWithPrefix(const std::wstring& text, const std::wstring& unit, int decimals);

namespace Internal {
// Trims, makes "," a decimal point, drops blanks and all but the last point ("1.234,5 V" -> "1234.5V").
COMMON_EXPORT std::wstring NormalizeNumberText(const std::wstring& text);
} // namespace Internal

} // namespace Qyr::Oskel::Formatting
