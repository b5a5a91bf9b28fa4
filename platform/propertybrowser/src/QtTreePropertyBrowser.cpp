/*
 * Shows properties as rows of a two-column tree and lets one value at a time be edited in place by
 * a widget from a factory. Each shown property gets a browser item paired with a tree row, and two
 * maps lead from row to item and from property to all its items. Edits go from the widget to the
 * property's manager, whose signals then refresh both the widget and every row of that property.
 * Items are built by makeItem and must be taken down by deleteItem, which keeps the maps, the
 * signal connections and the open editor in step.
 */
#include "PropertyBrowser/QtTreePropertyBrowser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

// ---- factories ----
QtAbstractEditorFactoryBase::QtAbstractEditorFactoryBase(QObject* parent) : QObject(parent) {}
QtAbstractEditorFactoryBase::~QtAbstractEditorFactoryBase() = default;

QtDoubleSpinBoxFactory::QtDoubleSpinBoxFactory(QObject* parent) : QtAbstractEditorFactoryBase(parent) {}
QtDoubleSpinBoxFactory::~QtDoubleSpinBoxFactory() = default;
// The cast also accepts subclasses of the manager type and gives false for null.
// setFactoryForManager relies on this answer before it registers a factory.
bool QtDoubleSpinBoxFactory::handles(const QtAbstractPropertyManager* manager) const
{
    return qobject_cast<const QtDoublePropertyManager*>(manager) != nullptr;
}
QWidget* QtDoubleSpinBoxFactory::createEditor(QtProperty* property, QWidget* parent)
{
    auto* manager = qobject_cast<QtDoublePropertyManager*>(property->propertyManager());
    if (!manager)
        return nullptr;
    auto* editor = new QDoubleSpinBox(parent);
    // Decimals come first because the spin box rounds its limits and value to them: at the default
    // two decimals, a minimum of 0.001 would become 0. The range must precede the value, or 150
    // would be clamped to the default maximum of 99.99.
    editor->setDecimals(manager->decimals(property));
    editor->setRange(manager->minimum(property), manager->maximum(property));
    editor->setSingleStep(manager->singleStep(property));
    editor->setValue(manager->value(property));
    // Typing 125 then writes once, when the entry is finished, instead of writing 1, 12 and 125.
    editor->setKeyboardTracking(false);
    QPointer<QtProperty> guarded(property);
    // Connected only after the initial value is set, so opening an editor writes nothing back. The
    // manager is the context object, so the connection ends with it, while the guarded pointer
    // covers a property that is deleted while the editor still exists.
    connect(editor, qOverload<double>(&QDoubleSpinBox::valueChanged), manager, [manager, guarded](double value) {
        if (guarded)
            manager->setValue(guarded, value);
    });
    // The manager signals for all its properties, hence the comparison. Here the property pointer
    // is only compared, never dereferenced, and the connection ends when the editor is deleted.
    connect(manager, &QtDoublePropertyManager::valueChanged, editor, [editor, property](QtProperty* changed, double value) {
        if (changed == property)
        {
            // Without the blocker, setValue would emit valueChanged and send the spin box's
            // rounded number back to the manager.
            const QSignalBlocker blocker(editor);
            editor->setValue(value);
        }
    });
    connect(manager, &QtDoublePropertyManager::rangeChanged, editor, [editor, property](QtProperty* changed, double lo, double hi) {
        if (changed == property)
        {
            // Narrowing the range can clamp the displayed number, for example from 8 to 5 when the
            // new range is 0 to 5. Blocking keeps that clamp from being written to the manager
            // from here.
            const QSignalBlocker blocker(editor);
            editor->setRange(lo, hi);
        }
    });
    return editor;
}

QtSpinBoxFactory::QtSpinBoxFactory(QObject* parent) : QtAbstractEditorFactoryBase(parent) {}
QtSpinBoxFactory::~QtSpinBoxFactory() = default;
bool QtSpinBoxFactory::handles(const QtAbstractPropertyManager* manager) const
{
    return qobject_cast<const QtIntPropertyManager*>(manager) != nullptr;
}
QWidget* QtSpinBoxFactory::createEditor(QtProperty* property, QWidget* parent)
{
    auto* manager = qobject_cast<QtIntPropertyManager*>(property->propertyManager());
    if (!manager)
        return nullptr;
    auto* editor = new QSpinBox(parent);
    // The range is set before the value because a new spin box runs from 0 to 99 and would cut 150
    // down to 99.
    editor->setRange(manager->minimum(property), manager->maximum(property));
    editor->setSingleStep(manager->singleStep(property));
    editor->setValue(manager->value(property));
    editor->setKeyboardTracking(false);
    QPointer<QtProperty> guarded(property);
    connect(editor, qOverload<int>(&QSpinBox::valueChanged), manager, [manager, guarded](int value) {
        if (guarded)
            manager->setValue(guarded, value);
    });
    connect(manager, &QtIntPropertyManager::valueChanged, editor, [editor, property](QtProperty* changed, int value) {
        if (changed == property)
        {
            const QSignalBlocker blocker(editor);
            editor->setValue(value);
        }
    });
    return editor;
}

