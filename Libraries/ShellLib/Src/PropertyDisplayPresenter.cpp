/*
 * Fills a Qt property tree with rows describing the object passed to ShowProperties and carries
 * value changes both ways between those rows and the object. ShowProperties empties the panel,
 * picks a builder by the object's type key, lets it add rows and then has ConnectManagers tie the
 * property managers to the ValueChanged overloads. An edit runs from a manager through
 * ValueChanged and ValueChangeAllowed to a signal of the panel or of the row, while a change in
 * the object arrives at a source slot that writes the row. Rows are found by label, so builders,
 * slots and edit handlers must spell a label identically.
 */
#include "PropertyDisplayPresenter.h"

#include "PropertyBrowser/QtTreePropertyBrowser.h"
#include "Types/Statistics.h"
#include "Units/SIFormatting.h"
#include "Widgets/Properties.h"
#include "Widgets/Throttler.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Qyr::Oskel::ShellLib {

namespace PropertyDisplayDetail {

// Sets the presenter's updating flag for a scope, also when an exception passes.
class UpdatingScope {
public:
    explicit UpdatingScope(bool& flag) : m_flag(flag) { m_flag = true; }
    // The flag is cleared rather than put back to its former value, so scopes must not be nested:
    // the end of an inner one would let the rest of the outer one's writes pass as user edits.
    ~UpdatingScope() { m_flag = false; }
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;

private:
    bool& m_flag;
};

QString Q(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// Limit in characters before trimming. With four lines, at most 4 x 37 = 148 characters of the
// candidate text are shown.
constexpr int CandidateLineLength = 37;

} // namespace PropertyDisplayDetail

using PropertyDisplayDetail::Q;
using PropertyDisplayDetail::UpdatingScope;

void Ui::PropertyDisplay::setupUi(QWidget* form)
{
    // A name already given by the owner is kept.
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("PropertyDisplay"));
    form->resize(342, 240);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The policy object is built from scratch, so the form's height-for-width setting has to be
    // carried over by hand before the old policy is replaced.
    policy.setHeightForWidth(form->sizePolicy().hasHeightForWidth());
    form->setSizePolicy(policy);
    verticalLayout_2 = new QVBoxLayout(form);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; addLayout below hands it to the outer layout. The constructor
    // later puts the property browser into it.
    vLayout = new QVBoxLayout();
    vLayout->setObjectName(QStringLiteral("vLayout"));
    verticalLayout_2->addLayout(vLayout);
    form->setWindowTitle(QCoreApplication::translate("PropertyDisplay", "Form"));
}

// Breaks a ", " separated list into exactly four lines, preferably after a separator. Unused lines
// stay empty, so callers can index 0 to 3 without checking and old text in the rows gets
// overwritten. Text beyond the fourth line is dropped.
QStringList CandidateLines(const QString& candidates)
{
    QStringList lines{QString(), QString(), QString(), QString()};
    int start = 0;
    for (int line = 0; line < 4; ++line)
    {
        // Reached when the text is used up; this also covers empty input, where the first pass
        // already stops.
        if (start >= candidates.size())
            break;
        int end = candidates.size();
        if (end - start > PropertyDisplayDetail::CandidateLineLength)
        {
            const int window = start + PropertyDisplayDetail::CandidateLineLength;
            const int found = candidates.left(window).lastIndexOf(QStringLiteral(", "));
            // Without ", " inside this line's window the line breaks at its full length (a break
            // before the line's start would garble or empty the lines).
            end = found >= start ? found + 2 : window;
        }
        QString text = candidates.mid(start, end - start).trimmed();
        if (line == 3 && text.endsWith(QLatin1Char(',')))
            text.chop(1);
        lines[line] = text;
        start = end;
    }
    return lines;
}

// Sets up the managers, editor factories and browser once for the life of the panel. Showing
// another object replaces the rows, not these helpers, which are children of this widget and are
// deleted with it.
PropertyDisplayPresenter::PropertyDisplayPresenter(QWidget* parent) : QWidget(parent)
{
    // Run-time registration lets these types travel as arguments of queued signal connections.
    qRegisterMetaType<Types::Statistics>("Qyr::Oskel::Types::Statistics");
    qRegisterMetaType<std::pair<QString, QString>>();
    qRegisterMetaType<std::pair<double, double>>();
    qRegisterMetaType<Types::EnergyCountStats>();

    m_ui.setupUi(this);
    setWindowTitle(tr("Object Properties"));

    m_groupManager = new QtGroupPropertyManager(this);
    m_doubleManager = new QtDoublePropertyManager(this);
    m_stringManager = new QtStringPropertyManager(this);
    m_colorManager = new QtColorPropertyManager(this);
    m_fontManager = new QtFontPropertyManager(this);
    m_pointManager = new QtPointPropertyManager(this);
    m_pointFManager = new QtPointFPropertyManager(this);
    m_rectManager = new QtRectPropertyManager(this);
    m_rectFManager = new QtRectFPropertyManager(this);
    m_ellipseManager = new QtEllipsePropertyManager(this);
    m_sizeManager = new QtSizePropertyManager(this);
    m_sizeFManager = new QtSizeFPropertyManager(this);
    m_enumManager = new QtEnumPropertyManager(this);
    m_doubleSpinBoxFactory = new QtDoubleSpinBoxFactory(this);
    m_checkBoxFactory = new QtCheckBoxFactory(this);
    m_spinBoxFactory = new QtSpinBoxFactory(this);
    m_lineEditFactory = new QtLineEditFactory(this);
    m_enumEditorFactory = new QtEnumEditorFactory(this);
    m_statisticsThrottler = new Widgets::VariantSignalThrottler(this);
    // Stays in place until BuildImageDisplay meets an object it recognises and sets "STEM" or
    // "ZIV".
    m_imageMode = "Invalid";
    m_browser = new QtTreePropertyBrowser(this);

    m_browser->setPropertiesWithoutValueMarked(true);
    m_browser->setRootIsDecorated(true);
    m_browser->setAlternatingRowColors(false);
    m_browser->setResizeMode(QtTreePropertyBrowser::Interactive);
    m_browser->setSplitterPosition(150);
    m_ui.vLayout->addWidget(m_browser);

    // The panel starts with the same placeholder row that ShowProperties gives for a null object.
    RegisterProperty(m_groupManager->addProperty(tr("No object selected")), QStringLiteral("Title"));

    // The strings must equal what GetTypeKey returns. Several of them are compared again in the
    // ValueChanged overloads, so a renamed key has to be changed in both places.
    const std::pair<const char*, void (PropertyDisplayPresenter::*)(Widgets::IObjectProperty*)> builders[] = {
        {"RECTF", &PropertyDisplayPresenter::BuildRectF},
        {"POINTF", &PropertyDisplayPresenter::BuildPointF},
        {"BEAMPOS", &PropertyDisplayPresenter::BuildBeamPos},
        {"AREA", &PropertyDisplayPresenter::BuildArea},
        {"IMAGEDISPLAY", &PropertyDisplayPresenter::BuildImageDisplay},
        {"COLORMIXDISPLAY", &PropertyDisplayPresenter::BuildColorMixDisplay},
        {"LINE_PROFILE", &PropertyDisplayPresenter::BuildLineProfile},
        {"RADIAL_PROFILE", &PropertyDisplayPresenter::BuildRadialProfile},
        {"SHAPE", &PropertyDisplayPresenter::BuildShape},
        {"SPECTRUM_WIDGET", &PropertyDisplayPresenter::BuildSpectrum},
        {"EDS_POSITION", &PropertyDisplayPresenter::BuildEdsPosition},
        {"RANGE_MARKER", &PropertyDisplayPresenter::BuildRangeMarker},
        {"ENERGY_WINDOW", &PropertyDisplayPresenter::BuildEnergyWindow},
        {"MARKER_POSITION", &PropertyDisplayPresenter::BuildMarkerPosition},
        {"RANGE_MARKER_PROFILE", &PropertyDisplayPresenter::BuildRangeMarkerProfile},
    };
    // The init-capture copies the member pointer, since a structured binding cannot be captured
    // directly before C++20 and the table itself ends with the constructor.
    for (const auto& [key, builder] : builders)
        m_builders[key] = [this, builder = builder](Widgets::IObjectProperty* object) { (this->*builder)(object); };
}

