/*
 * Draws the rows of a combo box's list, giving separator rows a thin line and leaving all others
 * to the base delegate. A row is a separator when its accessible description is "separator", the
 * mark QComboBox::insertSeparator() sets. Painting and sizing make the same test, and both use the
 * combo box's style, so the combo box must outlive the delegate's use.
 */
#include "Paletra/ComboBoxDefaultItemDelegate.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace Ynk {

namespace {

bool isComboSeparator(const QModelIndex& index)
{
    return index.data(Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
}

} // namespace

ComboBoxDefaultItemDelegate::ComboBoxDefaultItemDelegate(QObject* parent, QComboBox* comboBox)
    : QStyledItemDelegate(parent)
    , comboBox(comboBox)
{
}

ComboBoxDefaultItemDelegate::~ComboBoxDefaultItemDelegate() = default;

void ComboBoxDefaultItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    if (!isComboSeparator(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QRect rect = option.rect;
    // The line spans the whole viewport, even where the item's own rectangle is narrower.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        rect.setWidth(view->viewport()->width());
    QStyleOption separator;
    separator.rect = rect;
    comboBox->style()->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &separator, painter, comboBox);
}

QSize ComboBoxDefaultItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (isComboSeparator(index)) {
        const int extent = comboBox->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, comboBox);
        return QSize(extent, extent);
    }
    return QStyledItemDelegate::sizeHint(option, index);
}

} // namespace Ynk
