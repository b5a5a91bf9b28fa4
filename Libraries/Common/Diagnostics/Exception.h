#pragma once
// The desktop application's own exceptions. A problem the user should see but that does not stop
// the work is a Warning; an error is an Error or an ErrorWithCode. All of them are at once a
// std::exception (what() gives the message) and a boost::exception (attached values and the
// throw location). Throw them with QYR_THROW so that the location is attached.

#include "CommonExport.h"

#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <string>

namespace Qyr::Oskel::Exception {

enum class Severity : std::int32_t { Fatal = 0, Warning = 1 };

// Attached values. The severity enumeration is its own tag.
using SeverityInfo = boost::error_info<Severity, Severity>;
using ErrorCode = boost::error_info<struct ErrorCode_, std::int32_t>;
using Report = boost::error_info<struct Report_, std::string>;
struct Category;
using CategoryInfo = boost::error_info<Category, std::string>;

// "Fatal", "Warning", or "Unknown" for any other value.
COMMON_EXPORT std::string SeverityText(Severity severity);
// How a diagnostic text (boost::diagnostic_information) shows the attached severity.
COMMON_EXPORT std::string to_string(const SeverityInfo& info);

class COMMON_EXPORT HandledException : public std::exception, public boost::exception {
public:
    HandledException(const HandledException& other);
    HandledException& operator=(const HandledException& other);
    ~HandledException() override;

    // std::exception on this platform carries no text of its own; the message lives here.
    const char* what() const noexcept override;

    std::string GetCategory() const;
    // "<file> (<line>) : <function>"; empty when the exception carries no throw location.
    std::string GetOrigin() const;
    Severity GetSeverity() const;

protected:
    HandledException(const std::string& message, Severity severity);
    HandledException(const std::ostringstream& message, Severity severity);

private:
    std::string m_message;
};

class COMMON_EXPORT Error : public HandledException {
public:
    explicit Error(const std::string& message);
    Error(const Error& other);
    Error& operator=(const Error& other);
    ~Error() override;

    // The calling thread's most recently constructed Error that still lives, or null.
    static Error* GetLast();

private:
    static Error** GetLastErrorPtr();
};

class COMMON_EXPORT ErrorWithCode : public Error {
public:
    ErrorWithCode(int code, const std::string& message);
    ErrorWithCode(const ErrorWithCode& other);
    ErrorWithCode(ErrorWithCode&& other);
    ErrorWithCode& operator=(const ErrorWithCode& other);
    ErrorWithCode& operator=(ErrorWithCode&& other);
    ~ErrorWithCode() override;

    // The attached code; 0 when none is attached.
    int GetErrorCode() const;
};

class COMMON_EXPORT Warning : public HandledException {
public:
    explicit Warning(const std::string& message);
    Warning(const Warning& other);
    Warning& operator=(const Warning& other);
    ~Warning() override;

    // The calling thread's most recently constructed Warning that still lives, or null.
    static Warning* GetLast();

private:
    static Warning** GetLastWarningPtr();
};

} // namespace Qyr::Oskel::Exception

// Attaches the throwing function, file and line and throws the exception object itself (not a
// wrapper), so it can be caught as its own class, HandledException, std::exception or
// boost::exception.
#define QYR_THROW(exceptionExpression)                                                             \
    do {                                                                                           \
        auto qyrThrown_ = (exceptionExpression);                                                   \
        qyrThrown_ << ::boost::throw_function(BOOST_CURRENT_FUNCTION)                              \
                   << ::boost::throw_file(__FILE__) << ::boost::throw_line(__LINE__);              \
        throw qyrThrown_;                                                                          \
    } while (false)
