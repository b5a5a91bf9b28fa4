/*
 * Implements a scroll bar that narrows when the pointer has left it and widens when the pointer
 * returns. Layouts learn the thickness through sizeHint(), which reads the animated size first and
 * the minimized flag second, so a change of either is followed by updateGeometry(). Leaving starts
 * a timer that leads to shrink() and its animation; entering cancels that timer and expands after
 * a short delay. In transient mode the bar also filters the events of the enclosing scroll area
 * and switches that area's scroll bar policy as the pointer comes and goes.
 */
#include "Knobset/MinimizedScrollBar.h"

#include "KnobsetTimer.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPropertyAnimation>
#include <QStyle>
#include <QStyleOptionSlider>

namespace Ynk::Components {

MinimizedScrollBar::MinimizedScrollBar(QWidget* parent, Qt::Orientation orientation)
    : QScrollBar(orientation, parent)
{
    m_minimizeTimer = new Detail::KnobsetTimer(this);
    m_minimizeTimer->setInterval(1000);
    m_minimizeTimer->setSingleShot(true);
    connect(m_minimizeTimer, &Detail::KnobsetTimer::timeout, this, &MinimizedScrollBar::shrink);

    m_animation = new QPropertyAnimation(this, "animatedSize", this);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Writing the property merely stores the number; this call makes the layout ask for the size
    // hint again at each animation step.
    connect(m_animation, &QPropertyAnimation::valueChanged, this, [this] { updateGeometry(); });
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
        // With -1 the animation no longer overrides the hint, and m_minimized decides the size
        // from here on.
        m_animatedSize = -1;
        updateGeometry();
    });
    // A bar made with a parent never sees the parent change: watch the area from the start.
    watchScrollArea(getParentScrollArea());
}

MinimizedScrollBar::~MinimizedScrollBar()
{
    if (m_watchedArea)
        m_watchedArea->removeEventFilter(this);
}

// Asks the style how thick a bar built from the current option is, and returns the extent across
// the scrolling direction: the width of a vertical bar, the height of a horizontal one.
int MinimizedScrollBar::getMinimumSize() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QStyle* s = style() != nullptr ? style() : QApplication::style();
    const QSize size = s->sizeFromContents(QStyle::CT_ScrollBar, &option, QSize(), this);
    return orientation() == Qt::Vertical ? size.width() : size.height();
}

QAbstractScrollArea* MinimizedScrollBar::getParentScrollArea() const
{
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            return area;
    }
    return nullptr;
}

QSize MinimizedScrollBar::sizeHint() const
{
    QSize hint = QScrollBar::sizeHint();
    // A running animation wins over the minimized flag, so the bar can already count as minimized
    // while it is still drawn wider.
    int s = m_animatedSize;
    if (s == -1) {
        if (!m_minimized)
            return hint;
        s = getMinimumSize();
        if (s == -1)
            return hint;
    }
    if (orientation() == Qt::Vertical)
        hint.setWidth(s);
    else
        hint.setHeight(s);
    return hint;
}

QSize MinimizedScrollBar::minimumSizeHint() const
{
    return sizeHint();
}

void MinimizedScrollBar::setAnimatedSize(int size)
{
    m_animatedSize = size;
}

void MinimizedScrollBar::setMinimized(bool minimized)
{
    if (minimized == m_minimized)
        return;
    m_minimized = minimized;
    updateGeometry();
    emit minimizedChanged(minimized);
}

void MinimizedScrollBar::setTransient(bool transient)
{
    if (transient == m_transient)
        return;
    m_transient = transient;
    // With transient mode just turned off this call returns at once, so it cannot overwrite the
    // policy restored below.
    updateParentScrollAreaScrollBarPolicy();
    if (!transient) {
        // Give the area back the policy it had before this bar first switched it, so that its bar
        // can show again.
        if (QAbstractScrollArea* area = getParentScrollArea(); area != nullptr && m_policyBefore != -1) {
            if (orientation() == Qt::Vertical)
                area->setVerticalScrollBarPolicy(Qt::ScrollBarPolicy(m_policyBefore));
            else
                area->setHorizontalScrollBarPolicy(Qt::ScrollBarPolicy(m_policyBefore));
        }
        m_policyBefore = -1;
    }
    emit transientChanged(transient);
}

