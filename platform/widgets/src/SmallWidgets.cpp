/*
 * Derives a tab widget and three buttons from their Qt classes with hardly any change, and offers
 * a function that shows a widget at a point given in that widget's own coordinates.
 */
#include "Widgets/SmallWidgets.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>

#include <algorithm>

namespace Qyr::Oskel::Widgets {

TabWidget::TabWidget(QWidget* parent) : QTabWidget(parent) {}
TabWidget::~TabWidget() = default;

QTabBar* TabWidget::tabBar() const
{
    return QTabWidget::tabBar();
}

ToolButton::ToolButton(QWidget* parent) : QToolButton(parent) {}
ToolButton::~ToolButton() = default;

PushButton::PushButton(QWidget* parent) : QPushButton(parent) {}
PushButton::~PushButton() = default;

CheckBox::CheckBox(QWidget* parent) : QCheckBox(parent) {}
CheckBox::~CheckBox() = default;

void MoveAndShowWidgetNextTo(const QPoint& point, QWidget* widget)
{
    if (!widget)
        return;
    QPoint target = widget->mapToGlobal(point);
    // An embedded child is positioned in its parent's coordinates, a window in global ones; only a
    // window is kept inside the screen.
    if (widget->parentWidget() && !widget->isWindow())
        target = widget->parentWidget()->mapFromGlobal(target);
    else if (QScreen* screen = QGuiApplication::screenAt(target))
    {
        const QRect area = screen->availableGeometry();
        const QSize size = widget->frameGeometry().size();
        // With a screen area from 0 to 1919 and a widget 200 wide, x is limited to 1720. The inner
        // max keeps the upper limit from falling below the lower, which std::clamp forbids, so an
        // oversized widget starts at the left edge.
        target.setX(std::clamp(target.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
        target.setY(std::clamp(target.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    widget->move(target);
    widget->show();
}

} // namespace Qyr::Oskel::Widgets