// The connections are cut here in the body, while the row maps still exist. QObject would drop
// them by itself only in its base destructor, which runs after the members of this class are gone.
PropertyDisplayPresenter::~PropertyDisplayPresenter()
{
    for (const auto& connection : m_sourceConnections)
        disconnect(connection);
    m_statisticsThrottler->DisconnectSignals();
}

// Replaces the whole panel content. A null object gives the placeholder row, an unknown type key
// leaves the panel empty, and an object that fails its builder's cast leaves the title row alone.
// The object is not owned here.
void PropertyDisplayPresenter::ShowProperties(Widgets::IObjectProperty* object)
{
    // Must come first: it stores the expansion state and cuts the links to the previous object
    // before rows with the same labels are created again.
    ClearProperties();
    if (!object)
    {
        RegisterProperty(m_groupManager->addProperty(tr("No object selected")), QStringLiteral("Title"));
        return;
    }
    SetReadOnly(object->IsReadOnly());
    const auto builder = m_builders.find(object->GetTypeKey());
    if (builder == m_builders.end())
        return;
    // Registered ahead of the builder's rows so that the title is the topmost row.
    RegisterProperty(m_groupManager->addProperty(Q(object->GetTitle())), QStringLiteral("Title"));
    (*builder)(object);
    // Done after the builder, so for the first object the initial writes meet no connection. For
    // later objects the managers are already connected, and the initial writes are held back by
    // the order inside the row helpers instead.
    ConnectManagers();
}

// The browser remains owned by the presenter.
QtTreePropertyBrowser* PropertyDisplayPresenter::Browser() const
{
    return m_browser;
}

// Returns null for a label that has no row at present. The pointer is valid until the next
// ClearProperties, which deletes the rows.
QtProperty* PropertyDisplayPresenter::Row(const QString& label) const
{
    return m_propertiesByLabel.value(label);
}

// Walks the browser's top-level items because the label map does not keep the order in which rows
// were added. Nested rows are not listed.
QStringList PropertyDisplayPresenter::Labels() const
{
    QStringList labels;
    for (QtBrowserItem* item : m_browser->topLevelItems())
        labels.append(m_labelsByProperty.value(item->property()));
    return labels;
}

// Returns a reference to the member, whose content changes with the next ShowProperties; copy it
// to keep it.
const std::string& PropertyDisplayPresenter::CurrentTypeKey() const
{
    return m_currentTypeKey;
}

const std::string& PropertyDisplayPresenter::ImageMode() const
{
    return m_imageMode;
}

QtDoublePropertyManager* PropertyDisplayPresenter::DoubleManager() const
{
    return m_doubleManager;
}

QtStringPropertyManager* PropertyDisplayPresenter::StringManager() const
{
    return m_stringManager;
}

// Enters the row in both maps and then shows it. Builders call this after setting the first value,
// because from here on ValueChangeAllowed accepts signals of the row. A second row with the same
// label would take over the lookup by label.
void PropertyDisplayPresenter::RegisterProperty(QtProperty* property, const QString& label)
{
    m_labelsByProperty[property] = label;
    m_propertiesByLabel[label] = property;
    QtBrowserItem* item = m_browser->addProperty(property);
    // A label with no stored state keeps the browser's default. State is kept by label, so it
    // carries over to another object, also one of another type, that has a row of the same label.
    if (m_expansionByLabel.contains(label))
        m_browser->setExpanded(item, m_expansionByLabel.value(label));
}

// Takes the panel back to the state without an object: no rows, no type key, and no links to the
// object shown before. Factories and manager connections stay.
void PropertyDisplayPresenter::ClearProperties()
{
    // Has to run while the rows and the label map are intact, since it looks up each item's label.
    SaveExpansionState();
    // The row pointers are copied and both maps emptied before the rows are deleted, so a lookup
    // during deletion cannot return a row that is being destroyed.
    const QList<QtProperty*> properties = m_labelsByProperty.keys();
    m_labelsByProperty.clear();
    m_propertiesByLabel.clear();
    qDeleteAll(properties);
    m_currentTypeKey.clear();
    // The previous builder's connections from this panel's signals to the previous object ...
    disconnect(this, &PropertyDisplayPresenter::ValueChangedBeamByPanel, nullptr, nullptr);
    // Connections from this panel to an object are not recorded in m_sourceConnections, so they
    // are removed by signal. A builder that connects a further panel signal needs its own line
    // here, otherwise edits would still reach the earlier object. The null receiver drops all
    // listeners of the signal.
    disconnect(this, &PropertyDisplayPresenter::ValueChangedAreaByPanel, nullptr, nullptr);
    disconnect(this, &PropertyDisplayPresenter::ValueChangedBlendFactor, nullptr, nullptr);
    disconnect(this, &PropertyDisplayPresenter::ValueChangedRangeByPanel, nullptr, nullptr);
    disconnect(this, &PropertyDisplayPresenter::ValueChangedCountEnergy, nullptr, nullptr);
    // ... and from the previous object's signals to the source slots: values of an object no
    // longer shown must not land in the rows of the one shown now.
    for (const auto& connection : m_sourceConnections)
        disconnect(connection);
    m_sourceConnections.clear();
    // The statistics path runs through the throttler, which holds its own connections, so clearing
    // m_sourceConnections does not cover it.
    m_statisticsThrottler->DisconnectSignals();
}

// Stores the state of top-level rows alone; RegisterProperty reads it back when a row with that
// label returns.
void PropertyDisplayPresenter::SaveExpansionState()
{
    for (QtBrowserItem* item : m_browser->topLevelItems())
        m_expansionByLabel[m_labelsByProperty.value(item->property())] = m_browser->isExpanded(item);
}

