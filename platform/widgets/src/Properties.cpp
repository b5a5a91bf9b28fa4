/*
 * Holds the values behind the rows of a property panel: areas, shapes, image and spectrum
 * read-outs, and markers. Setters such as SetValue store the new state and then emit a change
 * signal, while functions such as ChangeRangeValues take a value in without a signal. Where a
 * property builds its own rows, Populate creates them with the managers of a PropertyManagerGroup,
 * fills them while the shared updating flag is raised, and passes them to Register, which puts
 * them in the browser.
 */
#include "Widgets/Properties.h"

#include "PropertyBrowser/QtTreePropertyBrowser.h"

#include <QLocale>

#include <cmath>

namespace Qyr::Oskel::Widgets {

IPropertyDisplayProvider::~IPropertyDisplayProvider() = default;

// The group keeps a reference to the caller's flag, so the flag must outlive the group.
PropertyManagerGroup::PropertyManagerGroup(bool& updatingFlag) : updating(updatingFlag) {}

// Records the row in both lookup maps, adds it to the browser and restores its expansion state.
// The label is the key, so a second row with the same label replaces the first in
// propertiesByLabel.
void PropertyManagerGroup::Register(QtProperty* property, const QString& label) const
{
    // The two maps and the browser are needed together; if one is absent, the row is neither
    // recorded nor shown.
    if (!property || !labelsByProperty || !propertiesByLabel || !browser)
        return;
    (*labelsByProperty)[property] = label;
    (*propertiesByLabel)[label] = property;
    QtBrowserItem* item = browser->addProperty(property);
    // A label with no remembered state keeps whatever the browser does by default.
    if (expansionByLabel && expansionByLabel->contains(label))
        browser->setExpanded(item, expansionByLabel->value(label));
}

IObjectProperty::IObjectProperty(std::string typeKey, std::wstring title, QObject* parent)
    : QObject(parent), m_typeKey(std::move(typeKey)), m_title(std::move(title))
{
}
IObjectProperty::~IObjectProperty() = default;
const std::string& IObjectProperty::GetTypeKey() const
{
    return m_typeKey;
}
const std::wstring& IObjectProperty::GetTitle() const
{
    return m_title;
}
bool IObjectProperty::IsReadOnly() const
{
    return m_readOnly;
}
// Stores the mark without a signal, so whoever shows the property has to ask IsReadOnly again.
void IObjectProperty::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
}

// ---- rectangle, point, beam, area ----
RectFProperty::RectFProperty(std::wstring title, QObject* parent) : IObjectProperty("RECTF", std::move(title), parent) {}
QRectF RectFProperty::Value() const
{
    return m_value;
}
int RectFProperty::Decimals() const
{
    return m_decimals;
}
void RectFProperty::SetDecimals(int decimals)
{
    m_decimals = decimals;
}
// Emits even when the value is unchanged. The value is stored first, so a slot that calls Value
// already sees the new one.
void RectFProperty::SetValue(const QRectF& value)
{
    m_value = value;
    emit PropChangedSource(value);
}

PointFProperty::PointFProperty(std::wstring title, QObject* parent) : IObjectProperty("POINTF", std::move(title), parent) {}
QPointF PointFProperty::Value() const
{
    return m_value;
}
int PointFProperty::Decimals() const
{
    return m_decimals;
}
void PointFProperty::SetDecimals(int decimals)
{
    m_decimals = decimals;
}
// Stores before it emits, and emits for an equal value too.
void PointFProperty::SetValue(const QPointF& value)
{
    m_value = value;
    emit PropChangedSource(value);
}

