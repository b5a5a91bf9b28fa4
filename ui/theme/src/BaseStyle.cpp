// The base style: construction, theme lookups, the painting routines the drawing parts share, and
// the overrides that do not draw controls (metrics, sizes, hints, rectangles, icons, item drawing).
#include "Paletra/BaseStyle.h"

#include "Inkwell/Helpers.h"
#include "Paletra/ThemeResources.h"
#include "StyleOptionHelpers.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>

#include <winuser.h>

#include <algorithm>

namespace Ynk {

namespace {

// An unset property reads as an invalid variant and so as false, and a null object is false as
// well. Callers therefore pass an absent widget, a missing parent or qApp without checking first.
bool widgetFlag(const QObject* object, const char* name)
{
    return object != nullptr && object->property(name).toBool();
}

// True for tabs stacked along the left or right side, whose running length is a height; the
// remaining shapes run along a width.
bool isVerticalTabShape(QTabBar::Shape shape)
{
    return shape == QTabBar::RoundedWest || shape == QTabBar::RoundedEast || shape == QTabBar::TriangularWest ||
           shape == QTabBar::TriangularEast;
}

// Builds a tool-bar extension pixmap from rows of "." (opaque) and "+" (transparent) in one colour.
QPixmap extensionPixmap(const QStringList& rows, const QColor& colour)
{
    // The first row sets the width, so the list must not be empty and no row may be longer than
    // the first. The image starts with undefined pixels, which is why the loop writes the
    // transparent ones too.
    QImage image(rows.first().size(), rows.size(), QImage::Format_ARGB32);
    for (int y = 0; y < rows.size(); ++y) {
        for (int x = 0; x < rows[y].size(); ++x) {
            // Any character other than a dot counts as transparent.
            const bool opaque = rows[y][x] == '.';
            QColor c = colour;
            c.setAlpha(opaque ? 255 : 0);
            image.setPixel(x, y, opaque ? c.rgba() : qRgba(0, 0, 0, 0));
        }
    }
    return QPixmap::fromImage(image);
}

// Draws the same shape twice: in the palette's Text colour for normal use and in HighlightedText
// for the selected mode, so it stays readable on a highlight.
QIcon extensionIcon(const QStringList& rows, const QPalette& palette)
{
    QIcon icon;
    icon.addPixmap(extensionPixmap(rows, palette.color(QPalette::Text)), QIcon::Normal, QIcon::Off);
    icon.addPixmap(extensionPixmap(rows, palette.color(QPalette::HighlightedText)), QIcon::Selected, QIcon::Off);
    return icon;
}

// Two right-pointing chevrons side by side, 8 pixels wide and 5 high.
const QStringList& horizontalExtensionRows()
{
    static const QStringList rows{"..++..++", "+..++..+", "++..++..", "+..++..+", "..++..++"};
    return rows;
}

// Two downward chevrons, one above the other, 5 pixels wide and 8 high.
const QStringList& verticalExtensionRows()
{
    static const QStringList rows{".+++.", "..+..", "+...+", "++.++", ".+++.", "..+..", "+...+", "++.++"};
    return rows;
}

// Changes just the palette's current colour group, so that group must already match the state
// being painted. Both roles are set because some controls draw their text with ButtonText and
// others with WindowText.
void applyForegroundToPalette(QPalette& palette, const QBrush& foreground)
{
    palette.setBrush(palette.currentColorGroup(), QPalette::ButtonText, foreground);
    palette.setBrush(palette.currentColorGroup(), QPalette::WindowText, foreground);
}

} // namespace

// ---- construction and palette

BaseStyle::BaseStyle()
    : QProxyStyle(QStringLiteral("fusion"))
{
    // Asks the Fusion base directly: this class's own standardPalette() returns the very member
    // being filled here.
    palette = baseStyle()->standardPalette();
    expanderHeaderBrush = ThemeResources::getBrush(QStringLiteral("%1%2").arg("ExpanderHeaderBrush", ""));
    backgroundBrush = ThemeResources::getBrush(QStringLiteral("%1%2").arg("BackgroundBrush", ""));
}

BaseStyle::~BaseStyle() = default;

// An equal palette is dropped without a signal, so setting the same one again does not notify
// listeners. The member is stored before the signal goes out, so a slot that calls
// standardPalette() already gets the new value.
void BaseStyle::setPalette(QPalette newPalette)
{
    if (newPalette == palette)
        return;
    palette = newPalette;
    emit paletteChanged(palette);
}

// Returns the palette held by this style, starting as Fusion's and later whatever setPalette()
// stored.
QPalette BaseStyle::standardPalette() const
{
    return palette;
}

// ---- theme lookups

QBrush BaseStyle::getThemeBrush(const QString& name, bool enabled) const
{
    // The disabled variant is a theme entry of its own, found by suffix: "MainBrush" becomes
    // "MainBrushDisabled". A theme name used with enabled == false therefore needs that second
    // entry.
    return ThemeResources::getBrush(enabled ? name : name + "Disabled");
}

QColor BaseStyle::getThemeColor(const QString& name, bool enabled) const
{
    return ThemeResources::getColor(enabled ? name : name + "Disabled");
}

// Each of the two brushes is looked up once per process, at the first call for its state, and the
// same object is handed out from then on. That makes it valid to return a reference, and it also
// means the value is the one the theme held at that first call.
const QBrush& BaseStyle::getSubLevel2Brush(bool enabled) const
{
    if (enabled) {
        static const QBrush brush = ThemeResources::getBrush(QStringLiteral("BackgroundSubLevel2Brush"));
        return brush;
    }
    static const QBrush disabledBrush = ThemeResources::getBrush(QStringLiteral("BackgroundSubLevel2BrushDisabled"));
    return disabledBrush;
}

// Picks the three brushes by building theme names from a type word and a state word, then lets the
// later steps replace single brushes for special controls. Step order is precedence: a later step
// overwrites an earlier one. A NoBrush foreground tells applyForegroundToOptionPalette() to leave
// the option's own colours alone. The option must not be null; the widget may be.
ButtonBrushes BaseStyle::getButtonBrushes(const QStyleOption* option, const QWidget* widget) const
{
    ButtonBrushes brushes{QBrush(Qt::NoBrush), QBrush(Qt::NoBrush), QBrush(Qt::NoBrush)};
    // Two notions of enabled are in play: this one follows the widget and picks the "Disabled"
    // names, while the hover and default tests read State_Enabled from the option. Without a
    // widget the brushes are the enabled ones.
    const bool enabled = widget == nullptr || widget->isEnabled();
    const QStyle::State state = option->state;
    const bool sunken = state & State_Sunken;
    const bool on = state & State_On;
    const bool hovered = (state & State_Enabled) && (state & State_MouseOver);
    const auto* buttonOption = qstyleoption_cast<const QStyleOptionButton*>(option);

    // 1. State word.
    QString stateWord;
    // Blinking outranks both the default and the checked state: the look then follows
    // "blink_checked" and ignores State_On, so a button can flash without its real check state
    // changing.
    if (widgetFlag(widget, "blinking")) {
        stateWord = widgetFlag(widget, "blink_checked") ? "Checked" : "Unchecked";
    } else if (buttonOption != nullptr && buttonOption->version >= 1 &&
               (buttonOption->features & QStyleOptionButton::DefaultButton) && (state & State_Enabled) &&
               (state & State_Active)) {
        stateWord = "Default";
    } else {
        // A default button in an active window has already taken the branch above, so its word
        // does not show whether it is checked.
        stateWord = on ? "Checked" : "Unchecked";
    }
    // Pressed wins over hover, as a pressed button normally has the pointer over it too. A checked
    // button held down gives "CheckedPressed", a default one under the pointer "DefaultHover".
    if (sunken)
        stateWord += "Pressed";
    else if (hovered)
        stateWord += "Hover";
    // Child buttons of Qt's calendar carry object names with this prefix. Unless pressed they show
    // the hover look permanently, whatever word was built above.
    if (widget != nullptr && widget->objectName().contains("qt_calendar_") && !sunken)
        stateWord = "UncheckedHover";
    const auto* toolOption = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    // The menu-arrow rule reads where the pointer is inside the widget: without a widget it does not apply.
    if (widget != nullptr && toolOption != nullptr && toolOption->version >= 1 &&
        (toolOption->subControls & SC_ToolButtonMenu) && sunken && !on) {
        // While the button is held down, the real pointer position tells whether the press is on
        // the menu arrow. If so, the button takes the hover look instead of "UncheckedPressed", so
        // pressing the arrow does not look like pressing the button itself.
        const QPoint at = widget->mapFromGlobal(QCursor::pos());
        if (QApplication::style()->hitTestComplexControl(CC_ToolButton, toolOption, at, widget) == SC_ToolButtonMenu)
            stateWord = "UncheckedHover";
    }

    // 2. Type word.
    QString typeWord;
    // The "highlighted" flag beats the named properties. Otherwise the first non-empty one of
    // Status, Order and ButtonType wins, so a widget with both a Status and a ButtonType is
    // coloured by its Status. With none set the word stays empty and the plain "Button..." names
    // apply.
    if (widgetFlag(widget, "highlighted")) {
        typeWord = "Highlighted";
    } else if (widget != nullptr) {
        for (const char* property : {"Status", "Order", "ButtonType"}) {
            const QString text = widget->property(property).toString();
            if (!text.isEmpty()) {
                typeWord = text;
                break;
            }
        }
    }
    // Fills %1 with the type word and %2 with the state word. A highlighted, checked button under
    // the pointer asks for "ButtonHighlightedCheckedHoverBackgroundBrush"; a plain one at rest
    // asks for "ButtonUncheckedBackgroundBrush". The words are captured by reference, so they must
    // be final before the first call.
    const auto brush = [&](const char* pattern) {
        return getThemeBrush(QString::fromLatin1(pattern).arg(typeWord, stateWord), enabled);
    };

    // 3. The button brushes.
    brushes.background = brush("Button%1%2BackgroundBrush");
    brushes.border = brush("Button%1%2BorderBrush");
    brushes.foreground = brush("Button%1%2ForegroundBrush");

    // 4. Flat push buttons.
    if (buttonOption != nullptr && buttonOption->version >= 1 && (buttonOption->features & QStyleOptionButton::Flat)) {
        // Giving the border the background's brush hides the outline while the geometry stays the
        // same.
        brushes.border = brushes.background;
        if ((typeWord == "Highlighted" || typeWord == "Lumivo") && sunken)
            brushes.foreground = getThemeBrush("ButtonHighlightedUncheckedHoverForegroundBrush", enabled);
    }

    // 5. Outline buttons.
    if (widgetFlag(widget, "outline")) {
        // The border normally merges with the background. A checked button under the pointer is
        // the exception: it borrows the unchecked hover background as its border, so the hover
        // remains visible on it.
        if (on && hovered && !sunken)
            brushes.border = getThemeBrush(QStringLiteral("Button%1UncheckedHoverBackgroundBrush").arg(typeWord), enabled);
        else
            brushes.border = brushes.background;
        // At rest the foreground is cleared, so the text and icon keep the colours the option came
        // with.
        if (!on && !hovered && !sunken)
            brushes.foreground = QBrush(Qt::NoBrush);
    }

    // 6. Input widgets.
    if (const auto* dateEdit = qobject_cast<const QDateTimeEdit*>(widget);
        dateEdit != nullptr && !widget->inherits("QTimeEdit") && dateEdit->calendarPopup()) {
        // Date edits with a calendar popup are styled as framed inputs. Time edits, and date edits
        // without the popup, fall through to the general spin box branch below, because they
        // inherit QAbstractSpinBox as well. The foreground stays the button one from step 3.
        brushes.background = brush("Input%1%2BackgroundBrush");
        // With a frame, keyboard focus is shown by the main colour on the border; without one the
        // border disappears into the background.
        if (dateEdit->hasFrame())
            brushes.border = widget->hasFocus() ? getThemeBrush("MainBrush", enabled) : brush("Input%1%2BorderBrush");
        else
            brushes.border = brushes.background;
    } else if (widget != nullptr && widget->inherits("QAbstractSpinBox")) {
        // Under the pointer a spin box takes the plain unchecked input background, whatever its
        // type word, rather than a hover colour.
        brushes.background = hovered ? getThemeBrush("InputUncheckedBackgroundBrush", enabled)
                                     : brush("Input%1%2BackgroundBrush");
        brushes.border = brushes.background;
    }
    // A combo box replaces all three button brushes with the input ones, including the foreground,
    // which the spin box branches leave alone.
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        brushes.background = brush("Input%1%2BackgroundBrush");
        brushes.border = brush("Input%1%2BorderBrush");
        brushes.foreground = brush("Input%1%2ForegroundBrush");
        if (combo->hasFrame()) {
            // An open popup takes precedence over focus in the edit field. If neither applies, the
            // framed combo box keeps the border of its state word.
            const QWidget* popup = combo->view();
            const QLineEdit* edit = combo->findChild<QLineEdit*>();
            if (popup != nullptr && popup->isVisible())
                brushes.border = getSubLevel2Brush(state & State_Enabled);
            else if (combo->isEditable() && edit != nullptr && edit->hasFocus())
                brushes.border = getThemeBrush("MainBrush", enabled);
        } else {
            brushes.border = brushes.background;
        }
    }

