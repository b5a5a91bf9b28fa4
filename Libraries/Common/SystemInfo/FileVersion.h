#pragma once
// The installation folder of the instrument software and the version records of files.

#include "CommonExport.h"

#include <filesystem>
#include <tuple>

namespace Qyr::Oskel {

// The four numbers of a file's fixed version information; 0.0.0.0 when the file has none.
struct COMMON_EXPORT FileVersion {
    unsigned int Major = 0;
    unsigned int Minor = 0;
    unsigned int Build = 0;
    unsigned int Revision = 0;

    // (major, minor, build), compared lexicographically.
    std::tuple<unsigned int, unsigned int, unsigned int> AsTuple() const;
};

// "Installation Path" of the maker's configuration key (64-bit view, then the 32-bit view);
// the empty path when neither holds it.
COMMON_EXPORT std::filesystem::path GetInstallationPath();

// Throws std::runtime_error "File '<path>' does not exist." for a missing file; a failing
// existence test passes std::filesystem::filesystem_error on.
COMMON_EXPORT FileVersion GetFileVersion(const std::filesystem::path& path);

} // namespace Qyr::Oskel
