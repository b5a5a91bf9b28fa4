// Frames, panels, tool tips and the card surfaces of the base style (the second half of the
// primitive elements).
#include "Paletra/BaseStyle.h"

#include "Inkwell/Helpers.h"
#include "Paletra/ThemeResources.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDockWidget>
#include <QFrame>
#include <QMainWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyleOption>
#include <QTextEdit>
#include <QToolTip>
#include <qdrawutil.h>

namespace Ynk {

namespace frame_detail {

using Corners = Helpers::StraightCornerFlags;

// A null object or an unset property reads as false, because an invalid QVariant converts to
// false. Callers can therefore pass a parent pointer or a widget pointer without testing it first.
bool frameFlag(const QObject* object, const char* name)
{
    return object != nullptr && object->property(name).toBool();
}

// Insets the rectangle by half a pixel so that a one pixel pen is centred on whole pixels rather
// than straddling two. A 100 by 20 option at the origin gives edges at 0.5 and 99.5 across, and
// 0.5 and 19.5 down.
QRectF frameInnerRect(const QStyleOption* option)
{
    return QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
}

// A widget that never had the property yields an invalid QVariant, which does not equal true, so
// it counts as having no error.
bool frameErrorOn(const QWidget* widget)
{
    return widget != nullptr && widget->property("drawErrorIndicator") == QVariant(true);
}

// A card part's "shape" property; a value that does not convert reads as no frame.
QFrame::Shape cardShapeOf(const QWidget* widget)
{
    // The widget must not be null here; PE_Widget returns early on null before it calls this.
    const QVariant value = widget->property("shape");
    // A value stored as the enum type is taken directly. A plain number goes through toInt
    // instead, so a property set to the integer 1 still comes out as QFrame::Box.
    if (value.userType() == qMetaTypeId<QFrame::Shape>())
        return value.value<QFrame::Shape>();
    bool ok = false;
    const int shape = value.toInt(&ok);
    return ok ? QFrame::Shape(shape) : QFrame::NoFrame;
}

// The parent carries the switch for square corners, not the card part itself. The widget must
// exist, but it may lack a parent, in which case the flag reads as false and the theme radius
// applies. The theme value is cut to a whole number.
int cardRadiusOf(const QWidget* widget)
{
    return frameFlag(widget->parentWidget(), "CardWidget_NoCornerRadius")
               ? 0
               : int(ThemeResources::getCornerRadius(QStringLiteral("MediumSize")));
}

// The brush of a card's header and footer: disabled, the enabled colour at alpha 153.
QBrush cardSurfaceBrush(const BaseStyle& style, bool enabled)
{
    // The enabled brush is fetched in both states, since the disabled look is derived from it
    // rather than read from the theme. Alpha 153 of 255 is 60 percent opacity, so whatever lies
    // beneath shows through a disabled header or footer.
    const QBrush brush = style.getThemeBrush(QStringLiteral("BackgroundUpLevel1Brush"), true);
    if (enabled)
        return brush;
    QColor colour = brush.color();
    colour.setAlpha(153);
    return QBrush(colour);
}

} // namespace frame_detail

// Returns true when the element is dealt with here, which includes the early exits that paint
// nothing because the option has the wrong type or version. False is returned only for elements
// without a case in the switch. Branches that change the painter put its state back before they
// return.
bool BaseStyle::drawFramePrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    using namespace frame_detail;
    const State state = option->state;
    const bool enabled = state & State_Enabled;
    const int R = int(ThemeResources::getCornerRadius(QStringLiteral("BaseSize")));
    const QRectF r = frameInnerRect(option);
    const QColor subLevel2 = getSubLevel2Brush(enabled).color();

