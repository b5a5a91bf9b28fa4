/*
 * The panel works as a router between one shown object and a tree of Qt property rows. A builder
 * picked from m_builders by type key fills the browser through the row helpers. After that, data
 * flows both ways: edits enter through the ValueChanged overloads, and the object's own signals
 * enter through the separately named slots that take its values directly. Labels tie the two
 * directions together, since the write helpers address a row by label and the edit slots receive
 * only the property pointer.
 */
#pragma once
// The "Object Properties" panel: a property tree showing the selected object's rows (built per
// type key), sending the user's edits back to the object and writing the object's later changes
// into the rows. Writes that come from the object set the updating flag, so they never come back
// as edits. Expansion of rows is remembered by label for the panel's life.

#include "ShellLibExport.h"

#include "Types/EnergyCountStats.h"

#include <QMap>
#include <QMetaObject>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QVBoxLayout;
// These classes are used here only through pointers, so forward declarations are enough; code that
// calls into a manager or the browser returned by this class must include its header itself.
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
class QtDoubleSpinBoxFactory;
class QtCheckBoxFactory;
class QtSpinBoxFactory;
class QtLineEditFactory;
class QtEnumEditorFactory;
class QtTreePropertyBrowser;

namespace Qyr::Oskel::Widgets {
class IObjectProperty;
// Incomplete here although a unique_ptr below owns one, so the panel's destructor has to be
// defined where the full type is known.
class PropertyManagerGroup;
class VariantSignalThrottler;
class SpectrumWidgetProperty;
class DisplayProperty;
} // namespace Qyr::Oskel::Widgets

namespace Qyr::Oskel::ShellLib {

namespace Ui {
// Both layout pointers are null until setupUi has run, so nothing may be added to them before that
// call.
struct PropertyDisplay {
    QVBoxLayout* verticalLayout_2 = nullptr;
    QVBoxLayout* vLayout = nullptr;
    void setupUi(QWidget* form);
};
} // namespace Ui

// The four candidate lines of an EDS position (at most 37 characters each, broken after ", ").
SHELLLIB_EXPORT QStringList CandidateLines(const QString& candidates);

class SHELLLIB_EXPORT PropertyDisplayPresenter : public QWidget {
    Q_OBJECT

public:
    explicit PropertyDisplayPresenter(QWidget* parent);
    ~PropertyDisplayPresenter() override;

    // Shows the object's rows; null shows "No object selected".
    void ShowProperties(Widgets::IObjectProperty* object);

    // For the panel's owner and tests: the browser, a row by label, the type key of the routed
    // edits ("" when none) and the image mode ("Invalid", "STEM", "ZIV").
    QtTreePropertyBrowser* Browser() const;
    QtProperty* Row(const QString& label) const;
    QStringList Labels() const;
    const std::string& CurrentTypeKey() const;
    const std::string& ImageMode() const;
    QtDoublePropertyManager* DoubleManager() const;
    QtStringPropertyManager* StringManager() const;
    Widgets::PropertyManagerGroup& GetManagerGroup();

signals:
    void ValueChangedBeamByPanel(QPointF pt);
    void ValueChangedAreaByPanel(QRect rect);
    void ValueChangedBlendFactor(double factor);
    void ValueChangedRangeByPanel(std::pair<double, double> range);
    void ValueChangedCountEnergy(double startEnergy, double stopEnergy, double minCount, double maxCount);

private slots:
    // The overloads differ only in the value type, so a bare
    // &PropertyDisplayPresenter::ValueChanged is ambiguous; a connect by member pointer has to
    // pick one, for instance with qOverload<QtProperty*, double>.
    void ValueChanged(QtProperty* pProperty, double value);
    void ValueChanged(QtProperty* pProperty, const QString& value);
    void ValueChanged(QtProperty* pProperty, const QColor& value);
    void ValueChanged(QtProperty* pProperty, const QFont& value);
    void ValueChanged(QtProperty* pProperty, const QPointF& value);
    void ValueChanged(QtProperty* pProperty, const QRect& value);
    void ValueChanged(QtProperty* pProperty, const QRectF& value);
    // A signal discards a slot's result, so the answer is of use only to code that calls this
    // directly.
    bool ValueChangeAllowed(QtProperty* pProperty);

