#pragma once
// The light half of the application logger: severities, attribute names and the logger class
// declared but not defined, for headers that name a logger without logging through it. Code that
// logs (BOOST_LOG_SEV), creates loggers or filters on the attribute keywords includes
// Diagnostics/Logger.h, which brings boost.log.

#include "CommonExport.h"

#include <cstdint>
#include <iosfwd>
#include <set>

namespace Qyr::Oskel::Logger {

enum SeverityLevel : std::int32_t { trace = 0, debug = 1, info = 2, warning = 3, error = 4, fatal = 5 };

// "[trace  ]", "[debug  ]", "[info   ]", "[warning]", "[error  ]", "[fatal  ]"; nine characters.
COMMON_EXPORT const char* SeverityLabel(SeverityLevel level);
COMMON_EXPORT std::ostream& operator<<(std::ostream& stream, SeverityLevel level);

// A boost.log severity logger, thread-safe, of SeverityLevel (defined in Diagnostics/Logger.h).
class LoggerType;

// Attribute names of every record.
inline constexpr const char* SeverityAttributeName = "Severity";
inline constexpr const char* MessageAttributeName = "Message";
inline constexpr const char* OriginatorAttributeName = "Originator";

// Severity sets used by log definitions; each library holds its own copy, made when it loads.
inline const std::set<SeverityLevel> AllButFatalSeverities{trace, debug, info, warning, error};
inline const std::set<SeverityLevel> DebugSeverities{debug};
inline const std::set<SeverityLevel> TraceAndDebugSeverities{trace, debug};
inline const std::set<SeverityLevel> InfoAndAboveSeverities{info, warning, error, fatal};

} // namespace Qyr::Oskel::Logger