QtCheckBoxFactory::QtCheckBoxFactory(QObject* parent) : QtAbstractEditorFactoryBase(parent) {}
QtCheckBoxFactory::~QtCheckBoxFactory() = default;
bool QtCheckBoxFactory::handles(const QtAbstractPropertyManager* manager) const
{
    return qobject_cast<const QtBoolPropertyManager*>(manager) != nullptr;
}
QWidget* QtCheckBoxFactory::createEditor(QtProperty* property, QWidget* parent)
{
    auto* manager = qobject_cast<QtBoolPropertyManager*>(property->propertyManager());
    if (!manager)
        return nullptr;
    auto* editor = new QCheckBox(parent);
    editor->setChecked(manager->value(property));
    QPointer<QtProperty> guarded(property);
    // The toggled signal also fires for setChecked in code, not just for clicks, so the initial
    // state is set before this connection and later updates block signals.
    connect(editor, &QCheckBox::toggled, manager, [manager, guarded](bool value) {
        if (guarded)
            manager->setValue(guarded, value);
    });
    connect(manager, &QtBoolPropertyManager::valueChanged, editor, [editor, property](QtProperty* changed, bool value) {
        if (changed == property)
        {
            const QSignalBlocker blocker(editor);
            editor->setChecked(value);
        }
    });
    return editor;
}

QtLineEditFactory::QtLineEditFactory(QObject* parent) : QtAbstractEditorFactoryBase(parent) {}
QtLineEditFactory::~QtLineEditFactory() = default;
bool QtLineEditFactory::handles(const QtAbstractPropertyManager* manager) const
{
    return qobject_cast<const QtStringPropertyManager*>(manager) != nullptr;
}
QWidget* QtLineEditFactory::createEditor(QtProperty* property, QWidget* parent)
{
    auto* manager = qobject_cast<QtStringPropertyManager*>(property->propertyManager());
    if (!manager)
        return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setText(manager->value(property));
    QPointer<QtProperty> guarded(property);
    // Written when the edit ends (Return or focus out), not at every key.
    connect(editor, &QLineEdit::editingFinished, manager, [manager, guarded, editor] {
        if (guarded)
            manager->setValue(guarded, editor->text());
    });
    connect(manager, &QtStringPropertyManager::valueChanged, editor, [editor, property](QtProperty* changed, const QString& value) {
        // After the user's own edit the texts already match, and calling setText anyway would move
        // the cursor to the end and drop the selection and undo history.
        if (changed == property && editor->text() != value)
        {
            const QSignalBlocker blocker(editor);
            editor->setText(value);
        }
    });
    return editor;
}

QtEnumEditorFactory::QtEnumEditorFactory(QObject* parent) : QtAbstractEditorFactoryBase(parent) {}
QtEnumEditorFactory::~QtEnumEditorFactory() = default;
bool QtEnumEditorFactory::handles(const QtAbstractPropertyManager* manager) const
{
    return qobject_cast<const QtEnumPropertyManager*>(manager) != nullptr;
}
QWidget* QtEnumEditorFactory::createEditor(QtProperty* property, QWidget* parent)
{
    auto* manager = qobject_cast<QtEnumPropertyManager*>(property->propertyManager());
    if (!manager)
        return nullptr;
    auto* editor = new QComboBox(parent);
    // Names go in before the index: with an empty list, setCurrentIndex(2) would select nothing,
    // and adding names would then select entry 0. That automatic selection also emits
    // currentIndexChanged, so the connection to the manager has to come later still.
    editor->addItems(manager->enumNames(property));
    editor->setCurrentIndex(manager->value(property));
    QPointer<QtProperty> guarded(property);
    // The manager's value is the position in the name list, so the combo box index is passed on
    // unchanged.
    connect(editor, qOverload<int>(&QComboBox::currentIndexChanged), manager, [manager, guarded](int value) {
        if (guarded)
            manager->setValue(guarded, value);
    });
    connect(manager, &QtEnumPropertyManager::valueChanged, editor, [editor, property](QtProperty* changed, int value) {
        if (changed == property)
        {
            const QSignalBlocker blocker(editor);
            editor->setCurrentIndex(value);
        }
    });
    return editor;
}

