#pragma once
// Wide text <-> UTF-8, the one converter the stand-ins and the libraries share where text crosses
// without a Windows call (file names, debug output, messages). Lenient: a surrogate pair stored
// as two units is combined, anything else that cannot be encoded (a lone surrogate, a value
// beyond U+10FFFF, a malformed, overlong or truncated UTF-8 sequence) becomes U+FFFD.
// WideCharToMultiByte and MultiByteToWideChar are the strict forms.

#include <string>
#include <string_view>

namespace Win32Text {

void AppendUtf8(std::string& out, char32_t c);
void AppendUtf8(std::string& out, std::wstring_view text);
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

} // namespace Win32Text
