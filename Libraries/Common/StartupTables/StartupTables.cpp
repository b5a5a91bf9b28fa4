/*
 * Defines the constant tables and texts declared in the header, together with the linear searches
 * that translate between an export type, its key and its file-dialog filter text. The objects are
 * initialised from top to bottom while the library loads. The order relative to other source files
 * is not fixed, so a namespace-scope object elsewhere must not read them in its own initialiser.
 * The application texts come from calls that can throw, and Guarded turns such a failure into an
 * empty text.
 */
#include "StartupTables/StartupTables.h"

#include "Files/FileSystem.h"
#include "Network/DeploymentSettings.h"
#include "Version/ApplicationVersion.h"

namespace Qyr::Oskel::Exporting {

const std::array<ExportTypeKey, 12> ExportTypeKeys{{
    {PNG, "PNG"}, {JPEG, "JPEG"}, {SVG, "SVG"}, {TIFF8, "TIFF8"}, {TIFF16, "TIFF16"}, {TIFF, "TIFF"},
    {MRC, "MRC"}, {MPEG1, "MPEG1"}, {TXT, "TXT"}, {CSV, "CSV"}, {MSA, "MSA"}, {RPL, "RPL"},
}};

// Keep one full row for each type. A row left out would be zero-filled, giving PNG with an empty
// description, and an empty description is contained in every filter text. Three rows share the
// suffix "tif", so only the description tells them apart.
const std::array<ExportTypeDescription, 12> ExportTypeDescriptions{{
    {PNG, "PNG", "png"},
    {JPEG, "JPEG", "jpg"},
    {SVG, "Scalable vector graphics", "svg"},
    {TIFF8, "8-bit/ch color TIFF", "tif"},
    {TIFF16, "16-bit grayscale TIFF", "tif"},
    {TIFF, "16 / 32 bit grayscale TIFF", "tif"},
    {MRC, "MRC2014 QYR", "mrc"},
    {MPEG1, "MPEG-1 video", "mpg"},
    {TXT, "Text", "txt"},
    {CSV, "CSV (comma delimited)", "csv"},
    {MSA, "EMSA/MAS Spectral Data File", "msa"},
    {RPL, "Lispix spectrum format", "raw + *.rpl"},
}};

ExportType ExportTypeFromKey(const QString& key)
{
    // The whole key must match, including case: "TIFF" does not stop at the TIFF8 row, and "png"
    // finds nothing.
    for (const auto& row : ExportTypeKeys)
        if (row.key == key)
            return row.type;
    return ExportTypeCount;
}

ExportType ExportTypeFromFilter(const QString& filter)
{
    // No description is part of another one, so a text made by FilterText leads back to its own
    // type. A new description must keep this true. If a filter names several formats, the earliest
    // row wins: one with both "PNG" and "JPEG" gives PNG.
    for (const auto& row : ExportTypeDescriptions)
        if (filter.contains(row.description))
            return row.type;
    return ExportTypeCount;
}

QString FilterText(ExportType type)
{
    // Both arguments are inserted in one pass, so a percent sign in a description would not be
    // taken for a placeholder. The RPL suffix carries its own second pattern and gives "Lispix
    // spectrum format (*.raw + *.rpl)". A type without a row, such as ExportTypeCount, gives an
    // empty string.
    for (const auto& row : ExportTypeDescriptions)
        if (row.type == type)
            return QStringLiteral("%1 (*.%2)").arg(row.description, row.suffix);
    return {};
}

} // namespace Qyr::Oskel::Exporting

