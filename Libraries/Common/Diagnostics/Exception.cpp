/*
 * Keeps an exception's message in the object and attaches its severity and code as boost.exception
 * values; the getters look attached values up and fall back to a default when one is absent.
 * Building an Error or Warning from a message also records its address in a slot of the calling
 * thread, which GetLast reads. The destructors empty that slot only while it still names the dying
 * object, so the pointer is borrowed, not owned.
 */
#include "Diagnostics/Exception.h"

#include <boost/exception/get_error_info.hpp>
#include <boost/current_function.hpp>

#include <sstream>

namespace Qyr::Oskel::Exception {

namespace {
// One slot per thread: each thread reads and writes its own, so no lock is needed.
thread_local Error* t_lastError = nullptr;
// Kept apart from the error slot, so a new Warning does not displace the last Error.
thread_local Warning* t_lastWarning = nullptr;
} // namespace

std::string SeverityText(Severity severity)
{
    switch (severity) {
    case Severity::Fatal:
        return "Fatal";
    case Severity::Warning:
        return "Warning";
    }
    // Reached by a value outside the enumeration, such as one cast from 7.
    return "Unknown";
}

std::string to_string(const SeverityInfo& info)
{
    return "[Severity] = " + SeverityText(info.value()) + "\n";
}

// ---- HandledException -----------------------------------------------------------------------

HandledException::HandledException(const std::string& message, Severity severity)
    : m_message(message)
{
    *this << SeverityInfo(severity);
}

HandledException::HandledException(const std::ostringstream& message, Severity severity)
    : HandledException(message.str(), severity)
{
}

// Copies share the attached-value container (boost.exception's reference count) and copy the
// message and the throw location.
HandledException::HandledException(const HandledException& other) = default;
HandledException& HandledException::operator=(const HandledException& other) = default;
HandledException::~HandledException() = default;

const char* HandledException::what() const noexcept
{
    return m_message.c_str();
}

std::string HandledException::GetCategory() const
{
    const std::string* category = boost::get_error_info<CategoryInfo>(*this);
    return category ? *category : std::string();
}

std::string HandledException::GetOrigin() const
{
    const char* const* file = boost::get_error_info<boost::throw_file>(*this);
    const int* line = boost::get_error_info<boost::throw_line>(*this);
    const char* const* function = boost::get_error_info<boost::throw_function>(*this);
    if (!file && !line && !function)
        return {};
    std::ostringstream origin;
    origin << (file && *file ? *file : "") << " (" << (line ? *line : 0) << ") : "
           << (function && *function ? *function : "");
    return origin.str();
}

Severity HandledException::GetSeverity() const
{
    const Severity* severity = boost::get_error_info<SeverityInfo>(*this);
    // Every constructor attaches one; a missing value would mean a foreign container.
    return severity ? *severity : Severity::Fatal;
}

// ---- Error ----------------------------------------------------------------------------------

Error::Error(const std::string& message) : HandledException(message, Severity::Fatal)
{
    *GetLastErrorPtr() = this;
}

Error::Error(const Error& other) = default;
Error& Error::operator=(const Error& other) = default;

Error::~Error()
{
    Error** slot = GetLastErrorPtr();
    // A copy that dies must not clear the slot while it names another, still living object.
    if (*slot == this)
        *slot = nullptr;
}

Error* Error::GetLast()
{
    return *GetLastErrorPtr();
}

Error** Error::GetLastErrorPtr()
{
    return &t_lastError;
}

// ---- ErrorWithCode --------------------------------------------------------------------------

ErrorWithCode::ErrorWithCode(int code, const std::string& message) : Error(message)
{
    *this << ErrorCode(code);
}

ErrorWithCode::ErrorWithCode(const ErrorWithCode& other) = default;
// A move does exactly what a copy does: the container is shared either way.
ErrorWithCode::ErrorWithCode(ErrorWithCode&& other) : Error(other) {}
ErrorWithCode& ErrorWithCode::operator=(const ErrorWithCode& other) = default;
ErrorWithCode& ErrorWithCode::operator=(ErrorWithCode&& other)
{
    // The named parameter is an lvalue here, so this is the copy assignment: the source keeps its
    // message and values.
    Error::operator=(other);
    return *this;
}
ErrorWithCode::~ErrorWithCode() = default;

int ErrorWithCode::GetErrorCode() const
{
    // An attached code of 0 returns the same as no code at all.
    const std::int32_t* code = boost::get_error_info<ErrorCode>(*this);
    return code ? *code : 0;
}

// ---- Warning --------------------------------------------------------------------------------

Warning::Warning(const std::string& message) : HandledException(message, Severity::Warning)
{
    *GetLastWarningPtr() = this;
}

Warning::Warning(const Warning& other) = default;
Warning& Warning::operator=(const Warning& other) = default;

Warning::~Warning()
{
    Warning** slot = GetLastWarningPtr();
    if (*slot == this)
        *slot = nullptr;
}

Warning* Warning::GetLast()
{
    return *GetLastWarningPtr();
}

Warning** Warning::GetLastWarningPtr()
{
    return &t_lastWarning;
}

} // namespace Qyr::Oskel::Exception