// Switches editing on or off by giving the browser editor factories for the managers or taking
// them away, as a row whose manager has no factory opens no editor. The two lists must name the
// same managers, or one kind of row would keep its editor after the switch.
void PropertyDisplayPresenter::SetReadOnly(bool readOnly)
{
    if (readOnly)
    {
        // Removed outside the flag check because builders such as BuildSpectrum install this
        // factory themselves, without touching m_editorsInstalled.
        m_browser->unsetFactoryForManager(m_doubleManager);
        if (m_editorsInstalled)
        {
            m_browser->unsetFactoryForManager(m_stringManager);
            m_browser->unsetFactoryForManager(m_colorManager->subIntPropertyManager());
            m_browser->unsetFactoryForManager(m_fontManager->subIntPropertyManager());
            m_browser->unsetFactoryForManager(m_fontManager->subBoolPropertyManager());
            m_browser->unsetFactoryForManager(m_fontManager->subEnumPropertyManager());
            m_browser->unsetFactoryForManager(m_pointManager->subIntPropertyManager());
            m_browser->unsetFactoryForManager(m_pointFManager->subDoublePropertyManager());
            m_browser->unsetFactoryForManager(m_rectManager->subIntPropertyManager());
            m_browser->unsetFactoryForManager(m_rectManager->subStringPropertyManager());
            m_browser->unsetFactoryForManager(m_rectFManager->subDoublePropertyManager());
            m_browser->unsetFactoryForManager(m_rectFManager->subStringPropertyManager());
            m_browser->unsetFactoryForManager(m_ellipseManager->subDoublePropertyManager());
            m_browser->unsetFactoryForManager(m_ellipseManager->subStringPropertyManager());
            m_browser->unsetFactoryForManager(m_sizeManager->subIntPropertyManager());
            m_browser->unsetFactoryForManager(m_sizeFManager->subDoublePropertyManager());
            m_browser->unsetFactoryForManager(m_enumManager);
            m_editorsInstalled = false;
        }
        return;
    }
    // The factories are still in place from an earlier object, so nothing needs to be installed
    // again.
    if (m_editorsInstalled)
        return;
    m_browser->setFactoryForManager(m_enumManager, m_enumEditorFactory);
    m_browser->setFactoryForManager(m_doubleManager, m_doubleSpinBoxFactory);
    m_browser->setFactoryForManager(m_stringManager, m_lineEditFactory);
    // Colour, font, point, rectangle and size rows show their parts as sub-rows that belong to
    // inner managers. The editor factory therefore goes to the inner manager, not to the compound
    // one.
    m_browser->setFactoryForManager(m_colorManager->subIntPropertyManager(), m_spinBoxFactory);
    m_browser->setFactoryForManager(m_fontManager->subIntPropertyManager(), m_spinBoxFactory);
    m_browser->setFactoryForManager(m_fontManager->subBoolPropertyManager(), m_checkBoxFactory);
    m_browser->setFactoryForManager(m_fontManager->subEnumPropertyManager(), m_enumEditorFactory);
    m_browser->setFactoryForManager(m_pointManager->subIntPropertyManager(), m_spinBoxFactory);
    m_browser->setFactoryForManager(m_pointFManager->subDoublePropertyManager(), m_doubleSpinBoxFactory);
    m_browser->setFactoryForManager(m_rectManager->subIntPropertyManager(), m_spinBoxFactory);
    m_browser->setFactoryForManager(m_rectManager->subStringPropertyManager(), m_lineEditFactory);
    m_browser->setFactoryForManager(m_rectFManager->subDoublePropertyManager(), m_doubleSpinBoxFactory);
    m_browser->setFactoryForManager(m_rectFManager->subStringPropertyManager(), m_lineEditFactory);
    m_browser->setFactoryForManager(m_ellipseManager->subDoublePropertyManager(), m_doubleSpinBoxFactory);
    m_browser->setFactoryForManager(m_ellipseManager->subStringPropertyManager(), m_lineEditFactory);
    m_browser->setFactoryForManager(m_sizeManager->subIntPropertyManager(), m_spinBoxFactory);
    m_browser->setFactoryForManager(m_sizeFManager->subDoublePropertyManager(), m_doubleSpinBoxFactory);
    m_editorsInstalled = true;
}

// Links the managers to the edit handlers. It runs for each object shown with a known type key, so
// it must not create a second connection, which would report each edit twice.
void PropertyDisplayPresenter::ConnectManagers()
{
    using P = PropertyDisplayPresenter;
    // The overload has to be named because ValueChanged exists for several value types.
    // UniqueConnection makes repeated calls harmless, which works here since the slot is a member
    // function.
    connect(m_doubleManager, &QtDoublePropertyManager::valueChanged, this,
            qOverload<QtProperty*, double>(&P::ValueChanged), Qt::UniqueConnection);
    connect(m_stringManager, &QtStringPropertyManager::valueChanged, this,
            qOverload<QtProperty*, const QString&>(&P::ValueChanged), Qt::UniqueConnection);
    connect(m_colorManager, &QtColorPropertyManager::valueChanged, this,
            qOverload<QtProperty*, const QColor&>(&P::ValueChanged), Qt::UniqueConnection);
    connect(m_fontManager, &QtFontPropertyManager::valueChanged, this,
            qOverload<QtProperty*, const QFont&>(&P::ValueChanged), Qt::UniqueConnection);
    connect(m_pointFManager, &QtPointFPropertyManager::valueChanged, this,
            qOverload<QtProperty*, const QPointF&>(&P::ValueChanged), Qt::UniqueConnection);
    connect(m_rectManager, &QtRectPropertyManager::valueChanged, this,
            qOverload<QtProperty*, const QRect&>(&P::ValueChanged), Qt::UniqueConnection);
    connect(m_rectFManager, &QtRectFPropertyManager::valueChanged, this,
            qOverload<QtProperty*, const QRectF&>(&P::ValueChanged), Qt::UniqueConnection);
    connect(m_ellipseManager, &QtEllipsePropertyManager::valueChanged, this,
            qOverload<QtProperty*, const QRectF&>(&P::ValueChanged), Qt::UniqueConnection);
    // Qt cannot recognise a repeated lambda, so UniqueConnection is of no use for the relays
    // below; this flag lets them be made once.
    if (m_relaysMade)
        return;
    m_relaysMade = true;
    // Passes a manager's signal on as a signal of the row itself, so an object can listen to one
    // row instead of to the manager. The relays do not ask ValueChangeAllowed and therefore also
    // forward while m_updating is set.
    const auto relayText = [](QtProperty* property, const QString& text) { emit property->StringChanged(text); };
    connect(m_rectFManager, &QtRectFPropertyManager::physicalDimensionChanged, this, relayText, Qt::DirectConnection);
    connect(m_ellipseManager, &QtEllipsePropertyManager::physicalDimensionChanged, this, relayText, Qt::DirectConnection);
    connect(m_rectManager, &QtRectPropertyManager::physicalDimensionChanged, this, relayText, Qt::DirectConnection);
    connect(m_enumManager, &QtEnumPropertyManager::valueChanged, this,
            [](QtProperty* property, int value) { emit property->EnumChanged(value); }, Qt::DirectConnection);
}

// Bundles the managers, the browser and the row maps for objects that add their own rows in
// Populate. It is built on first use and then reused; the managers it points to stay the same for
// the presenter's whole life.
Widgets::PropertyManagerGroup& PropertyDisplayPresenter::GetManagerGroup()
{
    if (!m_managerGroup)
    {
        m_managerGroup = std::make_unique<Widgets::PropertyManagerGroup>(m_updating);
        Widgets::PropertyManagerGroup& group = *m_managerGroup;
        group.groupManager = m_groupManager;
        group.doubleManager = m_doubleManager;
        group.stringManager = m_stringManager;
        group.colorManager = m_colorManager;
        group.fontManager = m_fontManager;
        group.pointManager = m_pointManager;
        group.pointFManager = m_pointFManager;
        group.rectManager = m_rectManager;
        group.rectFManager = m_rectFManager;
        group.ellipseManager = m_ellipseManager;
        group.sizeManager = m_sizeManager;
        group.sizeFManager = m_sizeFManager;
        group.enumManager = m_enumManager;
        group.browser = m_browser;
        // Addresses of the presenter's own maps, not copies: rows entered through the group are at
        // once visible to Row, ValueChangeAllowed and ClearProperties. The group must not be used
        // after the presenter is gone.
        group.labelsByProperty = &m_labelsByProperty;
        group.propertiesByLabel = &m_propertiesByLabel;
        group.expansionByLabel = &m_expansionByLabel;
    }
    return *m_managerGroup;
}

// Tells a user's edit from other value signals. It refuses while a source slot is writing, while
// no type key is set, and for a property that is neither a registered row nor nested below one.
// The last rule is what silences the initial write of a new row, as that row is not registered
// yet.
bool PropertyDisplayPresenter::ValueChangeAllowed(QtProperty* pProperty)
{
    if (m_updating || m_currentTypeKey.empty())
        return false;
    if (m_labelsByProperty.contains(pProperty))
        return true;
    // Nested rows are missing from the map, so the tree below each registered row is searched, one
    // level after the other.
    for (auto it = m_labelsByProperty.cbegin(); it != m_labelsByProperty.cend(); ++it)
    {
        QList<QtProperty*> pending = it.key()->subProperties();
        while (!pending.isEmpty())
        {
            QtProperty* sub = pending.takeFirst();
            if (sub == pProperty)
                return true;
            pending += sub->subProperties();
        }
    }
    return false;
}