BeamPosProperty::BeamPosProperty(std::wstring title, QObject* parent) : IObjectProperty("BEAMPOS", std::move(title), parent) {}
QPointF BeamPosProperty::Value() const
{
    return m_value;
}
int BeamPosProperty::Decimals() const
{
    // Beam positions have a fixed precision of zero decimals, unlike the point and rectangle
    // properties, where it can be set.
    return 0;
}
QRect BeamPosProperty::GetConstraint() const
{
    return m_constraint;
}
// Value and constraint change together before the one signal goes out, so a slot never sees a new
// position with an old limit.
void BeamPosProperty::SetValue(const QPointF& value, const QRect& constraint)
{
    m_value = value;
    m_constraint = constraint;
    emit PropChangedSource(value, constraint);
}
QPointF BeamPosProperty::Requested() const
{
    return m_requested;
}
// Keeps a position asked for apart from the current one: Value stays as it was until SetValue is
// called, and Requested returns this point.
void BeamPosProperty::ValueChanged(QPointF point)
{
    m_requested = point;
}

AreaProperty::AreaProperty(std::wstring title, QObject* parent) : IObjectProperty("AREA", std::move(title), parent) {}
// Builds a single rectangle row from the stored value, constraint and physical sizes. Without a
// rectangle manager the group gets no row.
void AreaProperty::Populate(PropertyManagerGroup& group)
{
    if (!group.rectManager)
        return;
    QtProperty* row = group.rectManager->addProperty(QStringLiteral("Area (px)"));
    // Raised while the row is filled, so that code sharing the flag can tell these writes from an
    // edit. It must come down again before the function ends.
    group.updating = true;
    // The constraint goes in ahead of the value, so the value is set with its own limits already
    // in place.
    group.rectManager->setConstraint(row, m_constraint);
    group.rectManager->setValue(row, m_value);
    group.rectManager->setPhysicalWidth(row, m_physical.first, false);
    group.rectManager->setPhysicalHeight(row, m_physical.second, false);
    group.updating = false;
    group.Register(row, QStringLiteral("Area (px)"));
}
QRect AreaProperty::Value() const
{
    return m_value;
}
QRect AreaProperty::Requested() const
{
    return m_requested;
}
// Takes the pixel area, its limits and the two physical size texts as one update with one signal.
// The first text of the pair is the width and the second the height, as Populate uses them.
void AreaProperty::SetValue(const QRect& value, const QRect& constraint, std::pair<QString, QString> physical)
{
    m_value = value;
    m_constraint = constraint;
    m_physical = physical;
    emit PropChangedSource(value, constraint, physical);
}
// Stores the area asked for without touching the current one and without a signal; Value changes
// only through SetValue.
void AreaProperty::ValueChanged(QRect rect)
{
    m_requested = rect;
}

// ---- displays ----
DisplayProperty::DisplayProperty(std::string typeKey, std::wstring title, QObject* parent)
    : IObjectProperty(std::move(typeKey), std::move(title), parent)
{
}
QString DisplayProperty::GetImageSizePxString() const
{
    return m_texts.imageSize;
}
std::pair<QString, QString> DisplayProperty::GetPixelSizeAndFieldOfViewStrings() const
{
    return {m_texts.pixelSize, m_texts.fieldOfView};
}
QString DisplayProperty::GetDetectorName() const
{
    return m_texts.detectorName;
}
QString DisplayProperty::GetDetectorDoseString() const
{
    return m_texts.detectorDose;
}
QString DisplayProperty::GetSpecimenDoseString() const
{
    return m_texts.specimenDose;
}
// Returns at least four strings, so a caller can index the first four without a check. Two stored
// texts come back followed by two empty ones; more than four are returned unshortened.
QStringList DisplayProperty::GetStatisticsStrings() const
{
    // Pads a copy, so the stored list keeps its real length.
    QStringList texts = m_texts.statistics;
    while (texts.size() < 4)
        texts.append(QString());
    return texts;
}
QString DisplayProperty::AcqTimeString() const
{
    return m_texts.acquisitionTime;
}
QString DisplayProperty::DwellTimeString() const
{
    return m_texts.dwellTime;
}
// Compares old and new texts and emits just for those that differ. Detector name, doses and
// statistics have no signal here, so a change in them has to be read through the getters.
void DisplayProperty::SetTexts(const Texts& texts)
{
    // The old texts are copied and the new ones stored before the first signal, so a slot that
    // calls any getter finds the complete new set.
    const Texts old = m_texts;
    m_texts = texts;
    if (old.imageSize != texts.imageSize)
        emit ImageSizeChanged(texts.imageSize);
    // Pixel size and field of view travel as one pair in a QVariant, so a change in either sends
    // both.
    if (old.pixelSize != texts.pixelSize || old.fieldOfView != texts.fieldOfView)
        emit PixelSizeAndFieldOfViewChanged(QVariant::fromValue(std::pair<QString, QString>(texts.pixelSize, texts.fieldOfView)));
    if (old.acquisitionTime != texts.acquisitionTime)
        emit AcquisitionStartTimeChanged(texts.acquisitionTime);
    if (old.dwellTime != texts.dwellTime)
        emit DwellTimeChanged(texts.dwellTime);
}

