#pragma once
// The user's choices for automatic file names: the labels a name is made of, the base folder and
// its optional sub-folders, the experiment number, sample data, extension, ASCII-only option and
// automatic-export options. They are kept in the application's INI settings, announced to the
// application when saved, and start from the default data folders defined here.

#include "CommonExport.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Qyr::Oskel::FileSystem {
class IFileSystem;
}

namespace Qyr::Oskel::Filename {

enum class FilenameLabel : std::int32_t {
    Custom = 0,
    Date = 1,
    Time = 2,
    AcquisitionType = 3,
    Detectors = 4,
    ProjectorMode = 5,
    ProbeMode = 6,
    Magnification = 7,
    ScanFieldOfView = 8,
};

struct COMMON_EXPORT AutoExportOptions {
    bool AutoExport = false;
    bool UseDefaultAutoExportFolder = true;
    std::wstring AutoExportPath;

    bool operator==(const AutoExportOptions& other) const;
    bool operator!=(const AutoExportOptions& other) const { return !(*this == other); }
};

class COMMON_EXPORT FilenameSettings {
public:
    // The defaults; finds (and creates when missing) the default experiment folder, and throws
    // what GetDefaultExperimentFolder throws.
    FilenameSettings();
    FilenameSettings(const FilenameSettings&);
    FilenameSettings& operator=(const FilenameSettings&);
    ~FilenameSettings();

    // Every field but the create-GUID flag.
    bool operator==(const FilenameSettings& other) const;
    bool operator!=(const FilenameSettings& other) const;

    // Loads every persisted field from the application's settings; a missing key gives the
    // default, malformed values convert as Qt converts them, out-of-range experiment numbers
    // become 1, and the label list ends at the first text that names no label.
    static FilenameSettings FromSettings();
    // Writes every persisted field, syncs, and broadcasts a FilenameSettingsMessage.
    void Save() const;
    void RestoreDefaults();
    // Advances the experiment number (999999999 wraps to 1) and stores that one key.
    void IncrementExperimentNumberAndSync();

    // "Invalid FilenameLabel" / "String doesn't match label" (std::runtime_error).
    static std::wstring EnumToString(FilenameLabel label);
    static FilenameLabel StringToEnum(const std::wstring& text);
    static std::vector<FilenameLabel> GetAllFilenameLabels();
    static std::int32_t GetExperimentNumberMinValue();
    static std::int32_t GetExperimentNumberMaxValue();

    // Text setters trim white space at both ends unless said otherwise.
    std::wstring GetAutoSaveBasePath() const;
    void SetAutoSaveBasePath(const std::wstring& path);
    bool GetUseUserName() const;
    void SetUseUsername(bool use);
    std::wstring GetUsername() const;
    void SetUserName(const std::wstring& name);
    std::wstring GetSampleDescription() const;
    void SetSampleDescription(const std::wstring& description);
    std::wstring GetSampleID() const;
    void SetSampleID(const std::wstring& id);
    bool GetUseDatePath() const;
    void SetUseDatePath(bool use);
    bool GetUseExperimentName() const;
    void SetUseExperimentName(bool use);
    std::wstring GetExperimentName() const;
    void SetExperimentName(const std::wstring& name);
    // Without the dot; not persisted.
    const std::wstring& GetFileExtension() const;
    void SetFileExtension(const std::wstring& extension);
    // Stored untrimmed.
    std::wstring GetCustomLabel() const;
    void SetCustomLabel(const std::wstring& label);
    std::vector<FilenameLabel> GetSelectedFilenameLabels() const;
    void SetSelectedFilenameLabels(std::vector<FilenameLabel> labels);
    bool GetUseExperimentNumberPrefix() const;
    void SetUseExperimentNumberPrefix(bool use);
    // 1 to 999999999; other values become 1.
    std::int32_t GetExperimentNumberPrefix() const;
    void SetExperimentNumberPrefix(std::int32_t number);
    bool GetDeletePartialFile() const;
    void SetDeletePartialFile(bool remove);
    std::int32_t GetPartialImagePercent() const;
    void SetPartialImagePercent(std::int32_t percent);
    bool GetAsciiNoSpaces() const;
    void SetAsciiNoSpaces(bool ascii);
    // Not persisted.
    bool GetCreateGuid() const;
    void SetCreateGuid(bool create);
    const AutoExportOptions& GetAutoExportOptions() const;
    AutoExportOptions& GetAutoExportOptionsByRef();
    void SetAutoExportOptions(const AutoExportOptions& options);

private:
    std::wstring m_autoSaveBasePath;
    bool m_useUserName = false;
    std::wstring m_userName;
    std::wstring m_sampleDescription;
    std::wstring m_sampleID;
    bool m_useDatePath = true;
    bool m_useExperimentName = false;
    std::wstring m_experimentName;
    std::wstring m_fileExtension;
    std::wstring m_customLabel;
    std::vector<FilenameLabel> m_selectedLabels;
    bool m_useExperimentNumber = false;
    std::int32_t m_experimentNumber = 1;
    bool m_deletePartialFile = true;
    std::int32_t m_partialImagePercent = 80;
    bool m_asciiNoSpaces = false;
    bool m_createGuid = false;
    AutoExportOptions m_autoExport;
};

// The Documents folder when the account has one, else the user's home folder.
COMMON_EXPORT std::filesystem::path GetDefaultSaveFolder(const FileSystem::IFileSystem& fileSystem);
// <base>/DidirezeziVido (the default save folder when base is empty), created when nothing stands
// there (the base itself must exist). std::filesystem::filesystem_error "create_directory" when it
// cannot be created, "exists" when its status cannot be read, and one with not_a_directory when
// something other than a folder stands there.
COMMON_EXPORT std::wstring GetDefaultExperimentFolder(std::filesystem::path basePath,
                                                      const FileSystem::IFileSystem& fileSystem);
// "AutoExport", relative; neither created nor tested.
COMMON_EXPORT std::wstring GetDefaultAutoExportFolder();

} // namespace Qyr::Oskel::Filename

namespace Qyr::Oskel::Common {

// Broadcast by FilenameSettings::Save with the saved settings.
struct FilenameSettingsMessage {
    Filename::FilenameSettings Settings;
};

} // namespace Qyr::Oskel::Common
