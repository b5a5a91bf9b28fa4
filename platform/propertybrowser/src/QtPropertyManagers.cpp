/*
 * Stores the values of typed properties, one manager class per type, in maps keyed by property
 * that initializeProperty fills and uninitializeProperty empties. The setValue methods ignore
 * unknown properties and unchanged values; otherwise they store first, then call notifyChanged and
 * emit valueChanged. Compound managers (colour, font, point, rect, size) also make sub-properties
 * through simpler managers they own. An edit of a sub arrives in subChanged, which rebuilds the
 * whole value and calls setValue on the parent. The way back, from parent to subs, runs with
 * m_syncing set, so that those writes are not taken for edits.
 */
#include "PropertyBrowser/QtPropertyManagers.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace QtPropertyManagersDetail {

// Fixed notation in the system's locale: 3.14159 with 2 decimals gives 3.14, or 3,14 where the
// comma is the decimal mark.
QString Number(double value, int decimals)
{
    return QLocale::system().toString(value, 'f', decimals);
}

// Makes a sub-property of `parent` through `manager`, remembered in `parentOf`.
QtProperty* AddSub(QtAbstractPropertyManager* manager, QtProperty* parent, const QString& name,
                   QMap<const QtProperty*, QtProperty*>& parentOf)
{
    QtProperty* sub = manager->addProperty(name);
    parent->addSubProperty(sub);
    // From here on subChanged can find the parent; a sub without an entry in this map is ignored
    // there.
    parentOf[sub] = parent;
    return sub;
}

// Called from uninitializeProperty, when the parent's destructor has already unhooked its
// children. The entry in `parentOf` goes first, so the map does not keep a pointer to a deleted
// sub.
void DeleteSubs(const QList<QtProperty*>& subs, QMap<const QtProperty*, QtProperty*>& parentOf)
{
    for (QtProperty* sub : subs)
    {
        parentOf.remove(sub);
        delete sub;
    }
}

// Sets a flag for a scope (the compound managers' guard against their own echoes).
class Guard {
public:
    // The old state is kept and put back, rather than plain false, so a guard inside the scope of
    // another does not end the outer one early.
    explicit Guard(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~Guard() { m_flag = m_old; }
    // A copy would restore the flag a second time, at the end of its own scope.
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool& m_flag;
    bool m_old;
};

} // namespace QtPropertyManagersDetail

using QtPropertyManagersDetail::AddSub;
using QtPropertyManagersDetail::DeleteSubs;
using QtPropertyManagersDetail::Guard;
using QtPropertyManagersDetail::Number;

// ---- group ----
QtGroupPropertyManager::QtGroupPropertyManager(QObject* parent) : QtAbstractPropertyManager(parent) {}
QtGroupPropertyManager::~QtGroupPropertyManager()
{
    clear();
}
bool QtGroupPropertyManager::hasValue(const QtProperty* /*property*/) const
{
    // A group is only a heading for its sub-properties; this makes QtProperty::hasValue false for
    // it.
    return false;
}
// No value is stored per property, so the empty uninitializeProperty of the base class is enough
// as the counterpart.
void QtGroupPropertyManager::initializeProperty(QtProperty* /*property*/) {}

// ---- int ----
QtIntPropertyManager::QtIntPropertyManager(QObject* parent) : QtAbstractPropertyManager(parent) {}
QtIntPropertyManager::~QtIntPropertyManager()
{
    // Has to happen here and not only in the base destructor: deleting the properties calls the
    // virtual uninitializeProperty, which needs this class and its m_values still alive. The other
    // managers do the same for the same reason.
    clear();
}
int QtIntPropertyManager::value(const QtProperty* property) const
{
    // For an unknown property QMap::value gives a default Data and adds nothing to the map, so the
    // getters here answer with the defaults of Data.
    return m_values.value(property).value;
}
int QtIntPropertyManager::minimum(const QtProperty* property) const
{
    return m_values.value(property).minimum;
}
int QtIntPropertyManager::maximum(const QtProperty* property) const
{
    return m_values.value(property).maximum;
}
int QtIntPropertyManager::singleStep(const QtProperty* property) const
{
    return m_values.value(property).singleStep;
}
QString QtIntPropertyManager::valueText(const QtProperty* property) const
{
    // An unknown property gives an empty text, not the default number that value would return.
    return m_values.contains(property) ? QString::number(value(property)) : QString();
}
void QtIntPropertyManager::setValue(QtProperty* property, int value)
{
    auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    // Clamped before the comparison, so a request outside the range may change nothing: with range
    // 0 to 255 and value 255, setting 300 becomes 255 again and sends no signal.
    value = std::clamp(value, it->minimum, it->maximum);
    if (it->value == value)
        return;
    // Stored before the signals, so a listener that asks for the value or its text gets the new
    // one. notifyChanged comes first and carries only the property; valueChanged also carries the
    // value.
    it->value = value;
    notifyChanged(property);
    emit valueChanged(property, value);
}
void QtIntPropertyManager::setRange(QtProperty* property, int minimum, int maximum)
{
    auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    // Bounds given the wrong way round are swapped, because std::clamp in setValue needs the
    // minimum not to exceed the maximum.
    if (maximum < minimum)
        std::swap(minimum, maximum);
    it->minimum = minimum;
    it->maximum = maximum;
    emit rangeChanged(property, minimum, maximum);
    // Fits the present value into the new range. A value of 50 with a new range of 60 to 100
    // becomes 60 and is announced after rangeChanged; a value already inside sends no
    // valueChanged.
    setValue(property, it->value);
}
void QtIntPropertyManager::setMinimum(QtProperty* property, int minimum)
{
    // A minimum above the present maximum pulls the maximum up with it: with 0 to 10, a minimum of
    // 20 gives 20 to 20. Passing the old maximum as it is would make setRange swap the two and
    // give 10 to 20.
    setRange(property, minimum, std::max(minimum, maximum(property)));
}
void QtIntPropertyManager::setMaximum(QtProperty* property, int maximum)
{
    // The mirror of setMinimum: with 10 to 50, a maximum of 5 gives 5 to 5.
    setRange(property, std::min(minimum(property), maximum), maximum);
}
void QtIntPropertyManager::setSingleStep(QtProperty* property, int step)
{
    // A negative step is stored as 0. No signal goes out, as neither the value nor its text
    // depends on the step.
    if (auto it = m_values.find(property); it != m_values.end())
        it->singleStep = std::max(step, 0);
}
void QtIntPropertyManager::initializeProperty(QtProperty* property)
{
    m_values[property] = Data{};
}
void QtIntPropertyManager::uninitializeProperty(QtProperty* property)
{
    m_values.remove(property);
}

