/*
 * Embeds the library's file version record and builds the version texts that the running
 * application reports. The application name selects a build record or a fixed placeholder, and
 * GetApplicationVersion keeps the result for the rest of the process.
 */
#include "Version/ApplicationVersion.h"

#include "Files/FileSystem.h"
#include "Version/BuildVersionValues.h"

#include <winver.h>

// The library's own file version record, which GetFileVersion of this library reads.
QYR_FILE_VERSION_RECORD(Qyr::Oskel::Version::Build::Major, Qyr::Oskel::Version::Build::Minor,
                        Qyr::Oskel::Version::Build::Patch, Qyr::Oskel::Version::Build::BuildNumber);

namespace Qyr::Oskel::Version {

// Defaulted here and not in the class, so the code that copies, moves and destroys the strings is
// generated in this library.
ApplicationVersion::ApplicationVersion() = default;
ApplicationVersion::ApplicationVersion(const ApplicationVersion&) = default;
ApplicationVersion::ApplicationVersion(ApplicationVersion&&) noexcept = default;
ApplicationVersion& ApplicationVersion::operator=(const ApplicationVersion&) = default;
ApplicationVersion& ApplicationVersion::operator=(ApplicationVersion&&) noexcept = default;
ApplicationVersion::~ApplicationVersion() = default;

namespace {

ApplicationVersion FromBuild(const std::string& versionNumber)
{
    ApplicationVersion version;
    version.Commit = Build::Commit;
    version.VersionText = versionNumber;
    version.VersionNumber = versionNumber;
    // The order of assignments matters: FullVersion is joined from VersionText and Commit, and
    // Description from FullVersion and BuildDate, so each must be filled before it is read.
    version.FullVersion = version.VersionText + "-" + version.Commit;
    version.BuildDate = Build::Date;
    version.Description = version.FullVersion + " - " + version.BuildDate;
    return version;
}

ApplicationVersion Placeholder()
{
    ApplicationVersion version;
    version.Commit = "abc";
    version.VersionText = "0.0.1.0";
    version.VersionNumber = "0.0.1.0";
    version.FullVersion = "0.0.1.0-abc";
    version.BuildDate = "2000-01-01";
    version.Description = "0.0.1.0-abc 2000-01-01";
    return version;
}

} // namespace

ApplicationVersion Internal::MakeApplicationVersion(std::string_view applicationName)
{
    // The match is exact and case-sensitive; a name with other casing or an added extension gets
    // the placeholder.
    if (applicationName == "Lumivo")
        return FromBuild(Build::ApplicationVersionNumber);
    if (applicationName == "Dorel")
        return FromBuild(Build::EditionVersionNumber);
    return Placeholder();
}

const ApplicationVersion& GetApplicationVersion()
{
    static const ApplicationVersion version = Internal::MakeApplicationVersion(FileSystem::GetApplicationName());
    return version;
}

// The view points into the static record, so it stays valid after the call without a copy.
std::string_view GetApplicationVersionWithCommit()
{
    return GetApplicationVersion().FullVersion;
}

} // namespace Qyr::Oskel::Version
