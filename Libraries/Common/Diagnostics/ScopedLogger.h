#pragma once
// Traces a function: an entry record (">> " and the function name, plus what was streamed) when a
// manipulator such as std::endl is streamed, and an exit record ("<< " and the name) when the
// object goes, also when the scope is left by an exception. Both at severity trace.
//
//   ScopedLogger trace(s_logger, "Qyr::Oskel::Some::Function");
//   trace << " value=" << value << std::endl;

#include "CommonExport.h"
#include "Diagnostics/LoggerFwd.h"

#include <sstream>
#include <string_view>

class COMMON_EXPORT ScopedLogger {
public:
    // The name must outlive the object (callers pass string literals).
    ScopedLogger(Qyr::Oskel::Logger::LoggerType& logger, std::string_view functionName);
    // Never throws: a sink that fails while the exit record is written is ignored.
    ~ScopedLogger();
    ScopedLogger(const ScopedLogger&) = delete;
    ScopedLogger& operator=(const ScopedLogger&) = delete;

    template <typename T>
    ScopedLogger& operator<<(const T& value)
    {
        m_stream << value;
        return *this;
    }

    // Emits the entry record with everything collected so far; the manipulator is not applied
    // and the text is kept, so a second one emits it again with what was streamed since.
    void operator<<(std::ostream& (*manipulator)(std::ostream&));

private:
    Qyr::Oskel::Logger::LoggerType& m_logger;
    std::string_view m_functionName;
    std::stringstream m_stream;
    bool m_entryWritten = false;
};