    // 7. Command-link buttons that are the default.
    if (widget != nullptr && widget->inherits("QCommandLinkButton") && buttonOption != nullptr &&
        buttonOption->version >= 1 && (buttonOption->features & QStyleOptionButton::DefaultButton) &&
        (state & State_Enabled) && !on && !(state & State_MouseOver) && !sunken)
        brushes.foreground = QBrush(Qt::NoBrush);

    // Null for a top-level widget. widgetFlag() accepts that, so the workflow step below needs no
    // check of its own.
    const QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr;
    // 8. Buttons on a tab bar.
    if (parent != nullptr && parent->inherits("QTabBar"))
        brushes.border = getSubLevel2Brush(state & State_Enabled);

    // 9. Workflow groups.
    if (widgetFlag(parent, "ButtonGroupWidget_Workflow")) {
        // In an exclusive workflow the checked button gets the theme's foreground for text and
        // border alike. The others draw their text in their border colour, which makes the current
        // step stand out.
        if (widgetFlag(parent, "ButtonGroupWidget_Exclusive")) {
            if (widgetFlag(widget, "checked"))
                brushes.foreground = brushes.border = getThemeBrush("ForegroundBrush", enabled);
            else
                brushes.foreground = brush("Button%1%2BorderBrush");
        }
        // This comes last so that hover also overrides the exclusive colours set just above. The
        // border changes for any button in the group, the text just for checkable ones.
        if ((state & State_MouseOver) && !sunken) {
            brushes.border = getThemeBrush("MainBrush", enabled);
            if (widgetFlag(widget, "checkable"))
                brushes.foreground = getThemeBrush("MainBrush", enabled);
        }
    }
    return brushes;
}

