#pragma once
// A layout that places its items in rows and wraps to the next row when the width runs out. It can
// fit its parent widget's height to the rows (parent with a Fixed or Maximum vertical policy).

#include "Knobset/KnobsetExport.h"

#include <QLayout>
#include <QList>
#include <QStyle>

namespace Ynk::Components {

class KNOBSET_EXPORT FlowLayout : public QLayout
{
public:
    explicit FlowLayout(int margin = -1, int horizontalSpacing = -1, int verticalSpacing = -1);
    explicit FlowLayout(QWidget* parent, int margin = -1, int horizontalSpacing = -1, int verticalSpacing = -1);
    ~FlowLayout() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;

    int horizontalSpacing() const;
    int verticalSpacing() const;

private:
    void commonInit(int margin);
    int doLayout(const QRect& rect, bool testOnly) const;
    int smartSpacing(QStyle::PixelMetric metric) const;
    int fallbackSpacing(QLayoutItem* item, Qt::Orientation orientation) const;

    QList<QLayoutItem*> m_items;
    int m_horizontalSpacing;
    int m_verticalSpacing;
};

} // namespace Ynk::Components
