#pragma once
// The exceptions the host's detector interfaces and the FFT operations raise: a code, a message
// and the source, the qualified name of the step that failed. what() is the message.
// KelvoException carries code 2000. Header only: the host and the data model throw the same class.

#include <exception>
#include <string>
#include <utility>

namespace Qyr::Oskel::ProxiesCommon {

class BaseException : public std::exception
{
public:
    BaseException(int code, std::string message, std::string source)
        : m_code(code)
        , m_message(std::move(message))
        , m_source(std::move(source))
    {
    }
    ~BaseException() override = default;
    const char* what() const noexcept override { return m_message.c_str(); }

    int GetCode() const noexcept { return m_code; }
    const std::string& GetMessage() const noexcept { return m_message; }
    const std::string& GetSource() const noexcept { return m_source; }

private:
    int m_code;
    std::string m_message;
    std::string m_source;
};

} // namespace Qyr::Oskel::ProxiesCommon

namespace Qyr::Oskel::KELVO {

class KelvoException : public ProxiesCommon::BaseException
{
public:
    static constexpr int Code = 2000;
    KelvoException(std::string message, std::string source)
        : BaseException(Code, std::move(message), std::move(source))
    {
    }
};

// Runs a step's body; any exception leaves as a KelvoException with the step as its source and
// the caught exception's what() (or "Failed due to unknown exception") as its message.
template <typename Body>
decltype(auto) RunStep(const char* source, Body&& body)
{
    try
    {
        return std::forward<Body>(body)();
    }
    catch (const std::exception& error)
    {
        throw KelvoException(error.what(), source);
    }
    catch (...)
    {
        throw KelvoException("Failed due to unknown exception", source);
    }
}

} // namespace Qyr::Oskel::KELVO
