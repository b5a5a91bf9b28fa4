#pragma once
// The instrument platform's exceptions. Defined inline: every deliverable that throws or catches
// them compiles them in, and they match across deliverables by type.

#include "Keelson/KeelsonExport.h"

#include <cstdint>
#include <exception>
#include <string>

namespace Qyr::Tem::Kelvo {
namespace Exception {

class KELVO_SHARED_TYPE BaseException : public std::exception {
public:
    BaseException(const std::string& message, std::int32_t errorCode) : m_errorCode(errorCode), m_message(message) {}
    ~BaseException() override = default;
    const char* what() const noexcept override { return m_message.c_str(); }
    std::int32_t ErrorCode() const noexcept { return m_errorCode; }

private:
    std::int32_t m_errorCode;
    std::string m_message;
};

} // namespace Exception

class KELVO_SHARED_TYPE KelvoException : public Exception::BaseException {
public:
    explicit KelvoException(const std::string& message) : BaseException(message, 2000) {}

protected:
    KelvoException(const std::string& message, std::int32_t errorCode) : BaseException(message, errorCode) {}
};

class KELVO_SHARED_TYPE KelvoServerNotInstalledException : public KelvoException {
public:
    KelvoServerNotInstalledException() : KelvoException("Server not installed.", 2002) {}
};

class KELVO_SHARED_TYPE DewarpArgumentException : public Exception::BaseException {
public:
    explicit DewarpArgumentException(const std::string& message) : BaseException(message, 4002) {}
};

// Sorts the exception in flight (call only inside a catch handler): writes one error line and,
// with `rethrow`, passes a KelvoException (or subclass) on unchanged and turns anything else into
// a new KelvoException carrying its text.
KEELSON_EXPORT void HandleException(const wchar_t* function, bool rethrow);

} // namespace Qyr::Tem::Kelvo
