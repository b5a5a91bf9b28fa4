/*
 * Keeps a graph of named properties and the managers that own them. A property holds its name,
 * flags and links to parents and children, but asks its manager for its value and text. Managers
 * create properties in addProperty and let subclasses set up and drop the stored value through
 * initializeProperty and uninitializeProperty. A deleted property reports to its manager through
 * propertyGone, so it may be deleted directly or through clear.
 */
#include "PropertyBrowser/QtProperty.h"

QtProperty::QtProperty(QtAbstractPropertyManager* manager) : m_manager(manager) {}

// Both loops run over copies, since removeSubProperty edits m_parents and m_subProperties on the
// way.
QtProperty::~QtProperty()
{
    // Unhook from parents and children first, then let the manager forget the value (compound
    // managers delete their sub-properties there).
    for (QtProperty* parent : QList<QtProperty*>(m_parents))
        parent->removeSubProperty(this);
    for (QtProperty* sub : QList<QtProperty*>(m_subProperties))
        removeSubProperty(sub);
    if (m_manager)
        m_manager->propertyGone(this);
}

QtAbstractPropertyManager* QtProperty::propertyManager() const
{
    return m_manager;
}

QString QtProperty::propertyName() const
{
    return m_name;
}

void QtProperty::setPropertyName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit Changed(this);
}

QString QtProperty::toolTip() const
{
    return m_toolTip;
}

void QtProperty::setToolTip(const QString& text)
{
    if (m_toolTip == text)
        return;
    m_toolTip = text;
    emit Changed(this);
}

bool QtProperty::isEditable() const
{
    return m_editable;
}

void QtProperty::setEditable(bool editable)
{
    if (m_editable == editable)
        return;
    m_editable = editable;
    emit Changed(this);
}

bool QtProperty::isEnabled() const
{
    return m_enabled;
}

void QtProperty::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit Changed(this);
}

QList<QtProperty*> QtProperty::subProperties() const
{
    return m_subProperties;
}

void QtProperty::addSubProperty(QtProperty* property)
{
    insertSubProperty(property, m_subProperties.isEmpty() ? nullptr : m_subProperties.last());
}

void QtProperty::insertSubProperty(QtProperty* property, QtProperty* after)
{
    if (!property || property == this || m_subProperties.contains(property))
        return;
    // No cycles: the new child must not be an ancestor.
    QList<QtProperty*> pending = m_parents;
    // Walks up through all parents, as a property can have several. Meeting the new child on the
    // way means it is already above this property, and the insert is dropped.
    while (!pending.isEmpty())
    {
        QtProperty* ancestor = pending.takeFirst();
        if (ancestor == property)
            return;
        pending += ancestor->m_parents;
    }
    // A null `after`, or one that is not a child (indexOf gives -1, plus 1), puts the property
    // first; after the child at index 1 it lands at 2.
    const int at = after ? m_subProperties.indexOf(after) + 1 : 0;
    m_subProperties.insert(at, property);
    property->m_parents.append(this);
    emit SubPropertyInserted(this, property, after);
}

void QtProperty::removeSubProperty(QtProperty* property)
{
    if (!m_subProperties.removeOne(property))
        return;
    property->m_parents.removeOne(this);
    emit SubPropertyRemoved(this, property);
}

bool QtProperty::hasValue() const
{
    return m_manager && m_manager->hasValue(this);
}

QString QtProperty::valueText() const
{
    return m_manager ? m_manager->valueText(this) : QString();
}

QtAbstractPropertyManager::QtAbstractPropertyManager(QObject* parent) : QObject(parent) {}

QtAbstractPropertyManager::~QtAbstractPropertyManager()
{
    // By now the subclass part is gone and only the empty base uninitializeProperty would run, so
    // managers with data call clear in their own destructors.
    clear();
}

QtProperty* QtAbstractPropertyManager::addProperty(const QString& name)
{
    auto* property = new QtProperty(this);
    property->m_name = name;
    m_properties.insert(property);
    initializeProperty(property);
    emit propertyInserted(property);
    return property;
}

QSet<QtProperty*> QtAbstractPropertyManager::properties() const
{
    return m_properties;
}

void QtAbstractPropertyManager::clear()
{
    // Each delete comes back through propertyGone, which takes the property out of m_properties,
    // so the loop starts again from begin until the set is empty.
    while (!m_properties.isEmpty())
        delete *m_properties.begin();
}

bool QtAbstractPropertyManager::hasValue(const QtProperty* /*property*/) const
{
    return true;
}

QString QtAbstractPropertyManager::valueText(const QtProperty* /*property*/) const
{
    return QString();
}

void QtAbstractPropertyManager::uninitializeProperty(QtProperty* /*property*/) {}

void QtAbstractPropertyManager::notifyChanged(QtProperty* property)
{
    emit propertyChanged(property);
}

void QtAbstractPropertyManager::propertyGone(QtProperty* property)
{
    if (!m_properties.remove(property))
        return;
    // Sent while the manager still holds the value, as uninitializeProperty drops it next.
    emit propertyDestroyed(property);
    uninitializeProperty(property);
}
