#pragma once
// The shell's fixed vocabulary: service identifiers, settings keys, property and object names,
// the labels of the object property display, the update check's tables, the image tools' texts
// and the clipboard's HTML fragments. All built while the library loads and never changed; safe
// to read from any thread. The unit words are Common's (Units/Units.h).

#include "ShellLibExport.h"

#include <StartupTables/StartupTables.h>

#include <windef.h>

#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

namespace Qyr::Oskel::ShellLib {

// ---- service identifiers (compared byte for byte by the service container) ----

SHELLLIB_EXPORT extern const std::string MainUIServiceId;
SHELLLIB_EXPORT extern const std::string AcquisitionUIServiceId;
SHELLLIB_EXPORT extern const std::string ProcessingUIServiceId;
SHELLLIB_EXPORT extern const std::string AcquisitionCentralPaneServiceId;
SHELLLIB_EXPORT extern const std::string ProcessingCentralPaneServiceId;
SHELLLIB_EXPORT extern const std::string AcquisitionPropertyServiceId;
SHELLLIB_EXPORT extern const std::string ProcessingPropertyServiceId;
SHELLLIB_EXPORT extern const std::string SettingsServiceId;
SHELLLIB_EXPORT extern const std::string ExportSettingsServiceId;
SHELLLIB_EXPORT extern const std::string WorkflowServiceId;

// ---- application settings keys ----
// The shell's settings keys are Common's (Qyr::Oskel::SettingsKeys, StartupTables/StartupTables.h);
// the one key only the shell windows use is here.
namespace SettingsKeys {
SHELLLIB_EXPORT extern const QString LastUsedAnnotation;   // "LumivoAnnotations/LastUsedAnnotation"
} // namespace SettingsKeys

// ---- object and property names ----
SHELLLIB_EXPORT extern const std::string WidgetIdProperty;      // "WidgetId"
SHELLLIB_EXPORT extern const std::string DisplayProperty;       // "Display"
SHELLLIB_EXPORT extern const std::string ClosableProperty;      // "Closable"
SHELLLIB_EXPORT extern const QString HighlightColor;            // "#ECCF5B"
SHELLLIB_EXPORT extern const QString OverlayActionsSeparatorName;
SHELLLIB_EXPORT extern const QString ZoomActionsSeparatorName;

// ---- object property display ----
namespace ObjectTypes {
SHELLLIB_EXPORT extern const std::string Area;
SHELLLIB_EXPORT extern const std::string Beampos;
SHELLLIB_EXPORT extern const std::string Colormixdisplay;
SHELLLIB_EXPORT extern const std::string EdsPosition;
SHELLLIB_EXPORT extern const std::string EnergyWindow;
SHELLLIB_EXPORT extern const std::string Imagedisplay;
SHELLLIB_EXPORT extern const std::string LineProfile;
SHELLLIB_EXPORT extern const std::string MarkerPosition;
SHELLLIB_EXPORT extern const std::string Pointf;
SHELLLIB_EXPORT extern const std::string RadialProfile;
SHELLLIB_EXPORT extern const std::string RangeMarker;
SHELLLIB_EXPORT extern const std::string RangeMarkerProfile;
SHELLLIB_EXPORT extern const std::string Rectf;
SHELLLIB_EXPORT extern const std::string Shape;
SHELLLIB_EXPORT extern const std::string SpectrumWidget;
} // namespace ObjectTypes

SHELLLIB_EXPORT extern const QString ObjectPropertiesTitle;   // "Object Properties"
SHELLLIB_EXPORT extern const QString NotFiniteValueText;      // "-"

// Property labels, translated once at load (context "QObject"), grouped by what they label.
namespace PropertyLabels {
// Acquisition
SHELLLIB_EXPORT extern const QString AcquisitionStart;
SHELLLIB_EXPORT extern const QString Binning;
SHELLLIB_EXPORT extern const QString ExposureTime;
SHELLLIB_EXPORT extern const QString ImageCorrection;
SHELLLIB_EXPORT extern const QString Magnification;
SHELLLIB_EXPORT extern const QString DwellTime;
SHELLLIB_EXPORT extern const QString FieldOfView;
SHELLLIB_EXPORT extern const QString ImageSize;
SHELLLIB_EXPORT extern const QString PixelSize;
// Statistics
SHELLLIB_EXPORT extern const QString Average;
SHELLLIB_EXPORT extern const QString Maximum;
SHELLLIB_EXPORT extern const QString Mean;
SHELLLIB_EXPORT extern const QString Minimum;
SHELLLIB_EXPORT extern const QString StandardDeviation;
SHELLLIB_EXPORT extern const QString Sum;
SHELLLIB_EXPORT extern const QString AppliesTo;
// Spectrum
SHELLLIB_EXPORT extern const QString Name;
SHELLLIB_EXPORT extern const QString XAxisBeginEv;
SHELLLIB_EXPORT extern const QString XAxisEndEv;
SHELLLIB_EXPORT extern const QString YAxisBeginCounts;
SHELLLIB_EXPORT extern const QString YAxisEndCounts;
SHELLLIB_EXPORT extern const QString Dispersion;
SHELLLIB_EXPORT extern const QString Offset;
SHELLLIB_EXPORT extern const QString ElectronicsNoise;
SHELLLIB_EXPORT extern const QString ShapingTime;
// EdsPosition
SHELLLIB_EXPORT extern const QString EnergyEv;
SHELLLIB_EXPORT extern const QString Counts;
SHELLLIB_EXPORT extern const QString CandidatesL1;
SHELLLIB_EXPORT extern const QString CandidatesL2;
SHELLLIB_EXPORT extern const QString CandidatesL3;
SHELLLIB_EXPORT extern const QString CandidatesL4;
// EnergyWindow
SHELLLIB_EXPORT extern const QString BeginEv;
SHELLLIB_EXPORT extern const QString EndEv;
SHELLLIB_EXPORT extern const QString WidthEv;
// ShapesAndMarkers
SHELLLIB_EXPORT extern const QString Position;
SHELLLIB_EXPORT extern const QString PositionPx;
SHELLLIB_EXPORT extern const QString XPx;
SHELLLIB_EXPORT extern const QString YPx;
SHELLLIB_EXPORT extern const QString PositionWXHPx;
SHELLLIB_EXPORT extern const QString AreaPx;
SHELLLIB_EXPORT extern const QString Begin;
SHELLLIB_EXPORT extern const QString End;
SHELLLIB_EXPORT extern const QString Width;
SHELLLIB_EXPORT extern const QString BeginPx;
SHELLLIB_EXPORT extern const QString EndPx;
SHELLLIB_EXPORT extern const QString IntegrationWidthPx;
// Display
SHELLLIB_EXPORT extern const QString Display;
SHELLLIB_EXPORT extern const QString BlendFactor;
// Unused
SHELLLIB_EXPORT extern const QString Appearance;
SHELLLIB_EXPORT extern const QString Area;
SHELLLIB_EXPORT extern const QString CenterPx;
SHELLLIB_EXPORT extern const QString CenterXPx;
SHELLLIB_EXPORT extern const QString CenterYPx;
SHELLLIB_EXPORT extern const QString CenterRadiusAXRadiusBPx;
SHELLLIB_EXPORT extern const QString Color;
SHELLLIB_EXPORT extern const QString DisplayRadii;
SHELLLIB_EXPORT extern const QString Font;
SHELLLIB_EXPORT extern const QString Geometry;
SHELLLIB_EXPORT extern const QString ImageRotation;
SHELLLIB_EXPORT extern const QString Label;
SHELLLIB_EXPORT extern const QString Length;
SHELLLIB_EXPORT extern const QString LengthPx;
SHELLLIB_EXPORT extern const QString LineWidth;
SHELLLIB_EXPORT extern const QString LineWidthPx;
SHELLLIB_EXPORT extern const QString Perimeter;
SHELLLIB_EXPORT extern const QString Radius;
SHELLLIB_EXPORT extern const QString RadiusPx;
SHELLLIB_EXPORT extern const QString RadiusA;
SHELLLIB_EXPORT extern const QString RadiusAPx;
SHELLLIB_EXPORT extern const QString RadiusB;
SHELLLIB_EXPORT extern const QString RadiusBPx;
SHELLLIB_EXPORT extern const QString ShowEdgeLengths;
// Built from wide strings with the degree sign of the unit vocabulary; not translated.
SHELLLIB_EXPORT extern const QString Angle;
SHELLLIB_EXPORT extern const QString IntegrationAngle;
SHELLLIB_EXPORT extern const QString OrientationAngle;
} // namespace PropertyLabels

// ---- acquisition progress: property name -> kind ----
SHELLLIB_EXPORT extern const std::map<QString, int> ProgressProperties;

// ---- update check ----
SHELLLIB_EXPORT extern const QStringList ReleaseDescriptionKeys;   // "version", "dateBuild", "setupName", "log"
// The text of a failed URL download by its HRESULT; codes not listed have no text here.
SHELLLIB_EXPORT extern const std::map<HRESULT, QString> DownloadErrorTexts;
SHELLLIB_EXPORT extern const QString UpdatingText;                 // "Updating...", translated at load
SHELLLIB_EXPORT extern const QString OpeningDownloadFolderText;    // "Opening download folder...", translated at load

// ---- image tools: one text set per tool class ----
struct ImageToolTexts {
    QString name;
    QString menuText;   // with its mnemonic
    QString toolTip;    // rich text
    QString icon;       // resource path, empty when the tool has none
};
namespace ToolTexts {
SHELLLIB_EXPORT extern const ImageToolTexts FftTool;
SHELLLIB_EXPORT extern const ImageToolTexts FftFromSelectionTool;
SHELLLIB_EXPORT extern const ImageToolTexts HighPassFilterTool;
SHELLLIB_EXPORT extern const ImageToolTexts AverageFilterTool;
SHELLLIB_EXPORT extern const ImageToolTexts RadialWienerFilterTool;
SHELLLIB_EXPORT extern const ImageToolTexts GaussianBlurFilterTool;
SHELLLIB_EXPORT extern const ImageToolTexts BandPassFilterTool;
} // namespace ToolTexts
// The tool-tip form of every image tool: a bold title, two line breaks, the description.
SHELLLIB_EXPORT QString MakeToolToolTip(const QString& title, const QString& description);

// ---- HTML fragments of the clipboard conversion ----
namespace ClipboardHtml {
SHELLLIB_EXPORT extern const std::wstring TableBegin;      // <body><table width="100%"> LF
SHELLLIB_EXPORT extern const std::wstring TableEnd;        // </table> LF
SHELLLIB_EXPORT extern const std::wstring HeaderBegin;     // <tr><th align="left" colspan="2">
SHELLLIB_EXPORT extern const std::wstring HeaderEnd;       // </th></tr> LF
SHELLLIB_EXPORT extern const std::wstring RowBegin;        // <tr><td>
SHELLLIB_EXPORT extern const std::wstring CellSeparator;   // </td><td>
SHELLLIB_EXPORT extern const std::wstring RowEnd;          // </td></tr> LF
SHELLLIB_EXPORT extern const std::wstring Indent;          // three non-breaking spaces
SHELLLIB_EXPORT extern const std::wstring EmptyRow;        // RowBegin + RowEnd
} // namespace ClipboardHtml

} // namespace Qyr::Oskel::ShellLib
