// Complex controls of the base style: tool buttons, scroll bars, group boxes, spin boxes, sliders,
// combo boxes and title bars. Dials and other controls go to the base.
#include "Paletra/BaseStyle.h"

#include "Inkwell/Helpers.h"
#include "Paletra/ThemeResources.h"
#include "StyleOptionHelpers.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QSlider>
#include <QCursor>
#include <QPainter>
#include <QStyleOption>

#include <limits>

namespace Ynk {

namespace complex_detail {

// An unset property yields an invalid QVariant, whose toBool() is false, so a null object and an
// object without the property both read as false. Callers can therefore pass their widget pointer
// unchecked.
bool complexFlag(const QObject* object, const char* name)
{
    return object != nullptr && object->property(name).toBool();
}

// Clears the state bit and switches the palette group together: code that tests State_Enabled and
// code that reads colours through the palette's current group must agree. It changes its argument,
// so callers hand it their own copy of the option.
void disableOption(QStyleOption& option)
{
    option.state &= ~QStyle::State_Enabled;
    option.palette.setCurrentColorGroup(QPalette::Disabled);
}

} // namespace complex_detail

// Each handled case casts the option to its concrete type and returns without painting when the
// cast fails; it does not fall back to the base then. Geometry and primitives are mostly requested
// through proxy(), so a style wrapped around this one can still override single parts. Cases that
// change pen, brush or clip pair save() with restore() on the way out.
void BaseStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                   const QWidget* widget) const
{
    using namespace complex_detail;
    // Has to come before the first read of option->state below.
    if (option == nullptr || painter == nullptr) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const State state = option->state;
    const bool enabled = state & State_Enabled;
    // The conversion drops the fraction, so a radius of 0.5 becomes 0 and takes the square-corner
    // paths of the slider.
    const int R = int(ThemeResources::getCornerRadius(QStringLiteral("BaseSize")));

    switch (control) {
    case CC_ToolButton: {
        const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (tool == nullptr)
            return;
        const QRect button = proxy()->subControlRect(control, tool, SC_ToolButton, widget);
        const QRect menuArea = proxy()->subControlRect(control, tool, SC_ToolButtonMenu, widget);
        const bool circular = complexFlag(widget, "circular");
        // The pressed look is removed first and handed back per half further down. Pressing the
        // menu half sinks menuState alone, while pressing the main half sinks both.
        State buttonState = state & ~State_Sunken;
        // An auto-raise button stays flat until the mouse is over it and it is enabled. Without
        // Raised, Sunken or On, neither half gets a panel.
        if ((state & State_AutoRaise) && !((state & State_MouseOver) && enabled))
            buttonState &= ~State_Raised;
        // Taken after the auto-raise adjustment so that both halves are flat or raised together.
        State menuState = buttonState;
        if (state & State_Sunken) {
            menuState |= State_Sunken;
            if (tool->activeSubControls & SC_ToolButton)
                buttonState |= State_Sunken;
        }
        const State shown = State_Sunken | State_On | State_Raised;
        if ((tool->subControls & SC_ToolButton) && (buttonState & shown)) {
            // Copying into a plain QStyleOption keeps just the common fields such as state, rect
            // and palette; the tool-button features do not reach the panel primitive.
            QStyleOption panel = *tool;
            panel.state = buttonState;
            panel.rect = button;
            // A circular button with a menu half gets one panel behind both parts: a 24 pixel
            // button and a 12 pixel menu area give a panel 36 pixels wide. The menu branch then
            // leaves out its own background.
            if (circular && (tool->features & QStyleOptionToolButton::Menu))
                panel.rect.setWidth(button.width() + menuArea.width());
            proxy()->drawPrimitive(PE_PanelButtonTool, &panel, painter, widget);
        }
        if (state & State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(*tool);
            // The starting rectangle is that of the whole tool button, menu half included, which
            // is why the menu strip is taken off separately. With a width of 60 and an indicator
            // of 12, the focus frame is 60 - 6 - 12 = 42 pixels wide.
            focus.rect.adjust(3, 3, -3, -3);
            if (tool->features & QStyleOptionToolButton::Menu)
                focus.rect.adjust(0, 0, -proxy()->pixelMetric(PM_MenuButtonIndicator, tool, widget), 0);
            proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
        }
        QStyleOptionToolButton label = *tool;
        label.state = buttonState;
        const int frame = proxy()->pixelMetric(PM_DefaultFrameWidth, tool, widget);
        label.rect = button.adjusted(frame, frame, -frame, -frame);
        // Needs label.state in place and must precede the label call, because the label control
        // paints its text with the palette of this option.
        applyForegroundToToolButtonOption(*this, label, widget);
        proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);
        if (tool->subControls & SC_ToolButtonMenu) {
            QStyleOptionToolButton menu = *tool;
            // One extra pixel on the left makes the drop-down overlap the edge of the main half,
            // so no gap shows between the two.
            menu.rect = menuArea.adjusted(-1, 0, 0, 0);
            menu.state = menuState;
            menu.subControls = SC_ToolButtonMenu;
            if ((menuState & shown) && !circular)
                proxy()->drawPrimitive(PE_IndicatorButtonDropDown, &menu, painter, widget);
            proxy()->drawPrimitive(PE_IndicatorArrowDown, &menu, painter, widget);
        } else if (tool->features & QStyleOptionToolButton::HasMenu) {
            // A menu without a separate half gets a small arrow over the button itself, in an m by
            // m square at the right edge. For a rectangle at 0,0 of 40 by 24 and m = 12, right()
            // is 39, so the square starts at x 27 and y 6.
            const int m = proxy()->pixelMetric(PM_MenuButtonIndicator, tool, widget);
            QStyleOptionToolButton arrow = *tool;
            arrow.rect = QRect(tool->rect.right() - m, tool->rect.top() + (tool->rect.height() - m) / 2, m, m);
            proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
        }
        return;
    }
    case CC_ScrollBar: {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (bar == nullptr)
            return;
        painter->save();
        QRect rect = option->rect;
        // The bar is widened across its direction by the frame width of the nearest enclosing
        // scroll area, so its background also reaches over that frame. A vertical bar grows to the
        // right, a horizontal one downwards. A widget flagged "minimized" keeps its own rectangle.
        if (widget != nullptr && !complexFlag(widget, "minimized")) {
            for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
                if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up)) {
                    if (bar->orientation == Qt::Vertical)
                        rect.adjust(0, 0, area->frameWidth(), 0);
                    else
                        rect.adjust(0, 0, 0, area->frameWidth());
                    // The nearest scroll area decides; without this stop, nested areas would add
                    // up their frame widths.
                    break;
                }
            }
        }
        QStyleOptionSlider copy = *bar;
        copy.rect = rect;
        // Equal limits mean there is nothing to scroll, so the bar is drawn disabled even when the
        // widget is enabled. This must happen before the groove is filled, since the fill takes
        // its brush from the current colour group.
        if (bar->minimum == bar->maximum)
            disableOption(copy);
        painter->fillRect(subControlRect(CC_ScrollBar, &copy, SC_ScrollBarGroove, widget),
                          copy.palette.brush(QPalette::Dark));
        // The qualified call goes straight to QCommonStyle and bypasses the base style that
        // QProxyStyle would forward to. QCommonStyle still asks proxy() for the separate parts, so
        // arrows and handle can come from this style.
        QCommonStyle::drawComplexControl(CC_ScrollBar, &copy, painter, widget);
        painter->restore();
        return;
    }
    case CC_GroupBox: {
        const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
        if (box == nullptr)
            return;
        QStyleOptionGroupBox copy = *box;
        // QCommonStyle lays out the frame, title and check box here and requests them through
        // proxy(), again without involving the proxied base style.
        QCommonStyle::drawComplexControl(CC_GroupBox, &copy, painter, widget);
        return;
    }
    case CC_SpinBox: {
        const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
        if (spin == nullptr)
            return;
        const QRect frame = proxy()->subControlRect(control, spin, SC_SpinBoxFrame, widget);
        painter->save();
        if (spin->frame && (spin->subControls & SC_SpinBoxFrame)) {
            painter->setRenderHint(QPainter::Antialiasing, R > 0);
            painter->setPen(state & State_HasFocus ? getThemeColor(QStringLiteral("MainColor"), enabled)
                                                   : getThemeBrush(QStringLiteral("InputBorderBrush"), enabled).color());
            painter->setBrush(getThemeBrush(QStringLiteral("InputUncheckedBackgroundBrush"), enabled));
            // The half-pixel inset puts the one-pixel outline on pixel centres and keeps it inside
            // the frame: 0 to 80 becomes 0.5 to 79.5.
            Helpers::drawRoundedRectShape(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), R,
                                          Helpers::StraightCornerFlags(), painter);
        }
        // One row for each step button. The clip limits where it may paint, while rect is where
        // its bevel and symbol are placed; the flag tells whether a step in that direction is
        // possible.
        struct Step
        {
            SubControl subControl;
            QRect clip;
            QAbstractSpinBox::StepEnabledFlag flag;
            QRect rect;
            PrimitiveElement sign;
            PrimitiveElement arrow;
        };
        // The clips end one pixel short of the right and bottom edges, and the upper one also
        // starts one pixel down, so the bevels do not paint over the outline drawn before. The
        // upper button's rectangle is moved down by one pixel without changing its size.
        const Step steps[] = {
            {SC_SpinBoxUp, frame.adjusted(0, 1, -1, -1), QAbstractSpinBox::StepUpEnabled,
             proxy()->subControlRect(control, spin, SC_SpinBoxUp, widget).adjusted(0, 1, 0, 1), PE_IndicatorSpinPlus,
             PE_IndicatorSpinUp},
            {SC_SpinBoxDown, frame.adjusted(0, 0, -1, -1), QAbstractSpinBox::StepDownEnabled,
             proxy()->subControlRect(control, spin, SC_SpinBoxDown, widget), PE_IndicatorSpinMinus,
             PE_IndicatorSpinDown},
        };
        for (const Step& step : steps) {
            if (!(spin->subControls & step.subControl))
                continue;
            // Saved per button so that this clip is gone before the next one is set.
            painter->save();
            painter->setClipRect(step.clip);
            QStyleOptionSpinBox copy = *spin;
            copy.subControls = step.subControl;
            // Disables one direction alone: at the maximum the up button is drawn disabled while
            // the down button keeps its normal look.
            if (!(spin->stepEnabled & step.flag))
                disableOption(copy);
            // Compared for equality, so a button counts as active when it is the sole active
            // sub-control.
            const bool active = spin->activeSubControls == step.subControl;
            if (active && (state & State_Sunken)) {
                copy.state |= State_On | State_Sunken;
            } else {
                copy.state |= State_Raised;
                copy.state &= ~State_Sunken;
                // State_MouseOver is set for the whole spin box. Removing it from the button that
                // is not active keeps the two from lighting up together.
                if (!active && (state & State_MouseOver))
                    copy.state &= ~State_MouseOver;
            }
            QStyleOptionButton button;
            button.QStyleOption::operator=(copy);
            button.rect = step.rect;
            proxy()->drawPrimitive(PE_PanelButtonBevel, &button, painter, widget);
            // Read from the copy, because disableOption may have cleared the bit for this
            // direction even though the spin box as a whole is enabled.
            const bool stepEnabled = copy.state & State_Enabled;
            if (stepEnabled && (copy.state & State_MouseOver) && !(copy.state & State_Sunken))
                copy.palette.setBrush(QPalette::ButtonText, getThemeBrush(QStringLiteral("MainBrush"), enabled));
            // Placed after the hover brush so that a pressed or checked button wins when both
            // conditions hold.
            if ((copy.state & State_Sunken) || (copy.state & State_On))
                copy.palette.setBrush(QPalette::ButtonText,
                                      getThemeBrush(QStringLiteral("MainSubLevel1Brush"), enabled));
            copy.rect = step.rect;
            proxy()->drawPrimitive(spin->buttonSymbols == QAbstractSpinBox::PlusMinus ? step.sign : step.arrow, &copy,
                                   painter, widget);
            painter->restore();
        }
        painter->restore();
        return;
    }
    case CC_Slider: {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (slider == nullptr)
            return;
        const QRect groove = proxy()->subControlRect(control, slider, SC_SliderGroove, widget);
        const QRect handle = proxy()->subControlRect(control, slider, SC_SliderHandle, widget);
        const bool horizontal = slider->orientation == Qt::Horizontal;
        painter->save();
        if ((slider->subControls & SC_SliderGroove) && groove.isValid()) {
            const QBrush dark = slider->palette.brush(QPalette::Dark);
            painter->setPen(dark.color());
            // Trimmed by one pixel at both ends of the slider's own axis; the thickness is
            // unchanged.
            const QRectF g = horizontal ? QRectF(groove).adjusted(1, 0, -1, 0) : QRectF(groove).adjusted(0, 1, 0, -1);
            if (R == 0) {
                painter->fillRect(g, dark);
                painter->drawRect(g);
            } else {
                painter->setBrush(dark);
                Helpers::drawRoundedRectShape(g, R, Helpers::StraightCornerFlags(), painter);
            }
        }
        if (complexFlag(widget, "slider_highlighted")) {
            // The highlight covers the part of the groove between the minimum end and the handle.
            // For a plain horizontal slider with a groove from 0 to 200 and handle.right() at 80,
            // the right edge moves by -(200 - 80) to 80. The half-pixel growth across the axis
            // makes it cover the groove's edges.
            QRectF h(groove);
            if (horizontal) {
                if (slider->upsideDown)
                    h.adjust(handle.right() - R, -0.5, -1, 0.5);
                else
                    h.adjust(1, -0.5, -(h.right() - handle.right()), 0.5);
            } else if (slider->upsideDown) {
                h.adjust(-0.5, handle.bottom() - R, 0.5, -1);
            } else {
                h.adjust(-0.5, 1, 0.5, -(h.bottom() - handle.bottom()));
            }
            const QBrush main = getThemeBrush(QStringLiteral("MainBrush"), enabled);
            if (R == 0) {
                painter->fillRect(h, main);
            } else {
                painter->setPen(Qt::NoPen);
                painter->setBrush(main);
                Helpers::drawRoundedRectShape(h, R, Helpers::StraightCornerFlags(), painter);
            }
        }
        if (slider->subControls & SC_SliderTickmarks) {
            painter->setPen(getThemeBrush(QStringLiteral("InputForegroundBrush"), enabled).color());
            const int tickSize = proxy()->pixelMetric(PM_SliderTickmarkOffset, slider, widget);
            const int available = proxy()->pixelMetric(PM_SliderSpaceAvailable, slider, widget);
            const int length = proxy()->pixelMetric(PM_SliderLength, slider, widget);
            // The spacing falls back in steps: the explicit tick interval, then singleStep, then
            // pageStep if single steps lie under 3 pixels apart. With a range of 0 to 100, 200
            // available pixels and singleStep 1, the distance is 2, so a pageStep of 10 is used
            // and gives ticks 20 pixels apart.
            int interval = slider->tickInterval;
            if (interval <= 0) {
                interval = slider->singleStep;
                if (sliderPositionFromValue(slider->minimum, slider->maximum, interval, available) -
                        sliderPositionFromValue(slider->minimum, slider->maximum, 0, available) <
                    3)
                    interval = slider->pageStep;
            }
            // The loop below advances by this value and would not end with zero.
            if (interval <= 0)
                interval = 1;
            // The handle's centre travels over the slider length less one handle length, so ticks
            // are spread over the same distance.
            const int span = (horizontal ? slider->rect.width() : slider->rect.height()) - length;
            const QRect& o = slider->rect;
            for (int v = slider->minimum; v <= slider->maximum + 1;) {
                // The loop runs one past the maximum so that an interval such as 10 on 0 to 99
                // reaches 100, which is clamped and drawn at 99. With an interval of 1 the maximum
                // already has its tick, and this pass would repeat it.
                if (interval == 1 && v == slider->maximum + 1)
                    break;
                const int value = std::min(v, slider->maximum);
                // Adding half a handle puts the tick under the handle's centre. With a width of
                // 200, a handle of 20 and a range of 0 to 100, the value 50 maps to 90 of 180,
                // plus 10, which is x 100.
                const int pos = sliderPositionFromValue(slider->minimum, slider->maximum, value, span,
                                                        slider->upsideDown) +
                                length / 2;
                // The ticks at both limits start one pixel nearer the edge and so come out one
                // pixel longer than the rest.
                const int extra = (value == slider->minimum || value == slider->maximum) ? 1 : 2;
                if (horizontal) {
                    if (slider->tickPosition & QSlider::TicksAbove)
                        painter->drawLine(pos, o.top() + extra, pos, o.top() + tickSize);
                    if (slider->tickPosition & QSlider::TicksBelow)
                        painter->drawLine(pos, o.bottom() - extra, pos, o.bottom() - tickSize);
                } else {
                    if (slider->tickPosition & QSlider::TicksAbove)
                        painter->drawLine(o.left() + extra, pos, o.left() + tickSize, pos);
                    if (slider->tickPosition & QSlider::TicksBelow)
                        painter->drawLine(o.right() - extra, pos, o.right() - tickSize, pos);
                }
                // Leaves before the addition could exceed the range of int, since signed overflow
                // is undefined.
                if (v > std::numeric_limits<int>::max() - interval)
                    break;
                v += interval;
            }
        }
        // Drawn last, so the handle covers the groove, the end of the highlight and the ticks
        // beneath it.
        if (slider->subControls & SC_SliderHandle) {
            // Without a slider widget, pressed and hovered come from the option's active handle.
            const auto* abstractSlider = qobject_cast<const QAbstractSlider*>(widget);
            const bool handleActive = slider->activeSubControls & SC_SliderHandle;
            const bool pressed = abstractSlider != nullptr ? abstractSlider->isSliderDown()
                                                           : (state & State_Sunken) && handleActive;
            // State_MouseOver speaks for the whole slider, so with a slider widget the current
            // cursor position is mapped into it and tested against the handle.
            const bool hovered =
                (state & State_MouseOver) &&
                (abstractSlider != nullptr ? handle.contains(widget->mapFromGlobal(QCursor::pos())) : handleActive);
            QBrush brush;
            if (pressed)
                brush = getThemeBrush(QStringLiteral("ButtonUncheckedBackgroundBrush"), enabled);
            else if (hovered && enabled)
                brush = getThemeBrush(QStringLiteral("ButtonUncheckedHoverBackgroundBrush"), enabled);
            else
                brush = getThemeBrush(QStringLiteral("InputForegroundBrush"), enabled);
            // Switched on whatever the corner radius is, because the handle is a circle even in a
            // square-cornered theme.
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setBrush(brush);
            painter->setPen(brush.color());
            painter->drawEllipse(handle.adjusted(1, 1, -1, -1));
        }
        painter->restore();
        return;
    }
    case CC_ComboBox: {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (combo == nullptr)
            return;
        painter->save();
        // Takes just the size of the option's rectangle and works from 0,0; the arrow is computed
        // from the same origin so that all parts line up.
        const QRect rect(0, 0, option->rect.width(), option->rect.height());
        QStyleOptionComboBox sized = *combo;
        sized.rect = rect;
        const QRect arrow = proxy()->subControlRect(control, &sized, SC_ComboBoxArrow, widget);
        if (combo->editable) {
            QStyleOptionFrame frame;
            frame.QStyleOption::operator=(*combo);
            frame.rect = rect;
            // The line-edit frame ends at the arrow's left edge and the button starts one pixel
            // before it. With the arrow at 80, the frame runs through pixel 80 and the button
            // begins at 79, so their borders overlap instead of leaving a seam.
            if (combo->subControls & SC_ComboBoxArrow)
                frame.rect.setRight(arrow.left());
            proxy()->drawPrimitive(PE_FrameLineEdit, &frame, painter, widget);
            QStyleOptionButton button;
            button.QStyleOption::operator=(*combo);
            button.rect = arrow;
            button.rect.setLeft(arrow.left() - 1);
            proxy()->drawPrimitive(PE_PanelButtonCommand, &button, painter, widget);
        } else {
            QStyleOptionButton button;
            button.QStyleOption::operator=(*combo);
            button.rect = rect;
            proxy()->drawPrimitive(PE_PanelButtonCommand, &button, painter, widget);
        }
        // Comes after the panels, which would otherwise cover the arrow.
        if (combo->subControls & SC_ComboBoxArrow) {
            QStyleOptionButton button;
            button.QStyleOption::operator=(*combo);
            button.rect = arrow;
            applyForegroundToButtonOption(*this, button, widget);
            proxy()->drawPrimitive(PE_IndicatorArrowDown, &button, painter, widget);
        }
        painter->restore();
        return;
    }
    case CC_TitleBar: {
        const auto* title = qstyleoption_cast<const QStyleOptionTitleBar*>(option);
        if (title == nullptr)
            return;
        painter->save();
        // titleBarState holds the active bit as well as the window-state bits tested further down.
        const bool active = title->titleBarState & State_Active;
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setBrush(active ? title->palette.color(QPalette::Light) : title->palette.color(QPalette::Window));
        painter->setPen(getSubLevel2Brush(enabled).color());
        painter->drawRect(r);
        const QRect label = proxy()->subControlRect(control, title, SC_TitleBarLabel, widget);
        painter->setPen(active ? QColor(Qt::white) : title->palette.color(QPalette::Text));
        // Leaves 14 pixels free: a label 120 pixels wide elides its text at 106.
        const QString text = painter->fontMetrics().elidedText(title->text, Qt::ElideRight, label.width() - 14);
        painter->drawText(label.adjusted(1, 1, 1, 1), Qt::AlignCenter, text);
        const Qt::WindowFlags flags = title->titleBarFlags;
        const bool minimized = title->titleBarState & Qt::WindowMinimized;
        const bool maximized = title->titleBarState & Qt::WindowMaximized;
        // Pairs each button with the window flags and state that allow it. The normal button
        // stands in for the one whose state is in effect: a minimized window with both hints shows
        // maximize and normal, but not minimize. The loop also requires the sub-control to be
        // requested in the option.
        const struct
        {
            SubControl subControl;
            bool shown;
            StandardPixmap pixmap;
        } buttons[] = {
            {SC_TitleBarMinButton, (flags & Qt::WindowMinimizeButtonHint) && !minimized, SP_TitleBarMinButton},
            {SC_TitleBarMaxButton, (flags & Qt::WindowMaximizeButtonHint) && !maximized, SP_TitleBarMaxButton},
            {SC_TitleBarCloseButton, bool(flags & Qt::WindowSystemMenuHint), SP_TitleBarCloseButton},
            {SC_TitleBarNormalButton,
             ((flags & Qt::WindowMinimizeButtonHint) && minimized) ||
                 ((flags & Qt::WindowMaximizeButtonHint) && maximized),
             SP_TitleBarNormalButton},
            {SC_TitleBarContextHelpButton, bool(flags & Qt::WindowContextHelpButtonHint),
             SP_TitleBarContextHelpButton},
            {SC_TitleBarShadeButton, bool(flags & Qt::WindowShadeButtonHint), SP_TitleBarShadeButton},
            {SC_TitleBarUnshadeButton, bool(flags & Qt::WindowShadeButtonHint), SP_TitleBarUnshadeButton},
        };
        for (const auto& button : buttons) {
            if ((title->subControls & button.subControl) && button.shown)
                drawTitleBarButton(painter, title, button.subControl, button.pixmap, widget);
        }
        if ((title->subControls & SC_TitleBarSysMenu) && (flags & Qt::WindowSystemMenuHint)) {
            const QRect menu = proxy()->subControlRect(control, title, SC_TitleBarSysMenu, widget);
            // An empty rectangle means there is no room for the menu icon, so nothing is drawn.
            // Otherwise the window's own icon is preferred and the standard one fills in when it
            // is null.
            if (menu.isValid()) {
                if (!title->icon.isNull())
                    title->icon.paint(painter, menu, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
                else
                    proxy()->drawItemPixmap(painter, menu, Qt::AlignCenter,
                                            standardIcon(SP_TitleBarMenuButton, title, widget).pixmap(16, 16));
            }
        }
        painter->restore();
        return;
    }
    default:
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
}

} // namespace Ynk