// ---- shared painting routines

void BaseStyle::drawButtonGroupButtonShape(QRectF rect, QPainter* painter, const QStyleOption* option, int radius,
                                           ButtonBrushes brushes, const QWidget* widget) const
{
    // Position, count and direction all come from dynamic properties on the button and its parent,
    // so without a widget there is nothing to go by.
    if (widget == nullptr)
        return;
    const QWidget* group = widget->parentWidget();
    // A missing property reads as 0, which counts as the first button. An index of -1 means the
    // button is not among the visible ones, and nothing is painted for it.
    const int index = widget->property("Button_VisibleIndex").toInt();
    const bool workflow = widgetFlag(group, "ButtonGroupWidget_Workflow");
    const int count = group != nullptr ? group->property("ButtonGroupWidget_VisibleCount").toInt() : 0;
    const bool horizontal = group != nullptr && group->property("orientation").toInt() == Qt::Horizontal;
    if (index == -1)
        return;

    // Ordinary groups join their buttons into one bar, so the corner flags depend on the place in
    // the row. The first and last values complement each other: 6 and 9 share no bit and together
    // make 15, as do 12 and 3. A lone button must be tested first, because its index 0 would
    // otherwise match the first-button case.
    if (!workflow) {
        int flags = 15;
        if (count == 1)
            flags = 16;
        else if (index == 0)
            flags = horizontal ? 6 : 12;
        else if (index == count - 1)
            flags = horizontal ? 9 : 3;
        Helpers::drawRoundedRectShape(rect, radius, Helpers::StraightCornerFlags(flags), painter);
        return;
    }

    // The dot diameter of a workflow group borrows the radio button label spacing, which is 6 in
    // this style. Changing that metric therefore changes these dots too.
    const int d = proxy()->pixelMetric(PM_RadioButtonLabelSpacing, option, widget);
    // The caller's painter brush decides whether the body is outlined here. The shape is inset by
    // half a dot on each side so that the dots sit centred on its edge. For a rectangle 30 high
    // and d = 6, the inset shape is 24 high with radius 12, which gives fully round ends.
    if (painter->brush().style() == Qt::NoBrush) {
        const QRectF inset = rect.adjusted(d / 2.0, d / 2.0, -d / 2.0, -d / 2.0);
        Helpers::drawRoundedRectShape(inset, int((rect.height() - d) / 2), Helpers::StraightCornerFlags(16), painter);
    }
    // Brush and pen are not put back afterwards, so a caller that goes on painting has to save the
    // painter itself.
    painter->setBrush(brushes.border);
    painter->setPen(ThemeResources::getBrush(QStringLiteral("ListBackgroundBrush")).color());
    // Index 0 has only the trailing dot (also when it is the only button), the last only the leading one.
    const bool leading = index != 0;
    const bool trailing = index == 0 || index != count - 1;
    if (horizontal) {
        // Dots lie inside the rectangle, against its ends. In a rectangle at the origin, 100 wide
        // and 30 high with d = 6, both have y = 12; the leading one starts at x = 0 and the
        // trailing one at 94.
        const qreal y = rect.center().y() - d / 2.0;
        if (leading)
            painter->drawEllipse(QRectF(rect.left(), y, d, d));
        if (trailing)
            painter->drawEllipse(QRectF(rect.right() - d, y, d, d));
    } else {
        const qreal x = rect.center().x() - d / 2.0;
        if (leading)
            painter->drawEllipse(QRectF(x, rect.top(), d, d));
        if (trailing)
            painter->drawEllipse(QRectF(x, rect.bottom() - d, d, d));
    }
}

// Draws a three-point tick whose coordinates are relative to the rectangle's size and are moved to
// its corner at the end. In a 14 by 14 box it runs from (4, 7) to (7, 11) to (10.5, 4). The fixed
// margins suit boxes of about that size and do not scale with larger ones.
void BaseStyle::drawCheckMark(QPainter* painter, QRect rect, QBrush brush) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(brush, 1.8, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    const qreal w = rect.width(), h = rect.height();
    QPainterPath path;
    path.moveTo(4, h / 2);
    path.lineTo(w / 2, h - 3);
    path.lineTo(w - 3.5, 4);
    path.translate(rect.topLeft());
    painter->drawPath(path);
    painter->restore();
}

// Paints a row of light squares, each with a one-pixel dark corner. The end is exclusive: from 0
// to 10 in steps of 4 gives dots at 0, 4 and 8. The step must be positive, or the loop would not
// end. For a vertical row the position is the x coordinate, otherwise it is the y coordinate.
void BaseStyle::drawHandleDots(QPainter* painter, Qt::Orientation orientation, int from, int to, int position,
                               int step, int size) const
{
    const QColor light(255, 255, 255, 90);
    const QColor dark(0, 0, 0, 60);
    for (int at = from; at < to; at += step) {
        const QPoint corner = orientation == Qt::Vertical ? QPoint(position, at) : QPoint(at, position);
        painter->fillRect(QRect(corner, QSize(size, size)), light);
        painter->fillRect(QRect(corner, QSize(1, 1)), dark);
    }
}