// ---- bool ----
QtBoolPropertyManager::QtBoolPropertyManager(QObject* parent) : QtAbstractPropertyManager(parent) {}
QtBoolPropertyManager::~QtBoolPropertyManager()
{
    clear();
}
bool QtBoolPropertyManager::value(const QtProperty* property) const
{
    // An unknown property reads as false; valueText tells the two apart by checking the map first.
    return m_values.value(property, false);
}
QString QtBoolPropertyManager::valueText(const QtProperty* property) const
{
    if (!m_values.contains(property))
        return QString();
    return value(property) ? tr("True") : tr("False");
}
void QtBoolPropertyManager::setValue(QtProperty* property, bool value)
{
    auto it = m_values.find(property);
    // One test covers both quiet cases, an unknown property and an unchanged value. The order
    // matters, since the end iterator must not be dereferenced.
    if (it == m_values.end() || *it == value)
        return;
    *it = value;
    notifyChanged(property);
    emit valueChanged(property, value);
}
void QtBoolPropertyManager::initializeProperty(QtProperty* property)
{
    m_values[property] = false;
}
void QtBoolPropertyManager::uninitializeProperty(QtProperty* property)
{
    m_values.remove(property);
}

// ---- double ----
QtDoublePropertyManager::QtDoublePropertyManager(QObject* parent) : QtAbstractPropertyManager(parent) {}
QtDoublePropertyManager::~QtDoublePropertyManager()
{
    clear();
}
double QtDoublePropertyManager::value(const QtProperty* property) const
{
    return m_values.value(property).value;
}
double QtDoublePropertyManager::minimum(const QtProperty* property) const
{
    return m_values.value(property).minimum;
}
double QtDoublePropertyManager::maximum(const QtProperty* property) const
{
    return m_values.value(property).maximum;
}
double QtDoublePropertyManager::singleStep(const QtProperty* property) const
{
    return m_values.value(property).singleStep;
}
int QtDoublePropertyManager::decimals(const QtProperty* property) const
{
    return m_values.value(property).decimals;
}
QString QtDoublePropertyManager::valueText(const QtProperty* property) const
{
    // Only the text is rounded to the decimals. The stored value keeps its full precision, so
    // 1.234 with 2 decimals shows as 1.23 but value still returns 1.234.
    return m_values.contains(property) ? Number(value(property), decimals(property)) : QString();
}
void QtDoublePropertyManager::setValue(QtProperty* property, double value)
{
    auto it = m_values.find(property);
    // NaN is turned away because it would pass through std::clamp, and as it does not equal even
    // itself, the test for an unchanged value could not hold it back.
    if (it == m_values.end() || std::isnan(value))
        return;
    // An infinite value ends up at the nearer bound when that bound is finite.
    value = std::clamp(value, it->minimum, it->maximum);
    if (it->value == value)
        return;
    it->value = value;
    notifyChanged(property);
    emit valueChanged(property, value);
}
void QtDoublePropertyManager::setRange(QtProperty* property, double minimum, double maximum)
{
    auto it = m_values.find(property);
    // One NaN bound rejects the whole call and the old range stays, since comparisons with NaN
    // would make both the swap and the clamp meaningless.
    if (it == m_values.end() || std::isnan(minimum) || std::isnan(maximum))
        return;
    if (maximum < minimum)
        std::swap(minimum, maximum);
    it->minimum = minimum;
    it->maximum = maximum;
    emit rangeChanged(property, minimum, maximum);
    // As for the int manager: the value is fitted to the new range, and valueChanged follows
    // rangeChanged only if it had to move.
    setValue(property, it->value);
}
void QtDoublePropertyManager::setMinimum(QtProperty* property, double minimum)
{
    // The maximum is raised when the new minimum lies above it, so setRange does not see the
    // bounds as reversed. A NaN minimum is dropped there.
    setRange(property, minimum, std::max(minimum, maximum(property)));
}
void QtDoublePropertyManager::setMaximum(QtProperty* property, double maximum)
{
    setRange(property, std::min(minimum(property), maximum), maximum);
}
void QtDoublePropertyManager::setSingleStep(QtProperty* property, double step)
{
    auto it = m_values.find(property);
    // Written as a negated comparison so that NaN is refused along with negative steps; `step < 0`
    // would let NaN in. Unlike the int manager, which stores 0 for a negative step, this keeps the
    // old one.
    if (it == m_values.end() || !(step >= 0))
        return;
    it->singleStep = step;
    emit singleStepChanged(property, step);
}
void QtDoublePropertyManager::setDecimals(QtProperty* property, int decimals)
{
    auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    // Kept between 0 and 13, so a request for 20 gives 13, and decimalsChanged reports the count
    // as stored, not as asked for.
    it->decimals = std::clamp(decimals, 0, 13);
    // The text changes though the value does not: 1.5 goes from 1.50 to 1.500 when the decimals go
    // from 2 to 3. So rows are told to refresh, but valueChanged is not sent.
    notifyChanged(property);
    emit decimalsChanged(property, it->decimals);
}
void QtDoublePropertyManager::initializeProperty(QtProperty* property)
{
    m_values[property] = Data{};
}
void QtDoublePropertyManager::uninitializeProperty(QtProperty* property)
{
    m_values.remove(property);
}

// ---- string ----
QtStringPropertyManager::QtStringPropertyManager(QObject* parent) : QtAbstractPropertyManager(parent) {}
QtStringPropertyManager::~QtStringPropertyManager()
{
    clear();
}
QString QtStringPropertyManager::value(const QtProperty* property) const
{
    return m_values.value(property);
}
QString QtStringPropertyManager::valueText(const QtProperty* property) const
{
    // The text is the value itself, so an unknown property and an empty string both give an empty
    // text.
    return value(property);
}
void QtStringPropertyManager::setValue(QtProperty* property, const QString& value)
{
    auto it = m_values.find(property);
    if (it == m_values.end() || *it == value)
        return;
    *it = value;
    notifyChanged(property);
    emit valueChanged(property, value);
}
void QtStringPropertyManager::initializeProperty(QtProperty* property)
{
    m_values[property] = QString();
}
void QtStringPropertyManager::uninitializeProperty(QtProperty* property)
{
    m_values.remove(property);
}