// Turns an edit of begin, end or width into a new range. With begin 100 and end 150, typing width
// 80 emits {100, 180}, typing begin 120 emits {120, 150}, and typing end 170 emits {100, 170}. So
// a new width moves the end and leaves the begin alone. A property with none of the three labels
// emits nothing.
void PropertyDisplayPresenter::RangeRule(QtProperty* edited, double value, const QString& begin, const QString& end,
                                         const QString& width)
{
    // These rows are read as they stand now; for the edited row the argument is used. The other
    // rows are not rewritten here and change when the object reports its new range to a source
    // slot.
    const double beginValue = NumberOf(begin);
    const double endValue = NumberOf(end);
    const QString label = m_labelsByProperty.value(edited);
    if (label == width)
        emit ValueChangedRangeByPanel({beginValue, beginValue + value});
    else if (label == begin)
        emit ValueChangedRangeByPanel({value, endValue});
    else if (label == end)
        emit ValueChangedRangeByPanel({beginValue, value});
}

// Forwards a number in the form the shown object listens for: a signal of the panel carrying the
// full set of related values, or DoubleChanged on the edited row. Types not named here, such as
// "RANGE_MARKER", get nothing back.
void PropertyDisplayPresenter::ValueChanged(QtProperty* pProperty, double value)
{
    if (!ValueChangeAllowed(pProperty))
        return;
    const std::string& key = m_currentTypeKey;
    // The signal carries both coordinates, so both rows are read; the manager has stored the new
    // value before it signals. With Y at 7, changing X from 10 to 12 emits (12, 7). The spectrum
    // branch gathers its four axis limits in the same way.
    if (key == "BEAMPOS")
        emit ValueChangedBeamByPanel(QPointF(NumberOf("X (px)"), NumberOf("Y (px)")));
    else if (key == "COLORMIXDISPLAY")
        emit ValueChangedBlendFactor(NumberOf("Blend factor"));
    else if (key == "SHAPE" || key == "LINE_PROFILE" || key == "RADIAL_PROFILE" || key == "MARKER_POSITION" || key == "EDS_POSITION")
        emit pProperty->DoubleChanged(value);
    else if (key == "ENERGY_WINDOW")
        RangeRule(pProperty, value, "Begin (eV)", "End (eV)", "Width (eV)");
    else if (key == "SPECTRUM_WIDGET")
        emit ValueChangedCountEnergy(NumberOf("X axis Begin (eV)"), NumberOf("X axis End (eV)"), NumberOf("Y axis Begin (Counts)"),
                                     NumberOf("Y axis End (Counts)"));
    else if (key == "RANGE_MARKER_PROFILE")
        RangeRule(pProperty, value, "Begin (px)", "End (px)", "Integration Width (px)");
}

// Text edits go back for these three types alone. Because of that, a slot may write text rows of
// other types without an UpdatingScope and cause no echo.
void PropertyDisplayPresenter::ValueChanged(QtProperty* pProperty, const QString& value)
{
    if (!ValueChangeAllowed(pProperty))
        return;
    if (m_currentTypeKey == "SHAPE" || m_currentTypeKey == "LINE_PROFILE" || m_currentTypeKey == "RADIAL_PROFILE")
        emit pProperty->StringChanged(value);
}

// Radial profiles are left out here, unlike in the text and point overloads.
void PropertyDisplayPresenter::ValueChanged(QtProperty* pProperty, const QColor& value)
{
    if (!ValueChangeAllowed(pProperty))
        return;
    if (m_currentTypeKey == "SHAPE" || m_currentTypeKey == "LINE_PROFILE")
        emit pProperty->ColorChanged(value);
}

void PropertyDisplayPresenter::ValueChanged(QtProperty* pProperty, const QFont& value)
{
    if (!ValueChangeAllowed(pProperty))
        return;
    if (m_currentTypeKey == "SHAPE" || m_currentTypeKey == "LINE_PROFILE")
        emit pProperty->FontChanged(value);
}

// A "POINTF" object is not in this list, so changes to its position row stay in the panel.
void PropertyDisplayPresenter::ValueChanged(QtProperty* pProperty, const QPointF& value)
{
    if (!ValueChangeAllowed(pProperty))
        return;
    if (m_currentTypeKey == "SHAPE" || m_currentTypeKey == "LINE_PROFILE" || m_currentTypeKey == "RADIAL_PROFILE")
        emit pProperty->PointFChanged(value);
}

// The argument is ignored and the rectangle is read from the "Area (px)" row, so nothing is
// emitted when that row is absent.
void PropertyDisplayPresenter::ValueChanged(QtProperty* pProperty, const QRect& /*value*/)
{
    if (!ValueChangeAllowed(pProperty))
        return;
    if (m_currentTypeKey == "AREA")
        if (QtProperty* area = Row("Area (px)"))
            emit ValueChangedAreaByPanel(m_rectManager->value(area));
}

// Serves both the floating-point rectangle manager and the ellipse manager, as ConnectManagers
// ties both to this overload. A "RECTF" object gets nothing back.
void PropertyDisplayPresenter::ValueChanged(QtProperty* pProperty, const QRectF& value)
{
    if (!ValueChangeAllowed(pProperty))
        return;
    if (m_currentTypeKey == "SHAPE")
        emit pProperty->RectFChanged(value);
}

// ---- row helpers ----
QtProperty* PropertyDisplayPresenter::AddGroup(const QString& shown, const QString& label)
{
    // The shown text may be translated, while the label is the fixed key for lookup and expansion
    // state.
    QtProperty* row = m_groupManager->addProperty(shown);
    RegisterProperty(row, label);
    return row;
}

// Text rows made here are marked as not editable whatever SetReadOnly has installed; they change
// through WriteText.
QtProperty* PropertyDisplayPresenter::AddText(const QString& label, const QString& value)
{
    QtProperty* row = m_stringManager->addProperty(label);
    row->setEditable(false);
    // Written before RegisterProperty, so that ValueChangeAllowed does not yet know the row and
    // the signal of this first write goes no further. AddNumber keeps the same order.
    m_stringManager->setValue(row, value);
    RegisterProperty(row, label);
    return row;
}

// Gives the row to the caller, which needs it when it wants to connect to the row's own
// DoubleChanged signal.
QtProperty* PropertyDisplayPresenter::AddNumber(const QString& label, double value, int decimals, bool editable)
{
    QtProperty* row = m_doubleManager->addProperty(label);
    row->setEditable(editable);
    m_doubleManager->setDecimals(row, decimals);
    m_doubleManager->setValue(row, value);
    RegisterProperty(row, label);
    return row;
}

// Shared by range markers, which are shown without editing, and energy windows, which can be
// edited. The labels are those that ValueChangedRangeMarker writes and that RangeRule is given for
// "ENERGY_WINDOW".
void PropertyDisplayPresenter::AddRangeRows(std::pair<double, double> range, bool editable)
{
    AddNumber("Begin (eV)", range.first, 1, editable);
    AddNumber("End (eV)", range.second, 1, editable);
    QtProperty* width = m_doubleManager->addProperty("Width (eV)");
    width->setEditable(editable);
    m_doubleManager->setDecimals(width, 1);
    // A width cannot be typed as negative. The limit is set ahead of the value, so a range whose
    // end lies before its begin shows the width as 0.
    m_doubleManager->setMinimum(width, 0);
    m_doubleManager->setValue(width, range.second - range.first);
    RegisterProperty(width, "Width (eV)");
}

// Row yields null for a label without a row, and that pointer is passed to the manager unchecked.
// WriteNumber and NumberOf work the same way.
void PropertyDisplayPresenter::WriteText(const QString& label, const QString& value)
{
    m_stringManager->setValue(Row(label), value);
}