// ---- browser ----
QtTreePropertyBrowser::QtTreePropertyBrowser(QWidget* parent) : QWidget(parent), m_tree(new QTreeWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({tr("Property"), tr("Value")});
    m_tree->setRootIsDecorated(true);
    // The view's built-in editing is turned off; editors open through editItem, on a double click
    // or a direct call.
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* treeItem, int) {
        if (QtBrowserItem* item = m_itemOfTree.value(treeItem))
            editItem(item);
    });
    // Moving to another row, or to none, ends the edit. When editItem itself makes the row
    // current, the rows match and the editor stays.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        if (m_editedItem && (!current || m_editedItem->m_treeItem != current))
            closeEditor();
    });
}

// Teardown happens here because deleteItem needs the maps and the tree, which still exist in this
// body; the tree widget is deleted later, as a child of this widget.
QtTreePropertyBrowser::~QtTreePropertyBrowser()
{
    closeEditor();
    clear();
}

// Adding a property that is already at top level returns its existing item. The check ignores
// nested rows, so a property shown as a child can also get a top-level row of its own.
QtBrowserItem* QtTreePropertyBrowser::addProperty(QtProperty* property)
{
    if (!property)
        return nullptr;
    if (QtBrowserItem* existing = topLevelItem(property))
        return existing;
    QtBrowserItem* item = makeItem(property, nullptr);
    m_topLevel.append(item);
    m_tree->addTopLevelItem(item->m_treeItem);
    refreshSubtree(item);   // spanning needs the row in the tree
    return item;
}

// Builds the item, its row and, by recursion, those of all sub-properties. The caller must attach
// the result to m_topLevel or to the parent's children and put the row into the tree.
QtBrowserItem* QtTreePropertyBrowser::makeItem(QtProperty* property, QtBrowserItem* parent)
{
    auto* item = new QtBrowserItem(this, property, parent);
    item->m_treeItem = new QTreeWidgetItem();
    m_itemOfTree[item->m_treeItem] = item;
    m_itemsOf[property].append(item);
    watchManager(property->propertyManager());
    // Signals are connected with the first item only, since the handlers loop over all items of
    // the property. If B is shown both under A and at top level, a second connection would add
    // each new sub-property of B twice to both places. deleteItem disconnects with the last item,
    // so showing the property again starts afresh.
    if (m_itemsOf[property].size() == 1)
    {
        connect(property, &QtProperty::Changed, this, &QtTreePropertyBrowser::refresh, Qt::UniqueConnection);
        connect(property, &QObject::destroyed, this, [this, property] { propertyGone(property); });
        connect(property, &QtProperty::SubPropertyInserted, this, [this](QtProperty* parentProperty, QtProperty* sub, QtProperty*) {
            // value() returns a copy of the list, which matters because makeItem changes m_itemsOf
            // inside the loop.
            for (QtBrowserItem* shown : m_itemsOf.value(parentProperty))
            {
                QtBrowserItem* child = makeItem(sub, shown);
                shown->m_children.append(child);
                shown->m_treeItem->addChild(child->m_treeItem);
                // makeItem filled the rows while they were detached, so they are refreshed again
                // now that they are in the tree and can span columns.
                refreshSubtree(child);
            }
        });
        connect(property, &QtProperty::SubPropertyRemoved, this, [this](QtProperty* parentProperty, QtProperty* sub) {
            for (QtBrowserItem* shown : m_itemsOf.value(parentProperty))
                for (QtBrowserItem* child : QList<QtBrowserItem*>(shown->m_children))
                    if (child->m_property == sub)
                        deleteItem(child);
        });
    }
    for (QtProperty* sub : property->subProperties())
    {
        QtBrowserItem* child = makeItem(sub, item);
        item->m_children.append(child);
        item->m_treeItem->addChild(child->m_treeItem);
    }
    refreshItem(item);
    return item;
}

// Removes an item with its whole subtree, children first, so no child outlives the parent it
// points to.
void QtTreePropertyBrowser::deleteItem(QtBrowserItem* item)
{
    // The editor must close while the row still exists, because closeEditor uses both the row and
    // the item.
    if (item == m_editedItem)
        closeEditor();
    // Loops over a copy because each call removes the child from m_children.
    for (QtBrowserItem* child : QList<QtBrowserItem*>(item->m_children))
        deleteItem(child);
    if (item->m_parent)
        item->m_parent->m_children.removeOne(item);
    else
        m_topLevel.removeOne(item);
    QList<QtBrowserItem*>& shown = m_itemsOf[item->m_property];
    shown.removeOne(item);
    // The last item of this property is going, so its map entry and all connections from the
    // property to this browser go too. Connections from its manager stay, as other properties may
    // share it.
    if (shown.isEmpty())
    {
        m_itemsOf.remove(item->m_property);
        disconnect(item->m_property, nullptr, this, nullptr);
    }
    m_itemOfTree.remove(item->m_treeItem);
    delete item->m_treeItem;
    delete item;
}