    void ValueChangedSourcePosition(QPointF pt);
    void ValueChangedSourceRect(QRectF rect);
    void ValueChangedSourceBeam(QPointF pt, QRect constraint);
    // The spectrum property comes by pointer: a QObject cannot be passed by value.
    void ValueChangedEnergyCalibration(Qyr::Oskel::Widgets::SpectrumWidgetProperty* property);
    void ValueChangedSourceArea(QRect rect, QRect constraint, std::pair<QString, QString> physicalValues);
    void ValueChangedEdsPosition(double energy, uint counts, QString candidates);
    void ValueChangedRangeMarker(std::pair<double, double> range);
    void ValueChangedSpectrumName(QString spectrumName);
    void ValueChangedEnergyRange(std::pair<double, double> energyRange);
    // The parameter type is written with its full namespace because moc records type names as
    // text; a shortened name would not match in string-based connections or metatype lookups.
    void ValueChangedCountStats(Qyr::Oskel::Types::EnergyCountStats countStats);
    void ValueChangedMarkerPosition(double position, QString baseUnitString);
    void ValueChangedRangeMarkerProfile(double positionStart, double positionEnd, QString unitStringStart,
                                        QString unitStringEnd, QString unitStringLength);
    void ValueChangedImageSize(QString imageSize);
    void ValueChangedPixelSize(QString pixelSize);
    void ValueChangedPixelSizeAndFieldOfView(QVariant pixelSizeAndFieldOfView);
    void ValueChangedDwellTime(QString dwellTime);
    void ValueChangedStatistics(QVariant statistics_data);
    void ValueChangedAcquisitionStartTime(QString acquisitionStartTime);
    void CountRangeChanged(double min, double max);
    void EnergyRangeChanged(double beginEnergy, double endEnergy);

private:
    // Label and property are stored as a pair in two maps, so both must change together. A label
    // has to be unique among the current rows: a QMap keeps one value per key, and a second insert
    // under the same label would hide the first row from lookups.
    void RegisterProperty(QtProperty* property, const QString& label);
    void ClearProperties();
    // Expansion has to be read while the rows still exist, so this belongs before their removal.
    void SaveExpansionState();
    void SetReadOnly(bool readOnly);
    void ConnectManagers();

    // Row helpers.
    QtProperty* AddGroup(const QString& shown, const QString& label);
    QtProperty* AddText(const QString& label, const QString& value);
    QtProperty* AddNumber(const QString& label, double value, int decimals, bool editable);
    void AddRangeRows(std::pair<double, double> range, bool editable);
    void AddImageRows(Widgets::DisplayProperty* display, bool statistics);
    void AddDwellTimeRow(Widgets::DisplayProperty* display);
    void WriteText(const QString& label, const QString& value);
    void WriteNumber(const QString& label, double value);
    double NumberOf(const QString& label) const;
    bool IsRegistered(const QString& label) const;
    void RangeRule(QtProperty* edited, double value, const QString& begin, const QString& end, const QString& width);
    // The sender's class is taken from the signal, not deduced from the argument. A pointer to a
    // derived class therefore converts by itself when the signal is declared in a base class, and
    // a sender of an unrelated class fails to compile.
    template <class Signal, class Slot>
    void ConnectSource(const typename QtPrivate::FunctionPointer<Signal>::Object* sender, Signal signal, Slot slot);