void PropertyDisplayPresenter::WriteNumber(const QString& label, double value)
{
    m_doubleManager->setValue(Row(label), value);
}

double PropertyDisplayPresenter::NumberOf(const QString& label) const
{
    return m_doubleManager->value(Row(label));
}

// Lets a slot find out whether its row belongs to the object shown now, as several slots serve
// rows that not all types have.
bool PropertyDisplayPresenter::IsRegistered(const QString& label) const
{
    return m_propertiesByLabel.contains(label);
}

// Connects a signal of the shown object to a slot of this panel and records the connection, so
// that ClearProperties and the destructor can cut it. The sender type is taken from the signal,
// which lets a pointer to a derived class be passed for a signal declared in its base. Builders
// should use this instead of a bare connect for that direction.
template <class Signal, class Slot>
void PropertyDisplayPresenter::ConnectSource(const typename QtPrivate::FunctionPointer<Signal>::Object* sender, Signal signal,
                                             Slot slot)
{
    m_sourceConnections.push_back(connect(sender, signal, this, slot));
}

// ---- builders ----
void PropertyDisplayPresenter::BuildRectF(Widgets::IObjectProperty* object)
{
    auto* rect = qobject_cast<Widgets::RectFProperty*>(object);
    if (!rect)
        return;
    // Set after the cast has succeeded, so an object of the wrong class leaves the key empty and
    // edits stay blocked. Other builders that set the key follow the same order.
    m_currentTypeKey = object->GetTypeKey();
    QtProperty* row = m_rectFManager->addProperty("Position, W x H (px)");
    m_rectFManager->setDecimals(row, rect->Decimals());
    m_rectFManager->setValue(row, rect->Value());
    RegisterProperty(row, "Position, W x H (px)");
    // The link is one-way: the object updates the row, and no panel signal is connected back to
    // it.
    ConnectSource(rect, &Widgets::RectFProperty::PropChangedSource, &PropertyDisplayPresenter::ValueChangedSourceRect);
}

void PropertyDisplayPresenter::BuildPointF(Widgets::IObjectProperty* object)
{
    auto* point = qobject_cast<Widgets::PointFProperty*>(object);
    if (!point)
        return;
    m_currentTypeKey = object->GetTypeKey();
    QtProperty* row = m_pointFManager->addProperty("Position (px)");
    m_pointFManager->setDecimals(row, point->Decimals());
    m_pointFManager->setValue(row, point->Value());
    RegisterProperty(row, "Position (px)");
    ConnectSource(point, &Widgets::PointFProperty::PropChangedSource, &PropertyDisplayPresenter::ValueChangedSourcePosition);
}

// Shows the beam position as two number rows bounded by the constraint and links them in both
// directions.
void PropertyDisplayPresenter::BuildBeamPos(Widgets::IObjectProperty* object)
{
    auto* beam = qobject_cast<Widgets::BeamPosProperty*>(object);
    if (!beam)
        return;
    m_currentTypeKey = object->GetTypeKey();
    // QRect::right() is left + width - 1, and bottom() follows the same rule. A constraint at (0,
    // 0) of 512 x 512 therefore allows 0 to 511 on both axes.
    const QRect constraint = beam->GetConstraint();
    for (const auto& [label, value, low, high] :
         {std::tuple{QString("X (px)"), beam->Value().x(), constraint.left(), constraint.right()},
          std::tuple{QString("Y (px)"), beam->Value().y(), constraint.top(), constraint.bottom()}})
    {
        QtProperty* row = m_doubleManager->addProperty(label);
        m_doubleManager->setDecimals(row, beam->Decimals());
        // The range goes first so that the value is checked against this row's limits rather than
        // the defaults.
        m_doubleManager->setRange(row, low, high);
        m_doubleManager->setValue(row, value);
        RegisterProperty(row, label);
    }
    ConnectSource(beam, &Widgets::BeamPosProperty::PropChangedSource, &PropertyDisplayPresenter::ValueChangedSourceBeam);
    connect(this, &PropertyDisplayPresenter::ValueChangedBeamByPanel, beam, &Widgets::BeamPosProperty::ValueChanged);
}

void PropertyDisplayPresenter::BuildArea(Widgets::IObjectProperty* object)
{
    auto* area = qobject_cast<Widgets::AreaProperty*>(object);
    if (!area)
        return;
    m_currentTypeKey = object->GetTypeKey();
    // The object adds its rows itself. The source slot and the edit handler both look for one
    // labelled "Area (px)" and do nothing without it.
    area->Populate(GetManagerGroup());
    ConnectSource(area, &Widgets::AreaProperty::PropChangedSource, &PropertyDisplayPresenter::ValueChangedSourceArea);
    connect(this, &PropertyDisplayPresenter::ValueChangedAreaByPanel, area, &Widgets::AreaProperty::ValueChanged);
}

// Adds the rows shared by image and colour mix displays. The order of the calls is the order in
// which the rows appear.
void PropertyDisplayPresenter::AddImageRows(Widgets::DisplayProperty* display, bool statistics)
{
    AddText("Image size", display->GetImageSizePxString());
    const auto [pixelSize, fieldOfView] = display->GetPixelSizeAndFieldOfViewStrings();
    AddText("Pixel size", pixelSize);
    AddText("Field of view", fieldOfView);
    ConnectSource(display, &Widgets::DisplayProperty::PixelSizeAndFieldOfViewChanged,
                  &PropertyDisplayPresenter::ValueChangedPixelSizeAndFieldOfView);
    ConnectSource(display, &Widgets::DisplayProperty::ImageSizeChanged, &PropertyDisplayPresenter::ValueChangedImageSize);
    const QString detector = display->GetDetectorName();
    // The mode must already be set when this runs, which is why BuildImageDisplay assigns it
    // first. The dose rows are filled once; no source slot here rewrites them.
    if ((detector == "BM-Kestro" || detector == "EF-Kestro") && m_imageMode == "ZIV")
    {
        AddText(tr("Detector dose"), display->GetDetectorDoseString());   // registered under the translated name
        AddText(tr("Specimen dose"), display->GetSpecimenDoseString());
    }
    if (statistics)
    {
        AddGroup(tr("Statistics"), "Statistics");
        // Expected in the order minimum, maximum, mean, standard deviation. value() gives an empty
        // text for an index beyond the list, so a short list leaves rows blank.
        const QStringList texts = display->GetStatisticsStrings();
        AddText("Minimum", texts.value(0));
        AddText("Maximum", texts.value(1));
        AddText("Mean", texts.value(2));
        AddText("Standard deviation", texts.value(3));
        // Statistics may change with each image, so they take a detour: display to throttler,
        // throttler to ValueChangedStatistics. The interval limits how often the rows are
        // rewritten.
        m_statisticsThrottler->SetMinTimeInterval(300);
        // Clears links left in the throttler before the new pair is added; otherwise two displays
        // could feed the same rows.
        m_statisticsThrottler->DisconnectSignals();
        m_statisticsThrottler->AddConnection(connect(display, &Widgets::DisplayProperty::ImageStatisticsChanged,
                                                     m_statisticsThrottler, &Widgets::VariantSignalThrottler::SetValue));
        m_statisticsThrottler->AddConnection(connect(m_statisticsThrottler, &Widgets::VariantSignalThrottler::ValueChanged, this,
                                                     &PropertyDisplayPresenter::ValueChangedStatistics));
    }
    AddGroup(tr("Acquisition"), "Acquisition");
    AddText("Acquisition start", display->AcqTimeString());
    ConnectSource(display, &Widgets::DisplayProperty::AcquisitionStartTimeChanged,
                  &PropertyDisplayPresenter::ValueChangedAcquisitionStartTime);
}

