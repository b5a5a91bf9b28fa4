#pragma once
// The exception type of the log-file library's interface that the tuning facade catches; its
// message is a NUL-terminated wide text. Nothing in the library throws it today.

#include "Qyr/Logging/LogFileConfig.h"

#include <string>

namespace Qyr::Logging {

class QYR_LOGFILE_API LoggingExceptionBase {
public:
    explicit LoggingExceptionBase(std::wstring message) : message_(std::move(message)) {}
    virtual ~LoggingExceptionBase() = default;
    const wchar_t* Message() const { return message_.c_str(); }

private:
    std::wstring message_;
};

} // namespace Qyr::Logging
