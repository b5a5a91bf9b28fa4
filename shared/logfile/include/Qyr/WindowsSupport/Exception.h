#pragma once
// Exceptions for failed Windows calls of the log-file library. They do not derive from
// std::exception. Making one writes its description to the debugger output when the machine's
// setting "LogExceptionsMaxLevel" (HKLM\SOFTWARE\Qyr\Vorquel, read once per library instance)
// is at least the exception's level.

#include "Qyr/Logging/LogFileConfig.h"

#include <cstdint>
#include <string>

namespace Qyr::WindowsSupport {

class QYR_LOGFILE_API Exception {
public:
    Exception(const std::wstring& description, unsigned level);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    virtual ~Exception() = default;
    // Reserved; no further data in any of the library's exceptions.
    virtual const void* Details() const { return nullptr; }

    const std::wstring& Description() const { return description_; }

private:
    std::wstring description_;
};

class QYR_LOGFILE_API ExceptionWithCode : public Exception {
public:
    ExceptionWithCode(std::uint32_t code, const std::wstring& description, unsigned level);
    std::uint32_t Code() const { return code_; }

private:
    std::uint32_t code_;
};

// The system's message text for a Win32 error code (by default the thread's last error), made
// on first use.
class QYR_LOGFILE_API SystemErrorText {
public:
    SystemErrorText();
    explicit SystemErrorText(std::uint32_t code);
    std::uint32_t Code() const { return code_; }
    // "No error occured." when the system has no text for the code.
    const std::wstring& Text() const;

private:
    std::uint32_t code_;
    mutable std::wstring text_;
    mutable bool made_ = false;
};

namespace Internal {
// The exception log setting of this library instance (read on first use).
std::uint32_t ExceptionLogLevel();
} // namespace Internal

} // namespace Qyr::WindowsSupport