void MinimizedScrollBar::shrink()
{
    // The current thickness is recorded before the flag changes. Otherwise the updateGeometry() in
    // setMinimized() would ask for the final size straight away and the bar would jump instead of
    // gliding.
    m_animatedSize = orientation() == Qt::Vertical ? geometry().width() : geometry().height();
    if (!m_minimized)
        setMinimized(true);
    m_animation->stop();
    m_animation->setStartValue(m_animatedSize);
    m_animation->setEndValue(getMinimumSize());
    m_animation->start();
}

void MinimizedScrollBar::enterEvent(QEvent* event)
{
    m_minimizeTimer->stop();
    QScrollBar::enterEvent(event);
    if (!isEnabled())
        return;
    // The pointer has to stay for 100 ms, so merely crossing the bar does not expand it. Both
    // conditions are tested again when the delay ends, as either may have changed.
    Detail::KnobsetTimer::singleShot(100, this, [this] {
        if (underMouse() && m_minimized)
            setMinimized(false);
    });
}

void MinimizedScrollBar::leaveEvent(QEvent* event)
{
    QScrollBar::leaveEvent(event);
    if (isEnabled())
        m_minimizeTimer->start();
}

void MinimizedScrollBar::watchScrollArea(QAbstractScrollArea* area)
{
    if (m_watchedArea == area)
        return;
    if (m_watchedArea)
        m_watchedArea->removeEventFilter(this);
    m_watchedArea = area;
    if (area != nullptr)
        area->installEventFilter(this);
}

bool MinimizedScrollBar::event(QEvent* event)
{
    // The filter is taken off while the old parent is still in place; the new area is looked up
    // once the base class has handled the change.
    if (event->type() == QEvent::ParentAboutToChange)
        watchScrollArea(nullptr);
    const bool result = QScrollBar::event(event);
    if (event->type() == QEvent::ParentChange) {
        watchScrollArea(getParentScrollArea());
        updateParentScrollAreaScrollBarPolicy();
    }
    return result;
}

bool MinimizedScrollBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedArea && m_watchedArea != nullptr) {
        if (event->type() == QEvent::Enter) {
            // The area may be destroyed during the delay, so the lambda holds a guarded pointer
            // that then becomes null.
            QPointer<QAbstractScrollArea> area = m_watchedArea;
            Detail::KnobsetTimer::singleShot(100, this, [this, area] {
                if (area && area->underMouse())
                    updateParentScrollAreaScrollBarPolicy();
            });
        } else if (event->type() == QEvent::Leave) {
            updateParentScrollAreaScrollBarPolicy();
        }
    }
    return QScrollBar::eventFilter(watched, event);
}

void MinimizedScrollBar::updateParentScrollAreaScrollBarPolicy()
{
    QAbstractScrollArea* area = getParentScrollArea();
    if (!m_transient || area == nullptr)
        return;
    const Qt::ScrollBarPolicy policy =
        isEnabled() && area->underMouse() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    if (orientation() == Qt::Vertical) {
        // The policy is saved just once, before the first switch. Saving it on later calls would
        // record the bar's own AlwaysOff or AsNeeded as the policy to restore.
        if (m_policyBefore == -1)
            m_policyBefore = area->verticalScrollBarPolicy();
        area->setVerticalScrollBarPolicy(policy);
    } else {
        if (m_policyBefore == -1)
            m_policyBefore = area->horizontalScrollBarPolicy();
        area->setHorizontalScrollBarPolicy(policy);
    }
    // A bar that is being hidden is marked minimized, so it comes back narrow when the policy
    // allows it again.
    if (policy == Qt::ScrollBarAlwaysOff && !m_minimized)
        setMinimized(true);
}

MinimizedScrollBarHorizontal::MinimizedScrollBarHorizontal(QWidget* parent)
    : MinimizedScrollBar(parent, Qt::Horizontal)
{
}

MinimizedScrollBarVertical::MinimizedScrollBarVertical(QWidget* parent) : MinimizedScrollBar(parent, Qt::Vertical) {}

} // namespace Ynk::Components
