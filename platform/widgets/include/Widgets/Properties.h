/*
 * Holds the state a property panel shows for the selected item and carries changes both ways.
 * Owners push values in through Set calls, rows read them back through getters and follow the
 * signals, and panel edits return through public slots. A provider receives the selected object as
 * a base pointer, so its type key or a cast has to tell which getters apply. AreaProperty and
 * ShapeProperty instead build their rows in Populate, using the managers and tables a
 * PropertyManagerGroup points to. No class here holds a lock, so calls on one object must not
 * overlap between threads.
 */
#pragma once
// Property objects: what a selected object (overlay, marker, energy window, display) shows in the
// "Object Properties" panel. Each has a type key that picks the panel's rows, a title, a read-only
// answer, getters the rows read and signals for later changes. Their values are set by their
// owners (and by tests and the gallery) through the Set operations, which emit the change signals.
// Objects that build their own rows do it through the panel's PropertyManagerGroup.

#include "Widgets/WidgetsExport.h"

#include "Types/EnergyCountStats.h"

#include <QColor>
#include <QFont>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QStringList>
#include <QVariant>

#include <string>
#include <utility>

// Only pointers to these classes are used below, so declarations are enough; code that calls a
// manager must include its header. They stand at global scope because a declaration inside the
// namespace would name a different type.
class QtProperty;
class QtGroupPropertyManager;
class QtDoublePropertyManager;
class QtStringPropertyManager;
class QtColorPropertyManager;
class QtFontPropertyManager;
class QtPointPropertyManager;
class QtPointFPropertyManager;
class QtRectPropertyManager;
class QtRectFPropertyManager;
class QtEllipsePropertyManager;
class QtSizePropertyManager;
class QtSizeFPropertyManager;
class QtEnumPropertyManager;
class QtTreePropertyBrowser;

namespace Qyr::Oskel::Widgets {

class IObjectProperty;

// Receives the property object of whatever is selected (null: nothing).
class WIDGETS_EXPORT IPropertyDisplayProvider {
public:
    virtual ~IPropertyDisplayProvider();
    // The raw pointer hands over no ownership. The object is a QObject that its parent may delete,
    // so an implementation that keeps the pointer has to notice that, for example with a QPointer.
    virtual void ShowProperties(IObjectProperty* object) = 0;
};

// How objects that build their own rows reach the panel: its managers, browser and label tables.
struct WIDGETS_EXPORT PropertyManagerGroup {
    explicit PropertyManagerGroup(bool& updating);

    // Bound to the caller's flag at construction, so every copy of the group shares that one flag,
    // which must outlive them all. The reference also rules out assigning one group to another.
    bool& updating;
    // The managers, browser and tables are null by default. Whoever passes the group to Populate
    // must first set those its rows need.
    QtGroupPropertyManager* groupManager = nullptr;
    QtDoublePropertyManager* doubleManager = nullptr;
    QtStringPropertyManager* stringManager = nullptr;
    QtColorPropertyManager* colorManager = nullptr;
    QtFontPropertyManager* fontManager = nullptr;
    QtPointPropertyManager* pointManager = nullptr;
    QtPointFPropertyManager* pointFManager = nullptr;
    QtRectPropertyManager* rectManager = nullptr;
    QtRectFPropertyManager* rectFManager = nullptr;
    QtEllipsePropertyManager* ellipseManager = nullptr;
    QtSizePropertyManager* sizeManager = nullptr;
    QtSizeFPropertyManager* sizeFManager = nullptr;
    QtEnumPropertyManager* enumManager = nullptr;
    QtTreePropertyBrowser* browser = nullptr;
    // This table and the next are the two directions of one lookup. A QMap keeps one value per
    // key, so labels need to be unique: inserting two rows labelled "Name" leaves two entries here
    // but only the later row in propertiesByLabel.
    QMap<QtProperty*, QString>* labelsByProperty = nullptr;
    QMap<QString, QtProperty*>* propertiesByLabel = nullptr;
    // Keyed by label and not by property, so the state can outlast a row: a row rebuilt under the
    // same label finds it again.
    QMap<QString, bool>* expansionByLabel = nullptr;