    // The builders, one per type key.
    void BuildRectF(Widgets::IObjectProperty* object);
    // The builders share one signature so that each fits the function type stored in m_builders; a
    // new one has to keep it.
    void BuildPointF(Widgets::IObjectProperty* object);
    void BuildBeamPos(Widgets::IObjectProperty* object);
    void BuildArea(Widgets::IObjectProperty* object);
    void BuildImageDisplay(Widgets::IObjectProperty* object);
    void BuildColorMixDisplay(Widgets::IObjectProperty* object);
    void BuildLineProfile(Widgets::IObjectProperty* object);
    void BuildRadialProfile(Widgets::IObjectProperty* object);
    void BuildShape(Widgets::IObjectProperty* object);
    void BuildSpectrum(Widgets::IObjectProperty* object);
    void BuildEdsPosition(Widgets::IObjectProperty* object);
    void BuildRangeMarker(Widgets::IObjectProperty* object);
    void BuildEnergyWindow(Widgets::IObjectProperty* object);
    void BuildMarkerPosition(Widgets::IObjectProperty* object);
    void BuildRangeMarkerProfile(Widgets::IObjectProperty* object);

    Ui::PropertyDisplay m_ui;
    bool m_editorsInstalled = false;
    std::string m_currentTypeKey;
    // The manager, factory, throttler and browser pointers have no default value, unlike the
    // flags, so the constructor must set each before use. In the Qt property browser a manager
    // holds the values and creates the rows, and deleting or clearing it deletes its rows too,
    // which would leave stale pointers in the label maps.
    QtGroupPropertyManager* m_groupManager;
    QtDoublePropertyManager* m_doubleManager;
    QtStringPropertyManager* m_stringManager;
    QtColorPropertyManager* m_colorManager;
    QtFontPropertyManager* m_fontManager;
    QtPointPropertyManager* m_pointManager;
    QtPointFPropertyManager* m_pointFManager;
    QtRectPropertyManager* m_rectManager;
    QtRectFPropertyManager* m_rectFManager;
    QtEllipsePropertyManager* m_ellipseManager;
    QtSizePropertyManager* m_sizeManager;
    QtSizeFPropertyManager* m_sizeFManager;
    QtEnumPropertyManager* m_enumManager;
    // A factory supplies the editor widgets for the rows of a manager; a row whose manager has no
    // factory set in the browser is shown but cannot be edited.
    QtDoubleSpinBoxFactory* m_doubleSpinBoxFactory;
    QtCheckBoxFactory* m_checkBoxFactory;
    QtSpinBoxFactory* m_spinBoxFactory;
    QtLineEditFactory* m_lineEditFactory;
    QtEnumEditorFactory* m_enumEditorFactory;
    Widgets::VariantSignalThrottler* m_statisticsThrottler;
    std::string m_imageMode;
    QtTreePropertyBrowser* m_browser;
    // The keys are plain pointers that do not notice deletion. An entry must go when its row goes,
    // or a later row allocated at the same address would be found under the old label.
    QMap<QtProperty*, QString> m_labelsByProperty;
    QMap<QString, QtProperty*> m_propertiesByLabel;
    // Keyed by label and not by property, because the rows are deleted and built anew while the
    // label stays the same.
    QMap<QString, bool> m_expansionByLabel;
    // A manager emits its change signal for a write by code just as for a user's edit, so this
    // flag is what tells them apart. It is a plain bool, not a counter: an inner write that clears
    // it also ends the protection of an outer one.
    bool m_updating = false;
    // Look keys up with find or contains: operator[] would insert an empty function for an unknown
    // key, and calling an empty std::function throws std::bad_function_call.
    QMap<std::string, std::function<void(Widgets::IObjectProperty*)>> m_builders;
    // Destroyed with the members, before the QWidget base deletes the child objects, so anything
    // parented to the panel outlives it.
    std::unique_ptr<Widgets::PropertyManagerGroup> m_managerGroup;
    // Connections from the shown object's signals to the source slots, cut when it is cleared.
    std::vector<QMetaObject::Connection> m_sourceConnections;
    bool m_relaysMade = false;
};

} // namespace Qyr::Oskel::ShellLib