void BaseStyle::drawIndicatorDot(QPainter* painter, QRect rect, QBrush brush) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    // The smaller side sets the size, so the dot stays round and fits in an oblong rectangle. An
    // extent of 14 gives a radius of 4.
    const int extent = std::min(rect.width(), rect.height());
    const qreal radius = extent / 3.5;
    QPointF centre = QRectF(rect).center();
    // With an odd extent the exact centre falls on half a pixel. A 15-pixel box at the origin has
    // its centre at 7.5, which is moved to 8 so that the circle lies evenly on the pixel grid.
    if (extent % 2 == 1)
        centre += QPointF(0.5, 0.5);
    painter->drawEllipse(centre, radius, radius);
    painter->restore();
}

void BaseStyle::drawTitleBarButton(QPainter* painter, const QStyleOptionTitleBar* option, SubControl subControl,
                                   StandardPixmap standardPixmap, const QWidget* widget) const
{
    // A title bar without this button yields an invalid rectangle, and then nothing is drawn.
    const QRect rect = proxy()->subControlRect(CC_TitleBar, option, subControl, widget);
    if (!rect.isValid())
        return;
    QStyleOptionButton button;
    button.palette = option->palette;
    button.rect = rect;
    // The title bar's state belongs to the bar as a whole, so its flags are passed on just for the
    // button that is active. Otherwise all buttons would look hovered or pressed together.
    // State_Enabled has to be copied too, because getButtonBrushes() ignores the pointer without
    // it.
    const bool active = option->activeSubControls & subControl;
    for (const State flag : {State_Active, State_HasFocus, State_Enabled, State_Sunken, State_MouseOver}) {
        if (active && (option->state & flag))
            button.state |= flag;
    }
    proxy()->drawPrimitive(PE_PanelButtonBevel, &button, painter, widget);
    // Bevel and icon get their colours from the same temporary option, so the icon matches the
    // state the bevel was given.
    const QIcon icon = ThemeColorHelper::getModifiedIconWithForegroundBrush(
        standardIcon(standardPixmap, option, widget), getButtonBrushes(&button, widget).foreground);
    proxy()->drawItemPixmap(painter, rect, Qt::AlignCenter, icon.pixmap(16, QIcon::Normal, QIcon::Off));
}

void BaseStyle::drawToolButtonArrow(const QStyle* style, QStyleOptionToolButton* option, const QRect& rect,
                                    QPainter* painter, const QWidget* widget) const
{
    PrimitiveElement element;
    // Qt::NoArrow, like any other unlisted value, leaves the function without drawing and without
    // touching the option.
    switch (option->arrowType) {
    case Qt::UpArrow: element = PE_IndicatorArrowUp; break;
    case Qt::DownArrow: element = PE_IndicatorArrowDown; break;
    case Qt::LeftArrow: element = PE_IndicatorArrowLeft; break;
    case Qt::RightArrow: element = PE_IndicatorArrowRight; break;
    default: return;
    }
    QStyleOption arrow = *option;
    arrow.rect = rect;
    applyForegroundToToolButtonOption(*this, *option, widget);
    style->drawPrimitive(element, &arrow, painter, widget);
}

// A null object, or one for which Qt has no accessible interface, is simply not an instance.
bool BaseStyle::isAccessibleInstanceOf(QObject* object, QAccessible::Role role) const
{
    QAccessibleInterface* accessible = object != nullptr ? QAccessible::queryAccessibleInterface(object) : nullptr;
    return accessible != nullptr && accessible->role() == role;
}

// ---- option helpers

namespace {

// Gives the option's palette the control's foreground (ButtonText and WindowText of the current
// group) and returns it; an empty brush leaves the option as it was.
QBrush applyForegroundToOptionPalette(const BaseStyle& style, QStyleOption& option, const QWidget* widget)
{
    // This is the same lookup the painting uses, so text, icon and frame follow one state.
    const QBrush foreground = style.getButtonBrushes(&option, widget).foreground;
    if (foreground != QBrush())
        applyForegroundToPalette(option.palette, foreground);
    return foreground;
}

// An empty brush means "keep the colours", matching the rule for the palette; a null icon has
// nothing to recolour.
void recolourOptionIcon(QIcon& icon, const QBrush& brush)
{
    if (brush != QBrush() && !icon.isNull())
        icon = ThemeColorHelper::getModifiedIconWithForegroundBrush(icon, brush);
}

} // namespace

// The palette is changed first and the brush it returns then colours the icon, so text and icon
// share one colour. The caller's option is modified in place, so callers that still need the
// original must pass a copy.
void applyForegroundToButtonOption(const BaseStyle& style, QStyleOptionButton& option, const QWidget* widget)
{
    recolourOptionIcon(option.icon, applyForegroundToOptionPalette(style, option, widget));
}

void applyForegroundToComboBoxOption(const BaseStyle& style, QStyleOptionComboBox& option, const QWidget* widget)
{
    // The palette must be updated first, but the Link role read below is not touched by that step
    // and still holds what the caller put there.
    const QBrush foreground = applyForegroundToOptionPalette(style, option, widget);
    // An editable combo box's icon takes the Link brush, which its label sets to the theme's foreground.
    if (foreground != QBrush() && option.editable)
        recolourOptionIcon(option.currentIcon, option.palette.brush(option.palette.currentColorGroup(), QPalette::Link));
    else
        recolourOptionIcon(option.currentIcon, foreground);
}

void applyForegroundToToolButtonOption(const BaseStyle& style, QStyleOptionToolButton& option, const QWidget* widget)
{
    recolourOptionIcon(option.icon, applyForegroundToOptionPalette(style, option, widget));
}

// ---- metrics

int BaseStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    // The style's own metric lies outside Qt's enumerators, so it is compared as a number before
    // the switch.
    if (static_cast<unsigned int>(metric) == YNK_PM_ListViewPadding)
        return 5;
    switch (metric) {
    case PM_MenuButtonIndicator: return 12;
    case PM_ScrollBarExtent: return 16;
    case PM_SliderThickness: return 15;
    // The slider handle is a square of this side, see subControlRect(). It is one pixel less than
    // the slider thickness.
    case PM_SliderLength: return 14;
    case PM_SliderTickmarkOffset: return 5;
    case PM_DockWidgetSeparatorExtent:
    case PM_SplitterWidth: return widgetFlag(widget, "small") ? 1 : 6;
    case PM_TabBarTabOverlap:
    case PM_TabBarBaseOverlap: return 1;
    case PM_TabBarTabVSpace: return 10;
    // A check box flagged as "switch" gets a wide 28 by 15 indicator instead of the 14 by 14 box.
    // Width and height must test the same flag, since the check box rectangles are built from
    // both.
    case PM_IndicatorWidth: return widgetFlag(widget, "switch") ? 28 : 14;
    case PM_IndicatorHeight: return widgetFlag(widget, "switch") ? 15 : 14;
    case PM_TabBarTabShiftVertical:
    case PM_ToolBarFrameWidth: return 0;
    case PM_ToolBarIconSize: return 24;
    case PM_ToolTipLabelFrameWidth:
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing: return 6;
    case PM_TabBarIconSize:
    case PM_TabCloseIndicatorWidth:
    // Tab icons and close buttons grow with the widget's font; 16 is the fallback without a
    // widget.
    case PM_TabCloseIndicatorHeight: return widget != nullptr ? widget->fontMetrics().height() : 16;
    case PM_MessageBoxIconSize: return 32;
    case PM_DockWidgetTitleBarButtonMargin: return 3;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

// ---- sizes

namespace {

// The process-wide tab size measured at the first tab sized inside a tab widget.
int rememberedBaseTabSize(int measured)
{
    // A function-local static is initialised by the first call alone, and later arguments are
    // ignored. If the first tab measured 30 and the next 34, both calls return 30, so the base
    // size is the same for all tab widgets.
    static const int baseTabSize = measured;
    return baseTabSize;
}

} // namespace

QSize BaseStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                                  const QWidget* widget) const
{
    // The base style's size is the starting point, and the cases below adjust it. Types not listed
    // keep it as it is.
    QSize size = QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    // Asks for the height of a push button with the given contents, so combo boxes and line edits
    // line up with buttons in one row. It calls back into this method, where the push button case
    // applies the icon minimum. It dereferences the option, so its users test for null first.
    const auto pushButtonHeight = [&](const QSize& contents) {
        QStyleOptionButton button;
        static_cast<QStyleOption&>(button) = *option;
        return sizeFromContents(CT_PushButton, &button, contents, widget).height();
    };
    switch (type) {
    case CT_PushButton: {
        // The contents are raised to the button icon size before the base style adds its margins.
        // Buttons with and without an icon thus get equal heights, unless the text is taller than
        // the icon.
        const QSize contents(contentsSize.width(),
                             std::max(contentsSize.height(), pixelMetric(PM_ButtonIconSize, option, widget)));
        return QProxyStyle::sizeFromContents(type, option, contents, widget);
    }
    case CT_ToolButton:
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option); tool && tool->version >= 1) {
            // Room for the small menu arrow is added just when the button has a menu but neither a
            // separate menu section nor an arrow of its own, and has not opted out. With the
            // metric of 12, a 30-pixel button becomes 42 wide.
            const auto features = tool->features;
            if (widget != nullptr && (features & QStyleOptionToolButton::HasMenu) &&
                !(features & QStyleOptionToolButton::MenuButtonPopup) && !(features & QStyleOptionToolButton::Arrow) &&
                !widgetFlag(widget, "no menu arrow"))
                size.rwidth() += proxy()->pixelMetric(PM_MenuButtonIndicator, option, widget);
            // An odd height is rounded up to an even one, 27 to 28 for instance, so that the
            // contents can be centred on whole pixels.
            if (size.height() > 0 && size.height() % 2 == 1)
                size.rheight() += 1;
        }
        break;
    case CT_ComboBox:
        // One pixel is taken off the contents before the push button height is asked for, which
        // the line edit case does not do.
        if (option != nullptr)
            size.setHeight(pushButtonHeight(QSize(contentsSize.width(), contentsSize.height() - 1)));
        break;
    case CT_ProgressBar:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option); bar && bar->version >= 2) {
            // The bar's thickness is at least the text height plus 4, so its label fits. A
            // 15-pixel font needs 19. For a vertical bar this applies to the width.
            const int t = bar->fontMetrics.height() + 4;
            if (bar->orientation == Qt::Vertical)
                size.setWidth(std::max(size.width(), t));
            else
                size.setHeight(std::max(size.height(), t));
        }
        break;
    case CT_TabBarTab: {
        const auto* tabBar = qobject_cast<const QTabBar*>(widget);
        if (const auto* tabWidget = widget != nullptr ? qobject_cast<const QTabWidget*>(widget->parentWidget()) : nullptr) {
            // Called before any flag is looked at, so the very first tab fixes the base size even
            // if that size is not used until later. Tabs whose bar is not directly inside a
            // QTabWidget skip this whole block.
            const int baseTabSize = rememberedBaseTabSize(size.height());
            int extent = 39;
            // The application's flags are read first, in the order small, base, large, with 39 if
            // none is set.
            if (widgetFlag(qApp, "appSmallTabSize"))
                extent = 16;
            else if (widgetFlag(qApp, "appBaseTabSize"))
                extent = baseTabSize;
            else if (widgetFlag(qApp, "appLargeTabSize"))
                extent = 50;
            // The tab bar's own flags override the application's. The large flag is tested
            // separately and last, so it also beats the bar's small and base flags: an application
            // set to small with a bar flagged large gives 50.
            if (widgetFlag(widget, "smallTabSize"))
                extent = 16;
            else if (widgetFlag(widget, "baseTabSize"))
                extent = baseTabSize;
            if (widgetFlag(widget, "largeTabSize"))
                extent = 50;
            // The extent is the thickness of the tab row, which is a height for tabs above or
            // below and a width for tabs at the sides.
            const auto position = tabWidget->tabPosition();
            if (position == QTabWidget::North || position == QTabWidget::South)
                size.setHeight(extent);
            else
                size.setWidth(extent);
        }
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (tabBar != nullptr && widgetFlag(tabBar, "stretched") && tab != nullptr && tab->version >= 3 &&
            tabBar->count() > 0) {
            // Stretched tabs divide the full length of the bar's parent, or of the bar itself if
            // it has none. The count was checked above, so the division below cannot be by zero.
            const QWidget* owner = tabBar->parentWidget() != nullptr ? tabBar->parentWidget() : tabBar;
            const bool vertical = isVerticalTabShape(tab->shape);
            const int total = vertical ? owner->height() : owner->width();
            const int count = tabBar->count();
            const int share = total / count;
            int extent = share;
            if (tab->position == QStyleOptionTab::End || tab->position == QStyleOptionTab::OnlyOneTab) {
                // The last tab absorbs the remainder of the integer division. For 305 pixels and 4
                // tabs each share is 76 and the last tab gets 305 - 3 * 76 = 77, or 73 when the
                // bar has no scroll buttons.
                extent = total - (count - 1) * share;
                if (!tabBar->usesScrollButtons())
                    extent -= 4;
            }
            // The share can widen a tab but not shrink it below its measured size, so many tabs
            // together may still exceed the available length.
            if (vertical)
                size.setHeight(std::max(size.height(), extent));
            else
                size.setWidth(std::max(size.width(), extent));
        }
        break;
    }
    case CT_Slider:
        if (const auto* slider = qobject_cast<const QSlider*>(widget)) {
            // Room for tick marks on both sides is reserved whether or not the slider shows any:
            // 15 + 2 * 5 = 25. All sliders therefore have the same thickness.
            const int thickness =
                proxy()->pixelMetric(PM_SliderThickness) + 2 * proxy()->pixelMetric(PM_SliderTickmarkOffset);
            if (slider->orientation() == Qt::Horizontal)
                size.setHeight(thickness);
            else
                size.setWidth(thickness);
        }
        break;
    case CT_ScrollBar:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
            bar && bar->version >= 1 && widgetFlag(widget, "minimized")) {
            if (bar->orientation == Qt::Vertical)
                size.setWidth(5);
            else
                size.setHeight(5);
        }
        break;
    case CT_LineEdit:
        if (option != nullptr)
            size.setHeight(pushButtonHeight(contentsSize));
        break;
    case CT_ItemViewItem:
        // Rows are at least 26 pixels high, while taller contents keep their own height.
        size.setHeight(std::max(size.height(), 26));
        break;
    default:
        break;
    }
    return size;
}

