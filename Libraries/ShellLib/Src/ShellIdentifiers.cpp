// The shell's constants, built at load in declaration order (see ShellIdentifiers.h).

#include "ShellIdentifiers.h"

#include <Units/Units.h>

#include <QObject>

#include <winerror.h>

namespace Qyr::Oskel::ShellLib {

const std::string MainUIServiceId = "Qyr.Lumivo.ShellLib.MainUIService";
const std::string AcquisitionUIServiceId = "Qyr.Lumivo.ShellLib.AcquisitionUIService";
const std::string ProcessingUIServiceId = "Qyr.Lumivo.ShellLib.ProcessingUIService";
const std::string AcquisitionCentralPaneServiceId = "Qyr.Lumivo.ShellLib.AcquisitionCentralPaneService";
const std::string ProcessingCentralPaneServiceId = "Qyr.Lumivo.ShellLib.ProcessingCentralPaneService";
const std::string AcquisitionPropertyServiceId = "Qyr.Lumivo.ModuleLibrary.AcquisitionPropertyService";
const std::string ProcessingPropertyServiceId = "Qyr.Lumivo.ModuleLibrary.ProcessingPropertyService";
const std::string SettingsServiceId = "Qyr.Lumivo.ShellLib.SettingsService";
const std::string ExportSettingsServiceId = "Qyr.Lumivo.ShellLib.ExportSettingsService";
const std::string WorkflowServiceId = "Qyr.Lumivo.Workflow.WorkflowService";

namespace SettingsKeys {
const QString LastUsedAnnotation = QStringLiteral("LumivoAnnotations/LastUsedAnnotation");
} // namespace SettingsKeys

const std::string WidgetIdProperty = "WidgetId";
const std::string DisplayProperty = "Display";
const std::string ClosableProperty = "Closable";
const QString HighlightColor = QStringLiteral("#ECCF5B");
const QString OverlayActionsSeparatorName = QStringLiteral("OverlayActionsSeparator");
const QString ZoomActionsSeparatorName = QStringLiteral("ZoomActionsSeparator");

namespace ObjectTypes {
const std::string Area = "AREA";
const std::string Beampos = "BEAMPOS";
const std::string Colormixdisplay = "COLORMIXDISPLAY";
const std::string EdsPosition = "EDS_POSITION";
const std::string EnergyWindow = "ENERGY_WINDOW";
const std::string Imagedisplay = "IMAGEDISPLAY";
const std::string LineProfile = "LINE_PROFILE";
const std::string MarkerPosition = "MARKER_POSITION";
const std::string Pointf = "POINTF";
const std::string RadialProfile = "RADIAL_PROFILE";
const std::string RangeMarker = "RANGE_MARKER";
const std::string RangeMarkerProfile = "RANGE_MARKER_PROFILE";
const std::string Rectf = "RECTF";
const std::string Shape = "SHAPE";
const std::string SpectrumWidget = "SPECTRUM_WIDGET";
} // namespace ObjectTypes

const QString ObjectPropertiesTitle = QStringLiteral("Object Properties");
const QString NotFiniteValueText = QStringLiteral("-");

namespace PropertyLabels {
namespace {
QString TranslatedAtLoad(const char* source)
{
    return QObject::tr(source);
}
} // namespace

const QString AcquisitionStart = TranslatedAtLoad("Acquisition start");
const QString Binning = TranslatedAtLoad("Binning");
const QString ExposureTime = TranslatedAtLoad("Exposure time");
const QString ImageCorrection = TranslatedAtLoad("Image correction");
const QString Magnification = TranslatedAtLoad("Magnification");
const QString DwellTime = TranslatedAtLoad("Dwell time");
const QString FieldOfView = TranslatedAtLoad("Field of view");
const QString ImageSize = TranslatedAtLoad("Image size");
const QString PixelSize = TranslatedAtLoad("Pixel size");
const QString Average = TranslatedAtLoad("Average");
const QString Maximum = TranslatedAtLoad("Maximum");
const QString Mean = TranslatedAtLoad("Mean");
const QString Minimum = TranslatedAtLoad("Minimum");
const QString StandardDeviation = TranslatedAtLoad("Standard deviation");
const QString Sum = TranslatedAtLoad("Sum");
const QString AppliesTo = TranslatedAtLoad("Applies to");
const QString Name = TranslatedAtLoad("Name");
const QString XAxisBeginEv = TranslatedAtLoad("X axis Begin (eV)");
const QString XAxisEndEv = TranslatedAtLoad("X axis End (eV)");
const QString YAxisBeginCounts = TranslatedAtLoad("Y axis Begin (Counts)");
const QString YAxisEndCounts = TranslatedAtLoad("Y axis End (Counts)");
const QString Dispersion = TranslatedAtLoad("Dispersion");
const QString Offset = TranslatedAtLoad("Offset");
const QString ElectronicsNoise = TranslatedAtLoad("Electronics noise");
const QString ShapingTime = TranslatedAtLoad("Shaping time");
const QString EnergyEv = TranslatedAtLoad("Energy (eV)");
const QString Counts = TranslatedAtLoad("Counts");
const QString CandidatesL1 = TranslatedAtLoad("Candidates L1");
const QString CandidatesL2 = TranslatedAtLoad("Candidates L2");
const QString CandidatesL3 = TranslatedAtLoad("Candidates L3");
const QString CandidatesL4 = TranslatedAtLoad("Candidates L4");
const QString BeginEv = TranslatedAtLoad("Begin (eV)");
const QString EndEv = TranslatedAtLoad("End (eV)");
const QString WidthEv = TranslatedAtLoad("Width (eV)");
const QString Position = TranslatedAtLoad("Position");
const QString PositionPx = TranslatedAtLoad("Position (px)");
const QString XPx = TranslatedAtLoad("X (px)");
const QString YPx = TranslatedAtLoad("Y (px)");
const QString PositionWXHPx = TranslatedAtLoad("Position, W x H (px)");
const QString AreaPx = TranslatedAtLoad("Area (px)");
const QString Begin = TranslatedAtLoad("Begin");
const QString End = TranslatedAtLoad("End");
const QString Width = TranslatedAtLoad("Width");
const QString BeginPx = TranslatedAtLoad("Begin (px)");
const QString EndPx = TranslatedAtLoad("End (px)");
const QString IntegrationWidthPx = TranslatedAtLoad("Integration Width (px)");
const QString Display = TranslatedAtLoad("Display");
const QString BlendFactor = TranslatedAtLoad("Blend factor");
const QString Appearance = TranslatedAtLoad("Appearance");
const QString Area = TranslatedAtLoad("Area");
const QString CenterPx = TranslatedAtLoad("Center (px)");
const QString CenterXPx = TranslatedAtLoad("Center X (px)");
const QString CenterYPx = TranslatedAtLoad("Center Y (px)");
const QString CenterRadiusAXRadiusBPx = TranslatedAtLoad("Center, radius A x radius B (px)");
const QString Color = TranslatedAtLoad("Color");
const QString DisplayRadii = TranslatedAtLoad("Display Radii");
const QString Font = TranslatedAtLoad("Font");
const QString Geometry = TranslatedAtLoad("Geometry");
const QString ImageRotation = TranslatedAtLoad("Image rotation");
const QString Label = TranslatedAtLoad("Label");
const QString Length = TranslatedAtLoad("Length");
const QString LengthPx = TranslatedAtLoad("Length (px)");
const QString LineWidth = TranslatedAtLoad("Line Width");
const QString LineWidthPx = TranslatedAtLoad("Line Width (px)");
const QString Perimeter = TranslatedAtLoad("Perimeter");
const QString Radius = TranslatedAtLoad("Radius");
const QString RadiusPx = TranslatedAtLoad("Radius (px)");
const QString RadiusA = TranslatedAtLoad("Radius A");
const QString RadiusAPx = TranslatedAtLoad("Radius A (px)");
const QString RadiusB = TranslatedAtLoad("Radius B");
const QString RadiusBPx = TranslatedAtLoad("Radius B (px)");
const QString ShowEdgeLengths = TranslatedAtLoad("Show Edge Lengths");
const QString Angle = QString::fromStdWString(L"Angle (" + Units::Degree + L")");
const QString IntegrationAngle = QString::fromStdWString(L"Integration angle (" + Units::Degree + L")");
const QString OrientationAngle = QString::fromStdWString(L"Orientation angle (" + Units::Degree + L")");
} // namespace PropertyLabels

const std::map<QString, int> ProgressProperties{{QStringLiteral("FrameCount"), 0}, {QStringLiteral("AcquiringProgress"), 7}};

const QStringList ReleaseDescriptionKeys{QStringLiteral("version"), QStringLiteral("dateBuild"),
                                         QStringLiteral("setupName"), QStringLiteral("log")};

const std::map<HRESULT, QString> DownloadErrorTexts{
    {E_ABORT, QStringLiteral(" Aborted")},
    {INET_E_INVALID_URL, QStringLiteral(" Invalid URL")},
    {INET_E_NO_SESSION, QStringLiteral(" No session")},
    {INET_E_CANNOT_CONNECT, QStringLiteral(" Cannot connect")},
    {INET_E_RESOURCE_NOT_FOUND, QStringLiteral(" Resource not found")},
    {INET_E_OBJECT_NOT_FOUND, QStringLiteral(" Object not found")},
    {INET_E_DATA_NOT_AVAILABLE, QStringLiteral(" Data not available")},
    {INET_E_DOWNLOAD_FAILURE, QStringLiteral(" Download failure")},
    {INET_E_AUTHENTICATION_REQUIRED, QStringLiteral(" Authentication required")},
    {INET_E_NO_VALID_MEDIA, QStringLiteral(" No valid media")},
    {INET_E_CONNECTION_TIMEOUT, QStringLiteral(" Connection time out")},
    {INET_E_INVALID_REQUEST, QStringLiteral(" Invalid request")},
    {INET_E_UNKNOWN_PROTOCOL, QStringLiteral(" Unknown protocol")},
    {INET_E_SECURITY_PROBLEM, QStringLiteral(" Security problem")},
    {INET_E_CANNOT_LOAD_DATA, QStringLiteral(" Cannot load data")},
    {INET_E_CANNOT_INSTANTIATE_OBJECT, QStringLiteral(" Cannot instantiate object")},
    {INET_E_INVALID_CERTIFICATE, QStringLiteral("  Invalid certificate")},
    {INET_E_REDIRECT_TO_DIR, QStringLiteral(" Redirect to dir")},
    {INET_E_REDIRECT_FAILED, QStringLiteral(" Redirect failed")},
};

const QString UpdatingText = QObject::tr("Updating...");
const QString OpeningDownloadFolderText = QObject::tr("Opening download folder...");

QString MakeToolToolTip(const QString& title, const QString& description)
{
    return QStringLiteral("<html><head/><body><p><span style=\" font-weight:600;\">") + title +
           QStringLiteral("<br/><br/></span>") + description + QStringLiteral("</p></body></html>");
}

namespace ToolTexts {
namespace {
// One row of the tool table: name, menu text, icon, tool-tip title, description.
ImageToolTexts Tool(const char* name, const char* menuText, const char* icon, const char* title, const char* description)
{
    return ImageToolTexts{QString::fromUtf8(name), QString::fromUtf8(menuText),
                          MakeToolToolTip(QString::fromUtf8(title), QString::fromUtf8(description)),
                          QString::fromUtf8(icon)};
}
} // namespace

const ImageToolTexts FftTool = Tool("FFT", "&FFT", ":/Widgets/QYR_FFT_Tool", "FFT", "Fast Fourier Transform of the image");
const ImageToolTexts FftFromSelectionTool =
    Tool("FFT from selection", "FFT from &selection", ":/Widgets/QYR_FftFromSelection_Tool", "FFT from selection",
         "Fast Fourier Transform on a selection of the image");
const ImageToolTexts HighPassFilterTool = Tool("High-pass", "&High-pass", "", "High-pass",
                                               "This filter is used to emphasize fine details in the image.");
const ImageToolTexts AverageFilterTool =
    Tool("Average", "&Average", "", "Average", "Average or Mean is a low-pass filter, with a flat kernel for smoothing.");
const ImageToolTexts RadialWienerFilterTool =
    Tool("Radial Wiener", "&Radial Wiener", "", "Radial Wiener",
         "Smooths the image by subtraction of the noise background. Best for images with periodic structures.");
const ImageToolTexts GaussianBlurFilterTool = Tool("Gaussian blur", "&Gaussian blur", "", "Gaussian Blur",
                                                   "Gaussian blur is a low-pass filter, attenuating high frequency signals.");
const ImageToolTexts BandPassFilterTool =
    Tool("Band-pass", "&Band-pass", "", "Band-pass",
         "Filters both low and high frequencies from an image. It can be used to highlight a certain (atomic) spacing.");
} // namespace ToolTexts

namespace ClipboardHtml {
const std::wstring TableBegin = L"<body><table width=\"100%\">\n";
const std::wstring TableEnd = L"</table>\n";
const std::wstring HeaderBegin = L"<tr><th align=\"left\" colspan=\"2\">";
const std::wstring HeaderEnd = L"</th></tr>\n";
const std::wstring RowBegin = L"<tr><td>";
const std::wstring CellSeparator = L"</td><td>";
const std::wstring RowEnd = L"</td></tr>\n";
const std::wstring Indent = L"&nbsp;&nbsp;&nbsp;";
const std::wstring EmptyRow = RowBegin + RowEnd;
} // namespace ClipboardHtml

} // namespace Qyr::Oskel::ShellLib
