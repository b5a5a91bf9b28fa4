/*
 * Builds the folders and file names under which acquisitions, imports and offloads are stored. For
 * an acquisition, Filename joins the selected labels, cleans them and passes the result with the
 * folder from DirPath to MakeUniqueFilename, which probes the disk until it finds a name that is
 * not taken. Imports take the same last step, but with the source file's stem and a dated folder
 * that is created on demand. A name depends on the settings, the given time and what is on disk at
 * that moment. Callers should pass one time to all calls for the same file, or folder and name may
 * fall on different days.
 */
#include "Filename/Filename.h"

#include "Diagnostics/LibraryTexts.h"
#include "Filename/PathText.h"
#include "Diagnostics/TimeText.h"
#include "Files/FileSystem.h"
#include "Files/TextFile.h"
#include "Guid/Guid.h"
#include "StartupTables/StartupTables.h"
#include "Units/Formatters.h"

#include <array>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace Qyr::Oskel::Filename {

namespace FilenameBuilderDetail {

namespace fs = std::filesystem;

std::wstring FormatLocal(const TimePoint& time, const wchar_t* pattern)
{
    const std::tm local = Exception::CheckedValue(Time::ToLocaltime(time));
    std::wostringstream out;
    out << std::put_time(&local, pattern);
    return out.str();
}

// The detectors a name may mention, in the order it mentions them.
const std::array<std::pair<int, const wchar_t*>, 14>& DetectorNameOrder()
{
    // The table order decides the order in the label. "DF" stands under two codes, which
    // DetectorsLabel has to allow for.
    static const std::array<std::pair<int, const wchar_t*>, 14> table{{
        {0, L"EDS"}, {1, L"EELS"}, {2, L"HAADF"}, {3, L"DF4"}, {4, L"DF2"}, {5, L"DF"}, {6, L"DFS"},
        {7, L"DF-I"}, {8, L"DF-O"}, {9, L"DF"}, {10, L"BF"}, {12, L"Vemra"}, {13, L"Kestro"}, {14, L"OneView"},
    }};
    return table;
}

// A text that becomes one path element: no separator or other character a file name cannot hold,
// and never "." or ".." (each dot of those becomes "_").
std::wstring PathElement(const std::wstring& text)
{
    // The replacement runs first, so the dot test sees the final text. Left alone, a user or
    // experiment name of ".." would lead to the parent folder instead of naming a new one.
    std::wstring element = FileIO::ReplaceIllegalFilenameCharacters(text);
    if (element == L"." || element == L"..")
        element.assign(element.size(), L'_');
    return element;
}

// "a" + "/" + "b", without doubling a separator that "a" ends with.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    // An empty side adds no separator, which lets RelativeDirPath start from an empty path and
    // append elements one by one.
    if (folder.empty())
        return name;
    if (name.empty())
        return folder;
    const wchar_t last = folder.back();
    return last == L'/' || last == L'\\' ? folder + name : folder + L"/" + name;
}

// Spaces to "_", micro sign and Greek mu to "u", other non-ASCII characters dropped, runs of "_"
// reduced to one.
std::wstring AsciiWithoutSpaces(const std::wstring& name)
{
    std::wstring result;
    for (const wchar_t c : name) {
        wchar_t out = c;
        if (c == L' ')
            out = L'_';
        else if (c == L'\u00B5' || c == L'\u03BC')
            out = L'u';
        // Characters are dropped before the run test, which looks at the result and not at the
        // input: in "a é b" the é disappears and its two spaces meet, giving "a_b". "10 µm"
        // becomes "10_um".
        if (static_cast<std::uint32_t>(out) >= 128)
            continue;
        if (out == L'_' && !result.empty() && result.back() == L'_')
            continue;
        result += out;
    }
    return result;
}

std::wstring Padded(std::int64_t number)
{
    // Four digits is a minimum width: 7 becomes "0007", while 12345 keeps all its digits.
    std::wostringstream out;
    out << std::setw(4) << std::setfill(L'0') << number;
    return out.str();
}