ImageDisplayProperty::ImageDisplayProperty(std::wstring title, QObject* parent)
    : DisplayProperty("IMAGEDISPLAY", std::move(title), parent)
{
}
// Goes through the ImageDisplayProperty constructor and therefore shares the IMAGEDISPLAY type key
// with the camera variant. Code that has to tell them apart needs the C++ type, not the key.
StemImageDisplayProperty::StemImageDisplayProperty(std::wstring title, QObject* parent)
    : ImageDisplayProperty(std::move(title), parent)
{
}
CameraImageDisplayProperty::CameraImageDisplayProperty(std::wstring title, QObject* parent)
    : ImageDisplayProperty(std::move(title), parent)
{
}
QString CameraImageDisplayProperty::GetMagnificationString() const
{
    return m_camera.magnification;
}
QString CameraImageDisplayProperty::GetExposureTimeString() const
{
    return m_camera.exposureTime;
}
QString CameraImageDisplayProperty::GetBinningString() const
{
    return m_camera.binning;
}
QString CameraImageDisplayProperty::GetImageCorrectionTypeString() const
{
    return m_camera.imageCorrection;
}
QString CameraImageDisplayProperty::GetCameraIntegrationModeString() const
{
    return m_camera.integrationMode;
}
// Replaces the camera texts without a signal, unlike SetTexts.
void CameraImageDisplayProperty::SetCameraTexts(const CameraTexts& texts)
{
    m_camera = texts;
}

ColorMixDisplayProperty::ColorMixDisplayProperty(std::wstring title, QObject* parent)
    : DisplayProperty("COLORMIXDISPLAY", std::move(title), parent)
{
}
double ColorMixDisplayProperty::BlendFactor() const
{
    return m_blendFactor;
}
void ColorMixDisplayProperty::ChangeBlendFactor(double factor)
{
    // Returning on an equal factor stops a control and this property from triggering each other
    // endlessly when they are connected both ways.
    if (m_blendFactor == factor)
        return;
    m_blendFactor = factor;
    emit BlendFactorChanged(factor);
}

