#pragma once
// Text conversions of the common runtime: strict UTF-8 <-> wide text, and the reading of spatial
// calibration labels ("0.5 nm", "0.02 nm-1").

#include "CommonExport.h"

#include <string>
#include <utility>

namespace Qyr::Oskel::Conversion {

struct COMMON_EXPORT String {
    // Strict: text that is not valid in its encoding (a lone surrogate, a truncated or overlong
    // UTF-8 sequence) throws std::range_error "bad conversion, converting: <last error>".
    static std::string ToUtf8(const std::wstring& text);
    static std::wstring FromUtf8(const std::string& text);
};

struct COMMON_EXPORT GMSConversion {
    // The value and unit of a calibration label; a unit below "mm" moves one step up the ladder
    // mm, µm, nm, pm when factor * value reaches 1000. Text after the unit's last "m" makes the
    // unit reciprocal ("1/nm").
    static std::pair<double, std::string> ParseLabel(const std::wstring& label, int factor);
    static double CalculateOffsetRescaled(double offset, float scale);
    // Keeps the low byte of each character (Latin-1 for characters up to U+00FF).
    static std::string WStringToString(const std::wstring& text);
};

} // namespace Qyr::Oskel::Conversion