void QtTreePropertyBrowser::removeProperty(QtProperty* property)
{
    if (QtBrowserItem* item = topLevelItem(property))
        deleteItem(item);
}

QList<QtBrowserItem*> QtTreePropertyBrowser::topLevelItems() const
{
    return m_topLevel;
}

QList<QtProperty*> QtTreePropertyBrowser::properties() const
{
    QList<QtProperty*> list;
    for (QtBrowserItem* item : m_topLevel)
        list.append(item->m_property);
    return list;
}

QtBrowserItem* QtTreePropertyBrowser::topLevelItem(QtProperty* property) const
{
    for (QtBrowserItem* item : m_topLevel)
        if (item->m_property == property)
            return item;
    return nullptr;
}

void QtTreePropertyBrowser::clear()
{
    // deleteItem takes the item out of m_topLevel, which is what ends this loop.
    while (!m_topLevel.isEmpty())
        deleteItem(m_topLevel.last());
}

bool QtTreePropertyBrowser::isExpanded(QtBrowserItem* item) const
{
    return item && m_itemOfTree.contains(item->m_treeItem) && item->m_treeItem->isExpanded();
}

void QtTreePropertyBrowser::setExpanded(QtBrowserItem* item, bool expanded)
{
    if (item && m_itemOfTree.contains(item->m_treeItem))
        item->m_treeItem->setExpanded(expanded);
}

// A null argument or a factory that does not handle the manager is ignored, leaving any earlier
// registration in place. A new factory replaces the old one from the next editItem on; an editor
// already open is kept.
void QtTreePropertyBrowser::setFactoryForManager(QtAbstractPropertyManager* manager, QtAbstractEditorFactoryBase* factory)
{
    if (!manager || !factory || !factory->handles(manager))
        return;
    m_factories[manager] = factory;
    watchManager(manager);
}

void QtTreePropertyBrowser::unsetFactoryForManager(QtAbstractPropertyManager* manager)
{
    // The open editor closes only if a factory was really removed and the edited property belongs
    // to this manager.
    if (m_factories.remove(manager) && m_editedItem && m_editedItem->m_property->propertyManager() == manager)
        closeEditor();
}

QtAbstractEditorFactoryBase* QtTreePropertyBrowser::factoryForManager(const QtAbstractPropertyManager* manager) const
{
    return m_factories.value(manager);
}

// Returns null, leaving any open editor alone, if the item is unknown, its manager has no factory,
// or the property is disabled or not editable.
QWidget* QtTreePropertyBrowser::editItem(QtBrowserItem* item)
{
    if (!item || !m_itemOfTree.contains(item->m_treeItem))
        return nullptr;
    QtProperty* property = item->m_property;
    QtAbstractEditorFactoryBase* factory = m_factories.value(property->propertyManager());
    if (!factory || !property->isEditable() || !property->isEnabled())
        return nullptr;
    // Only one editor exists at a time. Calling this for the item already being edited replaces
    // its editor. If the factory then returns null, no edit is in progress, since closeEditor has
    // cleared m_editedItem.
    closeEditor();
    m_editor = factory->createEditor(property, m_tree->viewport());
    if (!m_editor)
        return nullptr;
    // Set before the row becomes current, so that the currentItemChanged handler finds a match.
    m_editedItem = item;
    m_tree->setCurrentItem(item->m_treeItem);
    m_tree->setItemWidget(item->m_treeItem, 1, m_editor);
    m_editor->setFocus();
    return m_editor;
}

QWidget* QtTreePropertyBrowser::currentEditor() const
{
    return m_editor;
}

void QtTreePropertyBrowser::closeEditor()
{
    if (!m_editedItem)
        return;
    QtBrowserItem* item = m_editedItem;
    // Both members are cleared before the widget is removed, so a nested call caused by the
    // removal, such as through a focus change, returns at once.
    m_editedItem = nullptr;
    m_editor = nullptr;
    m_tree->removeItemWidget(item->m_treeItem, 1);   // deletes the editor
    refreshItem(item);
}

