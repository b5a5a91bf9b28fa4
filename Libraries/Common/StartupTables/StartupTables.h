#pragma once
// Common's fixed vocabulary, built while the library loads and only read afterwards: export
// formats, settings keys, file-name rules, custom-property type names, TIFF pixel types, the
// application identity texts and the company-network domains.

#include "CommonExport.h"

#include <QString>
#include <QVariant>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::Exporting {

enum ExportType : int {
    PNG = 0,
    JPEG = 1,
    SVG = 2,
    TIFF8 = 3,
    TIFF16 = 4,
    TIFF = 5,
    MRC = 6,
    MPEG1 = 7,
    TXT = 8,
    CSV = 9,
    MSA = 10,
    RPL = 11,
    ExportTypeCount = 12,   // the answer of a lookup that misses
};

struct ExportTypeKey {
    ExportType type;
    QString key;
};

struct ExportTypeDescription {
    ExportType type;
    QString description;
    QString suffix;
};

COMMON_EXPORT extern const std::array<ExportTypeKey, 12> ExportTypeKeys;
COMMON_EXPORT extern const std::array<ExportTypeDescription, 12> ExportTypeDescriptions;

// Exact comparison of the key; ExportTypeCount when no row has it.
COMMON_EXPORT ExportType ExportTypeFromKey(const QString& key);
// The first row whose description occurs in the filter text; ExportTypeCount when none does.
COMMON_EXPORT ExportType ExportTypeFromFilter(const QString& filter);
// "<description> (*.<suffix>)".
COMMON_EXPORT QString FilterText(ExportType type);

} // namespace Qyr::Oskel::Exporting

namespace Qyr::Oskel::SettingsKeys {

// Image display ("%1" is replaced by the caller, e.g. by a display number).
COMMON_EXPORT extern const QString ImageDisplayAcquisitionOverlayVisibility;
COMMON_EXPORT extern const QString ImageDisplayDataBarVisibility;
COMMON_EXPORT extern const QString ImageDisplayScaleBarAlignment;
COMMON_EXPORT extern const QString ImageDisplayScaleBarVisibility;
COMMON_EXPORT extern const QString ImageDisplaySynchronizedZoom;
COMMON_EXPORT extern const QString DataBar;
// File names.
COMMON_EXPORT extern const QString FileAsciiNoSpaces;
COMMON_EXPORT extern const QString FileDeletePartialFile;
COMMON_EXPORT extern const QString FilePartialImagePercent;
COMMON_EXPORT extern const QString FilePathAutoExport;
COMMON_EXPORT extern const QString FilePathAutoExportPath;
COMMON_EXPORT extern const QString FilePathAutosaveBasePath;
COMMON_EXPORT extern const QString FilePathCustomLabel;
COMMON_EXPORT extern const QString FilePathExperimentNumberPrefix;
COMMON_EXPORT extern const QString FilePathExperimentname;
COMMON_EXPORT extern const QString FilePathSelectedLabels;
COMMON_EXPORT extern const QString FilePathUseDatePath;
COMMON_EXPORT extern const QString FilePathUseDefaultAutoExportFolder;
COMMON_EXPORT extern const QString FilePathUseExperimentNumberPrefix;
COMMON_EXPORT extern const QString FilePathUseExperimentname;
COMMON_EXPORT extern const QString FilePathUseUsername;
COMMON_EXPORT extern const QString FilePathUsername;
// Sample.
COMMON_EXPORT extern const QString SampleDescription;
COMMON_EXPORT extern const QString SampleID;
// Export.
COMMON_EXPORT extern const QString GeneralExportAnnotations;
COMMON_EXPORT extern const QString GeneralExportDataBar;
COMMON_EXPORT extern const QString GeneralExportElementalMaps;
COMMON_EXPORT extern const QString GeneralExportImages;
COMMON_EXPORT extern const QString GeneralExportLabels;
COMMON_EXPORT extern const QString GeneralExportScaleBar;
COMMON_EXPORT extern const QString GeneralExportType;
// Other.
COMMON_EXPORT extern const QString UpdaterUpdateOnStartup;
COMMON_EXPORT extern const QString DataAnalyticsPolicyShow;
COMMON_EXPORT extern const QString DataAnalyticsUserLogAuthorization;
COMMON_EXPORT extern const QString VirtualDetectorCenter;
COMMON_EXPORT extern const QString VirtualDetectorInnerRadius;
COMMON_EXPORT extern const QString VirtualDetectorOuterRadius;

// Stored under FilePathSelectedLabels when no label is selected ("None").
COMMON_EXPORT extern const QVariant NoSelectedLabels;
// The file extension of a new file-name settings object ("emd").
COMMON_EXPORT extern const std::wstring DefaultFileExtension;

} // namespace Qyr::Oskel::SettingsKeys

namespace Qyr::Oskel::StartupTables {

// A file name: one or more characters, none of \ / : * ? " < > |.
COMMON_EXPORT extern const std::string FileNameRegex;
// An absolute folder path: a drive ("C:") or a single backslash, a backslash, then characters
// other than / : * ? " < > |, optionally followed by groups of blanks and such characters.
COMMON_EXPORT extern const std::string FolderPathRegex;

// Separators and marks of the automatic file names.
COMMON_EXPORT extern const std::wstring Blank;
COMMON_EXPORT extern const std::wstring Dash;
COMMON_EXPORT extern const std::wstring LabelSeparator;
COMMON_EXPORT extern const std::wstring PartSeparator;
COMMON_EXPORT extern const std::wstring SpacedDash;
COMMON_EXPORT extern const std::wstring Unknown;

// The "rawdatatype" of a custom property, indexed by its value type (0-9).
COMMON_EXPORT extern const std::vector<std::string> CustomPropertyRawTypeNames;

// TIFF pixel types (imaging pixel-type values): one sample per pixel; integer samples; accepted.
COMMON_EXPORT extern const std::set<int> TiffSingleSamplePixelTypes;
COMMON_EXPORT extern const std::set<int> TiffIntegerPixelTypes;
COMMON_EXPORT extern const std::set<int> TiffSupportedPixelTypes;
COMMON_EXPORT extern const std::string TiffWriteErrorPrefix;

// The application's name and full version, the fallbacks of the metadata document.
COMMON_EXPORT extern const std::string ApplicationName;
COMMON_EXPORT extern const std::string ApplicationFullVersion;

// The maker's internal domains, resolved in order by the company-network check.
COMMON_EXPORT extern const std::vector<std::string> CompanyNetworkDomains;

} // namespace Qyr::Oskel::StartupTables
