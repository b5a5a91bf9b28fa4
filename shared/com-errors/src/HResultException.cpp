// HResultException, HResultCheck and ThrowIfFailed.
#include "ComErrors/HResultException.h"

#include <oleauto.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <cwchar>
#include <sstream>

namespace Qyr {

using ComErrorsDetail::WidenBytes;

// ---- HResultException ---------------------------------------------------------------------------------

HResultException::HResultException(HRESULT hr) : HResultException(hr, std::wstring(), std::wstring(), std::wstring(), 0) {}

// The narrow overloads widen their texts byte by byte, without a code page: a byte of 0x80 or
// above does not become the character it stands for in a multibyte encoding.
HResultException::HResultException(HRESULT hr, const std::string& description)
    : HResultException(hr, std::wstring(), WidenBytes(description), std::wstring(), 0)
{
}

HResultException::HResultException(HRESULT hr, const std::string& source, const std::string& description)
    : HResultException(hr, WidenBytes(source), WidenBytes(description), std::wstring(), 0)
{
}

HResultException::HResultException(HRESULT hr, const std::string& source, const std::string& description,
                                   const std::string& helpFile, DWORD helpContext)
    : HResultException(hr, WidenBytes(source), WidenBytes(description), WidenBytes(helpFile), helpContext)
{
}

HResultException::HResultException(HRESULT hr, const std::wstring& description)
    : HResultException(hr, std::wstring(), description, std::wstring(), 0)
{
}

HResultException::HResultException(HRESULT hr, const std::wstring& source, const std::wstring& description)
    : HResultException(hr, source, description, std::wstring(), 0)
{
}

// The other constructors that take an HRESULT end here. In the initialisers the name outside the
// parentheses is the member and the one inside is the parameter. whatText starts empty and is
// filled by `what`.
HResultException::HResultException(HRESULT hr, const std::wstring& source, const std::wstring& description,
                                   const std::wstring& helpFile, DWORD helpContext)
    : std::runtime_error(std::string()),
      hresult(hr),
      source(source),
      description(description),
      helpFile(helpFile),
      helpContext(helpContext)
{
}


// ---- throwing -----------------------------------------------------------------------------------------

namespace {

// Takes the thread's error object (always, so the thread is left without one) and throws with
// each value not given taken from it.
[[noreturn]] void ThrowFailed(HRESULT hr, const std::wstring& source, const std::wstring& description,
                              const std::wstring& helpFile, DWORD helpContext)
{
    // Stays null when the thread has no error object; the readers below then give empty texts and
    // 0.
    IErrorInfo* info = nullptr;
    GetErrorInfo(0, &info);
    // Releases the object on each way out, including the final throw and an allocation failure
    // while a text is copied.
    struct Release {
        IErrorInfo* p;
        ~Release()
        {
            if (p)
                p->Release();
        }
    } release{info};
    // Each value is chosen on its own. With "Open" given as the description and an error object
    // holding source "Db", description "locked" and context 7, the exception carries "Db", "Open"
    // and 7.
    const DWORD context = helpContext != 0 ? helpContext : ErrorInfoHelpContext(info);
    std::wstring file = !helpFile.empty() ? helpFile : ErrorInfoHelpFile(info);
    std::wstring desc = !description.empty() ? description : ErrorInfoDescription(info);
    std::wstring src = !source.empty() ? source : ErrorInfoSource(info);
    // The exception owns copies of the texts, so it does not depend on the error object, which is
    // released as the stack unwinds.
    throw HResultException(hr, src, desc, file, context);
}

} // namespace

// Starts as a success with no texts, ready for the setters and a later assignment.
HResultCheck::HResultCheck() : hresult(S_OK), helpContext(0) {}

// With no texts given, a failure takes them all from the thread's error object. On success that
// object is left alone.
HResultCheck::HResultCheck(HRESULT hr) : hresult(hr), helpContext(0)
{
    if (hresult < 0)
        Throw();
}

// The text is widened even when hr is a success; ThrowIfFailed converts only after seeing a
// failure.
HResultCheck::HResultCheck(HRESULT hr, const std::string& description)
    : hresult(hr), description(WidenBytes(description)), helpContext(0)
{
    if (hresult < 0)
        Throw();
}

HResultCheck::HResultCheck(HRESULT hr, const std::wstring& description)
    : hresult(hr), description(description), helpContext(0)
{
    if (hresult < 0)
        Throw();
}

// Texts must be set before the assignment they describe. After Description("Open"), assigning S_OK
// clears "Open", so a failure assigned next is reported without it.
HResultCheck& HResultCheck::operator=(HRESULT hr)
{
    hresult = hr;
    // Throws before the clearing below, so the exception gets the texts, and a check object that
    // outlives the throw still holds them and the failed hresult.
    if (hresult < 0)
        Throw();
    source.clear();
    description.clear();
    helpFile.clear();
    helpContext = 0;
    return *this;
}

// The setters only store a value and return the object, so calls can be chained. They check
// nothing, and an empty text has the same effect as not calling the setter.
HResultCheck& HResultCheck::Source(const std::string& text)
{
    source = WidenBytes(text);
    return *this;
}

HResultCheck& HResultCheck::Source(const std::wstring& text)
{
    source = text;
    return *this;
}

HResultCheck& HResultCheck::Description(const std::string& text)
{
    description = WidenBytes(text);
    return *this;
}

HResultCheck& HResultCheck::Description(const std::wstring& text)
{
    description = text;
    return *this;
}

HResultCheck& HResultCheck::HelpFile(const std::string& text)
{
    helpFile = WidenBytes(text);
    return *this;
}

HResultCheck& HResultCheck::HelpFile(const std::wstring& text)
{
    helpFile = text;
    return *this;
}

// A context of 0 cannot be forced: it lets the error object's value through.
HResultCheck& HResultCheck::HelpContext(DWORD context)
{
    helpContext = context;
    return *this;
}

// Does not test hresult, so a direct call throws even when it holds S_OK. The members stay
// unchanged.
void HResultCheck::Throw()
{
    ThrowFailed(hresult, source, description, helpFile, helpContext);
}

// The sign alone decides: S_FALSE (1) returns quietly, while 0x80070005 is negative as an HRESULT
// and throws.
void ThrowIfFailed(HRESULT hr)
{
    if (hr < 0)
        ThrowFailed(hr, {}, {}, {}, 0);
}

void ThrowIfFailed(HRESULT hr, const std::string& description)
{
    // Widening happens inside the branch, so a success costs no conversion. The `{}` arguments are
    // empty strings, to be filled from the error object.
    if (hr < 0)
        ThrowFailed(hr, {}, WidenBytes(description), {}, 0);
}

void ThrowIfFailed(HRESULT hr, const std::string& source, const std::string& description)
{
    if (hr < 0)
        ThrowFailed(hr, WidenBytes(source), WidenBytes(description), {}, 0);
}

void ThrowIfFailed(HRESULT hr, const std::string& source, const std::string& description, const std::string& helpFile,
                   DWORD helpContext)
{
    if (hr < 0)
        ThrowFailed(hr, WidenBytes(source), WidenBytes(description), WidenBytes(helpFile), helpContext);
}

void ThrowIfFailed(HRESULT hr, const std::wstring& description)
{
    if (hr < 0)
        ThrowFailed(hr, {}, description, {}, 0);
}

void ThrowIfFailed(HRESULT hr, const std::wstring& source, const std::wstring& description)
{
    if (hr < 0)
        ThrowFailed(hr, source, description, {}, 0);
}

// The most complete form. Even here, an empty text or a zero context is replaced by the error
// object's value.
void ThrowIfFailed(HRESULT hr, const std::wstring& source, const std::wstring& description, const std::wstring& helpFile,
                   DWORD helpContext)
{
    if (hr < 0)
        ThrowFailed(hr, source, description, helpFile, helpContext);
}

// ---- win32_error --------------------------------------------------------------------------------------

win32_error::win32_error(const std::string& message, DWORD code) : std::runtime_error(message), m_code(code) {}

} // namespace Qyr