void QtTreePropertyBrowser::watchManager(QtAbstractPropertyManager* manager)
{
    // Called for every new item and every factory registration; without this test one change would
    // refresh the same rows several times.
    if (!manager || m_watched.contains(manager))
        return;
    m_watched.append(manager);
    connect(manager, &QtAbstractPropertyManager::propertyChanged, this, &QtTreePropertyBrowser::refresh);
    // The destroyed manager's address serves only as a key for dropping it from the watch list and
    // the factory map.
    connect(manager, &QObject::destroyed, this, [this, manager] {
        m_watched.removeOne(manager);
        m_factories.remove(manager);
    });
}

void QtTreePropertyBrowser::propertyGone(QtProperty* property)
{
    // The list is looked up afresh on each pass because deleteItem shrinks it and finally removes
    // the map entry. contains comes first since operator[] would insert an empty entry.
    while (m_itemsOf.contains(property) && !m_itemsOf[property].isEmpty())
        deleteItem(m_itemsOf[property].first());
    m_itemsOf.remove(property);
}

void QtTreePropertyBrowser::refresh(QtProperty* property)
{
    // A manager also reports properties that have no row here; for those the list is empty and
    // nothing happens.
    for (QtBrowserItem* item : m_itemsOf.value(property))
        refreshItem(item);
}

void QtTreePropertyBrowser::refreshSubtree(QtBrowserItem* item)
{
    refreshItem(item);
    for (QtBrowserItem* child : item->m_children)
        refreshSubtree(child);
}

void QtTreePropertyBrowser::refreshItem(QtBrowserItem* item)
{
    QtProperty* property = item->m_property;
    QTreeWidgetItem* row = item->m_treeItem;
    row->setText(0, property->propertyName());
    row->setText(1, property->valueText());
    row->setToolTip(0, property->toolTip());
    row->setDisabled(!property->isEnabled());
    // With marking on, a property without a value, such as a plain group heading, has its name
    // spread over both columns in bold on a dark background. The other branch resets all three, so
    // a row returns to normal when marking is switched off or a value appears.
    const bool mark = m_markWithoutValue && !property->hasValue();
    row->setFirstColumnSpanned(mark);
    QFont font = row->font(0);
    font.setBold(mark);
    row->setFont(0, font);
    row->setBackground(0, mark ? palette().brush(QPalette::Dark) : QBrush());
}

bool QtTreePropertyBrowser::propertiesWithoutValueMarked() const
{
    return m_markWithoutValue;
}

void QtTreePropertyBrowser::setPropertiesWithoutValueMarked(bool mark)
{
    m_markWithoutValue = mark;
    // m_itemOfTree holds nested rows as well as top-level ones, so no recursion is needed.
    for (QtBrowserItem* item : m_itemOfTree)
        refreshItem(item);
}

bool QtTreePropertyBrowser::rootIsDecorated() const
{
    return m_tree->rootIsDecorated();
}

void QtTreePropertyBrowser::setRootIsDecorated(bool decorated)
{
    m_tree->setRootIsDecorated(decorated);
}

bool QtTreePropertyBrowser::alternatingRowColors() const
{
    return m_tree->alternatingRowColors();
}

void QtTreePropertyBrowser::setAlternatingRowColors(bool alternate)
{
    m_tree->setAlternatingRowColors(alternate);
}

QtTreePropertyBrowser::ResizeMode QtTreePropertyBrowser::resizeMode() const
{
    return m_resizeMode;
}

void QtTreePropertyBrowser::setResizeMode(ResizeMode mode)
{
    m_resizeMode = mode;
    QHeaderView::ResizeMode headerMode = QHeaderView::Stretch;
    switch (mode)
    {
    case Interactive: headerMode = QHeaderView::Interactive; break;
    case Fixed: headerMode = QHeaderView::Fixed; break;
    case ResizeToContents: headerMode = QHeaderView::ResizeToContents; break;
    case Stretch: break;
    }
    // Only the name column gets the mode.
    m_tree->header()->setSectionResizeMode(0, headerMode);
}

int QtTreePropertyBrowser::splitterPosition() const
{
    return m_tree->header()->sectionSize(0);
}

void QtTreePropertyBrowser::setSplitterPosition(int position)
{
    // Takes effect in the Interactive and Fixed modes; with Stretch or ResizeToContents the header
    // works out the width itself. To get a 120 pixel name column, set one of the first two modes
    // and then pass 120.
    m_tree->header()->resizeSection(0, position);
}

// Callers may adjust the view through this pointer, but rows must be removed through the browser:
// deleting them directly would leave dangling pointers in its items and in m_itemOfTree.
QTreeWidget* QtTreePropertyBrowser::treeWidget() const
{
    return m_tree;
}