// Kept apart from AddImageRows because camera images have no such row.
void PropertyDisplayPresenter::AddDwellTimeRow(Widgets::DisplayProperty* display)
{
    AddText("Dwell time", display->DwellTimeString());
    ConnectSource(display, &Widgets::DisplayProperty::DwellTimeChanged, &PropertyDisplayPresenter::ValueChangedDwellTime);
}

void PropertyDisplayPresenter::BuildImageDisplay(Widgets::IObjectProperty* object)
{
    auto* stem = qobject_cast<Widgets::StemImageDisplayProperty*>(object);
    auto* camera = qobject_cast<Widgets::CameraImageDisplayProperty*>(object);
    // The mode is fixed before AddImageRows, which reads it to decide on the dose rows.
    if (stem)
        m_imageMode = "STEM";
    if (camera)
        m_imageMode = "ZIV";
    if (auto* image = qobject_cast<Widgets::ImageDisplayProperty*>(object))
        AddImageRows(image, true);
    if (stem)
        AddDwellTimeRow(stem);
    if (camera)
    {
        AddText("Magnification", camera->GetMagnificationString());
        AddText("Exposure time", camera->GetExposureTimeString());
        AddText("Binning", camera->GetBinningString());
        AddText("Image correction", camera->GetImageCorrectionTypeString());
        // "NoDetectorFound" also gets the mode row, although it gets no dose rows in AddImageRows.
        const QString detector = camera->GetDetectorName();
        if (detector == "BM-Kestro" || detector == "EF-Kestro" || detector == "NoDetectorFound")
            AddText(tr("Mode"), camera->GetCameraIntegrationModeString());
    }
}

// Uses the image rows without the statistics group, so no throttler link is made for this type.
void PropertyDisplayPresenter::BuildColorMixDisplay(Widgets::IObjectProperty* object)
{
    auto* mix = qobject_cast<Widgets::ColorMixDisplayProperty*>(object);
    if (!mix)
        return;
    m_currentTypeKey = object->GetTypeKey();
    AddImageRows(mix, false);
    AddDwellTimeRow(mix);
    AddGroup("Display", "Display");
    QtProperty* blend = m_doubleManager->addProperty("Blend factor");
    blend->setEditable(true);
    m_doubleManager->setDecimals(blend, 3);
    // Limits come before the value, so a factor outside 0 to 1 is brought into that range when it
    // is set. The editor moves in steps of 0.1, while three decimals can be typed.
    m_doubleManager->setRange(blend, 0, 1);
    m_doubleManager->setSingleStep(blend, 0.1);
    m_doubleManager->setValue(blend, mix->BlendFactor());
    RegisterProperty(blend, "Blend factor");
    m_browser->setFactoryForManager(m_doubleManager, m_doubleSpinBoxFactory);
    connect(this, &PropertyDisplayPresenter::ValueChangedBlendFactor, mix, &Widgets::ColorMixDisplayProperty::ChangeBlendFactor);
}

// The object fills the panel through the manager group. The key is set before Populate, and edits
// then return through the signals of the individual rows, not through a panel signal. Radial
// profiles and shapes work the same way.
void PropertyDisplayPresenter::BuildLineProfile(Widgets::IObjectProperty* object)
{
    if (auto* line = qobject_cast<Widgets::LineProfileProperty*>(object))
    {
        m_currentTypeKey = object->GetTypeKey();
        line->Populate(GetManagerGroup());
    }
}

void PropertyDisplayPresenter::BuildRadialProfile(Widgets::IObjectProperty* object)
{
    if (auto* radial = qobject_cast<Widgets::RadialProfileProperty*>(object))
    {
        m_currentTypeKey = object->GetTypeKey();
        radial->Populate(GetManagerGroup());
    }
}

void PropertyDisplayPresenter::BuildShape(Widgets::IObjectProperty* object)
{
    if (auto* shape = qobject_cast<Widgets::ShapeProperty*>(object))
    {
        m_currentTypeKey = object->GetTypeKey();
        shape->Populate(GetManagerGroup());
    }
}

// Shows the calibration as text and the limits of both axes as editable numbers. An edit of one
// limit sends all four through ValueChangedCountEnergy.
void PropertyDisplayPresenter::BuildSpectrum(Widgets::IObjectProperty* object)
{
    auto* spectrum = qobject_cast<Widgets::SpectrumWidgetProperty*>(object);
    if (!spectrum)
        return;
    m_currentTypeKey = object->GetTypeKey();
    AddText("Name", spectrum->GetSpectrumName());
    AddText("Dispersion", Q(Formatting::SI(spectrum->GetDispersion(), L"eV", 1)));
    AddText("Offset", Q(Formatting::SIUsingUncertainty(spectrum->GetOffset(), L"eV", 1.0)));
    for (const auto& [label, value] : {std::pair{QString("X axis Begin (eV)"), spectrum->GetStartEnergy()},
                                       std::pair{QString("X axis End (eV)"), spectrum->GetStopEnergy()}})
    {
        QtProperty* row = m_doubleManager->addProperty(label);
        row->setEditable(true);
        m_doubleManager->setDecimals(row, 0);
        // One click in the editor moves the limit by one dispersion step, although the row shows
        // no decimals.
        m_doubleManager->setSingleStep(row, spectrum->GetDispersion());
        m_doubleManager->setValue(row, value);
        RegisterProperty(row, label);
    }
    for (const auto& [label, value] : {std::pair{QString("Y axis Begin (Counts)"), spectrum->GetMinCount()},
                                       std::pair{QString("Y axis End (Counts)"), spectrum->GetMaxCount()}})
    {
        QtProperty* row = m_doubleManager->addProperty(label);
        row->setEditable(true);
        m_doubleManager->setDecimals(row, 0);
        // Count limits cannot go below 0; the energy rows have no such bound and may show negative
        // values.
        m_doubleManager->setMinimum(row, 0);
        m_doubleManager->setValue(row, value);
        RegisterProperty(row, label);
    }
    m_browser->setFactoryForManager(m_doubleManager, m_doubleSpinBoxFactory);
    // These two rows exist only for spectra that are not EELS.
    if (!spectrum->IsEelsSpectra())
    {
        AddText("Shaping time", Q(Formatting::SI(spectrum->GetShapingTime(), L"s", 0)));
        AddText("Electronics noise", Q(Formatting::SI(spectrum->GetElectronicsNoise(), L"eV", 0)));
    }
    connect(this, &PropertyDisplayPresenter::ValueChangedCountEnergy, spectrum, &Widgets::SpectrumWidgetProperty::ChangeValueCountEnergy);
    ConnectSource(spectrum, &Widgets::SpectrumWidgetProperty::EnergyCalibrationChanged,
                  &PropertyDisplayPresenter::ValueChangedEnergyCalibration);
    ConnectSource(spectrum, &Widgets::SpectrumWidgetProperty::EnergyRangeChanged, &PropertyDisplayPresenter::EnergyRangeChanged);
    ConnectSource(spectrum, &Widgets::SpectrumWidgetProperty::CountRangeChanged, &PropertyDisplayPresenter::CountRangeChanged);
}

// Creates the rows with placeholders and lets the source slot fill them, so the first display and
// later updates share the same line breaking.
void PropertyDisplayPresenter::BuildEdsPosition(Widgets::IObjectProperty* object)
{
    auto* eds = qobject_cast<Widgets::EdsPositionProperty*>(object);
    if (!eds)
        return;
    m_currentTypeKey = object->GetTypeKey();
    QtProperty* energy = AddNumber("Energy (eV)", 0, 1, true);
    AddNumber("Counts", 0, 0, false);
    for (int line = 1; line <= 4; ++line)
        AddText(QString("Candidates L%1").arg(line), QString());
    // All six rows must be registered by now, since the slot finds them by label. The connection
    // to the object follows below, so this first fill is not reported back as an edit.
    ValueChangedEdsPosition(eds->Energy(), eds->Counts(), eds->Candidates());
    // Connected to the row's own signal, so the link ends when the row is deleted and
    // ClearProperties need not cut it.
    connect(energy, &QtProperty::DoubleChanged, eds, &Widgets::EdsPositionProperty::OnEnergyPanelValueChanged);
    ConnectSource(eds, &Widgets::EdsPositionProperty::PropChangedSource, &PropertyDisplayPresenter::ValueChangedEdsPosition);
}