// The file-name part of a path: the text after the last "\" or "/".
std::wstring LastElement(const std::wstring& path)
{
    const auto separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

std::wstring LabelValue(const FilenameSettings& settings, FilenameLabel label, const std::wstring& acquisitionType,
                        const std::set<std::wstring>& detectors, bool scanning, bool diffraction,
                        const std::wstring& projectorMode, const std::wstring& probeMode, double magnification,
                        double cameraLength, const TimePoint& time)
{
    using Formatting::Formatters;
    switch (label) {
    case FilenameLabel::Custom: return settings.GetCustomLabel();
    case FilenameLabel::Date: return GetFormattedDate(time);
    case FilenameLabel::Time: return GetFormattedTime(time);
    case FilenameLabel::AcquisitionType: return acquisitionType;
    case FilenameLabel::Detectors: return Internal::DetectorsLabel(detectors);
    case FilenameLabel::ProjectorMode: return projectorMode;
    case FilenameLabel::ProbeMode: return probeMode;
    case FilenameLabel::Magnification:
        // Camera length replaces magnification only for diffraction without scanning; a scanning
        // acquisition reports magnification even in diffraction.
        if (!scanning && diffraction)
            return Formatters::CameraLength(cameraLength);
        return Formatters::Magnification(magnification);
    case FilenameLabel::ScanFieldOfView:
        // The test for a positive magnification also prevents a division by zero. A magnification
        // of 100000 passes 0.000001 to the formatter; without scanning the label is empty and
        // Filename skips it.
        if (scanning && magnification > 0)
            return Formatters::ScanAmplitude(0.1 / magnification);
        return {};
    }
    return {};
}

// Creates the folder with its missing parents unless something stands there already.
void EnsureImportFolder(const fs::path& folder)
{
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    // The file type is tested before the error code, because a missing path can report an error
    // code as well and is the expected case here. Anything else that exists, even a plain file,
    // ends the function without creating a folder.
    if (status.type() != fs::file_type::not_found) {
        if (error)
            throw fs::filesystem_error("exists", folder, error);
        return;
    }
    error.clear();
    const bool created = fs::create_directories(folder, error);
    if (error)
        throw fs::filesystem_error("create_directories", folder, error);
    // False without an error means that no folder was created, so the import must not go on as if
    // there were one.
    if (!created)
        throw std::runtime_error("Failed to create default experiment folder");
}

// The file name without its last extension; an alternate-stream part (":...") is left out.
std::wstring ImportStem(const std::wstring& importPath)
{
    // Taking the last element first removes a drive's colon, as in "C:\data\scan.tif", before the
    // search for a stream part.
    std::wstring name = LastElement(importPath);
    const auto colon = name.find(L':');
    // The stream part goes before the extension is looked for, since it may contain a dot:
    // "scan.tif:part.x" becomes "scan.tif" and then "scan".
    if (colon != std::wstring::npos)
        name.erase(colon);
    if (name == L"." || name == L"..")
        return name;
    const auto dot = name.rfind(L'.');
    // A dot in first place is part of the name, so ".hidden" stays whole instead of becoming
    // empty.
    if (dot != std::wstring::npos && dot != 0)
        name.erase(dot);
    return name;
}

std::wstring ImportFolder()
{
    // Imports go below the default experiment folder, not below the auto-save base path of the
    // settings. The dated folder exists when this returns, so asking for the path also changes the
    // disk.
    const std::wstring base = GetDefaultExperimentFolder({}, FileSystem::FileSystem());
    const std::wstring folder = JoinPath(base, GetFormattedDate(std::chrono::system_clock::now()));
    EnsureImportFolder(Internal::ToPath(folder));
    return folder;
}

} // namespace FilenameBuilderDetail

std::wstring GetFormattedDate(const TimePoint& time)
{
    return FilenameBuilderDetail::FormatLocal(time, L"%Y%m%d");
}

std::wstring GetFormattedTime(const TimePoint& time)
{
    return FilenameBuilderDetail::FormatLocal(time, L"%H%M");
}

std::wstring GetFormattedSeconds(const TimePoint& time)
{
    return FilenameBuilderDetail::FormatLocal(time, L"%S");
}