    // Registers a top-level row under its label as the panel does: both tables, the browser, the
    // remembered expansion.
    void Register(QtProperty* property, const QString& label) const;
};

class WIDGETS_EXPORT IObjectProperty : public QObject {
    Q_OBJECT
public:
    ~IObjectProperty() override;
    const std::string& GetTypeKey() const;
    const std::wstring& GetTitle() const;
    bool IsReadOnly() const;
    // The class declares no signal for this flag, so a row already built has to ask IsReadOnly
    // again.
    void SetReadOnly(bool readOnly);

protected:
    // Protected, so only derived classes create property objects. The key and title have no
    // setters and stay as given here. A non-null parent deletes the object with itself.
    IObjectProperty(std::string typeKey, std::wstring title, QObject* parent = nullptr);

private:
    std::string m_typeKey;
    std::wstring m_title;
    bool m_readOnly = false;
};

class WIDGETS_EXPORT RectFProperty : public IObjectProperty {
    Q_OBJECT
public:
    explicit RectFProperty(std::wstring title, QObject* parent = nullptr);
    QRectF Value() const;
    int Decimals() const;
    // PropChangedSource carries only the rectangle, so set the decimals before the rows are built.
    void SetDecimals(int decimals);
    void SetValue(const QRectF& value);
signals:
    void PropChangedSource(QRectF rect);
private:
    QRectF m_value;
    int m_decimals = 1;
};

class WIDGETS_EXPORT PointFProperty : public IObjectProperty {
    Q_OBJECT
public:
    explicit PointFProperty(std::wstring title, QObject* parent = nullptr);
    QPointF Value() const;
    int Decimals() const;
    void SetDecimals(int decimals);
    void SetValue(const QPointF& value);
signals:
    void PropChangedSource(QPointF point);
private:
    QPointF m_value;
    int m_decimals = 1;
};

class WIDGETS_EXPORT BeamPosProperty : public IObjectProperty {
    Q_OBJECT
public:
    explicit BeamPosProperty(std::wstring title, QObject* parent = nullptr);
    QPointF Value() const;
    // Unlike PointFProperty, this class has no setter or field for the decimals, so an owner
    // cannot choose them.
    int Decimals() const;
    QRect GetConstraint() const;
    // Position and bounds come in one call, and the signal carries both, so a row need not show a
    // new position against old bounds.
    void SetValue(const QPointF& value, const QRect& constraint);
    // The last position the panel asked for.
    QPointF Requested() const;
public slots:
    void ValueChanged(QPointF point);
signals:
    void PropChangedSource(QPointF point, QRect constraint);
private:
    QPointF m_value;
    QRect m_constraint;
    // Kept apart from m_value, so what the panel asked for can differ from the position in force.
    // It starts at (0, 0), which reads the same as a request for the origin.
    QPointF m_requested;
};

class WIDGETS_EXPORT AreaProperty : public IObjectProperty {
    Q_OBJECT
public:
    explicit AreaProperty(std::wstring title, QObject* parent = nullptr);
    // Builds the rect row "Area (px)" (constraint, value, physical texts).
    void Populate(PropertyManagerGroup& group);
    QRect Value() const;
    QRect Requested() const;
    // The physical texts come ready-made with the value because the object holds no pixel size to
    // work them out from.
    void SetValue(const QRect& value, const QRect& constraint, std::pair<QString, QString> physical);
public slots:
    void ValueChanged(QRect rect);
signals:
    void PropChangedSource(QRect rect, QRect constraint, std::pair<QString, QString> physicalValues);
private:
    QRect m_value;
    QRect m_constraint;
    std::pair<QString, QString> m_physical;
    // A default QRect is null, so isNull() tells "nothing requested yet" from a real request.
    QRect m_requested;
};

// The texts of a displayed image.
class WIDGETS_EXPORT DisplayProperty : public IObjectProperty {
    Q_OBJECT
public:
    // Ready-formatted texts. SetTexts takes the whole set, so to change one text, pass a full
    // copy; fields left unset arrive empty.
    struct Texts {
        QString imageSize;
        QString pixelSize;
        QString fieldOfView;
        QString detectorName;
        QString detectorDose;
        QString specimenDose;
        QStringList statistics;   // minimum, maximum, mean, standard deviation
        QString acquisitionTime;
        QString dwellTime;
    };
    QString GetImageSizePxString() const;
    // The two belong together because the pixel size determines the field of view: 1000 pixels of
    // 0.5 nm span 500 nm, and at 0.25 nm they span 250 nm.
    std::pair<QString, QString> GetPixelSizeAndFieldOfViewStrings() const;
    // The detector name and both doses have no change signal here; a row showing them must read
    // them again.
    QString GetDetectorName() const;
    QString GetDetectorDoseString() const;
    QString GetSpecimenDoseString() const;
    QStringList GetStatisticsStrings() const;
    QString AcqTimeString() const;
    QString DwellTimeString() const;
    void SetTexts(const Texts& texts);
signals:
    // The signature does not show which type the QVariant holds. A receiver must unwrap exactly
    // that type, or call the getter instead.
    void PixelSizeAndFieldOfViewChanged(QVariant pixelSizeAndFieldOfView);
    void ImageSizeChanged(QString imageSize);
    void ImageStatisticsChanged(QVariant statistics);
    void AcquisitionStartTimeChanged(QString time);
    void DwellTimeChanged(QString dwellTime);
protected:
    DisplayProperty(std::string typeKey, std::wstring title, QObject* parent);
private:
    Texts m_texts;
};

class WIDGETS_EXPORT ImageDisplayProperty : public DisplayProperty {
    Q_OBJECT
public:
    // This constructor takes no type key, so the two classes derived from this one carry the same
    // key as it does; qobject_cast tells them apart.
    explicit ImageDisplayProperty(std::wstring title, QObject* parent = nullptr);
};

class WIDGETS_EXPORT StemImageDisplayProperty : public ImageDisplayProperty {
    Q_OBJECT
public:
    explicit StemImageDisplayProperty(std::wstring title, QObject* parent = nullptr);
};

class WIDGETS_EXPORT CameraImageDisplayProperty : public ImageDisplayProperty {
    Q_OBJECT
public:
    struct CameraTexts {
        QString magnification;
        QString exposureTime;
        QString binning;
        QString imageCorrection;
        QString integrationMode;
    };
    explicit CameraImageDisplayProperty(std::wstring title, QObject* parent = nullptr);
    QString GetMagnificationString() const;
    QString GetExposureTimeString() const;
    QString GetBinningString() const;
    QString GetImageCorrectionTypeString() const;
    QString GetCameraIntegrationModeString() const;
    // Separate from SetTexts, so an owner fills a camera image with two calls. The class declares
    // no signal for these texts.
    void SetCameraTexts(const CameraTexts& texts);
private:
    CameraTexts m_camera;
};

class WIDGETS_EXPORT ColorMixDisplayProperty : public DisplayProperty {
    Q_OBJECT
public:
    explicit ColorMixDisplayProperty(std::wstring title, QObject* parent = nullptr);
    double BlendFactor() const;
public slots:
    void ChangeBlendFactor(double factor);
signals:
    void BlendFactorChanged(double factor);
private:
    double m_blendFactor = 0.5;
};

// Overlays that build their own rows: a name, a colour, a font, a position and a rectangle, each
// edited value arriving through the row's own signal.
class WIDGETS_EXPORT ShapeProperty : public IObjectProperty {
    Q_OBJECT
public:
    explicit ShapeProperty(std::wstring title, QObject* parent = nullptr);
    // Not virtual, so the caller needs a ShapeProperty pointer; the line and radial profile
    // classes inherit it.
    void Populate(PropertyManagerGroup& group);
    QString Name() const;
    QColor Color() const;
    QFont Font() const;
    QPointF Position() const;
    QRectF Rectangle() const;
    // ShapeProperty declares no signals, so code outside the rows learns of a new name or
    // rectangle by reading the getters.
    void SetName(const QString& name);
    void SetRectangle(const QRectF& rect);
protected:
    // Lets the profile classes below pass their own type key while sharing these fields and rows.
    ShapeProperty(std::string typeKey, std::wstring title, QObject* parent);
private:
    QString m_name;
    // Colour, font and position have no public setter; Populate's rows are where they are edited.
    QColor m_color = Qt::yellow;
    QFont m_font;
    QPointF m_position;
    QRectF m_rectangle;
};

class WIDGETS_EXPORT LineProfileProperty : public ShapeProperty {
    Q_OBJECT
public:
    explicit LineProfileProperty(std::wstring title, QObject* parent = nullptr);
};

class WIDGETS_EXPORT RadialProfileProperty : public ShapeProperty {
    Q_OBJECT
public:
    explicit RadialProfileProperty(std::wstring title, QObject* parent = nullptr);
};

class WIDGETS_EXPORT SpectrumWidgetProperty : public IObjectProperty {
    Q_OBJECT
public:
    struct Values {
        QString name;
        // Energy per channel: with these defaults the range 0 to 20000 spans 20000 / 10 = 2000
        // channels.
        double dispersion = 10;
        double offset = 0;
        double startEnergy = 0;
        double stopEnergy = 20000;
        double minCount = 0;
        double maxCount = 1000;
        bool eels = false;
        double shapingTime = 0;
        double electronicsNoise = 0;
    };
    explicit SpectrumWidgetProperty(std::wstring title, QObject* parent = nullptr);
    QString GetSpectrumName() const;
    double GetDispersion() const;
    double GetOffset() const;
    double GetStartEnergy() const;
    double GetStopEnergy() const;
    double GetMinCount() const;
    double GetMaxCount() const;
    bool IsEelsSpectra() const;
    double GetShapingTime() const;
    double GetElectronicsNoise() const;
    void SetValues(const Values& values);
    // Changes dispersion, offset and noise and tells EnergyCalibrationChanged.
    void SetCalibration(double dispersion, double offset, double electronicsNoise);
    void SetEnergyRange(double start, double stop);
    void SetCountRange(double minimum, double maximum);
public slots:
    // Takes all four limits in one call, so an edit of one limit must pass the current values of
    // the other three.
    void ChangeValueCountEnergy(double startEnergy, double stopEnergy, double minCount, double maxCount);
signals:
    // Carries the object and not the numbers, so a receiver reads the getters and sees the values
    // at delivery time. The type is written in full because Qt's string-based connections compare
    // the spelling of the signature.
    void EnergyCalibrationChanged(Qyr::Oskel::Widgets::SpectrumWidgetProperty* property);
    void EnergyRangeChanged(double start, double stop);
    void CountRangeChanged(double minimum, double maximum);
private:
    Values m_values;
};

class WIDGETS_EXPORT EdsPositionProperty : public IObjectProperty {
    Q_OBJECT
public:
    explicit EdsPositionProperty(std::wstring title, QObject* parent = nullptr);
    double Energy() const;
    uint Counts() const;
    QString Candidates() const;
    void SetValue(double energy, uint counts, const QString& candidates);
public slots:
    // The panel supplies only the energy. Counts and candidates belong to a given energy, which is
    // why SetValue takes all three together.
    void OnEnergyPanelValueChanged(double energy);
signals:
    void PropChangedSource(double energy, uint counts, QString candidates);
private:
    double m_energy = 0;
    uint m_counts = 0;
    QString m_candidates;
};

class WIDGETS_EXPORT RangeMarkerProperty : public IObjectProperty {
    Q_OBJECT
public:
    explicit RangeMarkerProperty(std::wstring title, QObject* parent = nullptr);
    std::pair<double, double> Range() const;
    void SetRange(std::pair<double, double> range);
public slots:
    // The panel's edit: the range becomes the pair.
    void ChangeRangeValues(std::pair<double, double> range);
signals:
    void PropChangedSource(std::pair<double, double> range);
protected:
    RangeMarkerProperty(std::string typeKey, std::wstring title, QObject* parent);
    // Hook for derived classes, since SetRange and ChangeRangeValues are not virtual. It gets no
    // argument and m_range is private, so an override reads Range(). A call made during base
    // construction would not reach the override.
    virtual void RangeSet();
private:
    std::pair<double, double> m_range{0, 0};
};

class WIDGETS_EXPORT EnergyWindowProperty : public RangeMarkerProperty {
    Q_OBJECT
public:
    explicit EnergyWindowProperty(std::wstring title, QObject* parent = nullptr);
    std::wstring GetSpectrumName() const;
    double GetMinimumCounts() const;
    double GetMaximumCounts() const;
    double GetTotalCounts() const;
    double GetAverageCounts() const;
    double GetStandardDeviationCounts() const;
    void SetSpectrumName(const std::wstring& name);
    void SetCountStats(const Types::EnergyCountStats& stats);
signals:
    void SpectrumNameChanged(QString spectrumName);
    // Has the same payload as the inherited PropChangedSource, so a receiver connected to both
    // must expect to hear of one change twice.
    void EnergyRangeChanged(std::pair<double, double> energyRange);
    void CountStatsChanged(Qyr::Oskel::Types::EnergyCountStats countStats);
protected:
    void RangeSet() override;
private:
    std::wstring m_spectrumName;
    Types::EnergyCountStats m_stats;
};

class WIDGETS_EXPORT MarkerPositionProperty : public IObjectProperty {
    Q_OBJECT
public:
    explicit MarkerPositionProperty(std::wstring title, QObject* parent = nullptr);
    double Position() const;
    // "-" without a physical calibration.
    QString GetPhysicalPositionString() const;
    void SetPosition(double position, const QString& physical);
public slots:
    // Receives the number alone, and the class holds no calibration to derive the physical text
    // from; that text comes in through SetPosition.
    void OnPositionPanelValueChanged(double position);
signals:
    void PropChangedSource(double position, QString baseUnitString);
private:
    double m_position = 0;
    QString m_physical = QStringLiteral("-");
};

class WIDGETS_EXPORT RangeMarkerProfileProperty : public IObjectProperty {
    Q_OBJECT
public:
    explicit RangeMarkerProfileProperty(std::wstring title, QObject* parent = nullptr);
    double PositionStart() const;
    double PositionEnd() const;
    // The calibrated length text of a pixel length; "-" without calibration.
    QString GetStringForLength(double pixels) const;
    // Pixel size in nanometres; 0: no calibration.
    void SetCalibration(double nanometresPerPixel);
    void SetPositions(double start, double end);
public slots:
    void ChangeRangeValues(std::pair<double, double> range);
signals:
    // Start, end and length each have their own text. At 0.5 nm per pixel, positions 20 and 60 lie
    // at 10 nm and 30 nm, and their distance of 40 pixels is 20 nm.
    void PropChangedSource(double positionStart, double positionEnd, QString unitStringStart, QString unitStringEnd,
                           QString unitStringLength);
private:
    double m_start = 0;
    double m_end = 0;
    // Zero doubles as the "no calibration" mark, so test for it before using it as a scale.
    double m_nmPerPixel = 0;
};

} // namespace Qyr::Oskel::Widgets

// Lets a QVariant hold the statistics. The macro specialises a Qt template, so it must stand
// outside the namespace, and it needs the complete type, hence the include of its header.
Q_DECLARE_METATYPE(Qyr::Oskel::Types::EnergyCountStats)
