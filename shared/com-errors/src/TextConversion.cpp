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

} // namespace Qyr::ComErrorsDetail
