#pragma once
// Wide text to UTF-8, the one encoder the stand-ins and the libraries share where text leaves
// the wide world without a Windows call (file names, debug output, messages). Lenient: a
// surrogate pair stored as two units is combined, anything else that cannot be encoded (a lone
// surrogate, a value beyond U+10FFFF) becomes U+FFFD. WideCharToMultiByte is the strict form.

#include <string>
#include <string_view>

namespace Win32Text {

void AppendUtf8(std::string& out, char32_t c);
void AppendUtf8(std::string& out, std::wstring_view text);
std::string ToUtf8(std::wstring_view text);

} // namespace Win32Text