// For display alone: the rows are not editable and no panel signal is connected to the marker.
void PropertyDisplayPresenter::BuildRangeMarker(Widgets::IObjectProperty* object)
{
    auto* marker = qobject_cast<Widgets::RangeMarkerProperty*>(object);
    if (!marker)
        return;
    m_currentTypeKey = object->GetTypeKey();
    AddRangeRows(marker->Range(), false);
    ConnectSource(marker, &Widgets::RangeMarkerProperty::PropChangedSource, &PropertyDisplayPresenter::ValueChangedRangeMarker);
}

// Combines an editable range with count statistics. The statistics are text rows that the object
// refreshes through ValueChangedCountStats.
void PropertyDisplayPresenter::BuildEnergyWindow(Widgets::IObjectProperty* object)
{
    auto* window = qobject_cast<Widgets::EnergyWindowProperty*>(object);
    if (!window)
        return;
    m_currentTypeKey = object->GetTypeKey();
    AddText("Applies to", Q(window->GetSpectrumName()));
    AddRangeRows(window->Range(), true);
    m_browser->setFactoryForManager(m_doubleManager, m_doubleSpinBoxFactory);
    // The slot is named through RangeMarkerProperty, the base class of the window. RangeRule
    // supplies the pair for it.
    connect(this, &PropertyDisplayPresenter::ValueChangedRangeByPanel, window, &Widgets::RangeMarkerProperty::ChangeRangeValues);
    AddText("Minimum", Q(Formatting::SI(window->GetMinimumCounts(), L"", 0)));
    AddText("Maximum", Q(Formatting::SI(window->GetMaximumCounts(), L"", 0)));
    AddText("Sum", Q(Formatting::SI(window->GetTotalCounts(), L"", 0)));
    AddText("Average", Q(Formatting::SI(window->GetAverageCounts(), L"", 1)));
    AddText("Standard deviation", Q(Formatting::SI(window->GetStandardDeviationCounts(), L"", 1)));
    ConnectSource(window, &Widgets::EnergyWindowProperty::SpectrumNameChanged, &PropertyDisplayPresenter::ValueChangedSpectrumName);
    ConnectSource(window, &Widgets::EnergyWindowProperty::EnergyRangeChanged, &PropertyDisplayPresenter::ValueChangedEnergyRange);
    ConnectSource(window, &Widgets::EnergyWindowProperty::CountStatsChanged, &PropertyDisplayPresenter::ValueChangedCountStats);
}

void PropertyDisplayPresenter::BuildMarkerPosition(Widgets::IObjectProperty* object)
{
    auto* marker = qobject_cast<Widgets::MarkerPositionProperty*>(object);
    if (!marker)
        return;
    m_currentTypeKey = object->GetTypeKey();
    const QString physical = marker->GetPhysicalPositionString();
    QtProperty* position = nullptr;
    if (physical == "-")
    {
        position = AddNumber("Position (px)", marker->Position(), 1, true);
        AddText("Position", "-");
    }
    else
    {
        position = AddNumber("Position (px)", 0, 1, true);
        AddText("Position", physical);
    }
    // Made after the row has its value. As in BuildEdsPosition, the connection belongs to the row
    // and goes away with it.
    connect(position, &QtProperty::DoubleChanged, marker, &Widgets::MarkerPositionProperty::OnPositionPanelValueChanged);
    ConnectSource(marker, &Widgets::MarkerPositionProperty::PropChangedSource, &PropertyDisplayPresenter::ValueChangedMarkerPosition);
}

// Shows each length twice: as formatted text under "Begin", "End" and "Width", and as an editable
// pixel value. The two sets differ in their labels, which must stay distinct for the lookup.
void PropertyDisplayPresenter::BuildRangeMarkerProfile(Widgets::IObjectProperty* object)
{
    auto* profile = qobject_cast<Widgets::RangeMarkerProfileProperty*>(object);
    if (!profile)
        return;
    m_currentTypeKey = object->GetTypeKey();
    double start = profile->PositionStart();
    double end = profile->PositionEnd();
    // "-" stands for a start that has no formatted length. All three texts are then made from 0,
    // while the pixel rows below still take the real positions.
    if (profile->GetStringForLength(profile->PositionStart()) == "-")
        start = end = 0;
    AddText("Begin", profile->GetStringForLength(start));
    AddText("End", profile->GetStringForLength(end));
    AddText("Width", profile->GetStringForLength(end - start));
    AddNumber("Begin (px)", profile->PositionStart(), 1, true);
    AddNumber("End (px)", profile->PositionEnd(), 1, true);
    AddNumber("Integration Width (px)", profile->PositionEnd() - profile->PositionStart(), 1, true);
    m_browser->setFactoryForManager(m_doubleManager, m_doubleSpinBoxFactory);
    connect(this, &PropertyDisplayPresenter::ValueChangedRangeByPanel, profile, &Widgets::RangeMarkerProfileProperty::ChangeRangeValues);
    ConnectSource(profile, &Widgets::RangeMarkerProfileProperty::PropChangedSource,
                  &PropertyDisplayPresenter::ValueChangedRangeMarkerProfile);
}

// ---- source slots ----
void PropertyDisplayPresenter::ValueChangedSourcePosition(QPointF pt)
{
    // setValue makes the manager signal at once, and that signal ends in ValueChanged. With the
    // flag set it is refused there; the other source slots that hold a scope rely on the same
    // effect to keep an update from returning as an edit.
    UpdatingScope scope(m_updating);
    if (IsRegistered("Position (px)"))
        m_pointFManager->setValue(Row("Position (px)"), pt);
}

void PropertyDisplayPresenter::ValueChangedSourceRect(QRectF rect)
{
    UpdatingScope scope(m_updating);
    if (IsRegistered("Position, W x H (px)"))
        m_rectFManager->setValue(Row("Position, W x H (px)"), rect);
}

// Takes the new constraint along with the position, since the allowed area may change while the
// object is shown.
void PropertyDisplayPresenter::ValueChangedSourceBeam(QPointF pt, QRect constraint)
{
    UpdatingScope scope(m_updating);
    if (IsRegistered("X (px)"))
    {
        // The range must precede the value. If X was limited to 511 and the update brings a limit
        // of 1023 with position 700, writing the value first would cut it to 511.
        m_doubleManager->setRange(Row("X (px)"), constraint.left(), constraint.right());
        m_doubleManager->setValue(Row("X (px)"), pt.x());
    }
    if (IsRegistered("Y (px)"))
    {
        m_doubleManager->setRange(Row("Y (px)"), constraint.top(), constraint.bottom());
        m_doubleManager->setValue(Row("Y (px)"), pt.y());
    }
}

void PropertyDisplayPresenter::ValueChangedSourceArea(QRect rect, QRect constraint, std::pair<QString, QString> physicalValues)
{
    UpdatingScope scope(m_updating);
    if (!IsRegistered("Area (px)"))
        return;
    QtProperty* row = Row("Area (px)");
    // The new constraint is set before the rectangle for the same reason as in the beam slot: the
    // old one could cut the new rectangle.
    m_rectManager->setConstraint(row, constraint);
    m_rectManager->setValue(row, rect);
    m_rectManager->setPhysicalWidth(row, physicalValues.first, false);
    m_rectManager->setPhysicalHeight(row, physicalValues.second, false);
}

