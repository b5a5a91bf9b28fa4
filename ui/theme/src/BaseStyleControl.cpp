// Control elements of the base style: push buttons, check boxes, tool-button and combo-box labels,
// menus, menu bars and item views. Tabs, bars and frames are in BaseStyleBars.cpp; every other
// element goes to the base.
#include "Paletra/BaseStyle.h"

#include "Inkwell/Helpers.h"
#include "Paletra/ThemeResources.h"
#include "StyleOptionHelpers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>
#include <QWindow>

#include <algorithm>

namespace Ynk {

namespace control_detail {

// Null objects and unset properties count as false, since an invalid QVariant converts to false.
// That makes it usable on an optional widget or styleObject without a check.
bool controlFlag(const QObject* object, const char* name)
{
    return object != nullptr && object->property(name).toBool();
}

// Both results make the text layout consume the ampersand; they differ in whether the shortcut
// letter is underlined.
int mnemonicFlag(const QStyle* style, const QStyleOption* option, const QWidget* widget)
{
    return style->styleHint(QStyle::SH_UnderlineShortcut, option, widget) != 0 ? Qt::TextShowMnemonic
                                                                               : Qt::TextHideMnemonic;
}

// Reads from the palette's current colour group, so an option set to the disabled group yields the
// disabled brush without a separate test.
QBrush roleBrush(const QStyleOption* option, QPalette::ColorRole role)
{
    return option->palette.brush(option->palette.currentColorGroup(), role);
}

} // namespace control_detail

// Handled cases return from inside the switch. What falls out of it is offered to drawBarControl
// first and reaches the base style last. Sub-elements go through proxy(), so each one comes back
// here, or to a wrapping style, as a call of its own.
void BaseStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const
{
    using namespace control_detail;
    if (option == nullptr || painter == nullptr) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const State state = option->state;
    const bool enabled = state & State_Enabled;

    switch (element) {
    case CE_PushButton: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (button == nullptr)
            return;
        // The bevel has to be drawn first for two reasons: the label lies on top of it, and it
        // writes the foreground into this same option.
        proxy()->drawControl(CE_PushButtonBevel, button, painter, widget);
        // Copied after the bevel call so that the label gets the updated palette. Copying earlier
        // would draw the text in the old colour.
        QStyleOptionButton label = *button;
        label.rect = proxy()->subElementRect(SE_PushButtonContents, button, widget);
        proxy()->drawControl(CE_PushButtonLabel, &label, painter, widget);
        if (state & State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(*button);
            focus.rect = proxy()->subElementRect(SE_PushButtonFocusRect, button, widget);
            proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
        }
        return;
    }
    case CE_PushButtonBevel: {
        const auto* given = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (given == nullptr)
            return;
        // The foreground is carried into the caller's option, which the label then draws with.
        auto* button = const_cast<QStyleOptionButton*>(given);
        // This writes through the const pointer that the caller passed, so callers must supply an
        // option object that was not itself declared const. It also precedes the panel and the
        // arrow, which are built from copies of this option and inherit the colour.
        applyForegroundToButtonOption(*this, *button, widget);
        QRect br = button->rect;
        const int d = proxy()->pixelMetric(PM_ButtonDefaultIndicator, button, widget);
        if (button->features & QStyleOptionButton::DefaultButton)
            proxy()->drawPrimitive(PE_FrameDefaultButton, button, painter, widget);
        // Auto-default buttons keep a margin of d pixels around the panel for the default frame.
        // With d = 2, a button of 80 by 24 gets a panel of 76 by 20.
        if (button->features & QStyleOptionButton::AutoDefaultButton)
            br.adjust(d, d, -d, -d);
        // Flat and command-link buttons have no panel at rest. Being pressed or checked brings it
        // back, and so does hovering an enabled command link.
        const bool plain =
            !(button->features & (QStyleOptionButton::Flat | QStyleOptionButton::CommandLinkButton));
        const bool commandLinkHover = (button->features & QStyleOptionButton::CommandLinkButton) &&
                                      (state & State_MouseOver) && enabled;
        if (plain || (state & (State_Sunken | State_On)) || commandLinkHover) {
            QStyleOptionButton panel = *button;
            panel.rect = br;
            proxy()->drawPrimitive(PE_PanelButtonCommand, &panel, painter, widget);
        }
        if (button->features & QStyleOptionButton::HasMenu) {
            const int m = proxy()->pixelMetric(PM_MenuButtonIndicator, button, widget);
            QStyleOptionButton arrow = *button;
            arrow.rect = QRect(button->rect.right() - m - 2, (button->rect.height() - m) / 2, m, m);
            proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
        }
        return;
    }
    case CE_PushButtonLabel: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (button == nullptr)
            return;
        QRect textRect = button->rect;
        // Keeps the strip of the menu arrow free, so icon and text are centred in what remains.
        if (button->features & QStyleOptionButton::HasMenu)
            textRect.setRight(textRect.right() - proxy()->pixelMetric(PM_MenuButtonIndicator, button, widget));
        int flags = Qt::AlignVCenter | mnemonicFlag(proxy(), button, widget);
        if (!button->icon.isNull()) {
            // The disabled mode wins over focus, and focus, not hover, selects the active variant
            // of the icon.
            const QIcon::Mode mode = !enabled                  ? QIcon::Disabled
                                     : (state & State_HasFocus) ? QIcon::Active
                                                                : QIcon::Normal;
            const QIcon::State iconState = (state & State_On) ? QIcon::On : QIcon::Off;
            const QPixmap pixmap = button->icon.pixmap(button->iconSize, mode, iconState);
            // A pixmap's size is in device pixels while the layout works in logical ones: 32
            // pixels at a ratio of 2 count as 16.
            const int w = int(pixmap.width() / pixmap.devicePixelRatio());
            const int h = int(pixmap.height() / pixmap.devicePixelRatio());
            int labelWidth = w;
            if (!button->text.isEmpty())
                labelWidth += 2 + painter->fontMetrics().boundingRect(button->rect, flags, button->text).width();
            // Icon and text are centred as one block. In a 100 by 24 button with an icon of 16 and
            // text of 40, the block is 16 + 2 + 40 = 58 wide, so the icon starts at x 50 - 29 = 21
            // and y 12 - 8 = 4, and the text follows at 37.
            QPoint at(textRect.x() + textRect.width() / 2 - labelWidth / 2, textRect.y() + textRect.height() / 2 - h / 2);
            // visualPos mirrors a single point, not a rectangle. Adding the width first makes the
            // mirrored point the left edge of the pixmap, which is where drawPixmap starts.
            if (button->direction == Qt::RightToLeft)
                at.rx() += w;
            painter->drawPixmap(visualPos(button->direction, button->rect, at), pixmap);
            if (button->direction == Qt::RightToLeft)
                textRect.translate(-2 - at.x(), 0);
            else
                textRect.translate(at.x() + w, 0);
            // The rectangle already starts beside the icon; centring inside it would pull the text
            // away from the icon again.
            if (!button->text.isEmpty())
                flags |= Qt::AlignLeft;
        } else {
            flags |= Qt::AlignHCenter;
        }
        // The colour is changed on a local palette, so the option stays as it came in.
        QPalette palette = button->palette;
        // A flat button at rest has no panel behind it, so its text uses the general foreground
        // colour instead of the one meant for a button surface.
        if ((button->features & QStyleOptionButton::Flat) && !(state & (State_Sunken | State_On)))
            palette.setBrush(QPalette::ButtonText, QBrush(ThemeResources::getColor(QStringLiteral("ForegroundColor"))));
        proxy()->drawItemText(painter, textRect, flags, palette, enabled, button->text, QPalette::ButtonText);
        return;
    }
    case CE_CheckBox: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (button == nullptr)
            return;
        // One copy serves both parts; its rectangle is replaced before each call. Both rectangles
        // are computed from the untouched button, so the first change cannot affect the second.
        QStyleOptionButton copy = *button;
        copy.rect = subElementRect(SE_CheckBoxIndicator, button, widget);
        proxy()->drawPrimitive(PE_IndicatorCheckBox, &copy, painter, widget);
        copy.rect = subElementRect(SE_CheckBoxContents, button, widget);
        proxy()->drawControl(CE_CheckBoxLabel, &copy, painter, widget);
        if (state & State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(*button);
            focus.rect = subElementRect(SE_CheckBoxFocusRect, button, widget);
            proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
        }
        return;
    }
    case CE_CheckBoxLabel:
    case CE_RadioButtonLabel: {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (button == nullptr)
            return;
        // The text stays left-aligned unless the widget carries a "textAlignment" property that
        // converts to an integer. A missing property leaves ok false and keeps the default.
        int horizontal = Qt::AlignLeft;
        if (widget != nullptr) {
            bool ok = false;
            const int value = widget->property("textAlignment").toInt(&ok);
            if (ok)
                horizontal = value;
        }
        int alignment = horizontal | Qt::AlignVCenter;
        if (proxy()->styleHint(SH_UnderlineShortcut, button, widget) == 0)
            alignment |= Qt::TextHideMnemonic;
        QRect textRect = button->rect;
        if (!button->icon.isNull()) {
            // The icon is tinted with the same role that the text uses, so both follow the palette
            // together.
            const QIcon icon =
                ThemeColorHelper::getModifiedIconWithForegroundBrush(button->icon, roleBrush(button, QPalette::WindowText));
            const QPixmap pixmap =
                icon.pixmap(button->iconSize, enabled ? QIcon::Normal : QIcon::Disabled, QIcon::Off);
            const QFontMetrics metrics = widget != nullptr ? widget->fontMetrics() : QFontMetrics(QApplication::font());
            const int t = metrics.boundingRect(button->text).width();
            int offset = 0;
            // This is the width left over after the icon, a gap of 4 and the text. With a row of
            // 120, text of 50 and an icon of 16, it is 50. Right alignment moves the icon by 50,
            // centring by 25.
            const int free = button->rect.width() - 4 - t - button->iconSize.width();
            if (horizontal == Qt::AlignRight)
                offset = free;
            else if (horizontal == Qt::AlignHCenter)
                offset = free / 2;
            QRect pixmapRect = button->rect;
            pixmapRect.setLeft(pixmapRect.left() + offset);
            proxy()->drawItemPixmap(painter, pixmapRect, Qt::AlignLeft | Qt::AlignVCenter, pixmap);
            // The text rectangle gives up the icon and its gap but is not moved by the offset,
            // because its own alignment does that. In the centred example the text spans 45 to 95,
            // which is 4 pixels after the icon that ends at 41.
            textRect.setLeft(textRect.left() + button->iconSize.width() + 4);
        }
        // TextHideMnemonic may already be set at this point. With both flags the ampersand is
        // still removed, but no underline is drawn.
        if (!button->text.isEmpty())
            proxy()->drawItemText(painter, textRect, alignment | Qt::TextShowMnemonic, button->palette, enabled,
                                  button->text, QPalette::WindowText);
        return;
    }
    case CE_ToolButtonLabel: {
        const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        if (tool == nullptr)
            return;
        // Room is kept at the right for the small menu arrow that is painted over the button. A
        // button with a separate menu half or an arrow of its own needs none, nor does a widget
        // flagged "no menu arrow".
        int inset = 0;
        if ((tool->features & QStyleOptionToolButton::HasMenu) &&
            !(tool->features & (QStyleOptionToolButton::MenuButtonPopup | QStyleOptionToolButton::Arrow)) &&
            widget != nullptr && !controlFlag(widget, "no menu arrow"))
            inset = proxy()->pixelMetric(PM_MenuButtonIndicator, tool, widget);
        const auto less = [inset](QRect rect) { return rect.adjusted(0, 0, -inset, 0); };
        // Stays 0,0 unless the button is pressed or checked; then icon and text move together by
        // the style's shift metrics.
        QPoint shift;
        if (state & (State_Sunken | State_On))
            shift = QPoint(proxy()->pixelMetric(PM_ButtonShiftHorizontal, tool, widget),
                           proxy()->pixelMetric(PM_ButtonShiftVertical, tool, widget));
        const bool hasArrow = tool->features & QStyleOptionToolButton::Arrow;
        const int hide = proxy()->styleHint(SH_UnderlineShortcut, tool, widget) == 0 ? int(Qt::TextHideMnemonic) : 0;
        // The plain text path is also taken by other button styles when there is neither an icon
        // nor an arrow to show, so the text is centred over the button instead of standing beside
        // an empty column.
        if ((!hasArrow && tool->icon.isNull() && !tool->text.isEmpty()) ||
            tool->toolButtonStyle == Qt::ToolButtonTextOnly) {
            painter->save();
            painter->setFont(tool->font);
            proxy()->drawItemText(painter, less(tool->rect.translated(shift)),
                                  Qt::AlignCenter | Qt::TextShowMnemonic | hide, tool->palette, enabled, tool->text,
                                  QPalette::ButtonText);
            painter->restore();
            return;
        }
        const QIcon::State iconState = (state & State_On) ? QIcon::On : QIcon::Off;
        // Hovering changes the icon for auto-raise buttons alone; others keep the normal variant.
        const QIcon::Mode mode = !enabled ? QIcon::Disabled
                                 : ((state & State_MouseOver) && (state & State_AutoRaise)) ? QIcon::Active
                                                                                            : QIcon::Normal;
        QSize requested = tool->iconSize;
        const int toolBarIcon = proxy()->pixelMetric(PM_ToolBarIconSize, tool, widget);
        // Requests the small icon when the icon width is still the tool-bar metric and the
        // button's height equals the dialog-button height or that same metric. Buttons whose
        // "ButtonType" is "UserConnector" keep their size, as does painting without a widget.
        if (widget != nullptr && widget->property("ButtonType").toString() != QLatin1String("UserConnector") &&
            (tool->rect.height() == proxy()->pixelMetric(PM_DialogButtonsButtonHeight, tool, widget) ||
             tool->rect.height() == toolBarIcon) &&
            tool->iconSize.width() == toolBarIcon) {
            const int small = proxy()->pixelMetric(PM_SmallIconSize, tool, widget);
            requested = QSize(small, small);
        }
        QPixmap pixmap;
        // Starts as the option's icon size, so an arrow without an icon still has dimensions for
        // the layouts below.
        QSize logical = tool->iconSize;
        if (!tool->icon.isNull()) {
            // Bounded by the button, so the icon is not requested larger than the space it has: a
            // request of 32 by 32 in a button of 40 by 24 becomes 32 by 24.
            pixmap = tool->icon.pixmap(tool->rect.size().boundedTo(requested), mode, iconState);
            logical = QSize(qRound(pixmap.width() / pixmap.devicePixelRatio()),
                            qRound(pixmap.height() / pixmap.devicePixelRatio()));
        }
        QStyleOptionToolButton arrowOption = *tool;
        if (tool->toolButtonStyle == Qt::ToolButtonIconOnly) {
            // The shift is applied before the menu strip is taken off, so the icon is centred in
            // the free part of the moved button.
            const QRect rect = less(tool->rect.translated(shift));
            if (hasArrow)
                drawToolButtonArrow(proxy(), &arrowOption, rect, painter, widget);
            else
                proxy()->drawItemPixmap(painter, rect, Qt::AlignCenter, pixmap);
            return;
        }
        painter->save();
        painter->setFont(tool->font);
        QRect pr = tool->rect;
        QRect tr = tool->rect;
        int flags = Qt::TextShowMnemonic | hide;
        if (tool->toolButtonStyle == Qt::ToolButtonTextUnderIcon) {
            // The icon area is its height plus 6, and the text begins one pixel above its end. For
            // an icon of 24 that gives an area of 30 and text from 29 downwards. The text position
            // is taken before the icon area is shifted, as the text gets its own shift later.
            pr.setHeight(logical.height() + 6);
            tr.adjust(0, pr.height() - 1, 0, -1);
            pr.translate(shift);
            if (hasArrow)
                drawToolButtonArrow(proxy(), &arrowOption, less(pr), painter, widget);
            else
                proxy()->drawItemPixmap(painter, less(pr), Qt::AlignCenter, pixmap);
            flags |= Qt::AlignCenter;
        } else {
            // The icon column is the icon plus 8 but no wider than the button is high: an icon of
            // 24 takes 32 pixels, or 28 in a button 28 high. The text starts where the column
            // ends.
            pr.setWidth(std::min(logical.width() + 8, tool->rect.height()));
            tr.setLeft(tr.left() + pr.width());
            pr.translate(shift);
            if (hasArrow)
                drawToolButtonArrow(proxy(), &arrowOption, less(pr), painter, widget);
            else
                proxy()->drawItemPixmap(painter, visualRect(tool->direction, tool->rect, pr), Qt::AlignCenter, pixmap);
            flags |= Qt::AlignLeft | Qt::AlignVCenter;
        }
        // Applied once for both layouts, so the text moves by the same amount as the icon when the
        // button is pressed.
        tr.translate(shift);
        if (tool->toolButtonStyle == Qt::ToolButtonTextUnderIcon)
            tr = less(tr);
        proxy()->drawItemText(painter, visualRect(tool->direction, less(tool->rect), tr), flags, tool->palette,
                              enabled, tool->text, QPalette::ButtonText);
        painter->restore();
        return;
    }
    case CE_ComboBoxLabel: {
        QStyleOptionComboBox copy;
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option))
            copy = *combo;
        const auto* comboWidget = qobject_cast<const QComboBox*>(widget);
        if (copy.editable) {
            // The view is checked for null before its visibility is asked, and without a combo-box
            // widget the popup counts as closed.
            const bool open = comboWidget != nullptr && comboWidget->view() != nullptr && comboWidget->view()->isVisible();
            copy.palette.setBrush(QPalette::Base, getThemeBrush(open ? QStringLiteral("BackgroundSubLevel2Brush")
                                                                     : QStringLiteral("BackgroundUpLevel1Brush"),
                                                                enabled));
            copy.palette.setBrush(QPalette::Link, getThemeBrush(QStringLiteral("ForegroundBrush"), enabled));
        }
        // Runs on the local copy after the editable brushes are set, and before any drawing that
        // uses its palette.
        applyForegroundToComboBoxOption(*this, copy, widget);
        QRect edit = proxy()->subControlRect(CC_ComboBox, &copy, SC_ComboBoxEditField, widget);
        painter->save();
        // Set from the edit field before it is shifted for the icon. Text that runs past the
        // original field is cut there and does not reach the arrow.
        painter->setClipRect(edit);
        if (!copy.currentIcon.isNull()) {
            const QPixmap pixmap =
                copy.currentIcon.pixmap(copy.iconSize, enabled ? QIcon::Normal : QIcon::Disabled, QIcon::Off);
            QRect iconRect(edit);
            iconRect.setWidth(copy.iconSize.width() + 4);
            // alignedRect puts the icon at the leading side of the field, so a right-to-left combo
            // box has it on the right.
            iconRect = alignedRect(copy.direction, Qt::AlignLeft | Qt::AlignVCenter, iconRect.size(), edit);
            if (copy.editable) {
                const QBrush background = getThemeBrush(QStringLiteral("InputUncheckedBackgroundBrush"), enabled);
                painter->setPen(QPen(background.color(), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
                painter->setBrush(background);
                // Puts the input background behind the icon of an editable combo box, reaching
                // slightly past the icon's rectangle on the right. It must be painted before the
                // pixmap.
                Helpers::drawRoundedRectShape(QRectF(iconRect).adjusted(0.5, 0.5, 2.5, -0.5),
                                              int(ThemeResources::getCornerRadius(QStringLiteral("SmallSize"))),
                                              Helpers::StraightCornerFlags(6), painter);
                iconRect.setLeft(iconRect.left() + 2);
            }
            proxy()->drawItemPixmap(painter, iconRect, Qt::AlignCenter, pixmap);
            const int step = copy.iconSize.width() + 4;
            // The field is moved, not narrowed. With an icon of 16 the text starts 20 pixels
            // further in, or 20 pixels to the left in right-to-left layout, and the clip set above
            // bounds its far end.
            edit.translate(copy.direction == Qt::RightToLeft ? -step : step, 0);
        }
        // In an editable combo box the embedded line edit shows the text, so drawing it here too
        // would double it.
        if (!copy.currentText.isEmpty() && !copy.editable) {
            // Measured with the widget's font; without a widget, with the option's font metrics.
            const QFontMetrics metrics = widget != nullptr ? widget->fontMetrics() : copy.fontMetrics;
            const int a = pixelMetric(PM_MenuButtonIndicator, &copy, widget);
            // The wider inset is used when text and indicator do not fit together. In a field of
            // 100 with an indicator of 12, text of 85 makes 97 and keeps an inset of 1, while text
            // of 90 makes 102 and gives up 12 pixels at the right.
            const int inset = metrics.boundingRect(copy.currentText).width() + a > edit.width() ? a : 1;
            proxy()->drawItemText(painter, edit.adjusted(1, 0, -inset, 0),
                                  visualAlignment(copy.direction, Qt::AlignLeft | Qt::AlignVCenter), copy.palette,
                                  copy.state & State_Enabled, copy.currentText, QPalette::ButtonText);
        }
        painter->restore();
        return;
    }
    case CE_MenuItem: {
        // The painter is saved before the option is checked, so each early return in this case has
        // to restore it.
        painter->save();
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item == nullptr) {
            painter->restore();
            return;
        }
        const QBrush mainBrush(ThemeResources::getColor(QStringLiteral("MainColor")));
        // The background depends on the widget, not on the item, so a disabled entry in an enabled
        // menu has the same background as its neighbours.
        const QBrush bg = getThemeBrush(QStringLiteral("BackgroundSubLevel1Brush"), widget == nullptr || widget->isEnabled());
        const QRect& o = item->rect;
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
            const QRect rect = o.adjusted(1, 0, -1, 0);
            painter->fillRect(rect, bg);
            int t = 0;
            if (!item->text.isEmpty()) {
                painter->setFont(item->font);
                proxy()->drawItemText(painter, rect.adjusted(5, 0, -5, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                      item->palette, enabled, item->text, QPalette::Text);
                // The line starts after the text. Text 40 pixels wide gives t = 45, so the line
                // begins 50 pixels from the left edge; in right-to-left layout it is shortened at
                // the right end instead. Without text it spans the row less 5 pixels on each side.
                t = QFontMetrics(item->font).boundingRect(item->text).width() + 5;
            }
            const bool rtl = item->direction == Qt::RightToLeft;
            painter->setPen(item->palette.color(QPalette::Midlight));
            const int y = rect.center().y();
            painter->drawLine(rect.left() + 5 + (rtl ? 0 : t), y, rect.right() - 5 - (rtl ? t : 0), y);
            painter->restore();
            return;
        }
        // A disabled entry can be current as well, but it is not highlighted, so its text keeps
        // the ordinary colour.
        const bool selected = (state & State_Selected) && enabled;
        const QRect area = o.adjusted(1, 1, -1, -1);
        if (selected) {
            painter->fillRect(area, mainBrush);
            painter->setPen(mainBrush.color());
            painter->drawRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5));
        } else {
            painter->fillRect(area, bg);
        }
        // The entry is recognised as part of a combo-box popup either by the widget or by the flag
        // on the option's styleObject, since the widget passed in need not be the combo box.
        const bool comboPopup = qobject_cast<const QComboBox*>(widget) != nullptr ||
                                controlFlag(item->styleObject, "_q_isComboBoxPopupItem");
        const bool hasIcon = !item->icon.isNull();
        // Menus reserve at least 20 pixels for icon or mark, which keeps texts aligned between
        // entries with and without one. A popup entry without an icon reserves none: its text
        // starts at x + 7, against x + 27 in a menu with the minimum column.
        int c = std::max(item->maxIconWidth, 20);
        if (comboPopup)
            c = hasIcon ? item->maxIconWidth : 0;
        const bool checked = item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked;
        const bool exclusive = item->checkType == QStyleOptionMenuItem::Exclusive;
        const QBrush markBrush = roleBrush(item, selected ? QPalette::HighlightedText : QPalette::Text);
        // Popup entries get no mark. An exclusive entry gets its dot even beside an icon, whereas
        // a checkable entry with an icon shows its state through the sunken panel drawn further
        // down.
        if (!comboPopup && checked) {
            const int w = proxy()->pixelMetric(exclusive ? PM_ExclusiveIndicatorWidth : PM_IndicatorWidth);
            const int h = proxy()->pixelMetric(exclusive ? PM_ExclusiveIndicatorHeight : PM_IndicatorHeight);
            // Positions are worked out for left-to-right and mirrored inside the row by
            // visualRect; the icon column and the text do the same, so the three stay in order
            // when flipped.
            const QRect check = visualRect(item->direction, o, QRect(o.left() + w / 2, o.center().y() - h / 2, w, h));
            if (exclusive)
                drawIndicatorDot(painter, check, markBrush);
            else if (!hasIcon)
                drawCheckMark(painter, check, markBrush);
        }
        const QRect iconColumn = visualRect(item->direction, o, QRect(o.x() + 4, o.y(), c, o.height()));
        if (hasIcon) {
            const QIcon::Mode mode = !enabled ? QIcon::Disabled : (state & State_Selected) ? QIcon::Active : QIcon::Normal;
            int size = proxy()->pixelMetric(PM_SmallIconSize, option, widget);
            QSize iconSize(size, size);
            if (const auto* combo = qobject_cast<const QComboBox*>(widget))
                iconSize = combo->iconSize();
            // This pixmap is used for its size alone. What is painted is rendered anew from the
            // tinted icon at the same requested size.
            const QPixmap probe = item->icon.pixmap(iconSize, mode, checked ? QIcon::On : QIcon::Off);
            const QSize logical(int(probe.width() / probe.devicePixelRatio()), int(probe.height() / probe.devicePixelRatio()));
            QRect iconRect(QPoint(), logical);
            iconRect.moveCenter(iconColumn.center());
            QBrush colour = markBrush;
            // A checked entry with an icon is shown as a pressed button around the icon. The icon
            // then takes the foreground that belongs to this sunken button, because the menu's own
            // mark colour is meant for the row background.
            if (checked && !comboPopup) {
                QStyleOptionMenuItem sunken = *item;
                sunken.state |= State_Sunken;
                sunken.rect = iconColumn.adjusted(1, 2, -1, -2);
                proxy()->drawPrimitive(PE_PanelButtonCommand, &sunken, painter, widget);
                colour = getButtonBrushes(&sunken, widget).foreground;
            }
            painter->drawPixmap(iconRect.topLeft(), ThemeColorHelper::getModifiedIconWithForegroundBrush(item->icon, colour)
                                                        .pixmap(iconSize, QIcon::Normal, QIcon::Off));
        }
        painter->setPen(selected ? markBrush.color() : item->palette.color(QPalette::Text));
        // The width leaves out the icon column, the shortcut column and 14 pixels of margin. For a
        // row of 200 by 30 with c = 20 and tabWidth = 50, the text starts at x 27 and is 200 - 27
        // - 50 - 14 = 109 wide. The height is only 14, and TextDontClip lets taller glyphs show in
        // full.
        const QRect textRect = visualRect(
            item->direction, o, QRect(o.x() + c + 7, o.y() + 8, o.width() - (c + 7) - item->tabWidth - 14, o.height() - 16));
        int flags = Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine | Qt::AlignLeft;
        if (proxy()->styleHint(SH_UnderlineShortcut, item, widget) == 0)
            flags |= Qt::TextHideMnemonic;
        QString text = item->text;
        const int tab = text.indexOf(QLatin1Char('\t'));
        // A tab separates the caption from the shortcut. The shortcut is drawn before the string
        // is cut, and the caption drawn below no longer contains it.
        if (tab >= 0) {
            const QRect shortcut = visualRect(item->direction, o,
                                              QRect(QPoint(textRect.right(), textRect.top()),
                                                    QPoint(o.right(), textRect.bottom())));
            painter->drawText(shortcut, flags, text.mid(tab + 1));
            text = text.left(tab);
        }
        QFont font = item->font;
        // A font set in pixels reports a point size of -1. QFontInfo gives the size actually in
        // use, so the copy has a usable value.
        font.setPointSizeF(QFontInfo(item->font).pointSizeF());
        if (item->menuItemType == QStyleOptionMenuItem::DefaultItem)
            font.setWeight(75);
        painter->setFont(font);
        // The etched look is a light copy one pixel down and to the right. It has to be drawn
        // before the real text, with the pen put back in between.
        if (!enabled && !selected && proxy()->styleHint(SH_EtchDisabledText, option, widget) != 0) {
            const QPen previous = painter->pen();
            painter->setPen(item->palette.color(QPalette::Light));
            painter->drawText(textRect.translated(1, 1), flags, text);
            painter->setPen(previous);
        }
        painter->drawText(textRect, flags, text);
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
            // The arrow is a square sized from the row height. For a row at 0,0 of 200 by 24, d is
            // 10, so the square starts at x 200 - 3 - 10 = 187 and y 12 - 5 = 7.
            const int d = (o.height() - 4) / 2;
            QStyleOptionMenuItem arrow = *item;
            arrow.rect = visualRect(item->direction, o, QRect(o.left() + o.width() - 3 - d, o.top() + o.height() / 2 - d / 2, d, d));
            // Everything but the enabled bit is dropped, so selection or a pressed state does not
            // alter how the arrow primitive draws. Highlighting reaches it through the palette.
            arrow.state = enabled ? State_Enabled : State_None;
            if (selected)
                arrow.palette.setBrush(QPalette::WindowText, QBrush(item->palette.color(QPalette::HighlightedText)));
            proxy()->drawPrimitive(item->direction == Qt::RightToLeft ? PE_IndicatorArrowLeft : PE_IndicatorArrowRight,
                                   &arrow, painter, widget);
        }
        painter->restore();
        return;
    }
    case CE_MenuBarItem: {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item == nullptr)
            return;
        QPalette::ColorRole role = QPalette::Text;
        // Hover and selection share one highlighted look, and the text role changes along with the
        // background so that the text stays readable.
        if (!(state & State_Selected) && !(state & State_MouseOver)) {
            painter->fillRect(option->rect, getThemeBrush(QStringLiteral("BackgroundSubLevel2Brush"), enabled));
        } else {
            painter->fillRect(option->rect, ThemeResources::getColor(QStringLiteral("MainColor")));
            role = QPalette::HighlightedText;
        }
        int flags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
        // An item with State_HasFocus shows its underline even if the style hint asks for it to be
        // hidden.
        if (!(state & State_HasFocus) && styleHint(SH_UnderlineShortcut, option, widget) == 0)
            flags |= Qt::TextHideMnemonic;
        // An icon replaces the text here, except while the item is sunken, when the text is drawn.
        if (!item->icon.isNull() && !(state & State_Sunken)) {
            const int size = proxy()->pixelMetric(PM_SmallIconSize);
            const QIcon icon = ThemeColorHelper::getModifiedIconWithForegroundBrush(
                item->icon, roleBrush(item, (state & State_Selected) ? QPalette::HighlightedText : QPalette::Text));
            // The window lets QIcon pick the pixel ratio of the screen it is on. The handle stays
            // null without a widget or before the native window exists.
            QWindow* window = widget != nullptr && widget->window() != nullptr ? widget->window()->windowHandle() : nullptr;
            proxy()->drawItemPixmap(painter, option->rect, flags,
                                    icon.pixmap(window, QSize(size, size), QIcon::Normal, QIcon::Off));
        } else {
            proxy()->drawItemText(painter, option->rect, flags, item->palette, enabled, item->text, role);
        }
        return;
    }
    case CE_MenuBarEmptyArea:
        painter->fillRect(option->rect, roleBrush(option, QPalette::Dark));
        return;
    case CE_ItemViewItem: {
        const auto* given = qstyleoption_cast<const QStyleOptionViewItem*>(option);
        // The fields for icon, text and index used below belong to version 4 of this option, so
        // older ones are left undrawn.
        if (given == nullptr || given->version < 4)
            return;
        // The recoloured palette and icon are carried into the caller's option.
        auto* item = const_cast<QStyleOptionViewItem*>(given);
        const auto* list = qobject_cast<const QListView*>(widget);
        const bool hoverHighlight = controlFlag(widget, "highlightItemsOnMouseHover");
        const bool hovered = enabled && (state & State_MouseOver);
        const bool iconMode = list != nullptr && list->viewMode() == QListView::IconMode;
        // This brush is for the icon; the text gets its colour from the palette. Hover counts like
        // selection here.
        QBrush fg = roleBrush(item, (state & State_Selected) || hovered ? QPalette::HighlightedText : QPalette::Text);
        // In icon mode a selected entry that is not hovered keeps the normal colour.
        if (iconMode && (state & State_Selected) && !hovered)
            fg = roleBrush(item, QPalette::Text);
        // Overwrites the normal text role, because the base picks that role for an entry that is
        // hovered but not selected.
        if (hoverHighlight && hovered)
            item->palette.setBrush(QPalette::Text, roleBrush(item, QPalette::HighlightedText));
        // In icon mode the icons keep their own colours unless the view asks for hover
        // highlighting. The tint must precede the base call, which paints the icon from this
        // option.
        if (!(iconMode && !hoverHighlight) && !item->icon.isNull())
            item->icon = ThemeColorHelper::getModifiedIconWithForegroundBrush(item->icon, fg);
        QProxyStyle::drawControl(CE_ItemViewItem, item, painter, widget);
        // The child indicator is drawn after the base has painted the row, or the row's background
        // would cover it. Entries without child rows get none.
        if (list != nullptr && controlFlag(list, "drawChildIndicatorInListView") && list->model() != nullptr &&
            list->model()->rowCount(item->index) > 0) {
            // The chevron is sized from the height of the text, so it grows with the item's font.
            const int h = item->fontMetrics.boundingRect(item->text).height();
            static const QIcon chevron = QIcon::fromTheme(QStringLiteral("chevron.right"));
            const QPixmap pixmap = ThemeColorHelper::getModifiedIconWithForegroundBrush(
                                       chevron, roleBrush(item, (state & State_Selected) ? QPalette::HighlightedText
                                                                                          : QPalette::Text))
                                       .pixmap(QSize(h, h), QIcon::Normal, QIcon::Off);
            const int w = int(pixmap.width() / pixmap.devicePixelRatio());
            const int hh = int(pixmap.height() / pixmap.devicePixelRatio());
            // Read once, on the first entry that needs it, and kept for later calls. A padding
            // that changes afterwards is not picked up here.
            static const int padding = pixelMetric(PixelMetric(YNK_PM_ListViewPadding), nullptr, nullptr);
            const QScrollBar* vertical = list->verticalScrollBar();
            // With a MinimizedScrollBar the list's full width is the right-hand reference,
            // otherwise the item's width. The check goes by class name, so this file needs no
            // header for that type. At a reference of 180, a chevron of 8 and a padding of 6 start
            // at x 166.
            const int reference = vertical != nullptr && vertical->inherits("Ynk::Components::MinimizedScrollBar")
                                      ? list->width()
                                      : item->rect.width();
            painter->drawPixmap(QRect(reference - w - padding, item->rect.y() + (item->rect.height() - hh) / 2, w, hh),
                                pixmap);
        }
        return;
    }
    default:
        break;
    }
    // A true result means that the element has been drawn, so passing it on would paint it twice.
    if (drawBarControl(element, option, painter, widget))
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

} // namespace Ynk
