#pragma once
// Paths of the file-name code travel as wide text; the file system gets them as UTF-8, which holds
// every character (the standard library's own wide conversion follows the C locale and refuses
// anything beyond ASCII).

#include "Strings/StringConversion.h"

#include <filesystem>
#include <string>

namespace Qyr::Oskel::Filename::Internal {

inline std::filesystem::path ToPath(const std::wstring& text)
{
    return std::filesystem::path(Conversion::String::ToUtf8(text));
}

inline std::wstring ToText(const std::filesystem::path& path)
{
    return Conversion::String::FromUtf8(path.string());
}

} // namespace Qyr::Oskel::Filename::Internal
