#pragma once

#include "Qyr/Logging/LogFileConfig.h"

#include <cstdarg>

namespace Qyr::Logging {

// A writer of log records (severity, category mask, source, message), one text line each.
// Severity: 1 Info, 2 Warning, 4 Error, 8 Fatal (other values are written at the highest level).
// Category: one bit per category; 0xff0fffff and 0xffffffff mean all categories.
class QYR_LOGFILE_API IFileLogWriter {
public:
    virtual ~IFileLogWriter() = default;
    virtual void Write(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* message) = 0;
    // The message from a wide printf format with the Windows C runtime's rules (%s is a wide
    // string, %S a narrow one); output longer than 16,383 characters is cut there.
    virtual void WriteFormatted(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* format, ...) = 0;
    virtual void WriteFormattedV(unsigned severity, unsigned category, const wchar_t* source, const wchar_t* format,
                                 va_list arguments) = 0;
};

} // namespace Qyr::Logging
