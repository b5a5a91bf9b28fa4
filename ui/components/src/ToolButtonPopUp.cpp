/*
 * Builds tool buttons that open a menu holding one arbitrary widget, and a variant whose menu
 * holds a group of buttons. The base class wraps the widget in a widget action and makes a new
 * menu each time the widget is set, while the button paints its own small triangle and decides
 * whether a press toggles it or opens the menu. In the group variant a checked button hands its
 * icon, text and tool tip to the tool button and closes the menu. When the parent is a tool bar,
 * the group is laid out across the bar, and the menu shifts itself on show to sit centred on its
 * button.
 */
#include "Knobset/ToolButtonGroupPopUp.h"
#include "Knobset/ToolButtonPopUp.h"
#include "Knobset/ToolButtonPopUpBase.h"

#include "Knobset/ButtonGroupWidget.h"
#include "ToolButtonPopUpMenu.h"

#include <QVariant>
#include <QAbstractButton>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolBar>
#include <QWidgetAction>

namespace Ynk::Components {

ToolButtonPopUpBase::ToolButtonPopUpBase(QWidget* parent) : QToolButton(parent)
{
    setProperty("no menu arrow", true);
    // InstantPopup opens the menu on the press itself; mousePressEvent steps in first where the
    // button should toggle instead.
    setPopupMode(QToolButton::InstantPopup);
}

void ToolButtonPopUpBase::setDrawPopUpIndicator(bool draw)
{
    // The flag affects more than painting: mousePressEvent sets a menu region apart only while it
    // is on.
    m_drawPopUpIndicator = draw;
    update();
}

QMenu* ToolButtonPopUpBase::createMenuInstance()
{
    return new QMenu(this);
}

// Setting the same widget again reuses its action. A QWidgetAction owns its default widget, so a
// second action around the same widget would give it two owners.
void ToolButtonPopUpBase::setMenuWidget(QWidget* widget)
{
    QWidgetAction* kept = nullptr;
    if (QMenu* current = menu()) {
        while (!current->actions().isEmpty()) {
            QAction* action = current->actions().first();
            if (auto* widgetAction = qobject_cast<QWidgetAction*>(action); widgetAction != nullptr &&
                                                                            widgetAction->defaultWidget() == widget)
                kept = widgetAction;
            current->removeAction(action);
        }
        // The old menu is detached but not deleted. A kept action is still a child of the menu it
        // was created for and would be destroyed with it, taking the widget along.
        setMenu(nullptr);
    }
    QMenu* fresh = createMenuInstance();
    setMenu(fresh);
    if (kept == nullptr) {
        kept = new QWidgetAction(fresh);
        kept->setDefaultWidget(widget);
    }
    fresh->addAction(kept);
}

void ToolButtonPopUpBase::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    if (!m_drawPopUpIndicator)
        return;
    const double w = width();
    const double h = height();
    // On a 40 x 40 button x and y are 30, so the triangle runs through (30, 31), (33, 38) and (36,
    // 31). Its width is fixed at 6; its depth grows with the button.
    const double x = w * 3 * 0.25;
    const double y = h * 3 * 0.25;
    QPainterPath triangle;
    triangle.moveTo(x, y + 1);
    triangle.lineTo(x + 3, h - 2);
    triangle.lineTo(x + 6, y + 1);
    triangle.closeSubpath();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillPath(triangle,
                     palette().brush(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
}

void ToolButtonPopUpBase::mousePressEvent(QMouseEvent* event)
{
    if (isCheckable() && m_drawPopUpIndicator) {
        // The lower-right ninth belongs to the menu: on a 30 x 30 button it runs from (20, 20) to
        // (30, 30).
        const QRectF menuRegion(QPointF(2.0 * width() / 3.0, 2.0 * height() / 3.0), QPointF(width(), height()));
        if (!menuRegion.contains(event->localPos())) {
            // toggle() emits toggled but not clicked. Returning here keeps the press from the base
            // class, which would open the menu.
            toggle();
            event->accept();
            return;
        }
    }
    QToolButton::mousePressEvent(event);
}

ToolButtonPopUp::ToolButtonPopUp(QWidget* parent) : ToolButtonPopUpBase(parent) {}

void ToolButtonPopUp::setMenuWidget(QWidget* widget)
{
    ToolButtonPopUpBase::setMenuWidget(widget);
}

namespace {
Qt::Orientation knobsetPerpendicular(Qt::Orientation orientation)
{
    return orientation == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal;
}
} // namespace

ToolButtonGroupPopUp::ToolButtonGroupPopUp(QWidget* parent)
    : ToolButtonPopUpBase(parent), m_group(new ButtonGroupWidget(this))
{
    setMenuWidget(m_group);
    connect(m_group, &ButtonGroupWidget::buttonToggled, this, [this](QAbstractButton* button, bool checked) {
        // Switching buttons reports the old one as unchecked and the new one as checked; only the
        // latter may set the look.
        if (!checked || !m_group->isExclusive())
            return;
        setIcon(button->icon());
        setText(button->text());
        setToolTip(button->toolTip());
        if (menu() != nullptr)
            menu()->close();
    });
    if (auto* toolBar = qobject_cast<QToolBar*>(parent)) {
        m_group->setOrientation(knobsetPerpendicular(toolBar->orientation()));
        connect(toolBar, &QToolBar::orientationChanged, this, [this](Qt::Orientation orientation) {
            m_group->setOrientation(knobsetPerpendicular(orientation));
            // The menu is rebuilt around the turned group; as the widget is the same, its action
            // is carried over.
            setMenuWidget(m_group);
        });
    }
}

QMenu* ToolButtonGroupPopUp::createMenuInstance()
{
    auto* popup = new ToolButtonPopUpMenu(this);
    // The hint is added to the flags the menu already has, so it remains a popup.
    popup->setWindowFlags(popup->windowFlags() | Qt::NoDropShadowWindowHint);
    return popup;
}

void ToolButtonGroupPopUp::addButton(QAbstractButton* button)
{
    if (auto* toolButton = qobject_cast<QToolButton*>(button))
        toolButton->setAutoRaise(true);
    m_group->addButton(button);
}

void ToolButtonGroupPopUp::removeButton(QAbstractButton* button)
{
    m_group->removeButton(button);
}

void ToolButtonGroupPopUp::setButtons(const QList<QAbstractButton*>& buttons)
{
    m_group->setButtons(buttons);
}

QAbstractButton* ToolButtonGroupPopUp::getButton(int index) const
{
    return m_group->getButton(index);
}

QList<QAbstractButton*> ToolButtonGroupPopUp::getButtons() const
{
    return m_group->getButtons();
}

QAbstractButton* ToolButtonGroupPopUp::getCheckedButton() const
{
    return m_group->getCheckedButton();
}

bool ToolButtonGroupPopUp::isExclusive() const
{
    return m_group->isExclusive();
}

void ToolButtonGroupPopUp::setExclusive(bool exclusive)
{
    m_group->setExclusive(exclusive);
}

ToolButtonPopUpMenu::ToolButtonPopUpMenu(QToolButton* button) : QMenu(button), m_button(button) {}

void ToolButtonPopUpMenu::showEvent(QShowEvent* event)
{
    // The base class runs first; the shift then starts from the position the menu was given.
    QMenu::showEvent(event);
    auto* toolBar = qobject_cast<QToolBar*>(m_button->parentWidget());
    if (toolBar == nullptr)
        return;
    if (toolBar->orientation() == Qt::Horizontal)
        move(x() - (width() - m_button->width()) / 2, y());
    else
        move(x(), y() - ((height() - m_button->height()) / 2 + 1));
}

} // namespace Ynk::Components