void PropertyDisplayPresenter::ValueChangedEnergyCalibration(Widgets::SpectrumWidgetProperty* property)
{
    if (!property)
        return;
    WriteText("Offset", Q(Formatting::SIUsingUncertainty(property->GetOffset(), L"eV", 1.0)));
    WriteText("Dispersion", Q(Formatting::SI(property->GetDispersion(), L"eV", 1)));
    WriteText("Electronics noise", Q(Formatting::SI(property->GetElectronicsNoise(), L"eV", 0)));
}

// The scope matters because two rows change one after the other. Going from 0..1000 to 200..400,
// the first write alone would otherwise emit ValueChangedCountEnergy with 200 and the outdated
// 1000.
void PropertyDisplayPresenter::EnergyRangeChanged(double beginEnergy, double endEnergy)
{
    UpdatingScope scope(m_updating);
    WriteNumber("X axis Begin (eV)", beginEnergy);
    WriteNumber("X axis End (eV)", endEnergy);
}

void PropertyDisplayPresenter::CountRangeChanged(double min, double max)
{
    UpdatingScope scope(m_updating);
    WriteNumber("Y axis Begin (Counts)", min);
    WriteNumber("Y axis End (Counts)", max);
}

// Also called directly by BuildEdsPosition for the first fill, so it must not rely on having been
// triggered by a signal.
void PropertyDisplayPresenter::ValueChangedEdsPosition(double energy, uint counts, QString candidates)
{
    UpdatingScope scope(m_updating);
    WriteNumber("Energy (eV)", energy);
    WriteNumber("Counts", counts);
    // All four lines are written each time, so a shorter candidate list blanks the lines that the
    // previous one used.
    const QStringList lines = CandidateLines(candidates);
    for (int line = 0; line < 4; ++line)
        WriteText(QString("Candidates L%1").arg(line + 1), lines[line]);
}

// The width is derived here and not sent by the object: a range of 100 to 150 writes 50. The scope
// keeps RangeRule from seeing a new begin next to an old end.
void PropertyDisplayPresenter::ValueChangedRangeMarker(std::pair<double, double> range)
{
    UpdatingScope scope(m_updating);
    WriteNumber("Begin (eV)", range.first);
    WriteNumber("End (eV)", range.second);
    WriteNumber("Width (eV)", range.second - range.first);
}

// Opens no scope of its own, because the called slot has one and scopes must not be nested.
void PropertyDisplayPresenter::ValueChangedEnergyRange(std::pair<double, double> energyRange)
{
    ValueChangedRangeMarker(energyRange);
}

// Needs no scope: the text overload of ValueChanged forwards nothing for "ENERGY_WINDOW". The same
// holds for ValueChangedCountStats.
void PropertyDisplayPresenter::ValueChangedSpectrumName(QString spectrumName)
{
    WriteText("Applies to", spectrumName);
}

// Uses the same number formats as BuildEnergyWindow; change both together, or the rows would
// switch format with the first update.
void PropertyDisplayPresenter::ValueChangedCountStats(Types::EnergyCountStats countStats)
{
    WriteText("Minimum", Q(Formatting::SI(countStats.minimumCount, L"", 0)));
    WriteText("Maximum", Q(Formatting::SI(countStats.maximumCount, L"", 0)));
    WriteText("Sum", Q(Formatting::SI(countStats.totalCount, L"", 0)));
    WriteText("Average", Q(Formatting::SI(countStats.mean, L"", 1)));
    WriteText("Standard deviation", Q(Formatting::SI(countStats.standardDeviation, L"", 1)));
}

void PropertyDisplayPresenter::ValueChangedMarkerPosition(double position, QString baseUnitString)
{
    UpdatingScope scope(m_updating);
    WriteNumber("Position (px)", position);
    WriteText("Position", baseUnitString);
}

// The object delivers the formatted texts, while the pixel width is computed here from the two
// positions.
void PropertyDisplayPresenter::ValueChangedRangeMarkerProfile(double positionStart, double positionEnd, QString unitStringStart,
                                                              QString unitStringEnd, QString unitStringLength)
{
    UpdatingScope scope(m_updating);
    WriteText("Begin", unitStringStart);
    WriteText("End", unitStringEnd);
    WriteText("Width", unitStringLength);
    WriteNumber("Begin (px)", positionStart);
    WriteNumber("End (px)", positionEnd);
    WriteNumber("Integration Width (px)", positionEnd - positionStart);
}

void PropertyDisplayPresenter::ValueChangedImageSize(QString imageSize)
{
    UpdatingScope scope(m_updating);
    if (IsRegistered("Image size"))
        WriteText("Image size", imageSize);
}

void PropertyDisplayPresenter::ValueChangedPixelSize(QString pixelSize)
{
    UpdatingScope scope(m_updating);
    if (IsRegistered("Pixel size"))
        WriteText("Pixel size", pixelSize);
}

void PropertyDisplayPresenter::ValueChangedPixelSizeAndFieldOfView(QVariant pixelSizeAndFieldOfView)
{
    UpdatingScope scope(m_updating);
    std::pair<QString, QString> texts;
    // A variant of another type leaves both texts empty, which blanks the rows instead of keeping
    // values that no longer apply.
    if (pixelSizeAndFieldOfView.canConvert<std::pair<QString, QString>>())
        texts = pixelSizeAndFieldOfView.value<std::pair<QString, QString>>();
    if (IsRegistered("Pixel size"))
        WriteText("Pixel size", texts.first);
    if (IsRegistered("Field of view"))
        WriteText("Field of view", texts.second);
}

void PropertyDisplayPresenter::ValueChangedDwellTime(QString dwellTime)
{
    UpdatingScope scope(m_updating);
    if (IsRegistered("Dwell time"))
        WriteText("Dwell time", dwellTime);
}

// Arrives through the throttler, hence the QVariant. It rewrites the texts that AddImageRows took
// from the display.
void PropertyDisplayPresenter::ValueChangedStatistics(QVariant statistics_data)
{
    UpdatingScope scope(m_updating);
    Types::Statistics statistics;
    if (statistics_data.canConvert<Types::Statistics>())
        statistics = statistics_data.value<Types::Statistics>();
    // All four rows are required before anything is written. An energy window has "Minimum",
    // "Maximum" and "Standard deviation" as well but no "Mean", so this test keeps image
    // statistics out of its rows.
    for (const char* label : {"Minimum", "Maximum", "Mean", "Standard deviation"})
        if (!IsRegistered(label))
            return;
    if (statistics.isInteger != 0)
    {
        // One uncertainty for all four values, a thousandth of the larger magnitude. With minimum
        // -200 and maximum 4000 it is max(200, 4000) / 1000 = 4. The absolute values matter when
        // the data are mostly negative.
        const double u = std::max(std::abs(statistics.minimum), std::abs(statistics.maximum)) / 1000;
        WriteText("Minimum", Q(Formatting::SIUsingUncertainty(statistics.minimum, L"", u)));
        WriteText("Maximum", Q(Formatting::SIUsingUncertainty(statistics.maximum, L"", u)));
        WriteText("Mean", Q(Formatting::SIUsingUncertainty(statistics.mean, L"", u)));
        WriteText("Standard deviation", Q(Formatting::SIUsingUncertainty(statistics.standardDeviation, L"", u)));
        return;
    }
    WriteText("Minimum", Q(Formatting::SI(statistics.minimum, L"", 0)));
    WriteText("Maximum", Q(Formatting::SI(statistics.maximum, L"", 0)));
    WriteText("Mean", Q(Formatting::SI(statistics.mean, L"", 1)));
    WriteText("Standard deviation", Q(Formatting::SI(statistics.standardDeviation, L"", 1)));
}

void PropertyDisplayPresenter::ValueChangedAcquisitionStartTime(QString acquisitionStartTime)
{
    UpdatingScope scope(m_updating);
    if (IsRegistered("Acquisition start"))
        WriteText("Acquisition start", acquisitionStartTime);
}

} // namespace Qyr::Oskel::ShellLib