// The elements are nested as user name, date, experiment name, each left out when it is switched
// off or its text is empty. With none of them the path is empty, and DirPath yields the base path
// itself.
std::wstring RelativeDirPath(const FilenameSettings& settings, const TimePoint& time)
{
    using namespace FilenameBuilderDetail;
    std::wstring path;
    if (settings.GetUseUserName() && !settings.GetUsername().empty())
        path = JoinPath(path, PathElement(settings.GetUsername()));
    if (settings.GetUseDatePath())
        path = JoinPath(path, GetFormattedDate(time));
    if (settings.GetUseExperimentName() && !settings.GetExperimentName().empty())
        path = JoinPath(path, PathElement(settings.GetExperimentName()));
    return path;
}

std::wstring DirPath(const FilenameSettings& settings, const TimePoint& time)
{
    return FilenameBuilderDetail::JoinPath(settings.GetAutoSaveBasePath(), RelativeDirPath(settings, time));
}

std::wstring Internal::PrependExperimentNumber(const FilenameSettings& settings, const std::wstring& name)
{
    if (!settings.GetUseExperimentNumberPrefix())
        return name;
    // Filename has already removed spaces when the prefix is added, so the separator has to follow
    // the same setting by itself.
    const std::wstring& separator = settings.GetAsciiNoSpaces() ? StartupTables::Dash : StartupTables::SpacedDash;
    return FilenameBuilderDetail::Padded(settings.GetExperimentNumberPrefix()) + separator + name;
}

std::wstring Internal::DetectorsLabel(const std::set<std::wstring>& detectors)
{
    std::wstring label;
    std::set<std::wstring> taken;
    for (const auto& [code, name] : FilenameBuilderDetail::DetectorNameOrder()) {
        // Names missing from the table do not reach the label. The second test stops "DF" from
        // appearing twice. For BF and HAADF the label names HAADF first, although the set sorts BF
        // first.
        if (!detectors.count(name) || !taken.insert(name).second)
            continue;
        if (!label.empty())
            label += StartupTables::LabelSeparator;
        label += name;
    }
    return label;
}

std::wstring Internal::MakeUniqueFilename(const FilenameSettings& settings, const std::wstring& folder,
                                          const std::wstring& name)
{
    namespace fs = std::filesystem;
    const std::wstring base = PrependExperimentNumber(settings, name);
    // The plain name is tried first and numbers follow only on a collision, starting with "0001".
    // An empty base cannot stand alone, so it begins at 1. A number prefix makes the base
    // non-empty even when the name is empty. The loop ends only with a free name or an exception.
    for (std::int64_t counter = base.empty() ? 1 : 0;; ++counter) {
        std::wstring candidate = base;
        const std::wstring suffix = counter == 0 ? std::wstring() : FilenameBuilderDetail::Padded(counter);
        if (!base.empty() && !suffix.empty())
            candidate += StartupTables::Blank;
        candidate += suffix;
        // A new GUID is drawn for each attempt, so a retry changes both the counter and the GUID.
        if (settings.GetCreateGuid())
            candidate += StartupTables::Dash + Types::Guid::Generate().ToWString();
        // The dot is added here, so the extension setting is expected without one.
        candidate += L"." + settings.GetFileExtension();

        // A candidate that cannot be tested is an error: taking it untested could overwrite a file.
        const fs::path path = ToPath(folder) / ToPath(candidate);
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        // Only the name is returned and no file is created: the name counts as taken once the
        // caller has written the file, and two calls before that can give the same answer.
        if (status.type() == fs::file_type::not_found)
            return FilenameBuilderDetail::LastElement(candidate);
        if (error)
            throw fs::filesystem_error("exists", path, error);
    }
}

