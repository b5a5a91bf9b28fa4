// Primitive elements of the base style: buttons, indicators, arrows, item views, frames, panels and
// the card surfaces. Elements not painted here go to the base.
#include "Paletra/BaseStyle.h"

#include "Inkwell/Helpers.h"
#include "Paletra/ThemeResources.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleOption>
#include <QToolButton>

#include <algorithm>

namespace Ynk {

namespace primitive_detail {

using Corners = Helpers::StraightCornerFlags;

// A null object and an unset property both read as false, so the drawing code can ask for a mark
// without checking the widget first.
bool flagOf(const QObject* object, const char* name)
{
    return object != nullptr && object->property(name).toBool();
}

// An unset property is an invalid variant, which does not equal true, so no error is shown by
// default.
bool errorIndicatorOn(const QWidget* widget)
{
    return widget != nullptr && widget->property("drawErrorIndicator") == QVariant(true);
}

// Date edits derive from QAbstractSpinBox, so the button panel sees one as a spin box as well;
// this test separates the edit with a single drop-down button from those with up and down buttons.
// A null widget fails the cast and gives false.
bool isCalendarDateEdit(const QWidget* widget)
{
    const auto* edit = qobject_cast<const QDateTimeEdit*>(widget);
    return edit != nullptr && !widget->inherits("QTimeEdit") && edit->calendarPopup();
}

// Whether the control's own frame is drawn: combo boxes and spin boxes can switch it off, every other
// widget (and no widget) counts as framed.
bool controlHasFrame(const QWidget* widget)
{
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->hasFrame();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
        return spin->hasFrame();
    return true;
}

// Looks for a frame among the combo box's children, since Qt keeps the popup list in one. If no
// frame is found the popup counts as closed, and so does every widget that is not a combo box.
bool comboPopupOpen(const QWidget* widget)
{
    if (qobject_cast<const QComboBox*>(widget) == nullptr)
        return false;
    const QFrame* container = widget->findChild<QFrame*>();
    return container != nullptr && container->isVisible();
}

// Moves the edges to pixel centres so that a one-pixel pen covers whole pixels. A rectangle at 0,0
// of 20 by 10 becomes 0.5,0.5 of 19 by 9, and its outline then fills exactly the original 20 by
// 10.
QRectF innerRect(const QStyleOption* option)
{
    return QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
}

// A disabled control under the mouse does not count as hovered.
bool hoveredState(QStyle::State state)
{
    return (state & QStyle::State_Enabled) && (state & QStyle::State_MouseOver);
}

// Focus alone is not enough: the state must also say that focus is to be shown for keyboard use,
// so a control focused by a click keeps its resting border.
bool keyboardFocusedState(QStyle::State state)
{
    return (state & QStyle::State_HasFocus) && (state & QStyle::State_KeyboardFocusChange);
}

// A button held down and a button that is checked are treated alike.
bool downState(QStyle::State state)
{
    return (state & QStyle::State_Sunken) || (state & QStyle::State_On);
}

// No widget counts as enabled, so drawing without one uses the normal colours.
bool widgetEnabled(const QWidget* widget)
{
    return widget == nullptr || widget->isEnabled();
}

// The theme's radius is cut to a whole number, so 2.5 becomes 2 and anything below 1 gives square
// corners.
int baseRadius()
{
    return int(ThemeResources::getCornerRadius(QStringLiteral("BaseSize")));
}

int mediumRadius()
{
    return int(ThemeResources::getCornerRadius(QStringLiteral("MediumSize")));
}

// Normal mode and Off state are asked for whatever the control's state, because the caller has
// already put that state into the brush. The icon may return a pixmap smaller than the size asked
// for, but not a larger one.
QPixmap recolouredPixmap(const QIcon& icon, const QBrush& brush, int size)
{
    return ThemeColorHelper::getModifiedIconWithForegroundBrush(icon, brush).pixmap(size, size, QIcon::Normal,
                                                                                     QIcon::Off);
}

// The arrow icons, made once per process.
const QIcon& arrowIcon(QStyle::PrimitiveElement element, bool calendar)
{
    // All five icons are created together on the first call, and the returned references stay
    // valid for the rest of the process.
    static const QIcon left = QIcon::fromTheme(QStringLiteral("chevron.left"));
    static const QIcon right = QIcon::fromTheme(QStringLiteral("chevron.right"));
    static const QIcon up = QIcon::fromTheme(QStringLiteral("chevron.up"));
    static const QIcon down = QIcon::fromTheme(QStringLiteral("chevron.down"));
    static const QIcon calendarIcon = QIcon::fromTheme(QStringLiteral("view.calendar"));
    // The calendar flag matters only for the down arrow; left, right and up ignore it.
    switch (element) {
    case QStyle::PE_IndicatorArrowLeft: return left;
    case QStyle::PE_IndicatorArrowRight: return right;
    case QStyle::PE_IndicatorArrowUp: return up;
    default: return calendar ? calendarIcon : down;
    }
}

bool isPeriodicTableView(const QWidget* widget)
{
    return widget != nullptr && widget->inherits("Ynk::PeriodicTable::PeriodicTableView");
}

} // namespace primitive_detail

// Each case handled in the switch returns, even when it decides to paint nothing, so the base does
// not add its own look. Elements that fall out of the switch are offered to drawFramePrimitive and
// reach the base only if that returns false. Some cases paint parts of themselves through proxy(),
// so that a style wrapped around this one can still replace those parts.
void BaseStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    using namespace primitive_detail;
    // Everything below dereferences both pointers, so an incomplete call is passed on unchanged.
    if (option == nullptr || painter == nullptr) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const State state = option->state;
    const bool enabled = state & State_Enabled;
    const int R = baseRadius();

