#pragma once
// A request to export the composition and line results of a quantification to CSV files.
#include <cstdint>
#include <string>

namespace Qyr::Oskel::Types {
struct ExportQuantificationSettings
{
    // The destination folder.
    std::wstring folder;
    // The common first part of every file name (may be empty).
    std::wstring baseName;
    // 0 one composition file per spectrum, 1 one combined composition file, 2 the combined table
    // appended to combinedFilePath.
    std::int32_t mode = 0;
    std::wstring combinedFilePath;
    // The first cell of the combined table's header row.
    std::wstring labelHeader;
};
} // namespace Qyr::Oskel::Types
