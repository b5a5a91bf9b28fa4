#pragma once
// File-system services of the desktop application: the running executable's name and folder,
// existence and attribute tests, whether another process holds a lock on a file, the user's
// home drive and Documents folder behind a replaceable interface, and an owning holder of a
// dynamically loaded library.

#include "CommonExport.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace Qyr::Oskel::FileSystem {

// The folders the default-folder functions start from; callers take it by const reference so
// that another implementation can supply them.
class COMMON_EXPORT IFileSystem {
public:
    virtual ~IFileSystem();
    virtual std::filesystem::path GetHomeDriveFolder() const = 0;
    virtual std::optional<std::filesystem::path> GetMyDocumentsFolder() const = 0;
};

// IFileSystem over the operating system.
class COMMON_EXPORT FileSystem : public IFileSystem {
public:
    FileSystem();
    FileSystem(const FileSystem&);
    FileSystem& operator=(const FileSystem&);
    ~FileSystem() override;

    // Where the user's files start: the home folder (Windows' home drive root).
    std::filesystem::path GetHomeDriveFolder() const override;
    // The Documents known folder; empty when it cannot be resolved or does not exist.
    std::optional<std::filesystem::path> GetMyDocumentsFolder() const override;
};

// False for a path without a file-name part (empty, ending in a separator, a bare root);
// otherwise std::filesystem::exists (throwing form).
COMMON_EXPORT bool FileExists(const std::filesystem::path& path);

// The folder of the running executable; throws std::runtime_error when it cannot be read.
COMMON_EXPORT std::filesystem::path GetApplicationFolder();

// The running executable's file name without folder and extension, cut before the first
// "Console" (ToolConsole -> Tool). Read once per process; throws std::runtime_error "Failed to
// get application name from executable." when the module file name cannot be read.
COMMON_EXPORT std::string GetApplicationName();

// Whether another process (or another handle) holds a byte-range lock anywhere in the first
// 4 GiB of the file. False for a file that does not exist. Throws std::runtime_error when the
// file cannot be opened or the test cannot be undone (an error record goes to the "Common"
// logger first), std::filesystem::filesystem_error when its status cannot be read.
COMMON_EXPORT bool IsFileLocked(const std::wstring& fileName);

// The attribute bits of a file; false when the file cannot be queried.
COMMON_EXPORT bool IsHidden(const char* fileName);
COMMON_EXPORT bool IsReadOnly(const char* fileName);

// Clear one attribute bit (also when it is not set). A file that cannot be queried is left
// alone; when the change is refused a std::exception names the file.
COMMON_EXPORT void RemoveHiddenAttribute(const char* fileName);
COMMON_EXPORT void RemoveReadOnlyAttribute(const char* fileName);

namespace Internal {
// The application name of an executable path (the rule of GetApplicationName without the cache).
COMMON_EXPORT std::string ApplicationNameFromPath(const std::wstring& modulePath);
} // namespace Internal

} // namespace Qyr::Oskel::FileSystem
