#pragma once
// One item per child node of an XML element: its element (a null element for text and comments),
// its display name (the "name" attribute, else the tag name) and its children, which it owns.
// Items are not copyable: a copy would share the ownership of the children.

#include "Tabula/TabulaExport.h"

#include <QDomElement>
#include <QList>
#include <QString>
#include <Qt>

namespace Ynk::Models {

class TABULA_EXPORT DomDocumentItem
{
public:
    DomDocumentItem(const QDomElement& element, DomDocumentItem* parent);
    virtual ~DomDocumentItem();
    DomDocumentItem(const DomDocumentItem&) = delete;
    DomDocumentItem& operator=(const DomDocumentItem&) = delete;

    // Builds the subtree: one child item per child node of the element.
    void initialize();

    void addChild(DomDocumentItem* item, int row);
    void removeChild(DomDocumentItem* item);
    DomDocumentItem* getChild(int row) const;
    int getNumChildren() const;
    int getChildNumber() const;
    DomDocumentItem* getParent() const { return m_parent; }
    DomDocumentItem* getNextSibling() const;
    DomDocumentItem* getPreviousSibling() const;
    const QDomElement& getElement() const { return m_element; }
    const QString& getDisplayName() const { return m_displayName; }
    const QString& getInternalName() const { return m_internalName; }
    Qt::ItemFlags getItemFlags() const;

protected:
    DomDocumentItem* createChildItem(const QDomElement& element);

private:
    QDomElement m_element;
    QString m_displayName;
    QString m_internalName;
    QList<DomDocumentItem*> m_children;
    DomDocumentItem* m_parent = nullptr;
};

} // namespace Ynk::Models
