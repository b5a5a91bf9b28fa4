/*
 * Moves the file-name choices between memory and the application's INI store, and finds the
 * default folders they start from. Loading builds a default object first, then overwrites it key
 * by key, so a missing key leaves a default; saving writes the keys, syncs, and only then
 * broadcasts a copy. Both directions share one table of label texts, which makes those texts part
 * of the stored format. Default construction reaches the disk, because the base path comes from a
 * folder that is created on demand. Setters change memory alone: nothing is stored until Save,
 * except the experiment number, which has its own store-and-sync step.
 */
#include "Filename/FilenameSettings.h"

#include "Filename/PathText.h"
#include "Files/FileSystem.h"
#include "StartupTables/StartupTables.h"
#include "Threading/Broadcasting.h"

#include <QSettings>
#include <QStringList>

#include <array>
#include <locale>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace Qyr::Oskel::Filename {

namespace FilenameSettingsDetail {

constexpr std::int32_t ExperimentNumberMin = 1;
// One more than this still fits std::int32_t, so the increment cannot overflow before the range
// check sees it.
constexpr std::int32_t ExperimentNumberMax = 999999999;

// The one source for both directions of the label conversion and for the list of all labels. The
// texts are what Save writes, so changing one makes label lists stored with the old text end at
// that point when loaded. A new label needs a row here and a larger array size, or EnumToString
// throws for it.
const std::array<std::pair<FilenameLabel, const wchar_t*>, 9>& LabelTable()
{
    static const std::array<std::pair<FilenameLabel, const wchar_t*>, 9> table{{
        {FilenameLabel::Custom, L"Custom"},
        {FilenameLabel::Date, L"Date"},
        {FilenameLabel::Time, L"Time"},
        {FilenameLabel::AcquisitionType, L"Acquisition type"},
        {FilenameLabel::Detectors, L"Detectors"},
        {FilenameLabel::ProjectorMode, L"Projector Mode"},
        {FilenameLabel::ProbeMode, L"Probe Mode"},
        {FilenameLabel::Magnification, L"Magnification"},
        {FilenameLabel::ScanFieldOfView, L"Scan Field of View"},
    }};
    return table;
}

// White space of the global locale removed at both ends.
std::wstring Trimmed(const std::wstring& text)
{
    // A default-constructed std::locale is a copy of the current global locale, so what counts as
    // white space follows the host's setting.
    const std::locale locale;
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(text[begin], locale))
        ++begin;
    // Stops at begin, so text made of white space alone gives an empty string. For L"  a b " begin
    // stops at 2 and end at 5, which keeps L"a b" with its inner space.
    while (end > begin && std::isspace(text[end - 1], locale))
        --end;
    return text.substr(begin, end - begin);
}

// Takes 64 bits so that a caller can pass a number plus one without overflow. Out-of-range values
// are not clamped to the nearer limit but restart at 1: 0 gives 1, and 1000000000 gives 1 as well.
std::int32_t ValidExperimentNumber(std::int64_t number)
{
    return number < ExperimentNumberMin || number > ExperimentNumberMax ? 1 : static_cast<std::int32_t>(number);
}

// The application's settings (organisation and name set by the host) in INI format.
std::unique_ptr<QSettings> OpenStore()
{
    // Must come before the construction below, since a default-constructed QSettings takes the
    // default format at that moment. The format is process-wide: other QSettings objects
    // default-constructed later use INI too.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    return std::make_unique<QSettings>();
}

QString ToQ(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

} // namespace FilenameSettingsDetail

using namespace FilenameSettingsDetail;
namespace Keys = Qyr::Oskel::SettingsKeys;

bool AutoExportOptions::operator==(const AutoExportOptions& other) const
{
    return AutoExport == other.AutoExport && UseDefaultAutoExportFolder == other.UseDefaultAutoExportFolder &&
           AutoExportPath == other.AutoExportPath;
}

