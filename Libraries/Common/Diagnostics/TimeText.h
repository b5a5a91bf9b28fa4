#pragma once
// Conversions between system-clock time points and calendar records or texts, in local time or
// UTC. Every function may be called from several threads at once, also the first time.

#include "CommonExport.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace Qyr::Oskel::Time {

enum TimeFormat : int {
    DateTime = 0,            // "%F %T": 2024-03-05 14:07:09
    IsoDateTimeOffset = 1,   // "%FT%T%z": 2024-03-05T14:07:09+0100
};

using TimePoint = std::chrono::system_clock::time_point;

// The current local time as a calendar record.
COMMON_EXPORT std::tm LocalNow();
// Empty for the epoch and earlier, and when the conversion fails.
COMMON_EXPORT std::optional<std::tm> ToLocaltime(const TimePoint& time);
COMMON_EXPORT std::optional<std::tm> ToGmtime(const TimePoint& time);
// "-" for an empty optional or a time that cannot be converted.
COMMON_EXPORT std::wstring ToLocalTimeString(const std::optional<TimePoint>& time, TimeFormat format);
// 2024-03-05T14:07:09.123 (local, no zone designator).
COMMON_EXPORT std::string ToLocalTimeISOString(const TimePoint& time);
// 2024-03-05T13:07:09.123Z.
COMMON_EXPORT std::string ToUtcTimeISOString(const TimePoint& time);
// The inverse of both at millisecond resolution; a text without a zone is local time, and a
// text that is not an ISO 8601 date-time, or whose instant the time point cannot hold (beyond
// about 292 years from the epoch), gives the epoch (1970-01-01T00:00:00Z).
COMMON_EXPORT TimePoint FromLocalTimeISOString(const std::string& text);

} // namespace Qyr::Oskel::Time
