#include "WideText.h"

#include <win32text.h>

namespace Qyr::Tem::Kelvo::Detail {

std::wstring Widen(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (char c : text)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text)
        narrow.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));
    return narrow;
}

std::string Utf8(const std::wstring& text)
{
    return Win32Text::ToUtf8(text);
}

std::wstring FromUtf8(const std::string& text)
{
    return Win32Text::FromUtf8(text);
}

} // namespace Qyr::Tem::Kelvo::Detail