// Looks up the default experiment folder and creates it when missing, so even a temporary object
// can touch the disk or throw. The order of the selected labels is part of the default.
FilenameSettings::FilenameSettings()
    : m_autoSaveBasePath(Trimmed(GetDefaultExperimentFolder({}, FileSystem::FileSystem())))
    , m_fileExtension(Keys::DefaultFileExtension)
    , m_selectedLabels{FilenameLabel::AcquisitionType, FilenameLabel::Detectors, FilenameLabel::Time}
{
    m_autoExport.AutoExportPath = GetDefaultAutoExportFolder();
}

// Declaring the copy operations suppresses the implicit moves, so std::move on a settings object
// still copies it.
FilenameSettings::FilenameSettings(const FilenameSettings&) = default;
FilenameSettings& FilenameSettings::operator=(const FilenameSettings&) = default;
FilenameSettings::~FilenameSettings() = default;

bool FilenameSettings::operator==(const FilenameSettings& other) const
{
    // Members are compared by hand: a new field that is not added here would let two different
    // settings compare equal. Label lists are equal only with the same labels in the same order.
    return m_autoSaveBasePath == other.m_autoSaveBasePath && m_useUserName == other.m_useUserName &&
           m_userName == other.m_userName && m_sampleDescription == other.m_sampleDescription &&
           m_sampleID == other.m_sampleID && m_useDatePath == other.m_useDatePath &&
           m_useExperimentName == other.m_useExperimentName && m_experimentName == other.m_experimentName &&
           m_fileExtension == other.m_fileExtension && m_customLabel == other.m_customLabel &&
           m_selectedLabels == other.m_selectedLabels && m_useExperimentNumber == other.m_useExperimentNumber &&
           m_experimentNumber == other.m_experimentNumber && m_deletePartialFile == other.m_deletePartialFile &&
           m_partialImagePercent == other.m_partialImagePercent && m_asciiNoSpaces == other.m_asciiNoSpaces &&
           m_autoExport == other.m_autoExport;
}

bool FilenameSettings::operator!=(const FilenameSettings& other) const
{
    return !(*this == other);
}

FilenameSettings FilenameSettings::FromSettings()
{
    // Both objects run the default constructor, so loading needs the default experiment folder to
    // exist or be creatable even when the store names another base path. The second object stays
    // untouched as the source of defaults. Extension and GUID flag are not read and keep their
    // default values.
    FilenameSettings result;
    const FilenameSettings fallback;
    const auto store = OpenStore();
    const auto text = [&](const QString& key, const std::wstring& value) {
        return store->value(key, ToQ(value)).toString().toStdWString();
    };
    // Qt reads text as false when it is empty, "0" or "false" in any case, and as true otherwise.
    const auto flag = [&](const QString& key, bool value) { return store->value(key, value).toBool(); };
    // Text that is no number converts to 0, which SetExperimentNumberPrefix below turns into 1.
    const auto number = [&](const QString& key, std::int32_t value) { return store->value(key, value).toInt(); };

    // Values go through the setters so that text edited by hand in the INI file is trimmed and the
    // experiment number is brought into range, just as for values set in the program.
    result.SetAutoSaveBasePath(text(Keys::FilePathAutosaveBasePath, fallback.m_autoSaveBasePath));
    result.SetUseUsername(flag(Keys::FilePathUseUsername, fallback.m_useUserName));
    result.SetUserName(text(Keys::FilePathUsername, fallback.m_userName));
    result.SetSampleID(text(Keys::SampleID, fallback.m_sampleID));
    result.SetSampleDescription(text(Keys::SampleDescription, fallback.m_sampleDescription));
    result.SetUseDatePath(flag(Keys::FilePathUseDatePath, fallback.m_useDatePath));
    result.SetUseExperimentName(flag(Keys::FilePathUseExperimentname, fallback.m_useExperimentName));
    result.SetExperimentName(text(Keys::FilePathExperimentname, fallback.m_experimentName));
    // Assigned directly because white space at the ends of the custom label is kept.
    result.m_customLabel = text(Keys::FilePathCustomLabel, fallback.m_customLabel);
    result.SetUseExperimentNumberPrefix(flag(Keys::FilePathUseExperimentNumberPrefix, fallback.m_useExperimentNumber));
    result.SetExperimentNumberPrefix(number(Keys::FilePathExperimentNumberPrefix, fallback.m_experimentNumber));
    result.SetDeletePartialFile(flag(Keys::FileDeletePartialFile, fallback.m_deletePartialFile));
    result.SetPartialImagePercent(number(Keys::FilePartialImagePercent, fallback.m_partialImagePercent));
    result.SetAsciiNoSpaces(flag(Keys::FileAsciiNoSpaces, fallback.m_asciiNoSpaces));
    result.m_autoExport.AutoExport = flag(Keys::FilePathAutoExport, fallback.m_autoExport.AutoExport);
    result.m_autoExport.AutoExportPath = text(Keys::FilePathAutoExportPath, fallback.m_autoExport.AutoExportPath);
    result.m_autoExport.UseDefaultAutoExportFolder =
        flag(Keys::FilePathUseDefaultAutoExportFolder, fallback.m_autoExport.UseDefaultAutoExportFolder);

    // A missing key and an empty selection differ: the first gives the default labels, the second
    // is stored as a marker and gives none.
    if (!store->contains(Keys::FilePathSelectedLabels)) {
        result.m_selectedLabels = fallback.m_selectedLabels;
    } else {
        const QVariant stored = store->value(Keys::FilePathSelectedLabels);
        result.m_selectedLabels.clear();
        // The marker must be tested before the list conversion, which would otherwise offer it as
        // a label text. A list of one label may come back from the INI file as a plain string;
        // toStringList makes a list of one from it.
        if (stored != Keys::NoSelectedLabels) {
            // The list ends at the first text that names no label.
            for (const QString& label : stored.toStringList()) {
                // The stored texts "Time", "Foo", "Date" give only Time: "Foo" throws, the loop
                // ends and "Date" is not reached. An unknown first text leaves the selection
                // empty. This relies on StringToEnum throwing std::runtime_error.
                try {
                    result.m_selectedLabels.push_back(StringToEnum(label.toStdWString()));
                } catch (const std::runtime_error&) {
                    break;
                }
            }
        }
    }
    return result;
}