// ---- enum ----
QtEnumPropertyManager::QtEnumPropertyManager(QObject* parent) : QtAbstractPropertyManager(parent) {}
QtEnumPropertyManager::~QtEnumPropertyManager()
{
    clear();
}
int QtEnumPropertyManager::value(const QtProperty* property) const
{
    return m_values.value(property).value;
}
QStringList QtEnumPropertyManager::enumNames(const QtProperty* property) const
{
    return m_values.value(property).names;
}
QString QtEnumPropertyManager::valueText(const QtProperty* property) const
{
    const Data data = m_values.value(property);
    // The value is an index into the names. An index outside them, such as the -1 used for an
    // empty list, gives an empty text.
    return data.value >= 0 && data.value < data.names.size() ? data.names.at(data.value) : QString();
}
void QtEnumPropertyManager::setValue(QtProperty* property, int value)
{
    auto it = m_values.find(property);
    // With 3 names only 0 to 2 are accepted. Other indexes are ignored rather than clamped, since
    // a neighbouring name would be a different choice and not a nearer value.
    if (it == m_values.end() || value < 0 || value >= it->names.size() || it->value == value)
        return;
    it->value = value;
    notifyChanged(property);
    emit valueChanged(property, value);
}
void QtEnumPropertyManager::setEnumNames(QtProperty* property, const QStringList& names)
{
    auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    it->names = names;
    // New names always reset the choice, to the first name or to -1 when there is none, because an
    // old index may point past the new list or at another name. A caller that wants to keep its
    // choice must call setValue afterwards, as QtFontPropertyManager::syncSubs does.
    const int value = names.isEmpty() ? -1 : 0;
    const bool changed = it->value != value;
    it->value = value;
    // The names and the value are both in place by now, so a listener that asks for the text gets
    // a matching pair.
    emit enumNamesChanged(property, names);
    notifyChanged(property);
    // valueChanged follows the index, not the name: going from index 2 to 0 sends it, while index
    // 0 stays quiet even if the first name is now another. notifyChanged goes out in both cases.
    if (changed)
        emit valueChanged(property, value);
}
void QtEnumPropertyManager::initializeProperty(QtProperty* property)
{
    m_values[property] = Data{};
}
void QtEnumPropertyManager::uninitializeProperty(QtProperty* property)
{
    m_values.remove(property);
}

