#pragma once
// Automatic file names and paths: a name made of the selected labels of the settings (optionally
// reduced to ASCII without spaces), preceded by the experiment number and made unique in its
// folder with a counter and an optional GUID; the folders of saved and imported files; the folder
// name of offloaded data; and whether the settings give paths short enough.
//
// Label values and sub-folder names never move a file out of its folder: the characters a file
// name cannot hold become "_", and a sub-folder named "." or ".." becomes "_" or "__".

#include "CommonExport.h"
#include "Filename/FilenameSettings.h"

#include <chrono>
#include <set>
#include <string>

namespace Qyr::Oskel::Filename {

using TimePoint = std::chrono::system_clock::time_point;

// Local date "%Y%m%d", time "%H%M" and seconds "%S". A time the local-time conversion refuses
// (the epoch and before) throws std::bad_optional_access "Bad optional access".
COMMON_EXPORT std::wstring GetFormattedDate(const TimePoint& time);
COMMON_EXPORT std::wstring GetFormattedTime(const TimePoint& time);
COMMON_EXPORT std::wstring GetFormattedSeconds(const TimePoint& time);

// user name / date / experiment name, each when chosen, joined with "/"; may be empty.
COMMON_EXPORT std::wstring RelativeDirPath(const FilenameSettings& settings, const TimePoint& time);
// The auto-save base path, joined with RelativeDirPath when that is not empty.
COMMON_EXPORT std::wstring DirPath(const FilenameSettings& settings, const TimePoint& time);

// The file name (extension included) that is free in DirPath at the time of the call. Throws
// std::filesystem::filesystem_error when a candidate cannot be tested.
COMMON_EXPORT std::wstring Filename(const FilenameSettings& settings, const std::wstring& acquisitionType,
                                    const std::set<std::wstring>& detectors, bool scanning, bool diffraction,
                                    const std::wstring& projectorMode, const std::wstring& probeMode,
                                    double magnification, double cameraLength, const TimePoint& time);
// RelativeDirPath and Filename joined, with "\" as the only separator (a text for the host).
COMMON_EXPORT std::wstring RelativeFilePath(const FilenameSettings& settings, const std::wstring& acquisitionType,
                                            const std::set<std::wstring>& detectors, bool scanning, bool diffraction,
                                            const std::wstring& projectorMode, const std::wstring& probeMode,
                                            double magnification, double cameraLength, const TimePoint& time);

// <default experiment folder>/<today>/<stem of the imported file, made unique>.<extension>; creates
// the date folder.
COMMON_EXPORT std::wstring FilenameForImport(const FilenameSettings& settings, const std::wstring& importPath);
COMMON_EXPORT std::wstring CreateUniqueFilenameForImport(const FilenameSettings& settings,
                                                         const std::wstring& importPath);

// "YYYYMMDD_HHMMSS" of now, local time.
COMMON_EXPORT std::wstring GenerateOffloadRelativePath();

// True when the longest path the settings produce stays below 255 UTF-16 code units; false when
// the names cannot be tested in that folder at all.
COMMON_EXPORT bool IsFilenameSettingValid(const FilenameSettings& settings);

namespace Internal {
// The steps of the name builder, exposed for their tests.
COMMON_EXPORT std::wstring PrependExperimentNumber(const FilenameSettings& settings, const std::wstring& name);
COMMON_EXPORT std::wstring DetectorsLabel(const std::set<std::wstring>& detectors);
COMMON_EXPORT std::wstring MakeUniqueFilename(const FilenameSettings& settings, const std::wstring& folder,
                                              const std::wstring& name);
} // namespace Internal

} // namespace Qyr::Oskel::Filename
