#pragma once
// A small fixed view of the machine: processor and operating-system names (read once from the
// registry), memory, processor count, and whether a service runs.

#include "CommonExport.h"

#include <sysinfoapi.h>

#include <string>

namespace Qyr::Oskel {

struct COMMON_EXPORT SystemInfo {
    // Computes both cached texts (operating system first, then processor).
    static void Initialize();
    // "<unknown>" when the registry does not name the processor.
    static const std::string& GetCpuName();
    // "Microsoft <product> (Version <major.minor>, Build <build>)" for a Windows product name,
    // "<product> (Version ..., Build ...)" for another system's, or "<unknown>".
    static const std::string& GetOsNameAndVersion();
    static SYSTEM_INFO GetSystemInfo();
    static MEMORYSTATUS GetGlobalMemoryStatus();
    // True only when the service control manager reports the service as running.
    static bool IsServiceRunning(const std::string& serviceName);
};

namespace SystemInfoInternal {
// The texts as the registry gives them now, without the cache.
COMMON_EXPORT std::string ReadCpuName();
COMMON_EXPORT std::string ReadOsNameAndVersion();
} // namespace SystemInfoInternal

} // namespace Qyr::Oskel