std::wstring Filename(const FilenameSettings& settings, const std::wstring& acquisitionType,
                      const std::set<std::wstring>& detectors, bool scanning, bool diffraction,
                      const std::wstring& projectorMode, const std::wstring& probeMode, double magnification,
                      double cameraLength, const TimePoint& time)
{
    using namespace FilenameBuilderDetail;
    std::wstring name;
    for (const FilenameLabel label : settings.GetSelectedFilenameLabels()) {
        // Replacing characters label by label means that a separator inside a value, such as a "/"
        // in a custom label, cannot turn into a folder level.
        const std::wstring value = FileIO::ReplaceIllegalFilenameCharacters(
            LabelValue(settings, label, acquisitionType, detectors, scanning, diffraction, projectorMode, probeMode,
                       magnification, cameraLength, time));
        // Empty values are skipped before the blank is added, so a missing label leaves no double
        // or leading blank.
        if (value.empty())
            continue;
        if (!name.empty())
            name += StartupTables::Blank;
        name += value;
    }
    const std::wstring folder = DirPath(settings, time);
    // Cleaning has to come before the search for a free name, because the name tested on disk must
    // be the name that is used. The folder part is not affected by this setting.
    if (settings.GetAsciiNoSpaces())
        name = AsciiWithoutSpaces(name);
    return Internal::MakeUniqueFilename(settings, folder, name);
}

std::wstring RelativeFilePath(const FilenameSettings& settings, const std::wstring& acquisitionType,
                              const std::set<std::wstring>& detectors, bool scanning, bool diffraction,
                              const std::wstring& projectorMode, const std::wstring& probeMode, double magnification,
                              double cameraLength, const TimePoint& time)
{
    // The same settings and time go to both parts, so the returned path, placed below the
    // auto-save base path, names the location that Filename tested.
    std::wstring path = FilenameBuilderDetail::JoinPath(
        RelativeDirPath(settings, time), Filename(settings, acquisitionType, detectors, scanning, diffraction,
                                                  projectorMode, probeMode, magnification, cameraLength, time));
    // JoinPath inserts "/", so the whole path is converted at the end to use backslashes
    // throughout.
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

std::wstring FilenameForImport(const FilenameSettings& settings, const std::wstring& importPath)
{
    using namespace FilenameBuilderDetail;
    // The folder must be known before the name is chosen, since uniqueness is tested inside it.
    const std::wstring folder = ImportFolder();
    return JoinPath(folder, Internal::MakeUniqueFilename(settings, folder, ImportStem(importPath)));
}

std::wstring CreateUniqueFilenameForImport(const FilenameSettings& settings, const std::wstring& importPath)
{
    using namespace FilenameBuilderDetail;
    const std::wstring folder = ImportFolder();
    // The folder ends with the digits of the date, so a plain "/" gives the same result as
    // JoinPath would.
    return folder + L"/" + Internal::MakeUniqueFilename(settings, folder, ImportStem(importPath));
}

std::wstring GenerateOffloadRelativePath()
{
    // The clock is read once for all three parts; separate readings could straddle a minute or
    // midnight and give a time that never was. The result has the form date, "_", then six digits
    // of hours, minutes and seconds.
    const auto now = std::chrono::system_clock::now();
    return GetFormattedDate(now) + L"_" + GetFormattedTime(now) + GetFormattedSeconds(now);
}

// Judges the settings by building a sample path with long label values and measuring it. Building
// it runs the search for a free name, so the answer also depends on the disk, and a name collision
// makes the sample longer.
bool IsFilenameSettingValid(const FilenameSettings& settings)
{
    const auto now = std::chrono::system_clock::now();
    const std::set<std::wstring> detectors{L"HAADF", L"DF2", L"DF4", L"BF", L"Ardel"};
    std::wstring path;
    try {
        path = DirPath(settings, now) + L"/" +
               Filename(settings, L"STEM", detectors, true, true, L"Diffraction", L"Micro", 161400000.0,
                        161400000.0, now);
    } catch (const std::filesystem::filesystem_error&) {
        return false;   // a folder whose names cannot even be tested cannot take the files either
    }
    // The limit is the Windows path limit, counted in UTF-16 code units: characters beyond the
    // basic plane count twice.
    std::size_t units = 0;
    // Where wchar_t has 16 bits, such a character already arrives as two elements and each counts
    // as one; the factor of two matters where wchar_t is wider.
    for (const wchar_t c : path)
        units += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    // A path of 254 units passes and one of 255 does not; base folder, separators and extension
    // are all included.
    return units < 255;
}

} // namespace Qyr::Oskel::Filename
