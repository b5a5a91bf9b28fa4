// Control elements of tab bars, tool boxes, progress bars, scroll bars, splitters, column views,
// frames, tool bars, dock widgets and rubber bands (the second half of the control elements).
#include "Paletra/BaseStyle.h"

#include "Inkwell/Helpers.h"
#include "Paletra/ThemeResources.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRubberBand>
#include <QStyleOption>
#include <QToolBar>
#include <qdrawutil.h>

namespace Ynk {

namespace bars_detail {

bool barFlag(const QObject* object, const char* name)
{
    return object != nullptr && object->property(name).toBool();
}

// A copy of the palette with Light made lighter and Dark made darker by 115, for shaded frames.
QPalette getShadedFramePalette(const QPalette& source)
{
    QPalette shaded = source;
    shaded.setBrush(QPalette::Light, QBrush(source.color(QPalette::Light).lighter(115)));
    shaded.setBrush(QPalette::Dark, QBrush(source.color(QPalette::Dark).darker(115)));
    return shaded;
}

// The radius name of a tab bar's tabs: the bar's own size property first, then the application's.
QString tabRadiusName(const QWidget* widget)
{
    static const char* const own[] = {"smallTabSize", "baseTabSize", "mediumTabSize", "largeTabSize"};
    static const char* const app[] = {"appSmallTabSize", "appBaseTabSize", "appMediumTabSize", "appLargeTabSize"};
    static const char* const names[] = {"SmallSize", "BaseSize", "MediumSize", "LargeSize"};
    for (int i = 0; i < 4; ++i) {
        if (barFlag(widget, own[i]))
            return QString::fromLatin1(names[i]);
    }
    for (int i = 0; i < 4; ++i) {
        if (barFlag(qApp, app[i]))
            return QString::fromLatin1(names[i]);
    }
    return QStringLiteral("MediumSize");
}

QPainterPath triangularTabPath(QTabBar::Shape shape, const QRectF& r)
{
    const qreal w = r.width();
    const qreal h = r.height();
    QPointF points[10];
    if (shape == QTabBar::TriangularNorth || shape == QTabBar::TriangularSouth) {
        const qreal y0 = h - 2;
        const qreal x0 = y0 / 3;
        const QPointF head[5] = {{0, -1}, {0, 0}, {x0, y0 - 1}, {x0 + 1, y0}, {x0 + 2, y0 + 1}};
        for (int i = 0; i < 5; ++i) {
            points[i] = head[i];
            points[9 - i] = QPointF(w - head[i].x(), head[i].y());
        }
        if (shape == QTabBar::TriangularNorth) {
            for (QPointF& p : points)
                p.setY(h - p.y());
        }
    } else {
        const qreal x0 = w - 2;
        const qreal y0 = x0 / 3;
        const QPointF head[5] = {{-1, 0}, {0, 0}, {x0 - 1, y0}, {x0, y0 + 1}, {x0 + 1, y0 + 2}};
        for (int i = 0; i < 5; ++i) {
            points[i] = head[i];
            points[9 - i] = QPointF(head[i].x(), h - head[i].y());
        }
        if (shape == QTabBar::TriangularWest) {
            for (QPointF& p : points)
                p.setX(w - p.x());
        }
    }
    QPainterPath path;
    path.addPolygon(QPolygonF(QVector<QPointF>(points, points + 10)));
    path.translate(r.topLeft());
    return path;
}

void drawProgressText(QPainter* painter, const QStyleOptionProgressBar* bar, const QRectF& r, const QRectF& tr,
                      bool vertical)
{
    if (!vertical) {
        painter->drawText(tr, bar->text, QTextOption(bar->textAlignment));
        return;
    }
    painter->save();
    if (bar->bottomToTop) {
        painter->translate(r.bottomLeft());
        painter->rotate(-90);
    } else {
        painter->translate(r.topRight());
        painter->rotate(90);
    }
    painter->drawText(tr, bar->text, QTextOption(bar->textAlignment));
    painter->restore();
}

} // namespace bars_detail

bool BaseStyle::drawBarControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    using namespace bars_detail;
    const State state = option->state;
    const bool enabled = state & State_Enabled;
    const int R = int(ThemeResources::getCornerRadius(QStringLiteral("BaseSize")));
    const QRectF inner = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);

    switch (element) {
    case CE_TabBarTabShape: {
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (tab == nullptr || tab->version < 3)
            return true;
        painter->save();
        QRect rect = option->rect;
        int overlap = tab->position == QStyleOptionTab::OnlyOneTab
                          ? 0
                          : proxy()->pixelMetric(PM_TabBarTabOverlap, option, widget);
        const bool horizontal = tab->shape == QTabBar::RoundedNorth || tab->shape == QTabBar::RoundedSouth;
        const QStyleOptionTab::TabPosition last = option->direction == Qt::RightToLeft && horizontal
                                                      ? QStyleOptionTab::Beginning
                                                      : QStyleOptionTab::End;
        if (tab->position == last)
            overlap = 0;
        if (horizontal)
            rect.setRight(rect.right() + overlap);
        else if (tab->shape == QTabBar::RoundedWest || tab->shape == QTabBar::RoundedEast)
            rect.setBottom(rect.bottom() + overlap);
        painter->setPen(QPen(getSubLevel2Brush(enabled).color(), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        const bool selected = state & State_Selected;
        if (selected)
            painter->setBrush(getThemeBrush(QStringLiteral("TabBackgroundActiveBrush"), enabled));
        else if (enabled && ((state & State_MouseOver) ||
                             ((state & State_HasFocus) && (state & State_KeyboardFocusChange))))
            painter->setBrush(getThemeBrush(QStringLiteral("TabBorderMouseOverBrush"), enabled));
        else
            painter->setBrush(getThemeBrush(QStringLiteral("TabBorderBrush"), enabled));
        const QRectF r = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setRenderHint(QPainter::Antialiasing, true);
        const int radius = int(ThemeResources::getCornerRadius(tabRadiusName(widget)));
        const auto erase = [&](QPointF from, QPointF to) {
            painter->save();
            painter->setPen(painter->brush().color());
            painter->drawLine(from, to);
            painter->restore();
        };
        switch (tab->shape) {
        case QTabBar::RoundedNorth:
            Helpers::drawRoundedRectShape(r, radius, Helpers::StraightCornerFlags(12), painter);
            if (selected)
                erase(QPointF(r.left() + 1, r.bottom()), QPointF(r.right() - 1, r.bottom()));
            break;
        case QTabBar::RoundedSouth:
            Helpers::drawRoundedRectShape(r, radius, Helpers::StraightCornerFlags(3), painter);
            if (selected)
                erase(QPointF(r.left() + 1, r.top()), QPointF(r.right() - 1, r.top()));
            break;
        case QTabBar::RoundedWest:
            Helpers::drawRoundedRectShape(r, radius, Helpers::StraightCornerFlags(6), painter);
            if (selected)
                erase(QPointF(r.right(), r.top() + 1), QPointF(r.right(), r.bottom() - 1));
            break;
        case QTabBar::RoundedEast:
            Helpers::drawRoundedRectShape(r, radius, Helpers::StraightCornerFlags(9), painter);
            if (selected)
                erase(QPointF(r.left(), r.top() + 1), QPointF(r.left(), r.bottom() - 1));
            break;
        default:
            painter->drawPath(triangularTabPath(tab->shape, r));
            break;
        }
        painter->restore();
        return true;
    }
    case CE_TabBarTabLabel: {
        QStyleOptionTab copy;
        if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option); tab != nullptr && tab->version >= 3)
            copy = *tab;
        QColor text = copy.palette.color(QPalette::WindowText);
        if (state & State_Selected) {
            const QVariant own = widget != nullptr ? widget->property("currentTabHighlighted") : QVariant();
            if (own.toBool() || (!own.toBool() && barFlag(qApp, "appCurrentTabHighlighted")))
                text = getThemeColor(QStringLiteral("MainUpLevel1Color"), enabled);
        }
        copy.palette.setBrush(QPalette::WindowText, QBrush(text));
        const QPalette::ColorRole iconRole =
            enabled && (state & State_MouseOver) && !(state & State_Selected) ? QPalette::HighlightedText
                                                                              : QPalette::Text;
        if (!copy.icon.isNull())
            copy.icon = ThemeColorHelper::getModifiedIconWithForegroundBrush(
                copy.icon, option->palette.brush(copy.palette.currentColorGroup(), iconRole));
        painter->save();
        QCommonStyle::drawControl(CE_TabBarTabLabel, &copy, painter, widget);
        painter->restore();
        return true;
    }
    case CE_ToolBoxTabShape: {
        const auto* box = qstyleoption_cast<const QStyleOptionToolBox*>(option);
        if (box == nullptr || box->version < 2)
            return true;
        painter->save();
        painter->setPen(Qt::NoPen);
        painter->setBrush(getThemeBrush(QStringLiteral("BackgroundUpLevel1Brush"), enabled));
        painter->drawRect(QRectF(option->rect));
        painter->setPen(getSubLevel2Brush(enabled).color());
        painter->drawLine(inner.topLeft(), inner.topRight());
        painter->drawLine(inner.bottomLeft(), inner.bottomRight());
        painter->setPen(getThemeColor(QStringLiteral("BackgroundUpLevel2Color"), enabled));
        painter->drawLine(QPointF(inner.left(), inner.top() + 1), QPointF(inner.right(), inner.top() + 1));
        painter->restore();
        return true;
    }
    case CE_ProgressBarGroove:
        painter->save();
        painter->setBrush(option->palette.brush(QPalette::Dark));
        painter->setPen(QPen(getSubLevel2Brush(enabled).color(), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        Helpers::drawRoundedRectShape(inner, R, Helpers::StraightCornerFlags(16), painter);
        painter->restore();
        return true;
    case CE_ProgressBarContents: {
        const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
        if (bar == nullptr || bar->version < 2 || bar->progress == bar->minimum)
            return true;
        painter->save();
        QRectF r = inner;
        painter->setBrush(getThemeBrush(QStringLiteral("MainBrush"), enabled));
        painter->setPen(QPen(getSubLevel2Brush(enabled).color(), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        int flags = 16;
        if (bar->progress != bar->maximum) {
            const bool vertical = bar->orientation == Qt::Vertical;
            const qreal extent = (vertical ? r.height() : r.width()) + 1;
            const qreal filled = qreal(bar->progress - bar->minimum) * extent /
                                 std::max(bar->maximum - bar->minimum, 1);
            if (vertical && bar->invertedAppearance) {
                r.setBottom(filled - 0.5);
                flags = 12;
            } else if (vertical) {
                r.setTop(r.bottom() - filled - 0.5);
                flags = 3;
            } else if (bar->invertedAppearance) {
                r.setLeft(r.width() - filled);
                flags = 9;
            } else {
                r.setRight(filled - 0.5);
                flags = 6;
            }
        }
        Helpers::drawRoundedRectShape(r, R, Helpers::StraightCornerFlags(flags), painter);
        painter->restore();
        return true;
    }
    case CE_ProgressBarLabel: {
        const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
        if (bar == nullptr || bar->version < 2)
            return true;
        painter->save();
        const QRectF r = inner;
        QRectF fr = r;
        QRectF tr = r.adjusted(1, 1, -1, -1);
        const bool vertical = bar->orientation == Qt::Vertical;
        const qreal extent = vertical ? r.height() : r.width();
        const qreal filled =
            qreal(bar->progress - bar->minimum) * extent / std::max(bar->maximum - bar->minimum, 1);
        if (vertical) {
            if (bar->invertedAppearance)
                fr.setBottom(filled);
            else
                fr.setTop(r.bottom() - filled - 0.5);
            tr = tr.transposed();
        } else if (bar->invertedAppearance) {
            fr.setLeft(r.width() - filled);
        } else {
            fr.setRight(filled);
        }
        painter->setClipRegion(QRegion(option->rect).subtracted(fr.toAlignedRect()));
        painter->setPen(option->palette.color(QPalette::Text));
        painter->setRenderHint(QPainter::Antialiasing, true);
        drawProgressText(painter, bar, r, tr, vertical);
        if (!fr.isNull()) {
            painter->setPen(option->palette.color(QPalette::HighlightedText));
            painter->setClipRect(fr);
            drawProgressText(painter, bar, r, tr, vertical);
        }
        painter->restore();
        return true;
    }
    case CE_ScrollBarAddLine:
    case CE_ScrollBarSubLine: {
        painter->fillRect(option->rect, option->palette.brush(QPalette::Dark));
        QStyleOption copy = *option;
        if (enabled && (state & State_MouseOver))
            copy.palette.setBrush(QPalette::WindowText, QBrush(ThemeResources::getColor(QStringLiteral("MainColor"))));
        PrimitiveElement arrow;
        const bool add = element == CE_ScrollBarAddLine;
        if (state & State_Horizontal) {
            const bool rightward = add == (option->direction != Qt::RightToLeft);
            arrow = rightward ? PE_IndicatorArrowRight : PE_IndicatorArrowLeft;
        } else {
            arrow = add ? PE_IndicatorArrowDown : PE_IndicatorArrowUp;
        }
        drawPrimitive(arrow, &copy, painter, widget);
        return true;
    }
    case CE_ScrollBarSlider: {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (slider == nullptr)
            return true;
        QBrush brush = ThemeResources::getBrush(barFlag(widget, "minimized") ? QStringLiteral("ForegroundDisabledBrush")
                                                                             : QStringLiteral("BackgroundUpLevel2Brush"));
        if (enabled && (state & State_MouseOver))
            brush = QBrush(ThemeResources::getColor(QStringLiteral("MainColor")));
        QRectF rect(option->rect);
        const bool horizontal = slider->orientation == Qt::Horizontal;
        const int d = int(0.2 * (horizontal ? rect.height() : rect.width()));
        rect = horizontal ? rect.adjusted(0, d, 0, -d) : rect.adjusted(d, 0, -d, 0);
        if (slider->minimum != slider->maximum) {
            painter->save();
            painter->setBrush(brush);
            painter->setPen(Qt::NoPen);
            painter->setRenderHint(QPainter::Antialiasing, true);
            if (horizontal)
                painter->drawRoundedRect(rect, rect.height() / 2, rect.height());
            else
                painter->drawRoundedRect(rect, rect.width(), rect.width() / 2);
            painter->restore();
        }
        return true;
    }
    case CE_Splitter: {
        if (barFlag(widget, "filled"))
            painter->fillRect(option->rect, getSubLevel2Brush(enabled));
        if (!barFlag(widget, "small")) {
            const QPoint c = option->rect.center();
            if (state & State_Horizontal)
                drawHandleDots(painter, Qt::Vertical, c.y() - 6, c.y() + 12, c.x(), 3, 2);
            else
                drawHandleDots(painter, Qt::Horizontal, c.x() - 6, c.x() + 12, c.y(), 3, 2);
        }
        return true;
    }
    case CE_ColumnViewGrip:
        drawHandleDots(painter, Qt::Vertical, option->rect.top() + 2, option->rect.bottom() - 1,
                       option->rect.center().x() - 1, 3, 2);
        return true;
    case CE_ShapedFrame: {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (frame == nullptr || frame->version < 3)
            return true;
        const bool sunken = state & State_Sunken;
        const bool plain = !sunken && !(state & State_Raised);
        const QBrush line = getSubLevel2Brush(enabled);
        const int lw = frame->lineWidth;
        const int mlw = frame->midLineWidth;
        switch (frame->frameShape) {
        case QFrame::Box:
        case QFrame::Panel:
        case QFrame::WinPanel:
            if (plain) {
                qDrawPlainRect(painter, option->rect, line.color(), lw);
            } else if (frame->frameShape == QFrame::Box) {
                qDrawShadeRect(painter, option->rect, getShadedFramePalette(option->palette), sunken, lw, mlw);
            } else if (frame->frameShape == QFrame::Panel) {
                qDrawShadePanel(painter, option->rect, getShadedFramePalette(option->palette), sunken, lw);
            } else {
                QPalette win = option->palette;
                win.setBrush(QPalette::Light, QBrush(option->palette.color(QPalette::Light).lighter(115)));
                win.setBrush(QPalette::Midlight, QBrush(option->palette.color(QPalette::Midlight).darker(115)));
                win.setBrush(QPalette::Dark, QBrush(option->palette.color(QPalette::Dark).lighter(115)));
                qDrawWinPanel(painter, option->rect, win, sunken);
            }
            break;
        case QFrame::HLine:
        case QFrame::VLine: {
            const QRect& o = option->rect;
            const bool hline = frame->frameShape == QFrame::HLine;
            const QPoint p1 = hline ? QPoint(o.x(), o.y() + o.height() / 2) : QPoint(o.x() + o.width() / 2, o.y());
            const QPoint p2 = hline ? QPoint(o.x() + o.width(), p1.y()) : QPoint(p1.x(), o.y() + o.height());
            if (plain) {
                const QPen previous = painter->pen();
                painter->setPen(QPen(line, lw, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
                painter->drawLine(p1, p2);
                painter->setPen(previous);
            } else {
                qDrawShadeLine(painter, p1, p2, getShadedFramePalette(option->palette), sunken, lw, mlw);
            }
            break;
        }
        case QFrame::StyledPanel:
            (widget != nullptr ? widget->style() : proxy())->drawPrimitive(PE_Frame, option, painter, widget);
            break;
        default:
            break;
        }
        return true;
    }
    case CE_ToolBar: {
        const auto* bar = qstyleoption_cast<const QStyleOptionToolBar*>(option);
        if (bar == nullptr)
            return true;
        proxy()->drawPrimitive(PE_PanelToolBar, option, painter, widget);
        const QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr;
        if (qobject_cast<const QToolBar*>(parent) == nullptr) {
            const QBrush mid = option->palette.brush(QPalette::Mid);
            qDrawShadePanel(painter, option->rect, option->palette, false, bar->lineWidth, &mid);
        }
        return true;
    }
    case CE_DockWidgetTitle:
        painter->save();
        painter->fillRect(option->rect, expanderHeaderBrush);
        baseStyle()->drawControl(CE_DockWidgetTitle, option, painter, widget);
        painter->restore();
        return true;
    case CE_RubberBand: {
        const auto* band = qstyleoption_cast<const QStyleOptionRubberBand*>(option);
        if (band == nullptr)
            return true;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        const QColor colour = ThemeResources::getColor(QStringLiteral("MainColor"));
        painter->setPen(QPen(colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        if (band->shape == QRubberBand::Rectangle) {
            QColor fill = colour;
            fill.setAlpha(int(ThemeResources::getOpacity(QStringLiteral("RubberBandOpacity")) * 255));
            painter->setBrush(fill);
        }
        const QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr;
        if (parent != nullptr && parent->inherits("Ynk::Components::CardWidget")) {
            const qreal radius = ThemeResources::getCornerRadius(QStringLiteral("MediumSize"));
            painter->drawRoundedRect(inner, radius, radius);
        } else {
            painter->drawRect(inner);
        }
        painter->restore();
        return true;
    }
    default:
        return false;
    }
}

} // namespace Ynk