void FilenameSettings::Save() const
{
    {
        // The inner scope closes the store before the broadcast.
        const auto store = OpenStore();
        store->setValue(Keys::FilePathAutosaveBasePath, ToQ(m_autoSaveBasePath));
        store->setValue(Keys::FilePathUseUsername, m_useUserName);
        store->setValue(Keys::FilePathUsername, ToQ(m_userName));
        store->setValue(Keys::SampleID, ToQ(m_sampleID));
        store->setValue(Keys::SampleDescription, ToQ(m_sampleDescription));
        store->setValue(Keys::FilePathUseDatePath, m_useDatePath);
        store->setValue(Keys::FilePathUseExperimentname, m_useExperimentName);
        store->setValue(Keys::FilePathExperimentname, ToQ(m_experimentName));
        store->setValue(Keys::FilePathCustomLabel, ToQ(m_customLabel));
        store->setValue(Keys::FilePathUseExperimentNumberPrefix, m_useExperimentNumber);
        store->setValue(Keys::FilePathExperimentNumberPrefix, m_experimentNumber);
        store->setValue(Keys::FileDeletePartialFile, m_deletePartialFile);
        store->setValue(Keys::FilePartialImagePercent, m_partialImagePercent);
        store->setValue(Keys::FileAsciiNoSpaces, m_asciiNoSpaces);
        store->setValue(Keys::FilePathAutoExport, m_autoExport.AutoExport);
        store->setValue(Keys::FilePathAutoExportPath, ToQ(m_autoExport.AutoExportPath));
        store->setValue(Keys::FilePathUseDefaultAutoExportFolder, m_autoExport.UseDefaultAutoExportFolder);
        if (m_selectedLabels.empty()) {
            // Written in place of an empty list, so that FromSettings can tell "no labels chosen"
            // from "never saved".
            store->setValue(Keys::FilePathSelectedLabels, Keys::NoSelectedLabels);
        } else {
            // Labels are stored as table texts in their selected order, not as enum numbers.
            // EnumToString throws for a value outside the table; the keys above have been set by
            // then, and the broadcast does not happen.
            QStringList labels;
            for (const FilenameLabel label : m_selectedLabels)
                labels.append(ToQ(EnumToString(label)));
            store->setValue(Keys::FilePathSelectedLabels, labels);
        }
        store->sync();
    }
    // Comes after the sync, so a receiver that loads the settings again reads from a store already
    // written. The message carries its own copy of the settings.
    Broadcasting::Transmitter<Common::FilenameSettingsMessage>::Broadcast(Common::FilenameSettingsMessage{*this});
}

