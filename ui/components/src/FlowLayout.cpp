/*
 * Arranges items from left to right at their hinted sizes and starts a new row when the next one
 * does not fit. The same pass, doLayout, either places the items or only measures the height they
 * need for a given width. Spacing comes from the value given, then from the parent's style or
 * layout, and last from the gap between two push buttons. An event filter on the parent widget
 * adjusts its height whenever it is resized.
 */
#include "Knobset/FlowLayout.h"

#include <QVariant>
#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace Ynk::Components {

FlowLayout::FlowLayout(int margin, int horizontalSpacing, int verticalSpacing)
    : m_horizontalSpacing(horizontalSpacing), m_verticalSpacing(verticalSpacing)
{
    // A negative margin means none was given and leaves the default margins in force.
    if (margin >= 0)
        setContentsMargins(margin, margin, margin, margin);
    installEventFilter(this);
}

FlowLayout::FlowLayout(QWidget* parent, int margin, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_horizontalSpacing(horizontalSpacing), m_verticalSpacing(verticalSpacing)
{
    if (margin >= 0)
        setContentsMargins(margin, margin, margin, margin);
    installEventFilter(this);
    // Lets eventFilter see the widget's resize events.
    if (parent != nullptr)
        parent->installEventFilter(this);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items, and the base class does not delete them. The widgets they refer
    // to are not deleted here.
    while (!m_items.isEmpty())
        delete m_items.takeFirst();
}

void FlowLayout::commonInit(int margin)
{
    if (margin >= 0)
        setContentsMargins(margin, margin, margin, margin);
    installEventFilter(this);
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return m_items.size();
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // QLayout's contract asks for null past the end, which is how callers that walk the items know
    // when to stop.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // Ownership passes to the caller, who has to delete the item.
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::horizontalSpacing() const
{
    // A negative value means that none was set. The result can still be -1, in which case doLayout
    // turns to fallbackSpacing.
    return m_horizontalSpacing >= 0 ? m_horizontalSpacing : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return m_verticalSpacing >= 0 ? m_verticalSpacing : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // The height of 0 does not matter, because rows break by width alone.
    return doLayout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QSize FlowLayout::sizeHint() const
{
    QSize size;
    // Takes the largest item rather than the sum, since the row can wrap down to one item. Items
    // of 80 by 20 and 50 by 30 give 80 by 30 before margins.
    for (QLayoutItem* item : m_items)
        size = size.expandedTo(item->sizeHint());
    const QMargins margins = contentsMargins();
    return size + QSize(2 * margins.left(), 2 * margins.top());
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(2 * margins.left(), 2 * margins.top());
}

int FlowLayout::smartSpacing(QStyle::PixelMetric metric) const
{
    QObject* owner = parent();
    if (owner == nullptr)
        return -1;
    if (owner->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(owner);
        // A style may answer -1 here, meaning that spacing depends on the kinds of controls
        // involved.
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    // A layout's parent is either a widget or another layout, which is what makes this cast valid.
    return static_cast<QLayout*>(owner)->spacing();
}

// The last fallback: the spacing between two push buttons, asked of the item's widget's style. A
// spacer item or a nested layout has no widget; it asks the parent widget's style instead, or the
// application's style when the layout has no parent widget.
int FlowLayout::fallbackSpacing(QLayoutItem* item, Qt::Orientation orientation) const
{
    QWidget* widget = item->widget();
    if (widget == nullptr)
        widget = parentWidget();
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    if (style == nullptr)
        return 0;
    return style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, orientation, nullptr, widget);
}

int FlowLayout::doLayout(const QRect& rect, bool testOnly) const
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect effective = rect.adjusted(left, top, -right, -bottom);
    int x = effective.x();
    int y = effective.y();
    int lineHeight = 0;

    for (QLayoutItem* item : m_items) {
        // Hidden widgets take neither room nor spacing.
        if (item->isEmpty())
            continue;
        int spaceX = horizontalSpacing();
        if (spaceX == -1)
            spaceX = fallbackSpacing(item, Qt::Horizontal);
        int spaceY = verticalSpacing();
        if (spaceY == -1)
            spaceY = fallbackSpacing(item, Qt::Vertical);

        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + spaceX;
        // The spacing after an item is left out of the test, so it cannot cause a break by itself.
        // A width of 200, spacing of 6 and three items of 80 by 20 put the first two at x 0 and
        // 86; the third would end at 172 + 80 = 252, so it goes to x 0, y 26. Requiring lineHeight
        // above 0 keeps an item wider than the layout from leaving an empty row before it.
        if (x + hint.width() > effective.right() && lineHeight > 0) {
            x = effective.x();
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = std::max(lineHeight, hint.height());
    }
    // The top margin is already part of y. Without margins, the example above gives 26 + 20 = 46.
    return y + lineHeight - rect.y() + bottom;
}

bool FlowLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && parent() != nullptr) {
        if (event->type() == QEvent::ParentChange)
            parent()->installEventFilter(this);
        else if (event->type() == QEvent::ParentAboutToChange)
            parent()->removeEventFilter(this);
        return QLayout::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Resize && watched == parent() && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // Setting the height below may resize the widget once more, but an unchanged width yields
        // the same height, so this settles.
        const int height = heightForWidth(widget->width());
        const QSizePolicy::Policy policy = widget->sizePolicy().verticalPolicy();
        if (policy == QSizePolicy::Fixed) {
            widget->setFixedHeight(height);
            // The event ends here, so the widget's own resizeEvent is not called for it.
            return true;
        }
        // With this policy the widget may still be made shorter than its rows need, but not
        // taller.
        if (policy == QSizePolicy::Maximum) {
            widget->setMaximumHeight(height);
            return true;
        }
    }
    return QLayout::eventFilter(watched, event);
}

} // namespace Ynk::Components