namespace Qyr::Oskel::SettingsKeys {

// The placeholder is in the middle of the key here: with 2 inserted it reads
// "ImageDisplay/2/AcquisitionOverlayVisibility". ImageDisplaySynchronizedZoom has no placeholder
// and is therefore one setting for all displays.
const QString ImageDisplayAcquisitionOverlayVisibility = "ImageDisplay/%1/AcquisitionOverlayVisibility";
const QString ImageDisplayDataBarVisibility = "ImageDisplay/%1/DataBarVisibility";
const QString ImageDisplayScaleBarAlignment = "ImageDisplay/%1/ScaleBarAlignment";
const QString ImageDisplayScaleBarVisibility = "ImageDisplay/%1/ScaleBarVisibility";
const QString ImageDisplaySynchronizedZoom = "ImageDisplay/SynchronizedZoom";
const QString DataBar = "DataBar/";
const QString FileAsciiNoSpaces = "File/AsciiNoSpaces";
const QString FileDeletePartialFile = "File/DeletePartialFile";
const QString FilePartialImagePercent = "File/PartialImagePercent";
const QString FilePathAutoExport = "File/Path/AutoExport";
const QString FilePathAutoExportPath = "File/Path/AutoExportPath";
const QString FilePathAutosaveBasePath = "File/Path/AutosaveBasePath";
const QString FilePathCustomLabel = "File/Path/CustomLabel";
const QString FilePathExperimentNumberPrefix = "File/Path/ExperimentNumberPrefix";
const QString FilePathExperimentname = "File/Path/Experimentname";
const QString FilePathSelectedLabels = "File/Path/SelectedLabels";
const QString FilePathUseDatePath = "File/Path/UseDatePath";
const QString FilePathUseDefaultAutoExportFolder = "File/Path/UseDefaultAutoExportFolder";
const QString FilePathUseExperimentNumberPrefix = "File/Path/UseExperimentNumberPrefix";
const QString FilePathUseExperimentname = "File/Path/UseExperimentname";
const QString FilePathUseUsername = "File/Path/UseUsername";
const QString FilePathUsername = "File/Path/Username";
const QString SampleDescription = "Sample/SampleDescription";
const QString SampleID = "Sample/SampleID";
const QString GeneralExportAnnotations = "GeneralExport/ExportAnnotations";
const QString GeneralExportDataBar = "GeneralExport/ExportDataBar";
const QString GeneralExportElementalMaps = "GeneralExport/ExportElementalMaps";
const QString GeneralExportImages = "GeneralExport/ExportImages";
const QString GeneralExportLabels = "GeneralExport/ExportLabels";
const QString GeneralExportScaleBar = "GeneralExport/ExportScaleBar";
const QString GeneralExportType = "GeneralExport/ExportType";
const QString UpdaterUpdateOnStartup = "Updater/updateOnStartup";
const QString DataAnalyticsPolicyShow = "DataAnalytics/analyticsPolicyShow";
const QString DataAnalyticsUserLogAuthorization = "DataAnalytics/userLogAuthorization";
// In the virtual detector keys the placeholder comes last, so the entries are grouped by property
// first.
const QString VirtualDetectorCenter = "VirtualDetector/Center/%1";
const QString VirtualDetectorInnerRadius = "VirtualDetector/InnerRadius/%1";
const QString VirtualDetectorOuterRadius = "VirtualDetector/OuterRadius/%1";

// This is a valid variant holding a string, not a null variant, so a check for null does not
// detect it.
const QVariant NoSelectedLabels = QVariant(QStringLiteral("None"));
const std::wstring DefaultFileExtension = L"emd";

} // namespace Qyr::Oskel::SettingsKeys

namespace Qyr::Oskel::StartupTables {

// The two patterns differ in their excluded characters. The file-name class excludes both the
// backslash and the slash, while the folder class excludes only the slash, so "C:\Data\Run 1"
// matches as a nested folder. "C:\" alone does not match, because at least one character must
// follow the backslash.
const std::string FileNameRegex = "^[^\\\\/:*?\"<>|]+$";
// The trailing groups of blanks are optional, so that paths without a blank match too.
const std::string FolderPathRegex = "^([a-zA-Z]:|\\\\)\\\\[^\\/:*?\"<>|]+([ ]+[^\\/:*?\"<>|]+)*$";

const std::wstring Blank = L" ";
const std::wstring Dash = L"-";
const std::wstring LabelSeparator = L"-";
const std::wstring PartSeparator = L"-";
const std::wstring SpacedDash = L" - ";
const std::wstring Unknown = L"Unknown";

// The position is the lookup value, so the order must not change: 0 to 5 give "Int", 6 and 7
// "Double", 8 "String" and 9 "Boolean".
const std::vector<std::string> CustomPropertyRawTypeNames{"Int", "Int",    "Int",    "Int",    "Int",
                                                          "Int", "Double", "Double", "String", "Boolean"};

// The supported set is the union of the other two and must be extended along with them. Type 8 is
// only in the single-sample set, type 16 only in the integer set.
const std::set<int> TiffSingleSamplePixelTypes{0, 1, 4, 5, 8};
const std::set<int> TiffIntegerPixelTypes{0, 1, 4, 5, 16};
const std::set<int> TiffSupportedPixelTypes{0, 1, 4, 5, 8, 16};
const std::string TiffWriteErrorPrefix = "Failed to write TIFF image. ";

namespace {
// Built while the library loads, so a failure to read the executable's name must not escape:
// the texts stay empty then (the getters throw again when called later).
template <typename F>
std::string Guarded(F f)
{
    // An exception leaving the initialiser of a namespace-scope object would end in std::terminate
    // or a failed library load, with no caller able to catch it.
    try {
        return f();
    } catch (const std::exception&) {
        return {};
    }
}
} // namespace

// Reading the version here makes its one-time selection run while the library loads.
const std::string ApplicationName = Guarded([] { return FileSystem::GetApplicationName(); });
const std::string ApplicationFullVersion = Guarded([] { return Version::GetApplicationVersion().FullVersion; });

const std::vector<std::string> CompanyNetworkDomains = Common::NetworkUtils::Deployment::CompanyNetworkDomains();

} // namespace Qyr::Oskel::StartupTables