// ---- hints

int BaseStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_EtchDisabledText:
    case SH_DitherDisabledText:
    case SH_ComboBox_Popup:
    case SH_DialogButtonBox_ButtonsHaveIcons:
        return 0;
    case SH_Table_GridLineColor:
        // The colour travels as a packed ARGB value in the int result. Without an option the
        // enabled colour is used.
        return int(getThemeColor("BackgroundSubLevel1Color", option == nullptr || (option->state & State_Enabled)).rgba());
    case SH_WindowFrame_Mask: {
        // Answers that a mask applies but hands back an empty region, so no corners are cut from
        // the window. The region is written just when both the option and the return data have the
        // expected type.
        const auto* title = qstyleoption_cast<const QStyleOptionTitleBar*>(option);
        auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(returnData);
        if (title != nullptr && title->version >= 1 && mask != nullptr && mask->version <= 1)
            mask->region = QRegion();
        return 1;
    }
    case SH_UnderlineShortcut: {
        // If the system is set to show keyboard cues permanently, shortcuts are underlined
        // everywhere. If it is not, or if the query fails, the Alt key rules below decide.
        BOOL cues = FALSE;
        if (SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &cues, 0) && cues)
            return cues;
        if (widget != nullptr) {
            // A menu is judged by the menu bar of the active window, since its own window is just
            // the popup. Where a menu bar is found, underlines show while Alt is held down; other
            // widgets show them once their window is in the list of those that have seen Alt.
            const QMenuBar* menuBar = qobject_cast<const QMenuBar*>(widget);
            if (menuBar == nullptr && qobject_cast<const QMenu*>(widget) != nullptr) {
                const QWidget* active = QApplication::activeWindow();
                if (active != nullptr && active != widget)
                    menuBar = active->findChild<QMenuBar*>();
            }
            if (menuBar != nullptr) {
                if (altDown)
                    return 1;
            } else if (altSeenList.contains(widget->window())) {
                return 1;
            }
        }
        // The last resort is for menu items drawn for an object that is not a widget: it must
        // report the menu item role and ask for underlines through its property.
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item != nullptr && item->styleObject != nullptr && isAccessibleInstanceOf(item->styleObject, QAccessible::MenuItem) &&
            item->styleObject->property("_q_showUnderlined").toBool())
            return 1;
        return 0;
    }
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

// ---- sub-element rectangles

QRect BaseStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    QRect rect = QProxyStyle::subElementRect(element, option, widget);
    // Read once per process, so the list padding is fixed at its first value.
    static const int padding = pixelMetric(PixelMetric(YNK_PM_ListViewPadding));
    const auto* listView = qobject_cast<const QListView*>(widget);
    // True implies a non-null QListView, which is why the item cases below may call
    // widget->inherits() without a check. Icon mode and invalid rectangles are left as the base
    // style gives them.
    const bool listMode = listView != nullptr && listView->viewMode() == QListView::ListMode && rect.isValid();
    switch (element) {
    case SE_CheckBoxIndicator: {
        const int h = proxy()->pixelMetric(PM_IndicatorHeight, option, widget);
        const int w = proxy()->pixelMetric(PM_IndicatorWidth, option, widget);
        // The indicator sits at the leading edge, centred vertically: in a 20-pixel row a 14-pixel
        // box starts 3 pixels down. It is computed left to right and then mirrored for
        // right-to-left layouts.
        rect = QRect(option->rect.x(), option->rect.y() + (option->rect.height() - h) / 2, w, h);
        return visualRect(option->direction, option->rect, rect);
    }
    case SE_CheckBoxContents: {
        // The indicator rectangle comes back already mirrored, and applying visualRect() a second
        // time undoes that. The sum below can then be done left to right and is mirrored once at
        // the end. For a 100-pixel row with a 14-pixel box and spacing 6, the contents start at 19
        // and are 80 wide.
        const QRect indicator = visualRect(option->direction, option->rect, subElementRect(SE_CheckBoxIndicator, option, widget));
        const int spacing = proxy()->pixelMetric(PM_CheckBoxLabelSpacing, option, widget);
        rect = QRect(indicator.right() + spacing, option->rect.y(), option->rect.width() - spacing - indicator.width(),
                     option->rect.height());
        return visualRect(option->direction, option->rect, rect);
    }
    case SE_TabWidgetTabBar:
        if (const auto* frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(option);
            frame && frame->version >= 2 && widgetFlag(widget, "stretched")) {
            // A stretched tab bar covers the whole side of the tab widget from its very edge. This
            // matches sizeFromContents(), which shares out the parent's full length among the
            // tabs.
            if (isVerticalTabShape(frame->shape)) {
                rect.setTop(0);
                rect.setHeight(widget->height());
            } else {
                rect.setLeft(0);
                rect.setWidth(widget->width());
            }
        }
        return rect;
    case SE_ItemViewItemCheckIndicator:
    case SE_ItemViewItemDecoration:
        // The check mark and icon move in by the padding, and the text case below narrows its
        // rectangle on both sides by the same amount, so the row keeps its spacing.
        if (listMode && widget->inherits("Ynk::Components::CascadingListViewPanel"))
            rect.translate(padding, 0);
        return rect;
    case SE_ItemViewItemText:
        if (listMode) {
            if (widget->inherits("QComboBoxListView")) {
                // In a combo box's popup the text moves one pixel to the left.
                rect.translate(-1, 0);
            } else if (widget->inherits("Ynk::Components::CascadingListViewPanel")) {
                rect.setLeft(rect.left() + padding);
                rect.setRight(rect.right() - padding);
            }
        }
        return rect;
    case SE_TabBarTabRightButton:
        if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option); tab && tab->version >= 3) {
            // The button is held 2 pixels from the tab's end, which is the right edge for
            // horizontal tabs, the top for west tabs and the bottom for east tabs. Triangular
            // shapes keep the base position.
            switch (tab->shape) {
            case QTabBar::RoundedNorth:
            case QTabBar::RoundedSouth: rect.moveRight(tab->rect.right() - 2); break;
            case QTabBar::RoundedWest: rect.moveTop(tab->rect.top() + 2); break;
            case QTabBar::RoundedEast: rect.moveBottom(tab->rect.bottom() - 2); break;
            default: break;
            }
        }
        return rect;
    case SE_TabBarTabText: {
        // Goes past the Fusion base to the common style's rectangle, discarding the result
        // computed at the top.
        rect = QCommonStyle::subElementRect(element, option, widget);
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (tab != nullptr && !widgetFlag(widget, "currentTabHighlighted") && !widgetFlag(qApp, "appCurrentTabHighlighted") &&
            (tab->state & State_Selected)) {
            // The selected tab's text area grows by 2 pixels at one end along the running
            // direction of the tab. This is skipped when the highlight flag is set on the bar or
            // on the application.
            switch (tab->shape) {
            case QTabBar::RoundedNorth:
            case QTabBar::RoundedSouth:
            case QTabBar::TriangularNorth:
            case QTabBar::TriangularSouth: rect.setRight(rect.right() + 2); break;
            case QTabBar::RoundedWest:
            case QTabBar::TriangularWest: rect.setTop(rect.top() - 2); break;
            default: rect.setBottom(rect.bottom() + 2); break;
            }
        }
        return rect;
    }
    default:
        return rect;
    }
}

