#pragma once
// An XML document as a one-column tree model: one row per child node of the chosen root element,
// shown by its "name" attribute or its tag name. The document stays the caller's.

#include "Tabula/DomDocumentItem.h"

#include <QAbstractItemModel>

class QDomDocument;

namespace Ynk::Models {

class TABULA_EXPORT DomDocumentItemModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit DomDocumentItemModel(QObject* parent = nullptr);
    ~DomDocumentItemModel() override;

    // Shows the document under its first element of the tag name (the document element when the
    // name is empty or does not occur). A null document leaves the model empty.
    void initialize(QDomDocument* document, QString rootTagName = QString());
    void clear();

    const QDomDocument* getDocument() const { return m_document; }
    const DomDocumentItem* getRootItem() const { return m_rootItem; }
    DomDocumentItem* getItem(const QModelIndex& index) const;
    DomDocumentItem* getItem(const QString& internalName, DomDocumentItem* start = nullptr) const;
    QModelIndex getIndex(DomDocumentItem* item) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

protected:
    void createRootItem(QDomElement& element);

private:
    QDomDocument* m_document = nullptr;
    DomDocumentItem* m_rootItem = nullptr;
};

} // namespace Ynk::Models
