/*
 * Mirrors the nodes under a chosen XML element as a tree of items and serves that tree to Qt
 * views. Initializing the model builds a root item, which recursively creates one item per child
 * node. Model indexes carry raw item pointers, so lookups go straight from an index to its item,
 * and the tree is replaced only inside a model reset. The root item itself is never a row; an
 * invalid index stands for it.
 */
#include "Tabula/DomDocumentItemModel.h"

#include <QDomDocument>
#include <QDomNodeList>
#include <QtDebug>

namespace Ynk::Models {

// --- DomDocumentItem --------------------------------------------------------------------------

DomDocumentItem::DomDocumentItem(const QDomElement& element, DomDocumentItem* parent)
    : m_element(element), m_parent(parent)
{
    // Text and comment nodes arrive as null elements and keep both names empty.
    if (!element.isNull()) {
        const QString name = element.attribute(QStringLiteral("name"));
        m_displayName = name.isEmpty() ? element.tagName() : name;
    }
    m_internalName = m_displayName;
}

DomDocumentItem::~DomDocumentItem()
{
    // Leaves the parent's list first, so that the parent does not delete this item a second time.
    if (m_parent != nullptr)
        m_parent->m_children.removeAll(this);
    while (!m_children.isEmpty()) {
        DomDocumentItem* child = m_children.takeFirst();
        // With its parent cleared, the child's destructor does not reach back into the list being
        // emptied here.
        child->m_parent = nullptr;
        delete child;
    }
}

void DomDocumentItem::initialize()
{
    // The item joins its parent's list here, not in the constructor, so an item that is built but
    // not initialized is not yet a row.
    if (m_parent != nullptr) {
        m_parent->m_children.append(this);
        // An item made for an element that is not in the document yet is inserted into it.
        if (m_parent->m_element.childNodes().count() < m_parent->m_children.size())
            m_parent->m_element.appendChild(m_element);
    }
    for (int i = 0; i < m_element.childNodes().count(); ++i) {
        // Nodes that are not elements still get an item, which keeps row numbers equal to node
        // positions.
        const QDomElement child = m_element.childNodes().at(i).toElement();
        auto* item = new DomDocumentItem(child, this);
        item->initialize();
    }
}

DomDocumentItem* DomDocumentItem::createChildItem(const QDomElement& element)
{
    auto* item = new DomDocumentItem(element, this);
    item->initialize();
    return item;
}

void DomDocumentItem::addChild(DomDocumentItem* item, int row)
{
    // A negative row is refused, while one past the end appends.
    if (item == nullptr || row < 0 || item == this)
        return;
    // An item listed by another parent moves: one parent owns it at a time.
    if (item->m_parent != nullptr)
        item->m_parent->m_children.removeAll(item);
    if (row < m_children.size())
        m_children.insert(row, item);
    else
        m_children.append(item);
    // Inserting a node that is elsewhere in the document moves it.
    const QDomNodeList nodes = m_element.childNodes();
    if (row < nodes.count())
        m_element.insertBefore(item->m_element, nodes.at(row));
    else
        m_element.appendChild(item->m_element);
    item->m_parent = this;
}

// Takes the item out of the list and its element out of the XML, but does not delete the item: the
// caller owns it afterwards.
void DomDocumentItem::removeChild(DomDocumentItem* item)
{
    if (item == nullptr)
        return;
    m_children.removeAll(item);
    m_element.removeChild(item->m_element);
    item->m_parent = nullptr;
}

DomDocumentItem* DomDocumentItem::getChild(int row) const
{
    // Out-of-range rows give null, which the sibling methods and index() rely on.
    return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr;
}

int DomDocumentItem::getNumChildren() const
{
    return m_children.size();
}

int DomDocumentItem::getChildNumber() const
{
    // Searches the parent's list, so the cost grows with the number of siblings. An item without a
    // parent reports 0.
    return m_parent != nullptr ? m_parent->m_children.indexOf(const_cast<DomDocumentItem*>(this)) : 0;
}

DomDocumentItem* DomDocumentItem::getNextSibling() const
{
    // An item's first child comes before the next row of its own parent.
    if (!m_children.isEmpty())
        return m_children.first();
    if (m_parent == nullptr)
        return nullptr;
    if (DomDocumentItem* next = m_parent->getChild(getChildNumber() + 1))
        return next;
    if (m_parent->m_parent != nullptr)
        return m_parent->m_parent->getChild(m_parent->getChildNumber() + 1);
    return nullptr;
}

DomDocumentItem* DomDocumentItem::getPreviousSibling() const
{
    if (m_parent == nullptr)
        return nullptr;
    // For row 0 this asks for row -1 and gets null, so the step goes up to the parent.
    DomDocumentItem* previous = m_parent->getChild(getChildNumber() - 1);
    if (previous == nullptr)
        return m_parent;
    return previous->m_children.isEmpty() ? previous : previous->m_children.last();
}

Qt::ItemFlags DomDocumentItem::getItemFlags() const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// --- DomDocumentItemModel ---------------------------------------------------------------------

DomDocumentItemModel::DomDocumentItemModel(QObject* parent) : QAbstractItemModel(parent) {}

DomDocumentItemModel::~DomDocumentItemModel()
{
    clear();
}

void DomDocumentItemModel::initialize(QDomDocument* document, QString rootTagName)
{
    beginResetModel();
    m_document = document;
    clear();
    if (document == nullptr) {
        qWarning("DomDocumentItemModel::initialize: no document; the model stays empty");
        endResetModel();
        return;
    }
    // A document without a root element gives a null element here, and with it a root item that
    // has no rows.
    QDomElement root = document->documentElement();
    if (!rootTagName.isEmpty()) {
        const QDomNodeList tagged = document->elementsByTagName(rootTagName);
        if (!tagged.isEmpty())
            root = tagged.at(0).toElement();
    }
    createRootItem(root);
    endResetModel();
}

void DomDocumentItemModel::clear()
{
    // Indexes held by views point into the tree, so the reset is announced before the items are
    // deleted.
    beginResetModel();
    delete m_rootItem;
    m_rootItem = nullptr;
    endResetModel();
}

// Overwrites the root pointer without deleting the old tree, so clear() has to run first.
void DomDocumentItemModel::createRootItem(QDomElement& element)
{
    m_rootItem = new DomDocumentItem(element, nullptr);
    m_rootItem->initialize();
}

// An invalid index means the root item, which is null while the model is empty; index() and
// rowCount() test for that first.
DomDocumentItem* DomDocumentItemModel::getItem(const QModelIndex& index) const
{
    if (index.isValid()) {
        if (auto* item = static_cast<DomDocumentItem*>(index.internalPointer()))
            return item;
    }
    return m_rootItem;
}

// Searches depth first, parents before children, and returns the first match when names repeat. A
// null start means the root.
DomDocumentItem* DomDocumentItemModel::getItem(const QString& internalName, DomDocumentItem* start) const
{
    if (start == nullptr)
        start = m_rootItem;
    if (start == nullptr)
        return nullptr;
    if (start->getInternalName() == internalName)
        return start;
    for (int i = 0; i < start->getNumChildren(); ++i) {
        if (DomDocumentItem* found = getItem(internalName, start->getChild(i)))
            return found;
    }
    return nullptr;
}

QModelIndex DomDocumentItemModel::getIndex(DomDocumentItem* item) const
{
    return item != nullptr ? createIndex(item->getChildNumber(), 0, item) : QModelIndex();
}

QModelIndex DomDocumentItemModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || m_rootItem == nullptr)
        return QModelIndex();
    DomDocumentItem* child = getItem(parent)->getChild(row);
    return child != nullptr ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex DomDocumentItemModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    // A top-level row has the root item as its parent and reports an invalid index, because the
    // root is not shown. For a deeper item the parent's row is looked up in the grandparent's
    // list.
    DomDocumentItem* parentItem = getItem(index)->getParent();
    if (parentItem == nullptr || parentItem == m_rootItem)
        return QModelIndex();
    return createIndex(parentItem->getChildNumber(), 0, parentItem);
}

int DomDocumentItemModel::rowCount(const QModelIndex& parent) const
{
    if (m_rootItem == nullptr)
        return 0;
    return getItem(parent)->getNumChildren();
}

int DomDocumentItemModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant DomDocumentItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != 0 || role != Qt::DisplayRole)
        return QVariant();
    return getItem(index)->getDisplayName();
}

Qt::ItemFlags DomDocumentItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return getItem(index)->getItemFlags();
}

} // namespace Ynk::Models