// ---- sub-control rectangles

QRect BaseStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                const QWidget* widget) const
{
    QRect rect = QProxyStyle::subControlRect(control, option, subControl, widget);
    switch (control) {
    case CC_SpinBox:
        if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option); spin && spin->version >= 1) {
            // The rectangles below are built from the width and height as if the option started at
            // (0, 0), so the option must be in the widget's own coordinates.
            const QRect r = option->rect;
            const int w = r.width();
            const int c = r.height() / 2;
            const bool noButtons = spin->buttonSymbols == QAbstractSpinBox::NoButtons;
            switch (subControl) {
            // Buttons share the right edge, one half of the height each. For a box 100 wide and 25
            // high, both start at x = 85 with width 14, the upper one covering y 0 to 11 and the
            // lower one starting at 12. With the buttons switched off both are empty, so they take
            // no clicks.
            case SC_SpinBoxUp: rect = noButtons ? QRect() : QRect(w - 15, 0, 14, c); break;
            case SC_SpinBoxDown: rect = noButtons ? QRect() : QRect(w - 15, c, 14, r.bottom() - c); break;
            case SC_SpinBoxFrame: rect = r; break;
            // With buttons, the field ends exactly where they begin: in a box 100 wide it covers x
            // from 1 to 84.
            case SC_SpinBoxEditField: rect = noButtons ? QRect(1, 1, w, r.height() - 2) : QRect(1, 1, w - 16, r.height() - 2); break;
            default: break;
            }
            return visualRect(option->direction, option->rect, rect);
        }
        return rect;
    case CC_ComboBox:
        if (subControl == SC_ComboBoxEditField) {
            rect = option->rect;
            if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option); combo && combo->version >= 1) {
                if (combo->editable) {
                    // The arrow area is treated as a square as wide as the box is high. In a box
                    // of 200 by 30 at the origin, the field spans x from 1 to 172, leaving a small
                    // gap before the arrow, which starts at 174.
                    rect.setRight(rect.width() - rect.height());
                    rect.adjust(1, 1, 2, -1);
                } else {
                    // Without an edit field the label may reach further right, up to the 12-pixel
                    // menu indicator: in a box 200 wide it spans 2 to 188.
                    rect.setRight(rect.width() - proxy()->pixelMetric(PM_MenuButtonIndicator, option, widget));
                    rect.setLeft(rect.left() + 2);
                }
            }
        } else if (subControl == SC_ComboBoxArrow) {
            rect = option->rect;
            // The arrow is at least as wide as the box is high, less 4 pixels, and the indicator
            // width takes over for very low boxes. For 200 by 30 this gives 200 + 4 - 30 = 174.
            rect.setLeft(rect.width() + 4 -
                         std::max(rect.height(), proxy()->pixelMetric(PM_MenuButtonIndicator, option, widget)));
        }
        return rect;
    case CC_ScrollBar:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
            bar && bar->version >= 1 && widgetFlag(widget, "minimized")) {
            // The extent stands for the room of the arrow buttons, which transient scroll bars do
            // not have.
            const int e = proxy()->styleHint(SH_ScrollBar_Transient, option, widget)
                              ? 0
                              : proxy()->pixelMetric(PM_ScrollBarExtent, option, widget);
            switch (subControl) {
            // Empty rectangles remove the arrow buttons and paging areas from drawing and hit
            // testing; the groove takes the full bar.
            case SC_ScrollBarAddLine:
            case SC_ScrollBarSubLine:
            case SC_ScrollBarAddPage:
            case SC_ScrollBarSubPage: return QRect();
            case SC_ScrollBarGroove: return option->rect;
            case SC_ScrollBarSlider: {
                int f = 0;
                // The frame width comes from the nearest enclosing scroll area and is 0 outside of
                // one.
                for (const QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
                    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w)) {
                        f = area->frameWidth();
                        break;
                    }
                }
                // The base style placed the slider between the arrow buttons. Since these are
                // gone, it is lengthened at both ends to cover their room. With f = 1 and e = 16,
                // a vertical slider starts 16 pixels higher and ends 16 pixels lower.
                if (bar->orientation == Qt::Vertical)
                    return rect.adjusted(f, 1 - f - e, 0, e - 1 + f);
                return rect.adjusted(1 - f - e, 0, e - 1 + f, f);
            }
            default: break;
            }
        }
        return rect;
    case CC_Slider:
        if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option); slider && slider->version >= 1) {
            const QPoint centre = option->rect.center();
            if (subControl == SC_SliderGroove) {
                const bool range = widgetFlag(widget, "rangeSlider");
                // A normal groove is 15 / 2 - 2 = 5 pixels thick. A horizontal range slider
                // instead gets a groove as thick as the handle, 14. Either way it is centred in
                // the option's rectangle.
                const int t = range ? proxy()->pixelMetric(PM_SliderLength, option, widget)
                                    : proxy()->pixelMetric(PM_SliderThickness, option, widget) / 2;
                rect = option->rect;
                if (slider->orientation == Qt::Horizontal)
                    rect.setHeight(range ? t : t - 2);
                else
                    rect.setWidth(t - 2);
                rect.moveCenter(centre);
            } else if (subControl == SC_SliderHandle) {
                const int length = proxy()->pixelMetric(PM_SliderLength, option, widget);
                // Resizing keeps the top-left corner, so the position along the groove, which the
                // base style derived from the value, stays. Just the cross direction is replaced
                // below: in a slider 25 high the centre is 12 and the handle's top becomes 12 - 7
                // + 1 = 6.
                rect.setSize(QSize(length, length));
                if (slider->orientation == Qt::Horizontal)
                    rect.moveTop(centre.y() - rect.height() / 2 + 1);
                else
                    rect.moveLeft(centre.x() - rect.width() / 2 + 1);
            } else {
                return rect;
            }
            return visualRect(option->direction, option->rect, rect);
        }
        return rect;
    case CC_GroupBox:
        // Starts from the common style's layout instead of Fusion's. A title with a check box in
        // front moves one pixel right and is made one pixel wider.
        rect = QCommonStyle::subControlRect(control, option, subControl, widget);
        if (const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
            box && subControl == SC_GroupBoxLabel && (box->subControls & SC_GroupBoxCheckBox)) {
            rect.translate(1, 0);
            rect.setWidth(rect.width() + 1);
        }
        return rect;
    default:
        return rect;
    }
}