// ---- colour ----
QtColorPropertyManager::QtColorPropertyManager(QObject* parent)
    : QtAbstractPropertyManager(parent), m_int(new QtIntPropertyManager(this))
{
    // This is how an edit of a channel reaches the colour: m_int changes, subChanged builds the
    // new colour and setValue stores it for the parent.
    connect(m_int, &QtIntPropertyManager::valueChanged, this, &QtColorPropertyManager::subChanged);
}
QtColorPropertyManager::~QtColorPropertyManager()
{
    // The subs belong to m_int, which is a child object and is deleted later, in QObject's
    // destructor. So it is still there when clear deletes the colour properties and, with them,
    // their subs.
    clear();
}
QtIntPropertyManager* QtColorPropertyManager::subIntPropertyManager() const
{
    return m_int;
}
QColor QtColorPropertyManager::value(const QtProperty* property) const
{
    return m_values.value(property);
}
QString QtColorPropertyManager::valueText(const QtProperty* property) const
{
    const QColor c = value(property);
    // Opaque red reads [255, 0, 0] (255); the number in parentheses is the alpha.
    return QString("[%1, %2, %3] (%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
void QtColorPropertyManager::setValue(QtProperty* property, const QColor& value)
{
    auto it = m_values.find(property);
    if (it == m_values.end() || *it == value)
        return;
    *it = value;
    {
        // m_int emits valueChanged for each channel that moves, and subChanged hears it. With
        // m_syncing set it returns at once, so these writes do not come back as edits of the
        // parent.
        Guard guard(m_syncing);
        const QList<QtProperty*>& subs = m_subs[property];
        m_int->setValue(subs[0], value.red());
        m_int->setValue(subs[1], value.green());
        m_int->setValue(subs[2], value.blue());
        m_int->setValue(subs[3], value.alpha());
    }
    // The guard's scope has ended and the subs already agree with the colour, so a listener may
    // read either, or edit a sub, and is heard.
    notifyChanged(property);
    emit valueChanged(property, value);
}
void QtColorPropertyManager::initializeProperty(QtProperty* property)
{
    m_values[property] = QColor(0, 0, 0);
    QList<QtProperty*> subs;
    for (const QString& name : {tr("Red"), tr("Green"), tr("Blue"), tr("Alpha")})
    {
        QtProperty* sub = AddSub(m_int, property, name, m_parentOf);
        // Keeps what subChanged passes to QColor within the 0 to 255 its RGB setters accept.
        m_int->setRange(sub, 0, 255);
        subs.append(sub);
    }
    // The colour stored above is opaque, so alpha must show 255. This call is not guarded and
    // m_subs has no list for the property yet, but subChanged then takes the alpha branch and
    // arrives at the same opaque black, so setValue stops before it reads the subs.
    m_int->setValue(subs[3], 255);
    // The order red, green, blue, alpha is fixed: setValue writes by these indexes and subChanged
    // reads them back.
    m_subs[property] = subs;
}
void QtColorPropertyManager::uninitializeProperty(QtProperty* property)
{
    // take empties the map entry first and hands over the list, so the deletion does not depend on
    // m_subs any more.
    DeleteSubs(m_subs.take(property), m_parentOf);
    m_values.remove(property);
}
void QtColorPropertyManager::subChanged(QtProperty* sub, int value)
{
    QtProperty* parent = m_parentOf.value(sub);
    // Leaves out the manager's own writes, and also properties that someone made directly through
    // subIntPropertyManager, which have no parent here.
    if (m_syncing || !parent)
        return;
    QColor c = m_values.value(parent);
    // The position tells which channel was edited. With (10, 20, 30) and the green sub set to 200,
    // the index is 1 and the colour becomes (10, 200, 30).
    const int index = m_subs[parent].indexOf(sub);
    if (index == 0)
        c.setRed(value);
    else if (index == 1)
        c.setGreen(value);
    else if (index == 2)
        c.setBlue(value);
    else
        c.setAlpha(value);
    // Stores the colour and sends the parent's signals. The edited sub already has its value, so
    // writing the subs again changes nothing.
    setValue(parent, c);
}

// ---- font ----
QtFontPropertyManager::QtFontPropertyManager(QObject* parent)
    : QtAbstractPropertyManager(parent)
    , m_int(new QtIntPropertyManager(this))
    , m_bool(new QtBoolPropertyManager(this))
    , m_enum(new QtEnumPropertyManager(this))
{
    // The three sub managers send values of different types, so the lambdas drop the value and
    // pass only the sub; subChanged then reads the value from the manager it belongs to.
    connect(m_int, &QtIntPropertyManager::valueChanged, this, [this](QtProperty* sub, int) { subChanged(sub); });
    connect(m_bool, &QtBoolPropertyManager::valueChanged, this, [this](QtProperty* sub, bool) { subChanged(sub); });
    connect(m_enum, &QtEnumPropertyManager::valueChanged, this, [this](QtProperty* sub, int) { subChanged(sub); });
}
QtFontPropertyManager::~QtFontPropertyManager()
{
    // The sub managers are child objects and outlive this call, so the subs can still be deleted
    // through them.
    clear();
}
QtIntPropertyManager* QtFontPropertyManager::subIntPropertyManager() const
{
    return m_int;
}
QtBoolPropertyManager* QtFontPropertyManager::subBoolPropertyManager() const
{
    return m_bool;
}
QtEnumPropertyManager* QtFontPropertyManager::subEnumPropertyManager() const
{
    return m_enum;
}
QFont QtFontPropertyManager::value(const QtProperty* property) const
{
    return m_values.value(property);
}
QString QtFontPropertyManager::valueText(const QtProperty* property) const
{
    const QFont f = value(property);
    // A font sized in pixels has no point size, and QFont then gives -1, which is what the text
    // shows.
    return QString("[%1, %2]").arg(f.family()).arg(f.pointSize());
}
void QtFontPropertyManager::setValue(QtProperty* property, const QFont& value)
{
    auto it = m_values.find(property);
    if (it == m_values.end() || *it == value)
        return;
    *it = value;
    // Comes before the signals, so that the subs already match the font when listeners run.
    syncSubs(property);
    notifyChanged(property);
    emit valueChanged(property, value);
}
void QtFontPropertyManager::syncSubs(const QtProperty* property)
{
    // The guard is more than a saving here. setEnumNames below resets the family to the first
    // name, and a pixel-sized font's -1 is clamped to 1 in the point size sub; taken as edits,
    // these would overwrite the family or the size of the font just stored.
    Guard guard(m_syncing);
    const QFont f = m_values.value(property);
    const Subs subs = m_subs.value(property);
    QStringList families = m_enum->enumNames(subs.family);
    // The family sub starts without names and gains one for each new family a font brings. A known
    // family is not added again, so its index stays the same.
    if (!families.contains(f.family()))
    {
        families.append(f.family());
        m_enum->setEnumNames(subs.family, families);
    }
    // Must follow setEnumNames, which sets the index to 0. With two known families and a third
    // appended, this puts it at 2.
    m_enum->setValue(subs.family, families.indexOf(f.family()));
    m_int->setValue(subs.pointSize, f.pointSize());
    m_bool->setValue(subs.bold, f.bold());
    m_bool->setValue(subs.italic, f.italic());
    m_bool->setValue(subs.underline, f.underline());
}
void QtFontPropertyManager::initializeProperty(QtProperty* property)
{
    m_values[property] = QFont();
    Subs subs;
    subs.family = AddSub(m_enum, property, tr("Family"), m_parentOf);
    subs.pointSize = AddSub(m_int, property, tr("Point Size"), m_parentOf);
    // Also keeps subChanged from passing 0 or a negative size to QFont::setPointSize, which does
    // not accept them. If the sub's value moves here, subChanged finds no entry in m_subs yet and
    // leaves the font as it is.
    m_int->setRange(subs.pointSize, 1, 1000);
    subs.bold = AddSub(m_bool, property, tr("Bold"), m_parentOf);
    subs.italic = AddSub(m_bool, property, tr("Italic"), m_parentOf);
    subs.underline = AddSub(m_bool, property, tr("Underline"), m_parentOf);
    // Has to be stored before syncSubs, which looks the subs up in this map to fill them from the
    // default font.
    m_subs[property] = subs;
    syncSubs(property);
}
void QtFontPropertyManager::uninitializeProperty(QtProperty* property)
{
    const Subs subs = m_subs.take(property);
    // The list names the subs by hand, so a sub added to Subs and initializeProperty must be added
    // here too, or it outlives its parent.
    DeleteSubs({subs.family, subs.pointSize, subs.bold, subs.italic, subs.underline}, m_parentOf);
    m_values.remove(property);
}
void QtFontPropertyManager::subChanged(QtProperty* sub)
{
    QtProperty* parent = m_parentOf.value(sub);
    if (m_syncing || !parent)
        return;
    // Copies of the subs and the font are used, and the stored font stays as it was until setValue
    // compares the two; changing it in place would make them equal and silence the signals.
    const Subs subs = m_subs.value(parent);
    QFont f = m_values.value(parent);
    // The family is taken by its name, as the index only has a meaning within this property's own
    // list of names.
    if (sub == subs.family)
        f.setFamily(m_enum->valueText(sub));
    else if (sub == subs.pointSize)
        f.setPointSize(m_int->value(sub));
    else if (sub == subs.bold)
        f.setBold(m_bool->value(sub));
    else if (sub == subs.italic)
        f.setItalic(m_bool->value(sub));
    else if (sub == subs.underline)
        f.setUnderline(m_bool->value(sub));
    // setValue runs syncSubs under the guard, so the other subs are refreshed as well without a
    // second round.
    setValue(parent, f);
}

// ---- point ----
QtPointPropertyManager::QtPointPropertyManager(QObject* parent)
    : QtAbstractPropertyManager(parent), m_int(new QtIntPropertyManager(this))
{
    // An edit of X or Y in m_int is passed on to the point that owns the sub.
    connect(m_int, &QtIntPropertyManager::valueChanged, this, &QtPointPropertyManager::subChanged);
}
QtPointPropertyManager::~QtPointPropertyManager()
{
    clear();
}
QtIntPropertyManager* QtPointPropertyManager::subIntPropertyManager() const
{
    return m_int;
}
QPoint QtPointPropertyManager::value(const QtProperty* property) const
{
    return m_values.value(property);
}
QString QtPointPropertyManager::valueText(const QtProperty* property) const
{
    const QPoint p = value(property);
    // A point at 3, -4 reads (3, -4).
    return QString("(%1, %2)").arg(p.x()).arg(p.y());
}
void QtPointPropertyManager::setValue(QtProperty* property, const QPoint& value)
{
    auto it = m_values.find(property);
    if (it == m_values.end() || *it == value)
        return;
    *it = value;
    {
        // The point is already stored, and the guard keeps the two writes from coming back through
        // subChanged. It ends before the signals, so edits made by listeners count again.
        Guard guard(m_syncing);
        m_int->setValue(m_subs[property][0], value.x());
        m_int->setValue(m_subs[property][1], value.y());
    }
    notifyChanged(property);
    emit valueChanged(property, value);
}
void QtPointPropertyManager::initializeProperty(QtProperty* property)
{
    m_values[property] = QPoint();
    // A braced list is evaluated from left to right, so X is made and added to the parent before
    // Y. The row order and the indexes 0 and 1 used elsewhere rest on that.
    m_subs[property] = {AddSub(m_int, property, tr("X"), m_parentOf), AddSub(m_int, property, tr("Y"), m_parentOf)};
}
void QtPointPropertyManager::uninitializeProperty(QtProperty* property)
{
    DeleteSubs(m_subs.take(property), m_parentOf);
    m_values.remove(property);
}
void QtPointPropertyManager::subChanged(QtProperty* sub, int value)
{
    QtProperty* parent = m_parentOf.value(sub);
    if (m_syncing || !parent)
        return;
    // Works on a copy of the point. rx and ry return references into it, so the assignment below
    // changes one coordinate and leaves the other: (3, 4) with Y set to 9 becomes (3, 9).
    QPoint p = m_values.value(parent);
    (m_subs[parent].indexOf(sub) == 0 ? p.rx() : p.ry()) = value;
    setValue(parent, p);
}

// ---- point-F ----
QtPointFPropertyManager::QtPointFPropertyManager(QObject* parent)
    : QtAbstractPropertyManager(parent), m_double(new QtDoublePropertyManager(this))
{
    connect(m_double, &QtDoublePropertyManager::valueChanged, this, &QtPointFPropertyManager::subChanged);
}
QtPointFPropertyManager::~QtPointFPropertyManager()
{
    clear();
}
QtDoublePropertyManager* QtPointFPropertyManager::subDoublePropertyManager() const
{
    return m_double;
}
QPointF QtPointFPropertyManager::value(const QtProperty* property) const
{
    return m_values.value(property);
}
int QtPointFPropertyManager::decimals(const QtProperty* property) const
{
    // An unknown property gives 2, the same as a new one gets in initializeProperty.
    return m_decimals.value(property, 2);
}
QString QtPointFPropertyManager::valueText(const QtProperty* property) const
{
    const QPointF p = value(property);
    const int d = decimals(property);
    return QString("(%1, %2)").arg(Number(p.x(), d), Number(p.y(), d));
}
void QtPointFPropertyManager::setValue(QtProperty* property, const QPointF& value)
{
    auto it = m_values.find(property);
    // QPointF compares with a small tolerance, so a value that differs only by rounding noise
    // counts as unchanged and sends nothing.
    if (it == m_values.end() || *it == value)
        return;
    *it = value;
    {
        // Same guard as in the int version; m_double also reports each coordinate that moves.
        Guard guard(m_syncing);
        m_double->setValue(m_subs[property][0], value.x());
        m_double->setValue(m_subs[property][1], value.y());
    }
    notifyChanged(property);
    emit valueChanged(property, value);
}
void QtPointFPropertyManager::setDecimals(QtProperty* property, int decimals)
{
    if (!m_values.contains(property))
        return;
    // Limited to the same 0 to 13 as in the double manager, so the parent's text and the subs show
    // the same number of decimals.
    m_decimals[property] = std::clamp(decimals, 0, 13);
    for (QtProperty* sub : m_subs[property])
        m_double->setDecimals(sub, m_decimals[property]);
    // Only the text changes, as the point keeps its full precision, so valueChanged is not sent.
    notifyChanged(property);
}
void QtPointFPropertyManager::initializeProperty(QtProperty* property)
{
    m_values[property] = QPointF();
    m_decimals[property] = 2;
    m_subs[property] = {AddSub(m_double, property, tr("X"), m_parentOf), AddSub(m_double, property, tr("Y"), m_parentOf)};
}
void QtPointFPropertyManager::uninitializeProperty(QtProperty* property)
{
    // The subs go first, while the decimals and the point are still stored; after the last line
    // the getters treat the property as unknown.
    DeleteSubs(m_subs.take(property), m_parentOf);
    m_values.remove(property);
    m_decimals.remove(property);
}
void QtPointFPropertyManager::subChanged(QtProperty* sub, double value)
{
    QtProperty* parent = m_parentOf.value(sub);
    if (m_syncing || !parent)
        return;
    // As for the int point: one coordinate of a copy is replaced by index, and setValue decides
    // whether that is a change.
    QPointF p = m_values.value(parent);
    (m_subs[parent].indexOf(sub) == 0 ? p.rx() : p.ry()) = value;
    setValue(parent, p);
}

// ---- rect ----
QtRectPropertyManager::QtRectPropertyManager(QObject* parent)
    : QtAbstractPropertyManager(parent), m_int(new QtIntPropertyManager(this)), m_string(new QtStringPropertyManager(this))
{
    // Only the int subs are watched. The two text subs are not part of the rectangle and change
    // through setPhysicalWidth and setPhysicalHeight, which send their own signals.
    connect(m_int, &QtIntPropertyManager::valueChanged, this, [this](QtProperty* sub, int) { subChanged(sub); });
}
QtRectPropertyManager::~QtRectPropertyManager()
{
    clear();
}
QtIntPropertyManager* QtRectPropertyManager::subIntPropertyManager() const
{
    return m_int;
}
QtStringPropertyManager* QtRectPropertyManager::subStringPropertyManager() const
{
    return m_string;
}
QRect QtRectPropertyManager::value(const QtProperty* property) const
{
    return m_values.value(property).value;
}
QRect QtRectPropertyManager::constraint(const QtProperty* property) const
{
    return m_values.value(property).constraint;
}
QString QtRectPropertyManager::physicalWidth(const QtProperty* property) const
{
    const auto subs = m_values.value(property).subs;
    // A known property has 6 subs: x, y, width and height from m_int at 0 to 3, then the two texts
    // from m_string at 4 and 5. An unknown one has none, and the size check avoids reading past
    // the empty list.
    return subs.size() == 6 ? m_string->value(subs[4]) : QString();
}
QString QtRectPropertyManager::physicalHeight(const QtProperty* property) const
{
    const auto subs = m_values.value(property).subs;
    return subs.size() == 6 ? m_string->value(subs[5]) : QString();
}
QString QtRectPropertyManager::valueText(const QtProperty* property) const
{
    const QRect r = value(property);
    // A rectangle at 10, 20 that is 30 wide and 40 high reads [(10, 20), 30 x 40].
    return QString("[(%1, %2), %3 x %4]").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
void QtRectPropertyManager::setValue(QtProperty* property, const QRect& value)
{
    auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    // A rectangle with negative width or height is turned into the same area with its corners in
    // order, so the limits below work on non-negative sizes.
    QRect r = value.normalized();
    // A null rectangle, with width and height 0, stands for no constraint.
    if (!it->constraint.isNull())
    {
        // Inside the constraint: the size first, then the position.
        r.setWidth(std::min(r.width(), it->constraint.width()));
        r.setHeight(std::min(r.height(), it->constraint.height()));
        // QRect::right is left + width - 1, hence the + 1. In a constraint at 0, 0 of 100 x 50, a
        // 30 wide rectangle at x 90 may start at 99 + 1 - 30 = 70 at most and is moved there.
        // Since the size was cut first, the upper limit is not below the lower one, as std::clamp
        // requires.
        r.moveLeft(std::clamp(r.left(), it->constraint.left(), it->constraint.right() + 1 - r.width()));
        r.moveTop(std::clamp(r.top(), it->constraint.top(), it->constraint.bottom() + 1 - r.height()));
    }
    // Compares the fitted rectangle, so a request that the constraint bends back to the present
    // value sends no signals.
    if (it->value == r)
        return;
    it->value = r;
    // The subs are updated before the signals, so listeners find them in step with the rectangle.
    syncSubs(property);
    notifyChanged(property);
    emit valueChanged(property, r);
}
void QtRectPropertyManager::setConstraint(QtProperty* property, const QRect& constraint)
{
    auto it = m_values.find(property);
    if (it == m_values.end() || it->constraint == constraint)
        return;
    // Stored in normalized form, because setValue uses its edges as lower and upper limits.
    it->constraint = constraint.normalized();
    emit constraintChanged(property, it->constraint);
    // Moves or shrinks the present rectangle to fit, with valueChanged only if that was needed.
    // After a null constraint the rectangle stays as it is.
    setValue(property, it->value);
}
void QtRectPropertyManager::setPhysicalWidth(QtProperty* property, const QString& text, bool notify)
{
    auto it = m_values.find(property);
    // The unknown case must be tested first, as `it->subs` can only be read for a known property.
    if (it == m_values.end() || m_string->value(it->subs[4]) == text)
        return;
    m_string->setValue(it->subs[4], text);
    // The row is refreshed even with `notify` false. That flag holds back only
    // physicalDimensionChanged, so a caller can set the text without hearing its own change
    // through that signal.
    notifyChanged(property);
    if (notify)
        emit physicalDimensionChanged(property, text);
}
void QtRectPropertyManager::setPhysicalHeight(QtProperty* property, const QString& text, bool notify)
{
    auto it = m_values.find(property);
    if (it == m_values.end() || m_string->value(it->subs[5]) == text)
        return;
    m_string->setValue(it->subs[5], text);
    notifyChanged(property);
    // The same signal serves width and height and carries just the property and the new text, so a
    // listener that needs to know which one changed has to read both.
    if (notify)
        emit physicalDimensionChanged(property, text);
}
void QtRectPropertyManager::syncSubs(const QtProperty* property)
{
    // Four writes can give up to four valueChanged signals from m_int, and the guard makes
    // subChanged pass over them. Without it, the first would start an edit while the other subs
    // still show the old rectangle.
    Guard guard(m_syncing);
    const Data& data = m_values[property];
    m_int->setValue(data.subs[0], data.value.x());
    m_int->setValue(data.subs[1], data.value.y());
    m_int->setValue(data.subs[2], data.value.width());
    m_int->setValue(data.subs[3], data.value.height());
}
void QtRectPropertyManager::initializeProperty(QtProperty* property)
{
    Data data;
    for (const QString& name : {tr("X"), tr("Y"), tr("Width"), tr("Height")})
        data.subs.append(AddSub(m_int, property, name, m_parentOf));
    // Keeps an edit of the width or height sub from going below 0, where normalized would swap the
    // corners and so move the rectangle.
    m_int->setMinimum(data.subs[2], 0);
    m_int->setMinimum(data.subs[3], 0);
    for (const QString& name : {tr("Physical width"), tr("Physical height")})
    {
        QtProperty* sub = AddSub(m_string, property, name, m_parentOf);
        // The browser opens no editor for a property that is not editable, so these two rows only
        // show what setPhysicalWidth and setPhysicalHeight put there.
        sub->setEditable(false);
        data.subs.append(sub);
    }
    // Stored last, with the list of subs complete, since the setters count on indexes 0 to 5 for a
    // property found in the map.
    m_values[property] = data;
}
void QtRectPropertyManager::uninitializeProperty(QtProperty* property)
{
    // One take removes the rectangle, its constraint and the list of subs together, and the subs
    // are then deleted from the list taken out.
    DeleteSubs(m_values.take(property).subs, m_parentOf);
}
void QtRectPropertyManager::subChanged(QtProperty* sub)
{
    QtProperty* parent = m_parentOf.value(sub);
    if (m_syncing || !parent)
        return;
    // A copy, because setValue below changes the stored Data while this method still works from
    // the old one.
    const Data data = m_values.value(parent);
    QRect r = data.value;
    const int index = data.subs.indexOf(sub);
    const int v = m_int->value(sub);
    // Moving keeps the size, while setting the left edge alone would change the width as well. The
    // width and height branches in turn keep the top left corner.
    if (index == 0)
        r.moveLeft(v);
    else if (index == 1)
        r.moveTop(v);
    else if (index == 2)
        r.setWidth(v);
    else if (index == 3)
        r.setHeight(v);
    setValue(parent, r);
    // Needed when the constraint undoes the edit. With x held to at most 70 and already 70, typing
    // 90 leaves 90 in the sub; setValue gets 70 again and returns before its own syncSubs, and
    // this call puts 70 back.
    syncSubs(parent);   // a constrained value shows as it was kept
}

// ---- rect-F and ellipse ----
QtRectFPropertyManager::QtRectFPropertyManager(QObject* parent)
    : QtAbstractPropertyManager(parent), m_double(new QtDoublePropertyManager(this)), m_string(new QtStringPropertyManager(this))
{
    // As in the int version, only the number subs are heard; the texts from m_string are set from
    // outside and are not part of the value.
    connect(m_double, &QtDoublePropertyManager::valueChanged, this, [this](QtProperty* sub, double) { subChanged(sub); });
}
QtRectFPropertyManager::~QtRectFPropertyManager()
{
    clear();
}
QtDoublePropertyManager* QtRectFPropertyManager::subDoublePropertyManager() const
{
    return m_double;
}
QtStringPropertyManager* QtRectFPropertyManager::subStringPropertyManager() const
{
    return m_string;
}
QRectF QtRectFPropertyManager::value(const QtProperty* property) const
{
    return m_values.value(property).value;
}
QRectF QtRectFPropertyManager::constraint(const QtProperty* property) const
{
    return m_values.value(property).constraint;
}
int QtRectFPropertyManager::decimals(const QtProperty* property) const
{
    return m_values.value(property).decimals;
}
QString QtRectFPropertyManager::physicalWidth(const QtProperty* property) const
{
    const auto subs = m_values.value(property).subs;
    // Same layout as in the int version: four numbers, then the two texts at 4 and 5, and no subs
    // at all for an unknown property.
    return subs.size() == 6 ? m_string->value(subs[4]) : QString();
}
QString QtRectFPropertyManager::physicalHeight(const QtProperty* property) const
{
    const auto subs = m_values.value(property).subs;
    return subs.size() == 6 ? m_string->value(subs[5]) : QString();
}
QString QtRectFPropertyManager::valueText(const QtProperty* property) const
{
    const QRectF r = value(property);
    const int d = decimals(property);
    // The four numbers share the property's decimals: with 1 decimal, a rectangle at 0.5, 2 of
    // size 3 x 4.25 shows its x as 0.5 and its width as 3.0.
    return QString("[(%1, %2), %3 x %4]").arg(Number(r.x(), d), Number(r.y(), d), Number(r.width(), d), Number(r.height(), d));
}
void QtRectFPropertyManager::setValue(QtProperty* property, const QRectF& value)
{
    auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    QRectF r = value.normalized();
    if (!it->constraint.isNull())
    {
        r.setWidth(std::min(r.width(), it->constraint.width()));
        r.setHeight(std::min(r.height(), it->constraint.height()));
        // QRectF::right is left + width, so there is no + 1 here. In a constraint from 0 to 10, a
        // 3 wide rectangle at 8.5 may start at 10 - 3 = 7 at most and is moved there.
        r.moveLeft(std::clamp(r.left(), it->constraint.left(), it->constraint.right() - r.width()));
        r.moveTop(std::clamp(r.top(), it->constraint.top(), it->constraint.bottom() - r.height()));
    }
    // QRectF compares with a small tolerance, so differences from rounding do not set off signals.
    if (it->value == r)
        return;
    it->value = r;
    syncSubs(property);
    notifyChanged(property);
    emit valueChanged(property, r);
}
void QtRectFPropertyManager::setConstraint(QtProperty* property, const QRectF& constraint)
{
    auto it = m_values.find(property);
    if (it == m_values.end() || it->constraint == constraint)
        return;
    it->constraint = constraint.normalized();
    emit constraintChanged(property, it->constraint);
    // Fits the present value to the new limits; setValue reports it only if it moved or shrank.
    setValue(property, it->value);
}
void QtRectFPropertyManager::setDecimals(QtProperty* property, int decimals)
{
    auto it = m_values.find(property);
    if (it == m_values.end())
        return;
    it->decimals = std::clamp(decimals, 0, 13);
    // Only the first four subs belong to m_double; 4 and 5 are texts and have no decimals.
    for (int i = 0; i < 4; ++i)
        m_double->setDecimals(it->subs[i], it->decimals);
    notifyChanged(property);
}
void QtRectFPropertyManager::setPhysicalWidth(QtProperty* property, const QString& text, bool notify)
{
    auto it = m_values.find(property);
    if (it == m_values.end() || m_string->value(it->subs[4]) == text)
        return;
    m_string->setValue(it->subs[4], text);
    // Sent whether or not `notify` is set, since the text shown in the row has changed; the flag
    // governs only the signal below.
    notifyChanged(property);
    if (notify)
        emit physicalDimensionChanged(property, text);
}
void QtRectFPropertyManager::setPhysicalHeight(QtProperty* property, const QString& text, bool notify)
{
    auto it = m_values.find(property);
    if (it == m_values.end() || m_string->value(it->subs[5]) == text)
        return;
    m_string->setValue(it->subs[5], text);
    notifyChanged(property);
    if (notify)
        emit physicalDimensionChanged(property, text);
}
QStringList QtRectFPropertyManager::subNames() const
{
    // Labels for the number subs at indexes 0 to 3. syncSubs and subChanged go by position and not
    // by name, so a different set of labels must keep the same count and order.
    return {tr("X"), tr("Y"), tr("Width"), tr("Height")};
}
void QtRectFPropertyManager::syncSubs(const QtProperty* property)
{
    // While set, the changes that m_double reports for these writes are passed over by subChanged.
    Guard guard(m_syncing);
    const Data& data = m_values[property];
    m_double->setValue(data.subs[0], data.value.x());
    m_double->setValue(data.subs[1], data.value.y());
    m_double->setValue(data.subs[2], data.value.width());
    m_double->setValue(data.subs[3], data.value.height());
}
void QtRectFPropertyManager::initializeProperty(QtProperty* property)
{
    Data data;
    // Runs from addProperty, after construction is complete, so a subclass's own subNames supplies
    // the labels.
    for (const QString& name : subNames())
        data.subs.append(AddSub(m_double, property, name, m_parentOf));
    // Width and height cannot be edited below 0, so normalized in setValue has no reason to swap
    // the corners after an edit.
    m_double->setMinimum(data.subs[2], 0);
    m_double->setMinimum(data.subs[3], 0);
    for (const QString& name : {tr("Physical width"), tr("Physical height")})
    {
        QtProperty* sub = AddSub(m_string, property, name, m_parentOf);
        sub->setEditable(false);
        data.subs.append(sub);
    }
    m_values[property] = data;
}
void QtRectFPropertyManager::uninitializeProperty(QtProperty* property)
{
    DeleteSubs(m_values.take(property).subs, m_parentOf);
}
void QtRectFPropertyManager::subChanged(QtProperty* sub)
{
    QtProperty* parent = m_parentOf.value(sub);
    if (m_syncing || !parent)
        return;
    const Data data = m_values.value(parent);
    QRectF r = data.value;
    const int index = data.subs.indexOf(sub);
    const double v = m_double->value(sub);
    // Moves keep the size and size changes keep the top left corner, so one edited number changes
    // just one of the four, unless the constraint steps in.
    if (index == 0)
        r.moveLeft(v);
    else if (index == 1)
        r.moveTop(v);
    else if (index == 2)
        r.setWidth(v);
    else if (index == 3)
        r.setHeight(v);
    setValue(parent, r);
    // Shows the stored rectangle again when the constraint turned the edit back into the present
    // value and setValue returned early.
    syncSubs(parent);
}

// Storage, limits, syncing and signals all come from the rectangle manager; only the labels of the
// number subs differ.
QtEllipsePropertyManager::QtEllipsePropertyManager(QObject* parent) : QtRectFPropertyManager(parent) {}
QtEllipsePropertyManager::~QtEllipsePropertyManager()
{
    // Runs first and empties the set, so the clear in the base destructor finds nothing left to
    // delete.
    clear();
}
QStringList QtEllipsePropertyManager::subNames() const
{
    // Four labels in the positions the base class expects; the subs are still read and written
    // there by index.
    return {tr("Center X"), tr("Center Y"), tr("Width"), tr("Height")};
}

// ---- size ----
QtSizePropertyManager::QtSizePropertyManager(QObject* parent)
    : QtAbstractPropertyManager(parent), m_int(new QtIntPropertyManager(this))
{
    // An edit of the width or height sub is passed on to the size that owns it.
    connect(m_int, &QtIntPropertyManager::valueChanged, this, &QtSizePropertyManager::subChanged);
}
QtSizePropertyManager::~QtSizePropertyManager()
{
    clear();
}
QtIntPropertyManager* QtSizePropertyManager::subIntPropertyManager() const
{
    return m_int;
}
QSize QtSizePropertyManager::value(const QtProperty* property) const
{
    return m_values.value(property);
}
QString QtSizePropertyManager::valueText(const QtProperty* property) const
{
    const QSize s = value(property);
    // A size of 640 by 480 reads 640 x 480.
    return QString("%1 x %2").arg(s.width()).arg(s.height());
}
void QtSizePropertyManager::setValue(QtProperty* property, const QSize& value)
{
    auto it = m_values.find(property);
    if (it == m_values.end() || *it == value)
        return;
    *it = value;
    {
        // Both subs are written before the parent reports its change, and the guard keeps their
        // signals from starting an edit of the same size.
        Guard guard(m_syncing);
        m_int->setValue(m_subs[property][0], value.width());
        m_int->setValue(m_subs[property][1], value.height());
    }
    notifyChanged(property);
    emit valueChanged(property, value);
}
void QtSizePropertyManager::initializeProperty(QtProperty* property)
{
    // Given explicitly, as a default QSize is the invalid -1 x -1.
    m_values[property] = QSize(0, 0);
    m_subs[property] = {AddSub(m_int, property, tr("Width"), m_parentOf), AddSub(m_int, property, tr("Height"), m_parentOf)};
}
void QtSizePropertyManager::uninitializeProperty(QtProperty* property)
{
    // The subs are deleted through the list taken from the map, and their links to the parent are
    // dropped with them.
    DeleteSubs(m_subs.take(property), m_parentOf);
    m_values.remove(property);
}
void QtSizePropertyManager::subChanged(QtProperty* sub, int value)
{
    QtProperty* parent = m_parentOf.value(sub);
    if (m_syncing || !parent)
        return;
    // Index 0 is the width. rwidth and rheight return references into the copy, so 640 x 480 with
    // the height set to 360 becomes 640 x 360 before setValue compares it with the stored size.
    QSize s = m_values.value(parent);
    (m_subs[parent].indexOf(sub) == 0 ? s.rwidth() : s.rheight()) = value;
    setValue(parent, s);
}

// ---- size-F ----
QtSizeFPropertyManager::QtSizeFPropertyManager(QObject* parent)
    : QtAbstractPropertyManager(parent), m_double(new QtDoublePropertyManager(this))
{
    connect(m_double, &QtDoublePropertyManager::valueChanged, this, &QtSizeFPropertyManager::subChanged);
}
QtSizeFPropertyManager::~QtSizeFPropertyManager()
{
    clear();
}
QtDoublePropertyManager* QtSizeFPropertyManager::subDoublePropertyManager() const
{
    return m_double;
}
QSizeF QtSizeFPropertyManager::value(const QtProperty* property) const
{
    return m_values.value(property);
}
int QtSizeFPropertyManager::decimals(const QtProperty* property) const
{
    // The fallback of 2 matches what initializeProperty stores.
    return m_decimals.value(property, 2);
}
QString QtSizeFPropertyManager::valueText(const QtProperty* property) const
{
    const QSizeF s = value(property);
    const int d = decimals(property);
    return QString("%1 x %2").arg(Number(s.width(), d), Number(s.height(), d));
}
void QtSizeFPropertyManager::setValue(QtProperty* property, const QSizeF& value)
{
    auto it = m_values.find(property);
    // QSizeF also compares with a small tolerance, so tiny differences are treated as no change.
    if (it == m_values.end() || *it == value)
        return;
    *it = value;
    {
        Guard guard(m_syncing);
        m_double->setValue(m_subs[property][0], value.width());
        m_double->setValue(m_subs[property][1], value.height());
    }
    notifyChanged(property);
    emit valueChanged(property, value);
}
void QtSizeFPropertyManager::setDecimals(QtProperty* property, int decimals)
{
    if (!m_values.contains(property))
        return;
    // The limited count goes to both subs, so their texts agree with the parent's; asking for -1
    // gives 0.
    m_decimals[property] = std::clamp(decimals, 0, 13);
    for (QtProperty* sub : m_subs[property])
        m_double->setDecimals(sub, m_decimals[property]);
    // The size itself is untouched, so rows refresh but no valueChanged goes out.
    notifyChanged(property);
}
void QtSizeFPropertyManager::initializeProperty(QtProperty* property)
{
    // A default QSizeF would be invalid, with -1 for both sides.
    m_values[property] = QSizeF(0, 0);
    m_decimals[property] = 2;
    m_subs[property] = {AddSub(m_double, property, tr("Width"), m_parentOf), AddSub(m_double, property, tr("Height"), m_parentOf)};
}
void QtSizeFPropertyManager::uninitializeProperty(QtProperty* property)
{
    // Undoes initializeProperty in full: subs, size and decimals all have an entry for the
    // property, and one left behind would stay under the pointer of a deleted property.
    DeleteSubs(m_subs.take(property), m_parentOf);
    m_values.remove(property);
    m_decimals.remove(property);
}
void QtSizeFPropertyManager::subChanged(QtProperty* sub, double value)
{
    QtProperty* parent = m_parentOf.value(sub);
    if (m_syncing || !parent)
        return;
    // Edits one side of a copy, chosen by the sub's position; the stored size is replaced in
    // setValue, which then sends the parent's signals.
    QSizeF s = m_values.value(parent);
    (m_subs[parent].indexOf(sub) == 0 ? s.rwidth() : s.rheight()) = value;
    setValue(parent, s);
}