// The new defaults are built completely before the assignment, so when the default folder cannot
// be found or created the exception leaves this object unchanged. Extension and GUID flag are
// reset too. The store keeps the old values until Save is called.
void FilenameSettings::RestoreDefaults()
{
    *this = FilenameSettings();
}

void FilenameSettings::IncrementExperimentNumberAndSync()
{
    // 41 becomes 42, and 999999999 becomes 1.
    m_experimentNumber = ValidExperimentNumber(static_cast<std::int64_t>(m_experimentNumber) + 1);
    const auto store = OpenStore();
    // Only this key is written, so other changes made in memory stay unsaved, and no message is
    // broadcast.
    store->setValue(Keys::FilePathExperimentNumberPrefix, m_experimentNumber);
    store->sync();
}

std::wstring FilenameSettings::EnumToString(FilenameLabel label)
{
    for (const auto& [value, text] : LabelTable())
        if (value == label)
            return text;
    throw std::runtime_error("Invalid FilenameLabel");
}

// The match is exact, including case and spaces: L"Probe Mode" is found, L"Probe mode" is not.
FilenameLabel FilenameSettings::StringToEnum(const std::wstring& text)
{
    for (const auto& [value, labelText] : LabelTable())
        if (text == labelText)
            return value;
    throw std::runtime_error("String doesn't match label");
}

// Labels come in table order.
std::vector<FilenameLabel> FilenameSettings::GetAllFilenameLabels()
{
    std::vector<FilenameLabel> labels;
    for (const auto& row : LabelTable())
        labels.push_back(row.first);
    return labels;
}

std::int32_t FilenameSettings::GetExperimentNumberMinValue() { return ExperimentNumberMin; }
std::int32_t FilenameSettings::GetExperimentNumberMaxValue() { return ExperimentNumberMax; }