// ---- icons and pixmaps

QIcon BaseStyle::standardIcon(StandardPixmap id, const QStyleOption* option, const QWidget* widget) const
{
    // Maps Qt's icon identifiers to names in the current icon theme, so replacing the theme
    // changes them. Several identifiers share one name, for example maximize and restore.
    switch (id) {
    case SP_TitleBarMinButton: return QIcon::fromTheme("action.app.minimize");
    case SP_TitleBarMaxButton:
    case SP_TitleBarNormalButton: return QIcon::fromTheme("action.app.maximize");
    case SP_TitleBarCloseButton:
    case SP_DockWidgetCloseButton:
    case SP_DialogCloseButton:
    case SP_LineEditClearButton: return QIcon::fromTheme("action.close");
    case SP_MessageBoxInformation: return QIcon::fromTheme("status.info.circular.colored");
    case SP_MessageBoxWarning: return QIcon::fromTheme("status.warning.circular.colored");
    case SP_MessageBoxCritical: return QIcon::fromTheme("status.danger.circular.colored");
    case SP_MessageBoxQuestion: return QIcon::fromTheme("status.help.circular.colored");
    case SP_TrashIcon: return QIcon::fromTheme("action.delete");
    case SP_ArrowUp: return QIcon::fromTheme("arrow.up.small");
    case SP_ArrowDown: return QIcon::fromTheme("arrow.down.small");
    case SP_ArrowLeft:
    case SP_ArrowBack: return QIcon::fromTheme("arrow.left.small");
    case SP_ArrowRight:
    case SP_ArrowForward:
    case SP_CommandLink: return QIcon::fromTheme("arrow.right.small");
    case SP_ToolBarHorizontalExtensionButton: {
        // Painted once, with the palette held at the first request; the vertical icon below works
        // the same way. A later setPalette() does not recolour them.
        static const QIcon icon = extensionIcon(horizontalExtensionRows(), palette);
        return icon;
    }
    case SP_ToolBarVerticalExtensionButton: {
        static const QIcon icon = extensionIcon(verticalExtensionRows(), palette);
        return icon;
    }
    // The first custom identifier is used for an icon named by the widget itself in its
    // "highlightedIcon" property. Without a widget or a name the result is a null icon, which
    // callers must expect.
    case SP_CustomBase: {
        const QString name = widget != nullptr ? widget->property("highlightedIcon").toString() : QString();
        if (name.isEmpty())
            return QIcon();
        const bool enabled = option == nullptr || (option->state & State_Enabled);
        // Icons are normally recoloured entirely with the main brush. The names in this list take
        // the two-brush variant, which also receives a fixed colour that does not follow the
        // theme.
        static const QStringList fixedColourNames{"status.checked.circular.colored"};
        if (!fixedColourNames.contains(name))
            return ThemeColorHelper::getModifiedIconWithForegroundBrush(QIcon::fromTheme(name),
                                                                        getThemeBrush("MainBrush", enabled));
        return Helpers::getModifiedIconWithForegroundBrush(QIcon::fromTheme(name), QBrush(QColor("#F6B436")),
                                                           getThemeBrush("MainBrush", enabled), false);
    }
    default:
        return QProxyStyle::standardIcon(id, option, widget);
    }
}

QPixmap BaseStyle::standardPixmap(StandardPixmap id, const QStyleOption* option, const QWidget* widget) const
{
    // The default case returns, so the name is set whenever the last line is reached. Window
    // buttons come from the same theme icons as in standardIcon(), rendered at 16 pixels; other
    // pixmaps are left to the base style.
    const char* name = nullptr;
    switch (id) {
    case SP_TitleBarMinButton: name = "action.app.minimize"; break;
    case SP_TitleBarMaxButton:
    case SP_TitleBarNormalButton: name = "action.app.maximize"; break;
    case SP_TitleBarCloseButton:
    case SP_DockWidgetCloseButton:
    case SP_DialogCloseButton: name = "action.close"; break;
    default: return QProxyStyle::standardPixmap(id, option, widget);
    }
    return QIcon::fromTheme(QString::fromLatin1(name)).pixmap(16, QIcon::Normal, QIcon::Off);
}

// ---- item drawing

void BaseStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& pal, bool enabled,
                             const QString& text, QPalette::ColorRole textRole) const
{
    QPalette copy = pal;
    // The disabled colour is copied into all three groups, so the text looks disabled whichever
    // group the palette currently points to. With NoRole the painter's own pen is used and there
    // is no role to replace. The caller's palette stays unchanged because a copy is edited.
    if (!enabled && textRole != QPalette::NoRole) {
        const QColor disabledColour = pal.color(QPalette::Disabled, textRole);
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            copy.setBrush(group, textRole, QBrush(disabledColour));
    }
    QProxyStyle::drawItemText(painter, rect, flags, copy, enabled, text, textRole);
}

void BaseStyle::drawItemPixmap(QPainter* painter, const QRect& rect, int alignment, const QPixmap& pixmap) const
{
    // Smooths pixmaps that are scaled while being drawn, for instance on high-resolution screens.
    // The hints are not reset, so they remain set on the painter after the call.
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    QProxyStyle::drawItemPixmap(painter, rect, alignment, pixmap);
}

} // namespace Ynk