// ---- shapes ----
ShapeProperty::ShapeProperty(std::wstring title, QObject* parent) : ShapeProperty("SHAPE", std::move(title), parent) {}
// Lets the profile properties reuse the shape rows and storage under a type key of their own.
ShapeProperty::ShapeProperty(std::string typeKey, std::wstring title, QObject* parent)
    : IObjectProperty(std::move(typeKey), std::move(title), parent)
{
}
// Creates the label, color, font, position and rectangle rows, then links their edits back to the
// members. Each call creates a new set of rows with new connections.
void ShapeProperty::Populate(PropertyManagerGroup& group)
{
    // The five managers are checked up front, so a group that has just some of them gets no rows
    // rather than a partial set.
    if (!group.stringManager || !group.colorManager || !group.fontManager || !group.pointFManager || !group.rectFManager)
        return;
    // Covers the initial fill of the five rows and is lowered before they are registered.
    group.updating = true;
    QtProperty* name = group.stringManager->addProperty(QStringLiteral("Label"));
    group.stringManager->setValue(name, m_name);
    QtProperty* color = group.colorManager->addProperty(QStringLiteral("Color"));
    group.colorManager->setValue(color, m_color);
    QtProperty* font = group.fontManager->addProperty(QStringLiteral("Font"));
    group.fontManager->setValue(font, m_font);
    QtProperty* position = group.pointFManager->addProperty(QStringLiteral("Position (px)"));
    // The precision is set before the value, so the value goes in with one decimal already chosen.
    group.pointFManager->setDecimals(position, 1);
    group.pointFManager->setValue(position, m_position);
    QtProperty* rectangle = group.rectFManager->addProperty(QStringLiteral("Position, W x H (px)"));
    group.rectFManager->setDecimals(rectangle, 1);
    group.rectFManager->setValue(rectangle, m_rectangle);
    group.updating = false;
    // The order of this list is the order in which the rows reach the browser. The property name
    // serves as the label, so these names must stay distinct within a group.
    for (QtProperty* row : {name, color, font, position, rectangle})
        group.Register(row, row->propertyName());
    // Connected after the fill, so the initial values are not written back. The edits go straight
    // into the members, without a signal from this class, and the connections end when either the
    // row or this property is destroyed.
    connect(name, &QtProperty::StringChanged, this, [this](const QString& text) { m_name = text; });
    connect(color, &QtProperty::ColorChanged, this, [this](const QColor& value) { m_color = value; });
    connect(font, &QtProperty::FontChanged, this, [this](const QFont& value) { m_font = value; });
    connect(position, &QtProperty::PointFChanged, this, [this](const QPointF& value) { m_position = value; });
    connect(rectangle, &QtProperty::RectFChanged, this, [this](const QRectF& value) { m_rectangle = value; });
}
QString ShapeProperty::Name() const
{
    return m_name;
}
QColor ShapeProperty::Color() const
{
    return m_color;
}
QFont ShapeProperty::Font() const
{
    return m_font;
}
QPointF ShapeProperty::Position() const
{
    return m_position;
}
QRectF ShapeProperty::Rectangle() const
{
    return m_rectangle;
}
void ShapeProperty::SetName(const QString& name)
{
    m_name = name;
}
// Moves the position along with the rectangle: a rectangle at (3, 4) of size 10 x 5 sets the
// position to (3, 4). Rows already created by Populate are not refreshed.
void ShapeProperty::SetRectangle(const QRectF& rect)
{
    m_rectangle = rect;
    m_position = rect.topLeft();
}

LineProfileProperty::LineProfileProperty(std::wstring title, QObject* parent)
    : ShapeProperty("LINE_PROFILE", std::move(title), parent)
{
}
RadialProfileProperty::RadialProfileProperty(std::wstring title, QObject* parent)
    : ShapeProperty("RADIAL_PROFILE", std::move(title), parent)
{
}

