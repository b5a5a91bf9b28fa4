#pragma once
// The installed instrument server's version: "Installation Path" from the registry, then the
// file version of "Exe/rask.dll" there.

#include "Keelson/KeelsonExport.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace Qyr::Tem::Kelvo {

struct VersionInfo {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;
};

// Throws KelvoServerNotInstalledException when no installation is registered, std::runtime_error
// when the library is missing or carries no version.
KEELSON_EXPORT VersionInfo GetTemServerVersion();
KEELSON_EXPORT bool operator<(const VersionInfo& left, const VersionInfo& right);
KEELSON_EXPORT std::ostream& operator<<(std::ostream& stream, const VersionInfo& version);

// The steps, exported for tests and tools.
KEELSON_EXPORT std::wstring GetInstallationPath();
KEELSON_EXPORT VersionInfo GetFileVersion(const std::string& path);

} // namespace Qyr::Tem::Kelvo
