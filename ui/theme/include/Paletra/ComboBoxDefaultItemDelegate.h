#pragma once
// The item delegate the base style gives combo boxes: separator rows are drawn as a thin line.

#include "Paletra/PaletraExport.h"

#include <QStyledItemDelegate>

class QComboBox;

namespace Ynk {

class PALETRA_EXPORT ComboBoxDefaultItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    ComboBoxDefaultItemDelegate(QObject* parent, QComboBox* comboBox);
    ~ComboBoxDefaultItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QComboBox* comboBox; // not owned
};

} // namespace Ynk
