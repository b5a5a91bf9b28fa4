// HResultException, HResultCheck and ThrowIfFailed.
#include "ComErrors/HResultException.h"

#include <oleauto.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <cwchar>
#include <sstream>

#ifndef QYR_COM_ERRORS_WHAT_FORM
#define QYR_COM_ERRORS_WHAT_FORM 1
#endif
#if QYR_COM_ERRORS_WHAT_FORM != 1 && QYR_COM_ERRORS_WHAT_FORM != 2
#error "QYR_COM_ERRORS_WHAT_FORM must be 1 or 2"
#endif

namespace Qyr {

using ComErrorsDetail::NarrowLowBytes;
using ComErrorsDetail::WidenBytes;

// ---- HResultException ---------------------------------------------------------------------------------

HResultException::HResultException(HRESULT hr) : HResultException(hr, std::wstring(), std::wstring(), std::wstring(), 0) {}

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

HResultException::HResultException(const HResultException& other) = default;

HResultException::HResultException(HResultException&& other) noexcept
    : std::runtime_error(other),
      hresult(other.hresult),
      source(std::move(other.source)),
      description(std::move(other.description)),
      helpFile(std::move(other.helpFile)),
      helpContext(other.helpContext),
      whatText(std::move(other.whatText))
{
    other.source.clear();
    other.description.clear();
    other.helpFile.clear();
    other.whatText.clear();
}

HResultException& HResultException::operator=(const HResultException& other) = default;

HResultException& HResultException::operator=(HResultException&& other) noexcept
{
    if (this != &other) {
        std::runtime_error::operator=(other);
        hresult = other.hresult;
        source = std::move(other.source);
        description = std::move(other.description);
        helpFile = std::move(other.helpFile);
        helpContext = other.helpContext;
        whatText = std::move(other.whatText);
        other.source.clear();
        other.description.clear();
        other.helpFile.clear();
        other.whatText.clear();
    }
    return *this;
}

HResultException::~HResultException() = default;

namespace {

#if QYR_COM_ERRORS_WHAT_FORM == 2
// The C runtime's wide-to-multibyte conversion in its current locale, through a buffer of 4,096
// bytes (or of the text's length plus one for longer texts) whose last byte stays zero: the result
// stops where the buffer is full; a character the locale cannot convert yields an empty text.
std::string ToMultibyte(const std::wstring& text)
{
    const std::size_t capacity = (text.size() <= 4096 ? 4096 : text.size() + 1) - 1;
    std::string out;
    std::mbstate_t state{};
    char unit[MB_LEN_MAX];
    for (wchar_t c : text) {
        if (c == L'\0')
            break;
        const std::size_t n = std::wcrtomb(unit, c, &state);
        if (n == static_cast<std::size_t>(-1))
            return {};
        if (out.size() + n > capacity)
            break;
        out.append(unit, n);
    }
    return out;
}
#endif

} // namespace

const char* HResultException::what() const noexcept
{
    try {
#if QYR_COM_ERRORS_WHAT_FORM == 1
        std::ostringstream text;
        text << "HRESULT " << std::hex << std::uppercase << static_cast<std::uint32_t>(hresult);
        const std::string system = FormatSystemMessage(static_cast<DWORD>(hresult));
        if (!system.empty())
            text << ": " << system;
        if (!description.empty())
            text << ": " << NarrowLowBytes(description);
        if (!source.empty())
            text << "\nSource: " << NarrowLowBytes(source);
        whatText = text.str();
#else
        if (hresult == 0) {
            whatText.clear();
            return whatText.c_str();
        }
        std::ostringstream text;
        text << "HRESULT " << std::hex << std::uppercase << static_cast<std::uint32_t>(hresult);
        text << ": " << FormatSystemMessage(static_cast<DWORD>(hresult));
        if (!description.empty())
            text << ": " << ToMultibyte(description);
        if (!source.empty())
            text << "\nSource: " << ToMultibyte(source);
        whatText = text.str();
#endif
    } catch (...) {
        // Out of memory while building the text: keep whatever whatText held.
    }
    return whatText.c_str();
}

// ---- throwing -----------------------------------------------------------------------------------------

namespace {

// Takes the thread's error object (always, so the thread is left without one) and throws with
// each value not given taken from it.
[[noreturn]] void ThrowFailed(HRESULT hr, const std::wstring& source, const std::wstring& description,
                              const std::wstring& helpFile, DWORD helpContext)
{
    IErrorInfo* info = nullptr;
    GetErrorInfo(0, &info);
    struct Release {
        IErrorInfo* p;
        ~Release()
        {
            if (p)
                p->Release();
        }
    } release{info};
    const DWORD context = helpContext != 0 ? helpContext : ErrorInfoHelpContext(info);
    std::wstring file = !helpFile.empty() ? helpFile : ErrorInfoHelpFile(info);
    std::wstring desc = !description.empty() ? description : ErrorInfoDescription(info);
    std::wstring src = !source.empty() ? source : ErrorInfoSource(info);
    throw HResultException(hr, src, desc, file, context);
}

} // namespace

HResultCheck::HResultCheck() : hresult(S_OK), helpContext(0) {}

HResultCheck::HResultCheck(HRESULT hr) : hresult(hr), helpContext(0)
{
    if (hresult < 0)
        Throw();
}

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

HResultCheck& HResultCheck::operator=(HRESULT hr)
{
    hresult = hr;
    if (hresult < 0)
        Throw();
    source.clear();
    description.clear();
    helpFile.clear();
    helpContext = 0;
    return *this;
}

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

HResultCheck& HResultCheck::HelpContext(DWORD context)
{
    helpContext = context;
    return *this;
}

void HResultCheck::Throw()
{
    ThrowFailed(hresult, source, description, helpFile, helpContext);
}

void ThrowIfFailed(HRESULT hr)
{
    if (hr < 0)
        ThrowFailed(hr, {}, {}, {}, 0);
}

void ThrowIfFailed(HRESULT hr, const std::string& description)
{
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

void ThrowIfFailed(HRESULT hr, const std::wstring& source, const std::wstring& description, const std::wstring& helpFile,
                   DWORD helpContext)
{
    if (hr < 0)
        ThrowFailed(hr, source, description, helpFile, helpContext);
}

// ---- win32_error --------------------------------------------------------------------------------------

win32_error::win32_error(const std::string& message, DWORD code) : std::runtime_error(message), m_code(code) {}

win32_error::~win32_error() = default;

const char* win32_error::what() const noexcept
{
    try {
        const char* base = std::runtime_error::what();
        std::ostringstream text;
        text << (base && *base ? base : "Unknown exception") << ": " << FormatSystemMessage(m_code);
        m_whatText = text.str();
    } catch (...) {
    }
    return m_whatText.c_str();
}

} // namespace Qyr