// ---- spectrum ----
SpectrumWidgetProperty::SpectrumWidgetProperty(std::wstring title, QObject* parent)
    : IObjectProperty("SPECTRUM_WIDGET", std::move(title), parent)
{
}
QString SpectrumWidgetProperty::GetSpectrumName() const
{
    return m_values.name;
}
double SpectrumWidgetProperty::GetDispersion() const
{
    return m_values.dispersion;
}
double SpectrumWidgetProperty::GetOffset() const
{
    return m_values.offset;
}
double SpectrumWidgetProperty::GetStartEnergy() const
{
    return m_values.startEnergy;
}
double SpectrumWidgetProperty::GetStopEnergy() const
{
    return m_values.stopEnergy;
}
double SpectrumWidgetProperty::GetMinCount() const
{
    return m_values.minCount;
}
double SpectrumWidgetProperty::GetMaxCount() const
{
    return m_values.maxCount;
}
bool SpectrumWidgetProperty::IsEelsSpectra() const
{
    return m_values.eels;
}
double SpectrumWidgetProperty::GetShapingTime() const
{
    return m_values.shapingTime;
}
double SpectrumWidgetProperty::GetElectronicsNoise() const
{
    return m_values.electronicsNoise;
}
// Replaces the whole set without a signal; the narrower setters below are the ones that notify.
void SpectrumWidgetProperty::SetValues(const Values& values)
{
    m_values = values;
}
// The signal carries this property rather than the numbers, so slots read them through the
// getters. That is why the three fields are stored before it is emitted.
void SpectrumWidgetProperty::SetCalibration(double dispersion, double offset, double electronicsNoise)
{
    m_values.dispersion = dispersion;
    m_values.offset = offset;
    m_values.electronicsNoise = electronicsNoise;
    emit EnergyCalibrationChanged(this);
}
// Neither orders nor checks the limits: start and stop are stored and sent as given.
void SpectrumWidgetProperty::SetEnergyRange(double start, double stop)
{
    m_values.startEnergy = start;
    m_values.stopEnergy = stop;
    emit EnergyRangeChanged(start, stop);
}
void SpectrumWidgetProperty::SetCountRange(double minimum, double maximum)
{
    m_values.minCount = minimum;
    m_values.maxCount = maximum;
    emit CountRangeChanged(minimum, maximum);
}
// Takes both ranges at once and stays silent, whereas SetEnergyRange and SetCountRange emit. Use
// it where the sender already knows the new limits.
void SpectrumWidgetProperty::ChangeValueCountEnergy(double startEnergy, double stopEnergy, double minCount, double maxCount)
{
    m_values.startEnergy = startEnergy;
    m_values.stopEnergy = stopEnergy;
    m_values.minCount = minCount;
    m_values.maxCount = maxCount;
}

// ---- markers ----
EdsPositionProperty::EdsPositionProperty(std::wstring title, QObject* parent)
    : IObjectProperty("EDS_POSITION", std::move(title), parent)
{
}
double EdsPositionProperty::Energy() const
{
    return m_energy;
}
uint EdsPositionProperty::Counts() const
{
    return m_counts;
}
QString EdsPositionProperty::Candidates() const
{
    return m_candidates;
}
// Energy, counts and candidates belong to one position and are replaced together, followed by one
// signal.
void EdsPositionProperty::SetValue(double energy, uint counts, const QString& candidates)
{
    m_energy = energy;
    m_counts = counts;
    m_candidates = candidates;
    emit PropChangedSource(energy, counts, candidates);
}
// Changes the energy alone and sends nothing. Counts and candidates keep the values of the former
// position until SetValue supplies new ones.
void EdsPositionProperty::OnEnergyPanelValueChanged(double energy)
{
    m_energy = energy;
}

RangeMarkerProperty::RangeMarkerProperty(std::wstring title, QObject* parent)
    : RangeMarkerProperty("RANGE_MARKER", std::move(title), parent)
{
}
RangeMarkerProperty::RangeMarkerProperty(std::string typeKey, std::wstring title, QObject* parent)
    : IObjectProperty(std::move(typeKey), std::move(title), parent)
{
}
std::pair<double, double> RangeMarkerProperty::Range() const
{
    return m_range;
}
// The range has to be stored before RangeSet runs, because RangeSet sends the stored range and
// takes no argument.
void RangeMarkerProperty::SetRange(std::pair<double, double> range)
{
    m_range = range;
    RangeSet();
}
// Same storage as SetRange but without the notification, for a range that comes from the receiving
// side.
void RangeMarkerProperty::ChangeRangeValues(std::pair<double, double> range)
{
    m_range = range;
}
void RangeMarkerProperty::RangeSet()
{
    emit PropChangedSource(m_range);
}

