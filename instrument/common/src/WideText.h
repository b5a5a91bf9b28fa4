#pragma once
// Keelson's text conversions: the platform's logging widens and narrows one character at a time
// (no code-page conversion); paths and file contents are UTF-8.

#include <string>

namespace Qyr::Tem::Kelvo::Detail {

// Each char becomes one wchar_t of the same (unsigned) value.
std::wstring Widen(const std::string& text);
// Each wchar_t is reduced to its low 8 bits.
std::string Narrow(const std::wstring& text);
// UTF-8 for the file system and the console.
std::string Utf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

} // namespace Qyr::Tem::Kelvo::Detail
