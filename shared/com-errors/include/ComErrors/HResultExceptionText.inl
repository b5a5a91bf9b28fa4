// The texts of HResultException::what and win32_error::what, and the routines they use.
//
// They are inline on purpose: the exception classes then have no key function, so their type
// information and virtual table are emitted wherever they are needed, and a library that only
// catches these exceptions (thrown by a deliverable with its own hidden copy) needs no symbol of
// that deliverable. Which text `what` builds is fixed per deliverable by QYR_COM_ERRORS_WHAT_FORM;
// a thrown exception always answers with the form of the deliverable that made it.

#include <sysmessage.h>

#include <cctype>
#include <climits>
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

inline std::string FormatSystemMessage(DWORD code)
{
    char* buffer = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                                   nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<char*>(&buffer), 0, nullptr);
    if (n == 0)
        return {};
    std::size_t length = n;
    while (length > 0 && std::isspace(static_cast<unsigned char>(buffer[length - 1])))
        --length;
    std::string text(buffer, length);
    LocalFree(buffer);
    return text;
}

namespace ComErrorsDetail {

inline std::string NarrowLowBytes(const std::wstring& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text) {
        const auto cp = static_cast<std::uint32_t>(c);
        if (cp > 0xFFFF && cp <= 0x10FFFF) {
            // The rule counts UTF-16 code units: a supplementary character is two of them.
            const std::uint32_t v = cp - 0x10000;
            narrow += static_cast<char>(static_cast<std::uint8_t>(0xD800 | (v >> 10)));
            narrow += static_cast<char>(static_cast<std::uint8_t>(0xDC00 | (v & 0x3FF)));
        } else {
            narrow += static_cast<char>(static_cast<std::uint8_t>(cp));
        }
    }
    return narrow;
}

// Through a buffer of 4,096 bytes (or of the text's length plus one for longer texts) whose last
// byte stays zero: the result stops where the buffer is full, at a whole character; a character
// the locale cannot convert yields an empty text.
inline std::string ToMultibyte(const std::wstring& text)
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

} // namespace ComErrorsDetail

inline const char* HResultException::what() const noexcept
{
    try {
#if QYR_COM_ERRORS_WHAT_FORM == 2
        if (hresult == 0) {
            whatText.clear();
            return whatText.c_str();
        }
#endif
        std::ostringstream text;
        text << "HRESULT " << std::hex << std::uppercase << static_cast<std::uint32_t>(hresult);
        const std::string system = FormatSystemMessage(static_cast<DWORD>(hresult));
#if QYR_COM_ERRORS_WHAT_FORM == 1
        if (!system.empty())
            text << ": " << system;
        if (!description.empty())
            text << ": " << ComErrorsDetail::NarrowLowBytes(description);
        if (!source.empty())
            text << "\nSource: " << ComErrorsDetail::NarrowLowBytes(source);
#else
        text << ": " << system;
        if (!description.empty())
            text << ": " << ComErrorsDetail::ToMultibyte(description);
        if (!source.empty())
            text << "\nSource: " << ComErrorsDetail::ToMultibyte(source);
#endif
        whatText = text.str();
    } catch (...) {
        // Out of memory while building the text: keep whatever whatText held.
    }
    return whatText.c_str();
}

inline const char* win32_error::what() const noexcept
{
    try {
        const char* message = std::runtime_error::what();
        std::ostringstream text;
        text << (message && *message ? message : "Unknown exception") << ": " << FormatSystemMessage(m_code);
        m_whatText = text.str();
    } catch (...) {
    }
    return m_whatText.c_str();
}

} // namespace Qyr
