#pragma once
// The version of the application the library was built with, chosen once by the name of the
// running executable: the desktop application and its edition each report their own record, any
// other executable a fixed placeholder.

#include "CommonExport.h"

#include <string>
#include <string_view>

namespace Qyr::Oskel::Version {

struct COMMON_EXPORT ApplicationVersion {
    std::string Commit;         // ten lower-case hexadecimal digits
    std::string VersionText;    // major.minor.patch.build
    std::string VersionNumber;  // the same, the text that is parsed and compared
    std::string FullVersion;    // VersionText-Commit
    std::string BuildDate;      // YYYY-MM-DD
    std::string Description;    // FullVersion - BuildDate

    ApplicationVersion();
    ApplicationVersion(const ApplicationVersion&);
    ApplicationVersion(ApplicationVersion&&) noexcept;
    ApplicationVersion& operator=(const ApplicationVersion&);
    ApplicationVersion& operator=(ApplicationVersion&&) noexcept;
    ~ApplicationVersion();
};

// The process-wide record, made on the first call. Throws when the application name cannot be
// read (the next call tries again).
COMMON_EXPORT const ApplicationVersion& GetApplicationVersion();

// FullVersion of the process-wide record, for the bug reports and dumps of this library.
std::string_view GetApplicationVersionWithCommit();

namespace Internal {
// The record an executable of that name reports ("Lumivo", "Dorel" or the placeholder).
COMMON_EXPORT ApplicationVersion MakeApplicationVersion(std::string_view applicationName);
} // namespace Internal

} // namespace Qyr::Oskel::Version
