#pragma once
// Failed HRESULTs and Win32 error codes as exceptions.
//
// Every COM call's HRESULT goes through HResultCheck (or ThrowIfFailed): a negative value throws
// HResultException, completed from the calling thread's COM error object. win32_error carries a
// Win32 error code and the system's text for it.
//
// This code is built into each deliverable that uses it (see CMakeLists.txt); the deliverable
// chooses the form of HResultException::what with QYR_COM_ERRORS_WHAT_FORM (1, the default, or 2).

#include <oaidl.h>
#include <windef.h>

#include <stdexcept>
#include <string>

namespace Qyr {

// The exception for a failed HRESULT. Its base holds no message; `what` builds the text from the
// fields (and keeps it in whatText until the next call).
struct HResultException : std::runtime_error {
    explicit HResultException(HRESULT hr);
    HResultException(HRESULT hr, const std::string& description);
    HResultException(HRESULT hr, const std::string& source, const std::string& description);
    HResultException(HRESULT hr, const std::string& source, const std::string& description,
                     const std::string& helpFile, DWORD helpContext);
    HResultException(HRESULT hr, const std::wstring& description);
    HResultException(HRESULT hr, const std::wstring& source, const std::wstring& description);
    HResultException(HRESULT hr, const std::wstring& source, const std::wstring& description,
                     const std::wstring& helpFile, DWORD helpContext);
    // Copying copies every field; moving moves the texts and leaves the other's texts empty.
    // These, the destructor and `what` are inline, so that the class has no key function: a
    // library that only catches it needs no symbol of the deliverable that threw it.
    HResultException(const HResultException& other) = default;
    HResultException(HResultException&& other) noexcept
        : std::runtime_error(other),
          hresult(other.hresult),
          source(std::move(other.source)),
          description(std::move(other.description)),
          helpFile(std::move(other.helpFile)),
          helpContext(other.helpContext),
          whatText(std::move(other.whatText))
    {
        other.ClearTexts();
    }
    HResultException& operator=(const HResultException& other) = default;
    HResultException& operator=(HResultException&& other) noexcept
    {
        if (this != &other) {
            std::runtime_error::operator=(other);
            hresult = other.hresult;
            source = std::move(other.source);
            description = std::move(other.description);
            helpFile = std::move(other.helpFile);
            helpContext = other.helpContext;
            whatText = std::move(other.whatText);
            other.ClearTexts();
        }
        return *this;
    }
    ~HResultException() override = default;

    // First form: "HRESULT 80004005: <system text>: <description>\nSource: <source>", the parts
    // after the number only when not empty, texts narrowed to the low byte of each UTF-16 unit.
    // Second form: empty for HRESULT 0; ": <system text>" always; description and source converted
    // by the current C locale (empty when that fails).
    const char* what() const noexcept override;

    HRESULT hresult;
    std::wstring source;
    std::wstring description;
    std::wstring helpFile;
    DWORD helpContext;
    mutable std::string whatText;

private:
    void ClearTexts() noexcept
    {
        source.clear();
        description.clear();
        helpFile.clear();
        whatText.clear();
    }
};

// Checks HRESULTs: a negative one throws HResultException. The texts given describe the call;
// each one not given is taken from the thread's COM error object when the check throws.
struct HResultCheck {
    HResultCheck();
    HResultCheck(HRESULT hr);
    HResultCheck(HRESULT hr, const std::string& description);
    HResultCheck(HRESULT hr, const std::wstring& description);

    // Checks the next call's result; a success forgets the texts given for it.
    HResultCheck& operator=(HRESULT hr);
    operator HRESULT() const { return hresult; }

    HResultCheck& Source(const std::string& text);
    HResultCheck& Source(const std::wstring& text);
    HResultCheck& Description(const std::string& text);
    HResultCheck& Description(const std::wstring& text);
    HResultCheck& HelpFile(const std::string& text);
    HResultCheck& HelpFile(const std::wstring& text);
    HResultCheck& HelpContext(DWORD context);

    [[noreturn]] void Throw();

    HRESULT hresult;
    std::wstring source;
    std::wstring description;
    std::wstring helpFile;
    DWORD helpContext;
};

// Do nothing for 0 and positive HRESULTs; otherwise throw as HResultCheck::Throw with the texts
// given (an empty text or a context of 0 counts as not given).
void ThrowIfFailed(HRESULT hr);
void ThrowIfFailed(HRESULT hr, const std::string& description);
void ThrowIfFailed(HRESULT hr, const std::string& source, const std::string& description);
void ThrowIfFailed(HRESULT hr, const std::string& source, const std::string& description,
                   const std::string& helpFile, DWORD helpContext);
void ThrowIfFailed(HRESULT hr, const std::wstring& description);
void ThrowIfFailed(HRESULT hr, const std::wstring& source, const std::wstring& description);
void ThrowIfFailed(HRESULT hr, const std::wstring& source, const std::wstring& description,
                   const std::wstring& helpFile, DWORD helpContext);

// A Win32 error code with a message; `what` is "<message>: <system text for the code>".
class win32_error : public std::runtime_error {
public:
    win32_error(const std::string& message, DWORD code);
    ~win32_error() override = default;

    DWORD code() const noexcept { return m_code; }
    const char* what() const noexcept override;

private:
    DWORD m_code;
    mutable std::string m_whatText;
};

// The system's text for a code without its trailing white space; empty when there is none.
inline std::string FormatSystemMessage(DWORD code);

// The texts and help context of a COM error object (null gives empty texts and 0).
std::wstring ErrorInfoSource(IErrorInfo* info);
std::wstring ErrorInfoDescription(IErrorInfo* info);
std::wstring ErrorInfoHelpFile(IErrorInfo* info);
DWORD ErrorInfoHelpContext(IErrorInfo* info);

// The text of a BSTR up to its first zero character; empty for null.
std::wstring BstrToWString(const BSTR& text);

namespace ComErrorsDetail {
// Each byte becomes one UTF-16 unit holding the byte read as a signed char (0x80 -> 0xFF80).
std::wstring WidenBytes(const std::string& text);
// The low byte of each UTF-16 unit (characters beyond U+FFFF count as their two surrogates).
inline std::string NarrowLowBytes(const std::wstring& text);
// The C runtime's wide-to-multibyte conversion in its current locale (second form of `what`).
inline std::string ToMultibyte(const std::wstring& text);
} // namespace ComErrorsDetail

} // namespace Qyr

#include "ComErrors/HResultExceptionText.inl"
