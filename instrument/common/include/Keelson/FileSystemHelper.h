#pragma once
// The executable's folder, and the size of a numbered file series in a folder.

#include "Keelson/KeelsonExport.h"

#include <cstdint>
#include <string>

namespace Qyr::Tem::Kelvo::Utilities {

class KEELSON_EXPORT FileSystemHelper {
public:
    FileSystemHelper() = default;
    FileSystemHelper& operator=(const FileSystemHelper&) = default;
    FileSystemHelper& operator=(FileSystemHelper&&) = default;

    // The folder of the process's executable, without a trailing separator (any length).
    static std::wstring GetPathOfExecutable();
    // Entries of `folder` whose extension equals `extension` (with its dot) and whose name begins
    // with `prefix`, both case-sensitive; 0 with a warning line for a missing path or a file.
    std::uint32_t GetRange(const std::wstring& folder, const std::wstring& prefix, const std::wstring& extension);
};

} // namespace Qyr::Tem::Kelvo::Utilities