    // Text edits are kept apart because their PE_Frame shares the line edit border below, with its
    // focus and error colours. Other widgets get a plain rectangle. qobject_cast accepts null, so
    // a missing widget counts as not being a text edit.
    const bool textEdit = qobject_cast<const QTextEdit*>(widget) != nullptr ||
                          qobject_cast<const QPlainTextEdit*>(widget) != nullptr;
    if (element == PE_Frame && !textEdit) {
        // The combo box popup container is a private Qt class, so it can be recognised only by its
        // class name. Its frame is handed to PE_PanelMenu, which makes the drop-down list look
        // like a menu.
        if (widget != nullptr && widget->inherits("QComboBoxPrivateContainer")) {
            // The option is const, so the extra state flag goes on a copy.
            QStyleOption raised = *option;
            raised.state |= State_Raised;
            proxy()->drawPrimitive(PE_PanelMenu, &raised, painter, widget);
            return true;
        }
        painter->save();
        painter->setPen(QPen(subLevel2, 1.0));
        painter->drawRect(r);
        painter->restore();
        return true;
    }

    switch (element) {
    case PE_Frame:
    case PE_FrameLineEdit: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        const bool error = frameErrorOn(widget);
        const QColor focusColour =
            getThemeBrush(state & State_HasFocus ? QStringLiteral("InputBorderActiveBrush")
                                                 : QStringLiteral("InputBorderBrush"), enabled).color();
        // This is the border colour for plain inputs. The combo box and calendar branches below
        // replace it with their own choice.
        QColor c = error ? ThemeResources::getColor(QStringLiteral("StatusDangerColor")) : focusColour;
        const QBrush inputBackground = getThemeBrush(QStringLiteral("InputUncheckedBackgroundBrush"), enabled);
        const auto* combo = qobject_cast<const QComboBox*>(widget);
        const auto* dateEdit = qobject_cast<const QDateTimeEdit*>(widget);
        // QTimeEdit derives from QDateTimeEdit and would pass the cast, so it is excluded by name.
        // Only date editors with a calendar popup are drawn like a combo box.
        const bool calendarEdit = dateEdit != nullptr && !widget->inherits("QTimeEdit") && dateEdit->calendarPopup();
        if (combo != nullptr || calendarEdit) {
            bool popupOpen = false;
            if (combo != nullptr) {
                // The first QFrame found beneath the combo box is taken as its popup container.
                // When none exists, the popup counts as closed.
                const QFrame* container = widget->findChild<QFrame*>();
                popupOpen = container != nullptr && container->isVisible();
                // A frameless combo box gets a border in the background colour, so the shape is
                // still painted but no outline is seen. The error colour is likewise skipped
                // without a frame.
                c = combo->hasFrame() ? getButtonBrushes(option, widget).border.color() : inputBackground.color();
                if (error && combo->hasFrame())
                    c = ThemeResources::getColor(QStringLiteral("StatusDangerColor"));
            } else {
                c = dateEdit->hasFrame() ? focusColour : inputBackground.color();
            }
            painter->setBrush(inputBackground);
            painter->setPen(c);
            // With square corners the outline is just top, left and bottom lines, leaving the
            // right side open.
            if (R == 0) {
                painter->drawLine(r.topLeft(), r.topRight());
                painter->drawLine(r.topLeft(), r.bottomLeft());
                painter->drawLine(r.bottomLeft(), r.bottomRight());
            } else {
                // The right corners are straight in both cases. While the popup is open the bottom
                // left corner is straight as well, leaving only the top left one rounded.
                Helpers::drawRoundedRectShape(
                    r, R,
                    popupOpen ? Corners(Helpers::StraightTopRight | Helpers::StraightBottomRight |
                                        Helpers::StraightBottomLeft)
                              : Corners(Helpers::StraightTopRight | Helpers::StraightBottomRight),
                    painter);
                // Paints over the right border in the fill colour so that this side looks open, as
                // in the square case. The line stops one pixel short at each end to spare the top
                // and bottom borders: for a 20 pixel high option it runs from 1.5 to 18.5.
                painter->setPen(painter->brush().color());
                painter->drawLine(QPointF(r.right(), r.top() + 1), QPointF(r.right(), r.bottom() - 1));
            }
        } else {
            // Only the pen is set here. For a line edit, PE_PanelLineEdit has already filled the
            // background before it forwards to this element.
            painter->setPen(c);
            Helpers::drawRoundedRectShape(r, R, Corners(), painter);
        }
        if (error)
            Helpers::drawInputStatusIndicator(r, R, c, painter);
        painter->restore();
        return true;
    }
    case PE_PanelLineEdit: {
        painter->save();
        painter->setBrush(getThemeBrush(QStringLiteral("InputUncheckedBackgroundBrush"), enabled));
        painter->setPen(Qt::NoPen);
        // The full rectangle is used without the half pixel inset, because this shape is filled
        // with no pen.
        QRectF q(option->rect);
        Corners corners;
        const QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr;
        const auto* parentSpin = qobject_cast<const QAbstractSpinBox*>(parent);
        const auto* parentCombo = qobject_cast<const QComboBox*>(parent);
        // An editor inside a spin box or an editable combo box has straight right corners. A spin
        // box without buttons also has its fill narrowed by two pixels on the right, so a 100
        // pixel wide editor is filled to 98.
        if (parentSpin != nullptr || (parentCombo != nullptr && parentCombo->isEditable())) {
            corners = Helpers::StraightTopRight | Helpers::StraightBottomRight;
            if (parentSpin != nullptr && parentSpin->buttonSymbols() == QAbstractSpinBox::NoButtons)
                q.adjust(0, 0, -2, 0);
        }
        Helpers::drawRoundedRectShape(q, R, corners, painter);
        painter->restore();
        // The border goes on after the fill, and after restore, so the frame code starts from the
        // caller's painter state. A line width of zero means no border, only the background.
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame != nullptr &&
                                                                                     frame->lineWidth > 0)
            proxy()->drawPrimitive(PE_FrameLineEdit, frame, painter, widget);
        return true;
    }
    case PE_FrameGroupBox: {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        // The features field read below needs a frame option, so any other option paints nothing
        // but still counts as handled.
        if (frame == nullptr || frame->version < 3)
            return true;
        painter->save();
        painter->setBrush(Qt::NoBrush);
        painter->setPen(enabled ? getSubLevel2Brush(true).color() : getSubLevel2Brush(false).color().lighter(150));
        // A flat group box shows only a line along its top edge; otherwise it gets a full rounded
        // outline.
        if (frame->features & QStyleOptionFrame::Flat) {
            painter->drawLine(r.topLeft(), r.topRight());
        } else {
            const qreal Rm = ThemeResources::getCornerRadius(QStringLiteral("MediumSize"));
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->drawRoundedRect(r, Rm, Rm);
        }
        painter->restore();
        return true;
    }
    case PE_FrameTabWidget: {
        painter->save();
        painter->fillRect(r, getThemeBrush(QStringLiteral("TabBackgroundActiveBrush"), enabled));
        if (const auto* tabs = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(option);
            tabs != nullptr && tabs->version >= 2) {
            // The clip is set after the fill, so the background covers the whole rectangle while
            // the border is left out where the tab bar sits. Otherwise the line would run across
            // the tabs.
            painter->setClipRegion(QRegion(option->rect).subtracted(tabs->tabBarRect));
            painter->setPen(subLevel2);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(r);
        }
        painter->restore();
        return true;
    }
    case PE_FrameTabBarBase: {
        const auto* base = qstyleoption_cast<const QStyleOptionTabBarBase*>(option);
        if (base == nullptr || base->version < 2)
            return true;
        painter->save();
        // Keeps the base line from being drawn through the area of the tab bar.
        painter->setClipRegion(QRegion(option->rect).subtracted(base->tabBarRect));
        painter->setPen(subLevel2);
        // The tab position picks the edge: top for north, bottom for south, left for west, and
        // right for the remaining east shapes. South draws two lines one pixel apart, at 19.5 and
        // 18.5 for a 20 pixel high option.
        switch (base->shape) {
        case QTabBar::RoundedNorth:
        case QTabBar::TriangularNorth: painter->drawLine(r.topLeft(), r.topRight()); break;
        case QTabBar::RoundedSouth:
        case QTabBar::TriangularSouth:
            painter->drawLine(r.bottomLeft(), r.bottomRight());
            painter->drawLine(r.bottomLeft() - QPointF(0, 1), r.bottomRight() - QPointF(1, 1));
            break;
        case QTabBar::RoundedWest:
        case QTabBar::TriangularWest: painter->drawLine(r.topLeft(), r.bottomLeft()); break;
        default: painter->drawLine(r.topRight(), r.bottomRight()); break;
        }
        painter->restore();
        return true;
    }
    case PE_FrameWindow:
        painter->save();
        painter->setPen(subLevel2);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r);
        painter->restore();
        return true;
    case PE_FrameFocusRect: {
        // The focus rectangle appears only once focus has been moved by keyboard, and a widget can
        // opt out through its hideFocusRect property.
        if (qstyleoption_cast<const QStyleOptionFocusRect*>(option) == nullptr ||
            !(state & State_KeyboardFocusChange) || frameFlag(widget, "hideFocusRect"))
            return true;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        // The half pixel shift does the work of frameInnerRect for the integer rectangle below.
        // Shrinking that by one pixel keeps the right and bottom lines inside: a width of 100
        // spans 0.5 to 99.5.
        painter->translate(0.5, 0.5);
        QPen pen(option->palette.color(QPalette::Text), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        // A cosmetic pen keeps its width when the painter is scaled. Setting the dash pattern then
        // replaces the solid style given to the constructor.
        pen.setCosmetic(true);
        pen.setDashPattern({2.0, 2.0});
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(option->rect.adjusted(0, 0, -1, -1), 1, 1);
        painter->restore();
        return true;
    }
    case PE_PanelTipLabel: {
        // Pen and brush are put back by hand at the end instead of through save and restore, so
        // any other painter setting changed in this branch would leak to the caller.
        const QPen oldPen = painter->pen();
        const QBrush oldBrush = painter->brush();
        // The tip being shown is known only by its text, so one that contains this marker gets the
        // danger colour as its border.
        const QBrush border = QToolTip::text().contains(QLatin1String("errorTooltip"))
                                  ? QBrush(ThemeResources::getColor(QStringLiteral("StatusDangerColor")))
                                  : option->palette.brush(QPalette::Shadow);
        QPen pen(border, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->setBrush(option->palette.brush(QPalette::ToolTipBase));
        // An outlined rectangle extends one pixel beyond its integer size, hence the reduction on
        // the right and bottom.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->setPen(oldPen);
        painter->setBrush(oldBrush);
        return true;
    }
    case PE_PanelStatusBar:
        painter->save();
        painter->fillRect(option->rect, getThemeBrush(QStringLiteral("BackgroundSubLevel1Brush"), enabled));
        // The separator must follow the fill, which would otherwise cover it.
        painter->setPen(subLevel2);
        painter->drawLine(option->rect.topLeft(), option->rect.topRight());
        painter->restore();
        return true;
    case PE_PanelScrollAreaCorner:
        painter->fillRect(option->rect, option->palette.brush(QPalette::Dark));
        return true;
    case PE_PanelMenu: {
        // This also serves the combo box popup forwarded from PE_Frame above. The fill and a one
        // pixel border are painted in a single call.
        const QBrush fill = ThemeResources::getBrush(QStringLiteral("BackgroundSubLevel1Brush"));
        qDrawPlainRect(painter, option->rect, option->palette.color(QPalette::Window).darker(160), 1, &fill);
        return true;
    }
    case PE_Widget: {
        // Everything below reads properties from the widget, so there is nothing to paint without
        // one.
        if (widget == nullptr)
            return true;
        const QRectF f(option->rect);
        if (widget->isWindow() && qobject_cast<const QMainWindow*>(widget) != nullptr)
            painter->fillRect(option->rect, option->palette.brush(QPalette::Dark));
        else if (qobject_cast<const QDockWidget*>(widget) != nullptr)
            painter->fillRect(option->rect, option->palette.brush(QPalette::Light));
        // Inverted means that the header sits below the contents and the footer above them, which
        // swaps the corners that have to be straight in all three card parts.
        const bool inverted = frameFlag(widget, "invertedAppearance");
        const QFrame::Shape shape = cardShapeOf(widget);
        if (frameFlag(widget, "CardWidgetBase_Header")) {
            painter->save();
            painter->setBrush(cardSurfaceBrush(*this, enabled));
            painter->setRenderHint(QPainter::Antialiasing, true);
            const int rho = cardRadiusOf(widget);
            const bool expandable = frameFlag(widget, "expandable");
            // A frameless expandable header is a plain filled band with a line above and below.
            // The fill is drawn without a pen over the full rectangle, and the lines then go on
            // top of it.
            if (expandable && shape == QFrame::NoFrame) {
                painter->setPen(Qt::NoPen);
                painter->drawRect(f);
                painter->setPen(subLevel2);
                painter->drawLine(r.topLeft(), r.topRight());
                painter->drawLine(r.bottomLeft(), r.bottomRight());
            } else {
                painter->setPen(shape == QFrame::NoFrame ? QColor(Qt::transparent) : subLevel2);
                // The straight corners are on the side that meets the contents: the bottom
                // normally, the top when inverted.
                Helpers::drawRoundedRectShape(r, rho,
                                              inverted ? Corners(Helpers::StraightTopLeft | Helpers::StraightTopRight)
                                                       : Corners(Helpers::StraightBottomRight |
                                                                 Helpers::StraightBottomLeft),
                                              painter);
            }
            if (expandable) {
                painter->setPen(getThemeColor(QStringLiteral("BackgroundUpLevel2Color"), enabled));
                // Inside a frame the highlight line is pulled in by one pixel at each end, so that
                // it does not paint over the side borders. At a width of 100 it runs from 1.5 to
                // 98.5 instead of 0.5 to 99.5.
                const qreal d = shape != QFrame::NoFrame ? 1 : 0;
                painter->drawLine(QPointF(r.left() + d, r.top() + 1), QPointF(r.right() - d, r.top() + 1));
            }
            painter->restore();
        }
        // Contents with any shape other than Box paint nothing here.
        if (frameFlag(widget, "CardWidgetBase_Contents") && shape == QFrame::Box) {
            painter->save();
            painter->setPen(subLevel2);
            const QWidget* parent = widget->parentWidget();
            painter->setBrush((parent != nullptr ? parent : widget)->palette().brush(QPalette::Window));
            painter->setRenderHint(QPainter::Antialiasing, true);
            const int rho = cardRadiusOf(widget);
            const bool header = frameFlag(widget, "headerVisible");
            const bool footer = frameFlag(widget, "footerVisible");
            // Each variant pushes one edge a pixel outwards, past the option rectangle. The top
            // edge moves from 0.5 to -0.5, so the border there falls outside the part, on the side
            // where its neighbour is.
            const QRectF upper = r.adjusted(0, -1, 0, 0);
            const QRectF lower = r.adjusted(0, 0, 0, 1);
            const Corners topStraight = Helpers::StraightTopLeft | Helpers::StraightTopRight;
            const Corners bottomStraight = Helpers::StraightBottomRight | Helpers::StraightBottomLeft;
            // With both neighbours all corners are square, and with none all are rounded. In the
            // last two branches exactly one is visible. A header in normal order, or a footer in
            // inverted order, lies above, so the top is straight; the other two combinations put
            // the neighbour below.
            if (header && footer)
                painter->drawRect(r);
            else if (!header && !footer)
                Helpers::drawRoundedRectShape(r, rho, Corners(), painter);
            else if (header != inverted)
                Helpers::drawRoundedRectShape(upper, rho, topStraight, painter);
            else
                Helpers::drawRoundedRectShape(lower, rho, bottomStraight, painter);
            painter->restore();
        }
        if (frameFlag(widget, "CardWidgetBase_Footer")) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            const int rho = int(ThemeResources::getCornerRadius(QStringLiteral("MediumSize")));
            // Only the Box shape gives the footer a visible border, whereas the header draws one
            // for any shape except NoFrame.
            painter->setPen(shape == QFrame::Box ? subLevel2 : QColor(Qt::transparent));
            painter->setBrush(cardSurfaceBrush(*this, enabled));
            // The edge facing the contents is pushed 1.5 pixels out of the rectangle, which takes
            // its border line out of view and leaves the straight side flush with the contents.
            // Normally that is the top edge, from 0.5 to -1; when inverted it is the bottom one.
            if (inverted)
                Helpers::drawRoundedRectShape(r.adjusted(0, 0, 0, 1.5), rho,
                                              Helpers::StraightBottomRight | Helpers::StraightBottomLeft, painter);
            else
                Helpers::drawRoundedRectShape(r.adjusted(0, -1.5, 0, 0), rho,
                                              Helpers::StraightTopLeft | Helpers::StraightTopRight, painter);
            painter->restore();
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace Ynk