std::wstring FilenameSettings::GetAutoSaveBasePath() const { return m_autoSaveBasePath; }
void FilenameSettings::SetAutoSaveBasePath(const std::wstring& path) { m_autoSaveBasePath = Trimmed(path); }
bool FilenameSettings::GetUseUserName() const { return m_useUserName; }
void FilenameSettings::SetUseUsername(bool use) { m_useUserName = use; }
std::wstring FilenameSettings::GetUsername() const { return m_userName; }
void FilenameSettings::SetUserName(const std::wstring& name) { m_userName = Trimmed(name); }
std::wstring FilenameSettings::GetSampleDescription() const { return m_sampleDescription; }
void FilenameSettings::SetSampleDescription(const std::wstring& description) { m_sampleDescription = Trimmed(description); }
std::wstring FilenameSettings::GetSampleID() const { return m_sampleID; }
void FilenameSettings::SetSampleID(const std::wstring& id) { m_sampleID = Trimmed(id); }
bool FilenameSettings::GetUseDatePath() const { return m_useDatePath; }
void FilenameSettings::SetUseDatePath(bool use) { m_useDatePath = use; }
bool FilenameSettings::GetUseExperimentName() const { return m_useExperimentName; }
void FilenameSettings::SetUseExperimentName(bool use) { m_useExperimentName = use; }
std::wstring FilenameSettings::GetExperimentName() const { return m_experimentName; }
void FilenameSettings::SetExperimentName(const std::wstring& name) { m_experimentName = Trimmed(name); }
// A reference into this object, unlike the other text getters, which return copies: it must not
// outlive the object, and a later SetFileExtension changes the text it shows.
const std::wstring& FilenameSettings::GetFileExtension() const { return m_fileExtension; }
void FilenameSettings::SetFileExtension(const std::wstring& extension) { m_fileExtension = extension; }
std::wstring FilenameSettings::GetCustomLabel() const { return m_customLabel; }
void FilenameSettings::SetCustomLabel(const std::wstring& label) { m_customLabel = label; }
std::vector<FilenameLabel> FilenameSettings::GetSelectedFilenameLabels() const { return m_selectedLabels; }
// The list is taken as given: order and duplicates are kept, and an empty list is a valid choice.
void FilenameSettings::SetSelectedFilenameLabels(std::vector<FilenameLabel> labels) { m_selectedLabels = std::move(labels); }
bool FilenameSettings::GetUseExperimentNumberPrefix() const { return m_useExperimentNumber; }
void FilenameSettings::SetUseExperimentNumberPrefix(bool use) { m_useExperimentNumber = use; }
std::int32_t FilenameSettings::GetExperimentNumberPrefix() const { return m_experimentNumber; }
void FilenameSettings::SetExperimentNumberPrefix(std::int32_t number) { m_experimentNumber = ValidExperimentNumber(number); }
bool FilenameSettings::GetDeletePartialFile() const { return m_deletePartialFile; }
void FilenameSettings::SetDeletePartialFile(bool remove) { m_deletePartialFile = remove; }
std::int32_t FilenameSettings::GetPartialImagePercent() const { return m_partialImagePercent; }
void FilenameSettings::SetPartialImagePercent(std::int32_t percent) { m_partialImagePercent = percent; }
bool FilenameSettings::GetAsciiNoSpaces() const { return m_asciiNoSpaces; }
void FilenameSettings::SetAsciiNoSpaces(bool ascii) { m_asciiNoSpaces = ascii; }
bool FilenameSettings::GetCreateGuid() const { return m_createGuid; }
void FilenameSettings::SetCreateGuid(bool create) { m_createGuid = create; }
const AutoExportOptions& FilenameSettings::GetAutoExportOptions() const { return m_autoExport; }
// Changes made through this reference take effect at once in this object, without trimming, and
// reach the store only with Save.
AutoExportOptions& FilenameSettings::GetAutoExportOptionsByRef() { return m_autoExport; }
void FilenameSettings::SetAutoExportOptions(const AutoExportOptions& options) { m_autoExport = options; }

std::filesystem::path GetDefaultSaveFolder(const FileSystem::IFileSystem& fileSystem)
{
    const auto documents = fileSystem.GetMyDocumentsFolder();
    const auto home = fileSystem.GetHomeDriveFolder();
    return documents ? *documents : home;
}

std::wstring GetDefaultExperimentFolder(std::filesystem::path basePath, const FileSystem::IFileSystem& fileSystem)
{
    namespace fs = std::filesystem;
    if (basePath.empty())
        basePath = GetDefaultSaveFolder(fileSystem);
    const fs::path folder = basePath / "DidirezeziVido";

    // The status type is tested before the error code, because a missing path may also set the
    // code although it is the normal first-run case. Links are followed, so a link to a folder
    // counts as a folder.
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (status.type() == fs::file_type::directory)
        return Internal::ToText(folder);
    if (status.type() != fs::file_type::not_found) {
        if (error)
            throw fs::filesystem_error("exists", folder, error);
        // A file where the folder belongs: names built under it could never be created.
        throw fs::filesystem_error("Default experiment folder is not a directory", folder,
                                   std::make_error_code(std::errc::not_a_directory));
    }
    // Drops the code that the status call may have left for the missing path.
    error.clear();
    const bool created = fs::create_directory(folder, error);
    if (error)
        throw fs::filesystem_error("create_directory", folder, error);
    if (!created)
        throw std::runtime_error("Failed to create default experiment folder");
    return Internal::ToText(folder);
}

// Plain text, so the constructor can use it without touching the disk, unlike the experiment
// folder.
std::wstring GetDefaultAutoExportFolder()
{
    return L"AutoExport";
}

} // namespace Qyr::Oskel::Filename