EnergyWindowProperty::EnergyWindowProperty(std::wstring title, QObject* parent)
    : RangeMarkerProperty("ENERGY_WINDOW", std::move(title), parent)
{
}
std::wstring EnergyWindowProperty::GetSpectrumName() const
{
    return m_spectrumName;
}
double EnergyWindowProperty::GetMinimumCounts() const
{
    return m_stats.minimumCount;
}
double EnergyWindowProperty::GetMaximumCounts() const
{
    return m_stats.maximumCount;
}
double EnergyWindowProperty::GetTotalCounts() const
{
    return m_stats.totalCount;
}
double EnergyWindowProperty::GetAverageCounts() const
{
    return m_stats.mean;
}
double EnergyWindowProperty::GetStandardDeviationCounts() const
{
    return m_stats.standardDeviation;
}
// Stored as a wide string but sent as a QString, so slots get the Qt type and GetSpectrumName
// callers the standard one.
void EnergyWindowProperty::SetSpectrumName(const std::wstring& name)
{
    m_spectrumName = name;
    emit SpectrumNameChanged(QString::fromStdWString(name));
}
// Replaces the statistics as one block, so the separate count getters always answer from the same
// set.
void EnergyWindowProperty::SetCountStats(const Types::EnergyCountStats& stats)
{
    m_stats = stats;
    emit CountStatsChanged(stats);
}
// Sends EnergyRangeChanged where the base version sends PropChangedSource, so listeners of an
// energy window have to connect to this signal.
void EnergyWindowProperty::RangeSet()
{
    emit EnergyRangeChanged(Range());
}

MarkerPositionProperty::MarkerPositionProperty(std::wstring title, QObject* parent)
    : IObjectProperty("MARKER_POSITION", std::move(title), parent)
{
}
double MarkerPositionProperty::Position() const
{
    return m_position;
}
QString MarkerPositionProperty::GetPhysicalPositionString() const
{
    return m_physical;
}
// The caller supplies the physical text; it is not derived from the position here, so both must
// describe the same place.
void MarkerPositionProperty::SetPosition(double position, const QString& physical)
{
    m_position = position;
    m_physical = physical;
    emit PropChangedSource(position, physical);
}
// Updates the number alone. The physical text stays at the last one given to SetPosition, and no
// signal goes out.
void MarkerPositionProperty::OnPositionPanelValueChanged(double position)
{
    m_position = position;
}

RangeMarkerProfileProperty::RangeMarkerProfileProperty(std::wstring title, QObject* parent)
    : IObjectProperty("RANGE_MARKER_PROFILE", std::move(title), parent)
{
}
double RangeMarkerProfileProperty::PositionStart() const
{
    return m_start;
}
double RangeMarkerProfileProperty::PositionEnd() const
{
    return m_end;
}
// Converts a pixel count to nanometres with two decimals and the system locale's decimal sign: 25
// pixels at 0.5 nm per pixel give 12.50 nm.
QString RangeMarkerProfileProperty::GetStringForLength(double pixels) const
{
    // A scale of zero or less means that there is no calibration, and a dash is shown instead of a
    // length.
    if (m_nmPerPixel <= 0)
        return QStringLiteral("-");
    return QLocale::system().toString(pixels * m_nmPerPixel, 'f', 2) + QStringLiteral(" nm");
}
// Affects texts made from now on. Those already sent stay as they are until the next SetPositions.
void RangeMarkerProfileProperty::SetCalibration(double nanometresPerPixel)
{
    m_nmPerPixel = nanometresPerPixel;
}
void RangeMarkerProfileProperty::SetPositions(double start, double end)
{
    m_start = start;
    m_end = end;
    // The last text is the signed distance from start to end, so an end before the start gives a
    // negative length: 10 to 4 at 0.5 nm per pixel reads -3.00 nm.
    emit PropChangedSource(start, end, GetStringForLength(start), GetStringForLength(end), GetStringForLength(end - start));
}
// Stores both ends without making new texts or emitting; first is the start and second the end.
void RangeMarkerProfileProperty::ChangeRangeValues(std::pair<double, double> range)
{
    m_start = range.first;
    m_end = range.second;
}

} // namespace Qyr::Oskel::Widgets
