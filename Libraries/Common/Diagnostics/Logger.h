#pragma once
// The application logger on boost.log: severities, per-source loggers carrying an "Originator",
// and the attribute keywords the sinks filter on. The Logging object that sets up the files is in
// Diagnostics/Logging.h; the entry/exit tracer in Diagnostics/ScopedLogger.h.

#include "CommonExport.h"

#include <boost/log/expressions/keyword.hpp>
#include <boost/log/sources/severity_logger.hpp>

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <string_view>

namespace Qyr::Oskel::Logger {

enum SeverityLevel : std::int32_t { trace = 0, debug = 1, info = 2, warning = 3, error = 4, fatal = 5 };

// "[trace  ]", "[debug  ]", "[info   ]", "[warning]", "[error  ]", "[fatal  ]"; nine characters.
COMMON_EXPORT const char* SeverityLabel(SeverityLevel level);
COMMON_EXPORT std::ostream& operator<<(std::ostream& stream, SeverityLevel level);

using LoggerType = boost::log::sources::severity_logger_mt<SeverityLevel>;

// Attribute names of every record.
inline constexpr const char* SeverityAttributeName = "Severity";
inline constexpr const char* MessageAttributeName = "Message";
inline constexpr const char* OriginatorAttributeName = "Originator";

BOOST_LOG_ATTRIBUTE_KEYWORD(severity, "Severity", SeverityLevel)
BOOST_LOG_ATTRIBUTE_KEYWORD(originator, "Originator", std::string)
BOOST_LOG_ATTRIBUTE_KEYWORD(message, "Message", std::string)

// Severity sets used by log definitions; each library holds its own copy, made when it loads.
inline const std::set<SeverityLevel> AllButFatalSeverities{trace, debug, info, warning, error};
inline const std::set<SeverityLevel> DebugSeverities{debug};
inline const std::set<SeverityLevel> TraceAndDebugSeverities{trace, debug};
inline const std::set<SeverityLevel> InfoAndAboveSeverities{info, warning, error, fatal};

namespace Internal {
// Puts into the logging core, once, a sink that accepts no record. boost.log prints every record
// to the console through its default sink while the core holds no sink at all; with this sink
// present, records logged while no Logging has registered sinks are dropped. Common calls it when
// it loads and again whenever Logging removes the sinks.
COMMON_EXPORT void DropRecordsWithoutSinks();
} // namespace Internal

// A new logger whose records carry "Originator": the application name, and "." plus the channel
// when the channel is not empty.
COMMON_EXPORT LoggerType CreateLogger(std::string_view channel);

} // namespace Qyr::Oskel::Logger
