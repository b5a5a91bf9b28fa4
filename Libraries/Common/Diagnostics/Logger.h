#pragma once
// The application logger on boost.log: per-source loggers carrying an "Originator", and the
// attribute keywords the sinks filter on (severities and names: Diagnostics/LoggerFwd.h). The
// Logging object that sets up the files is in Diagnostics/Logging.h; the entry/exit tracer in
// Diagnostics/ScopedLogger.h.

#include "CommonExport.h"
#include "Diagnostics/LoggerFwd.h"

#include <boost/log/expressions/keyword.hpp>
#include <boost/log/sources/severity_logger.hpp>

#include <string>
#include <string_view>

namespace Qyr::Oskel::Logger {

// A class rather than an alias, so that headers can declare it (Diagnostics/LoggerFwd.h) without
// parsing boost.log.
class LoggerType : public boost::log::sources::severity_logger_mt<SeverityLevel> {
public:
    using boost::log::sources::severity_logger_mt<SeverityLevel>::severity_logger_mt;
};

BOOST_LOG_ATTRIBUTE_KEYWORD(severity, "Severity", SeverityLevel)
BOOST_LOG_ATTRIBUTE_KEYWORD(originator, "Originator", std::string)
BOOST_LOG_ATTRIBUTE_KEYWORD(message, "Message", std::string)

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