    switch (element) {
    case PE_PanelButtonCommand:
    case PE_PanelButtonBevel: {
        painter->save();
        QRectF r = innerRect(option);
        // One lookup gives the background, border and foreground for the current state; the steps
        // below change the border colour or skip the fill but do not look the brushes up again.
        const ButtonBrushes b = getButtonBrushes(option, widget);
        painter->setPen(Qt::NoPen);
        painter->setBrush(b.background);
        const bool circular = flagOf(widget, "circular");
        // Smoothing is switched on only when there are curves to draw, which keeps the straight
        // edges of square buttons sharp.
        painter->setRenderHint(QPainter::Antialiasing, circular || R > 0);
        // The full width is more than any corner can use, so a circular button comes out fully
        // rounded.
        const qreal rho = circular ? r.width() : qreal(ThemeResources::getCornerRadius(QStringLiteral("BaseSize")));

        // Three sources can say that a popup is open: the combo box's list, a push button's menu
        // and a tool button's menu. Circular push buttons are left out because they have no
        // corners to straighten.
        bool popupOpen = comboPopupOpen(widget);
        if (const auto* push = qobject_cast<const QPushButton*>(widget); push != nullptr && !circular)
            popupOpen = push->menu() != nullptr && push->menu()->isVisible();
        const auto* toolButton = qobject_cast<const QToolButton*>(widget);
        if (toolButton != nullptr)
            popupOpen = toolButton->menu() != nullptr && toolButton->menu()->isVisible();

        // A flag names a corner to be drawn straight, so the empty set rounds all four. Corners
        // are straightened where the button touches something else: the edit field, an open popup
        // or the other half of a split button.
        Corners corners;
        const bool spinBox = qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
        // Checked inside the spin box branch because such an edit passes both tests; its single
        // button spans the full height and keeps both right corners round.
        const bool calendarEdit = isCalendarDateEdit(widget);
        if (spinBox) {
            if (calendarEdit)
                corners = Helpers::StraightTopLeft | Helpers::StraightBottomLeft;
            else if (widget->height() / 2.0 > r.top())
                corners = Helpers::StraightTopLeft | Helpers::StraightBottomRight | Helpers::StraightBottomLeft;
            else
                corners = Helpers::StraightTopLeft | Helpers::StraightTopRight | Helpers::StraightBottomLeft;
        } else if (popupOpen) {
            // The popup opens below, so the lower corners are made straight to join it.
            corners = Helpers::StraightBottomRight | Helpers::StraightBottomLeft;
        } else if (toolButton != nullptr && toolButton->popupMode() == QToolButton::MenuButtonPopup) {
            // A split button is painted as two panels. The option's subControls tell which half
            // this is: the menu half is straight on the left, the main half on the right, so the
            // two meet without a gap between rounded corners.
            if (!circular) {
                const auto* toolOption = qstyleoption_cast<const QStyleOptionToolButton*>(option);
                if (toolOption != nullptr && (toolOption->subControls & SC_ToolButtonMenu))
                    corners = Helpers::StraightTopLeft | Helpers::StraightBottomLeft;
                else
                    corners = Helpers::StraightTopRight | Helpers::StraightBottomRight;
            }
            if (toolButton->arrowType() != Qt::NoArrow) {
                // With an arrow type set, the half is told apart by width instead. The inner
                // rectangle is one pixel narrower than the option's, so with an indicator of 16 a
                // 16-pixel menu half measures 15 and takes the first branch, while a 24-pixel main
                // half measures 23 and takes the second.
                const int m = proxy()->pixelMetric(PM_MenuButtonIndicator, option, widget);
                if (m > r.width()) {
                    if (circular) {
                        // An empty rectangle leaves nothing to paint for the menu half; the main
                        // half of a circular button is widened by the indicator instead and covers
                        // both.
                        r = QRectF();
                    } else {
                        r.setLeft(r.left() - 1.0);
                        corners = Helpers::StraightTopLeft | Helpers::StraightBottomLeft;
                    }
                } else if (circular) {
                    r.setWidth(r.width() + m);
                } else {
                    r.setLeft(r.left() + 1.0);
                    corners = Helpers::StraightTopRight | Helpers::StraightBottomRight;
                }
            }
        }

        const bool inGroup = widget != nullptr && widget->parentWidget() != nullptr &&
                             widget->parentWidget()->inherits("Ynk::Components::ButtonGroupWidget");
        // Inside a group the fill also strokes its edge, in the same colour as the background;
        // elsewhere the fill is drawn without a pen.
        if (inGroup)
            painter->setPen(b.background.color());
        const bool hovered = hoveredState(state);
        const bool down = downState(state);
        const bool outline = flagOf(widget, "outline");
        // An outline button at rest gets no fill, so what lies behind it shows through until it is
        // hovered or pressed.
        if (!outline || hovered || down) {
            if (inGroup)
                drawButtonGroupButtonShape(r, painter, option, int(rho), b, widget);
            else
                Helpers::drawRoundedRectShape(r, int(rho), corners, painter);
        }

        painter->setBrush(Qt::NoBrush);
        QColor border = b.border.color();
        // Giving the border the background's colour hides it without changing the geometry. This
        // applies to group buttons at rest, to frameless buttons and to the up and down buttons of
        // a spin box.
        if ((inGroup && !hovered && !down) || flagOf(widget, "frameless") || (spinBox && !calendarEdit))
            border = b.background.color();
        // Comes after the step above, so a pressed outline button loses its border whichever
        // colour was chosen there.
        if (outline && down)
            border = Qt::transparent;
        const bool error = errorIndicatorOn(widget);
        const bool framed = controlHasFrame(widget);
        const auto* combo = qobject_cast<const QComboBox*>(widget);
        // These buttons sit to the right of an edit field. Their left edge is drawn in the
        // background colour, so no line divides the button from the field.
        if ((combo != nullptr && combo->isEditable()) || calendarEdit) {
            painter->setPen(b.background.color());
            painter->drawLine(r.topLeft(), r.bottomLeft());
            // The danger colour replaces the border only on framed controls, so a frameless one
            // does not gain an outline when it has an error.
            painter->setPen(error && framed ? ThemeResources::getColor(QStringLiteral("StatusDangerColor")) : border);
            if (int(rho) == 0) {
                painter->drawLine(r.topLeft(), r.topRight());
                painter->drawLine(r.bottomLeft(), r.bottomRight());
                painter->drawLine(r.topRight(), r.bottomRight());
            } else {
                Helpers::drawRoundedRectShape(
                    r, int(rho),
                    popupOpen ? Corners(Helpers::StraightTopLeft | Helpers::StraightBottomRight |
                                        Helpers::StraightBottomLeft)
                              : Corners(Helpers::StraightTopLeft | Helpers::StraightBottomLeft),
                    painter);
                // The rounded shape has just stroked the left edge too, so it is painted over
                // again. The line stops one pixel short at each end, which keeps the top and
                // bottom border lines whole where they meet the field.
                painter->setPen(b.background.color());
                painter->drawLine(QPointF(r.left(), r.top() + 1), QPointF(r.left(), r.bottom() - 1));
            }
        } else {
            painter->setPen(error && framed ? ThemeResources::getColor(QStringLiteral("StatusDangerColor")) : border);
            if (inGroup)
                drawButtonGroupButtonShape(r, painter, option, int(rho), b, widget);
            else
                Helpers::drawRoundedRectShape(r, int(rho), corners, painter);
        }
        // The error flag sits in the panel's inner rectangle; only a frameless combo box moves it out
        // to the edge it would otherwise leave uncovered.
        if (error)
            Helpers::drawInputStatusIndicator(framed ? r : r.adjusted(0, -0.5, 0.5, 0), int(rho),
                                              ThemeResources::getColor(QStringLiteral("StatusDangerColor")), painter);
        painter->restore();
        return;
    }
    // Only flat buttons get this frame; for any other button nothing is drawn here.
    case PE_FrameDefaultButton: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (button == nullptr || !(button->features & QStyleOptionButton::Flat))
            return;
        painter->save();
        painter->setPen(getThemeBrush(QStringLiteral("MainBrush"), enabled).color());
        const QRectF r = innerRect(option);
        const bool circular = flagOf(widget, "circular");
        painter->setRenderHint(QPainter::Antialiasing, circular || R > 0);
        // QPainter limits a corner radius to half the side, so passing the full width and height
        // gives an ellipse.
        if (circular)
            painter->drawRoundedRect(r, r.width(), r.height());
        else
            painter->drawRoundedRect(r, R, R);
        painter->restore();
        return;
    }
    case PE_IndicatorTabClose: {
        const QIcon icon = proxy()->standardIcon(SP_DialogCloseButton, option, widget);
        const int s = proxy()->pixelMetric(PM_SmallIconSize, option, widget);
        // The button panel behind the cross is drawn only for an enabled tab; the cross itself is
        // drawn in both cases, in the foreground colour for the state.
        if (enabled)
            proxy()->drawPrimitive(PE_PanelButtonCommand, option, painter, widget);
        proxy()->drawItemPixmap(painter, option->rect, Qt::AlignCenter,
                                recolouredPixmap(icon, getButtonBrushes(option, widget).foreground, s));
        return;
    }
    case PE_IndicatorCheckBox: {
        if (qstyleoption_cast<const QStyleOptionButton*>(option) == nullptr)
            return;
        painter->save();
        const QRectF r = innerRect(option);
        const bool checked = state & State_On;
        QBrush background = getThemeBrush(QStringLiteral("ControlBackgroundBrush"), enabled);
        QColor border = getThemeBrush(QStringLiteral("ControlBorderBrush"), enabled).color();
        if (checked)
            background = getThemeBrush(QStringLiteral("MainBrush"), enabled);
        // Hover and keyboard focus share one border colour, and both give way while the box is
        // held down. The error colour is applied afterwards and therefore wins over all of them.
        if (!(state & State_Sunken) && (hoveredState(state) || keyboardFocusedState(state)))
            border = getThemeBrush(QStringLiteral("MainBrush"), enabled).color();
        const bool error = errorIndicatorOn(widget);
        if (error)
            border = ThemeResources::getColor(QStringLiteral("StatusDangerColor"));
        const bool isSwitch = flagOf(widget, "switch");
        painter->setRenderHint(QPainter::Antialiasing, isSwitch || R > 0);
        painter->setBrush(background);
        painter->setPen(border);
        if (isSwitch)
            painter->drawRoundedRect(r, 8, 8);
        else
            painter->drawRoundedRect(r, R, R);
        // The mark depends on what lies under it. A checked box is filled with the main colour and
        // needs the contrasting one; a partly checked box keeps the control background, so its
        // mark takes the main colour.
        const QBrush mark = checked ? getThemeBrush(QStringLiteral("ForegroundMouseOverBrush"), enabled)
                                    : getThemeBrush(QStringLiteral("MainBrush"), enabled);
        if (isSwitch) {
            const QBrush knob = checked ? getThemeBrush(QStringLiteral("ForegroundMouseOverBrush"), enabled)
                                        : getThemeBrush(QStringLiteral("BackgroundUpLevel2Brush"), enabled);
            painter->setBrush(knob);
            painter->setPen(knob.color());
            // The knob sits a quarter of the width left or right of the centre, or on the centre
            // when partly checked, which is tested first. A 32 by 16 switch has an inner rectangle
            // of 31 by 15, so the knob has a radius of 3.25 and moves 7.75 to either side.
            qreal shift = 0.0;
            if (state & State_NoChange)
                shift = 0.0;
            else if (checked)
                shift = 0.25 * r.width();
            else
                shift = -0.25 * r.width();
            const qreal radius = 0.25 * r.height() - 0.5;
            painter->drawEllipse(r.center() + QPointF(shift, 0), radius, radius);
        } else {
            if (state & State_NoChange) {
                // The partial mark is inset by a quarter of the indicator on each side. With a
                // 16-pixel indicator that is 4, which leaves a 7 by 7 square in the 15 by 15 inner
                // rectangle.
                const qreal mx = 0.25 * pixelMetric(PM_IndicatorWidth, option, widget);
                const qreal my = 0.25 * pixelMetric(PM_IndicatorHeight, option, widget);
                painter->setPen(Qt::NoPen);
                painter->setBrush(mark);
                painter->drawRoundedRect(r.adjusted(mx, my, -mx, -my), R, R);
            } else if (checked) {
                drawCheckMark(painter, option->rect, mark);
            }
            // Border already holds the danger colour at this point, so the flag matches the
            // outline.
            if (error)
                Helpers::drawInputStatusIndicator(option->rect, R, border, painter);
        }
        painter->restore();
        return;
    }
    case PE_IndicatorRadioButton: {
        painter->save();
        const bool checked = state & State_On;
        painter->setBrush(checked ? getThemeBrush(QStringLiteral("MainBrush"), enabled)
                                  : getThemeBrush(QStringLiteral("ControlBackgroundBrush"), enabled));
        painter->setRenderHint(QPainter::Antialiasing, true);
        // QRect::center() rounds down, so the width is made odd and the centre moved by one. For a
        // 16-pixel rectangle at 0 the centre becomes 8 and the radius 0.5 * 17 - 1 = 7.5, so the
        // circle runs from 0.5 to 15.5 and its pen stays inside.
        const int width = option->rect.width() % 2 == 0 ? option->rect.width() + 1 : option->rect.width();
        const QPointF centre = QPointF(option->rect.center()) + QPointF(1, 1);
        const qreal radius = 0.5 * width - 1.0;
        QColor pen = getThemeBrush(QStringLiteral("ControlBorderBrush"), enabled).color();
        if (!(state & State_Sunken) && (keyboardFocusedState(state) || hoveredState(state)))
            pen = getThemeBrush(QStringLiteral("MainBrush"), enabled).color();
        // Set last, so an error shows even while the button is hovered or focused.
        if (errorIndicatorOn(widget))
            pen = ThemeResources::getColor(QStringLiteral("StatusDangerColor"));
        painter->setPen(pen);
        QPainterPath circle;
        circle.addEllipse(centre, radius, radius);
        painter->drawPath(circle);
        if (checked)
            drawIndicatorDot(painter, option->rect.adjusted(2, 2, -2, -2),
                             getThemeBrush(QStringLiteral("ForegroundMouseOverBrush"), enabled));
        painter->restore();
        return;
    }
    case PE_IndicatorArrowDown:
    case PE_IndicatorArrowLeft:
    case PE_IndicatorArrowRight:
    case PE_IndicatorArrowUp: {
        // The widget is dereferenced below without further checks, so a call without one paints
        // nothing. The property lets a button suppress its arrow.
        if (widget == nullptr || flagOf(widget, "no menu arrow"))
            return;
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
            tool != nullptr && (tool->features & QStyleOptionToolButton::Arrow))
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        // The branch and column-view cases below rely on this: they put the colour they want into
        // the WindowText role of a copied option and then ask for an arrow. Tool buttons take
        // their own foreground instead.
        QBrush brush = option->palette.brush(option->palette.currentColorGroup(), QPalette::WindowText);
        if (widget->inherits("QToolButton"))
            brush = getButtonBrushes(option, widget).foreground;
        // The arrow never exceeds the space given: an indicator of 16 in a rectangle of 12 by 20
        // yields 12.
        int s = std::min({proxy()->pixelMetric(PM_MenuButtonIndicator, option, widget), option->rect.width(),
                          option->rect.height()});
        const QIcon& icon = arrowIcon(element, isCalendarDateEdit(widget));
        const int y = option->rect.top() + (option->rect.height() - s) / 2;
        // Centred and then moved one pixel left: a rectangle 20 wide with an arrow of 16 starts it
        // at left + 1 and not at left + 2. A split tool button with an arrow type gets that pixel
        // back just below.
        qreal x = option->rect.left() + 0.5 * (option->rect.width() - s) - 1.0;
        if (const auto* tool = qobject_cast<const QToolButton*>(widget);
            tool != nullptr && tool->popupMode() == QToolButton::MenuButtonPopup && tool->arrowType() != Qt::NoArrow)
            x += 1.0;
        // The position is already fixed here, so the extra pixel extends the icon to the right and
        // downwards.
        if (widget->inherits("QScrollBar") && s % 2 == 0)
            ++s;
        painter->drawPixmap(QPointF(x, y), recolouredPixmap(icon, brush, s));
        painter->restore();
        return;
    }
    case PE_IndicatorSpinMinus:
    case PE_IndicatorSpinPlus: {
        const int m = proxy()->pixelMetric(PM_DefaultFrameWidth, option, widget) + 1;
        // With a frame width of 1 the margin is 2, so a 16 by 16 rectangle leaves 12 by 12. The
        // bar is then 12 / 2 + 1 = 7 long and (7 + 4) / 5 = 2 thick.
        QRect q = option->rect.adjusted(m, m, -m, -m);
        q.setWidth(q.width() / 2 + 1);
        const int t = (q.width() + 4) / 5;
        const QBrush brush = option->palette.brush(option->palette.currentColorGroup(), QPalette::ButtonText);
        const int W = option->rect.width();
        painter->fillRect(q.x() + W / 4, q.y() + q.height() / 2 - t / 2, q.width(), t, brush);
        // The plus is the minus with a second bar, whose length and thickness are swapped. In the
        // same 16 by 16 example the flat bar starts at 6,7 and the upright one at 8,5, so they
        // cross.
        if (element == PE_IndicatorSpinPlus)
            painter->fillRect(q.x() + W / 2 - t, q.y() + q.height() / 2 - q.width() / 2, t, q.width(), brush);
        return;
    }
    case PE_IndicatorToolBarHandle: {
        const QPoint c = option->rect.center();
        // The state describes the tool bar and not the handle: a horizontal bar gets a handle that
        // runs from top to bottom.
        if (state & State_Horizontal)
            drawHandleDots(painter, Qt::Vertical, c.y() - 8, c.y() + 10, c.x(), 3, 2);
        else
            drawHandleDots(painter, Qt::Horizontal, c.x() - 6, c.x() + 12, c.y(), 3, 2);
        return;
    }
    case PE_IndicatorToolBarSeparator: {
        painter->save();
        painter->setPen(ThemeResources::getColor(QStringLiteral("BackgroundUpLevel1Color")));
        const int w = option->rect.width();
        const int h = option->rect.height();
        if (state & State_Horizontal)
            painter->drawLine(w / 2, 5, w / 2, h - 5);
        else
            painter->drawLine(5, h / 2, w - 5, h / 2);
        painter->restore();
        return;
    }
    case PE_PanelItemViewRow:
    case PE_PanelItemViewItem: {
        const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
        if (item == nullptr)
            return;
        painter->save();
        painter->translate(0.5, 0.5);
        // Together with the half-pixel shift, the fill starts on the rectangle's own corner and
        // ends half a pixel above its bottom. A row from 0 to 20 is filled to 19.5, and the
        // separator's pen then covers 19 to 20.
        const QRectF f = QRectF(option->rect).adjusted(-0.5, -0.5, 0, -1);
        // The colours follow the view's enabled state, while hover follows the item's own state,
        // so a disabled item in an enabled view is not highlighted.
        const bool on = widgetEnabled(widget);
        const bool focused = widget != nullptr && widget->hasFocus();
        const bool hover = flagOf(widget, "highlightItemsOnMouseHover") && hoveredState(state);
        const bool selected = state & State_Selected;
        const bool alternate = item->features & QStyleOptionViewItem::Alternate;
        // The selection is strong while the view has the focus and weaker when the focus is
        // elsewhere.
        const QBrush selection = getThemeBrush(focused ? QStringLiteral("MainBrush")
                                                       : QStringLiteral("MainSubLevel1Brush"), on);
        if (element == PE_PanelItemViewRow) {
            const bool decorated = proxy()->styleHint(SH_ItemView_ShowDecorationSelected, option, widget) != 0;
            const bool periodic = isPeriodicTableView(widget);
            // Row and item differ in precedence. Here the selection is painted after the hover
            // fill and covers it; for a single item the hover branch comes first and the selection
            // is not painted at all.
            if (hover && !periodic && decorated)
                painter->fillRect(f, getThemeBrush(QStringLiteral("MainBrush"), on));
            if (selected && !periodic && decorated)
                painter->fillRect(f, selection);
            else if (alternate)
                painter->fillRect(f, getThemeBrush(QStringLiteral("BackgroundBrush"), on));
        } else if (hover) {
            painter->fillRect(f, getThemeBrush(QStringLiteral("MainBrush"), on));
        } else {
            // In a combo box's popup the selected item gets no fill of its own, so only the item
            // under the mouse stands out; it goes on to the alternate or plain background like the
            // others.
            const QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr;
            if (item->showDecorationSelected && selected &&
                !(parent != nullptr && parent->inherits("QComboBoxPrivateContainer")))
                painter->fillRect(f, selection);
            else if (alternate)
                painter->fillRect(f, getThemeBrush(QStringLiteral("BackgroundBrush"), on));
            else if (widget != nullptr && !flagOf(widget, "customItemViewPalette"))
                painter->fillRect(f, getThemeBrush(QStringLiteral("BackgroundSubLevel1Brush"), on));
        }
        const auto* list = qobject_cast<const QListView*>(widget);
        // polish sets this property on the views it prepares. Flat views and lists in icon mode
        // opt out, because a line under each icon would not form rows.
        if (flagOf(widget, "drawItemsSeparators") && !flagOf(widget, "flatView") &&
            !(list != nullptr && list->viewMode() == QListView::IconMode)) {
            painter->setPen(getThemeColor(QStringLiteral("BackgroundColor"), on));
            painter->drawLine(option->rect.bottomLeft(), option->rect.bottomRight());
        }
        painter->restore();
        return;
    }
    case PE_IndicatorBranch:
    case PE_IndicatorColumnViewArrow: {
        // The option belongs to the caller and is const, so the text colour is changed on a copy.
        QStyleOptionViewItem copy;
        if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option))
            copy = *item;
        else if (element == PE_IndicatorColumnViewArrow)
            return;
        else
            copy.QStyleOption::operator=(*option);
        // On a selected row the arrow has to stand out from the selection fill, so it takes the
        // highlighted text colour through the role that the arrow case reads.
        if ((state & State_Selected) && enabled)
            copy.palette.setBrush(QPalette::WindowText,
                                  option->palette.brush(option->palette.currentColorGroup(), QPalette::HighlightedText));
        const bool rtl = option->direction == Qt::RightToLeft;
        if (element == PE_IndicatorBranch) {
            // An item without children has nothing to open, so its branch stays empty, without
            // connecting lines.
            if (!(state & State_Children))
                return;
            // An open branch points down. A closed one points in the reading direction, so
            // right-to-left layouts get the left arrow.
            drawPrimitive((state & State_Open) ? PE_IndicatorArrowDown
                                               : (rtl ? PE_IndicatorArrowLeft : PE_IndicatorArrowRight),
                          &copy, painter, widget);
        } else {
            drawPrimitive(rtl ? PE_IndicatorArrowLeft : PE_IndicatorArrowRight, &copy, painter, widget);
        }
        return;
    }
    default:
        break;
    }
    // A true result means the element was painted there; calling the base as well would draw over
    // it.
    if (drawFramePrimitive(element, option, painter, widget))
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

} // namespace Ynk
