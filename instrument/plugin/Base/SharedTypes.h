#pragma once
// Shared value types of the plug-in and their text forms: the calibration source, the 2 x 2
// matrix, sizes, and the unit-by-unit string conversions used around server calls.

#include "Kelvo/Types.h"

#include <oaidl.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace Qyr::Imaging {
template <typename T>
struct size_2d;
}

namespace Qyr::Tem::Kelvo {

enum CalibrationSource : std::int32_t { External = 0, Regular = 1, Certified = 2 };

// "CalibrationSource::External" ..., "Unknown CalibrationSource" outside the table.
std::string ToQualifiedString(CalibrationSource value);
// "External", "Regular", "Certified"; outside the table two error records under
// "CalibrationsData" and a KelvoException.
std::string EnumToString(CalibrationSource value);
// The value of an exact short text; anything else is a KelvoException.
CalibrationSource CalibrationSourceFromString(const std::string& text);
std::ostream& operator<<(std::ostream& stream, CalibrationSource value);

namespace Types {
std::ostream& operator<<(std::ostream& stream, const Matrix2x2& matrix);
} // namespace Types

// "size_2d<int>(2,2)".
std::string SizeText(int width, int height);

// Unit by unit, without code pages: a wide (UTF-16) unit to its low byte; a byte, sign-extended,
// to a 16-bit unit; a BSTR's units (NULs kept) to bytes; a BSTR up to its first NUL.
std::string ToNarrowString(const std::wstring& text);
std::wstring ToWideString(const std::string& text);
// This BstrToString keeps every unit of the BSTR's stored length, embedded NULs included (the
// server's texts are read whole); Qyr::BstrToString of the COM call helpers stops at the first NUL.
std::string BstrToString(BSTR text);
std::wstring BstrToWideString(BSTR text);

} // namespace Qyr::Tem::Kelvo
