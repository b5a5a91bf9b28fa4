#include "ComErrors/HResultException.h"

namespace Qyr::ComErrorsDetail {

std::wstring WidenBytes(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (char c : text) {
        // As Windows' 16-bit wchar_t holds a sign-extended char.
        const auto unit = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<signed char>(c)));
        wide += static_cast<wchar_t>(unit);
    }
    return wide;
}

std::string NarrowLowBytes(const std::wstring& text)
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

} // namespace Qyr::ComErrorsDetail
