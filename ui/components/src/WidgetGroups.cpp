// The internal widget list and the card and expander groups built on it.
#include "Knobset/CardWidgetGroup.h"
#include "Knobset/ExpanderWidgetGroup.h"

#include "Knobset/CardWidget.h"
#include "Knobset/ExpanderWidget.h"
#include "WidgetGroup.h"

namespace Ynk::Components {

namespace {
// The typed groups' bookkeeping of their members (one connection and the typed pointer each).

template <typename Typed>
QList<QWidget*> knobsetWidgetList(const QList<Typed*>& typed)
{
    // A QList of derived pointers does not convert to a QList of QWidget pointers, so the entries
    // are copied one by one. Null entries stay in; WidgetGroup::setWidgets drops them.
    QList<QWidget*> widgets;
    for (Typed* member : typed)
        widgets.append(member);
    return widgets;
}

// Takes a member out and disconnects it; false when the widget was none.
template <typename Members>
bool knobsetForgetMember(Members& members, QWidget* widget, typename Members::mapped_type& member)
{
    // The pointer serves as a lookup key and is not dereferenced, so this also works for a widget
    // that is being destroyed.
    if (!members.contains(widget))
        return false;
    member = members.take(widget);
    QObject::disconnect(member.connection);
    return true;
}

// After the list was replaced: disconnects the members the inner group no longer holds.
template <typename Members>
void knobsetPruneMembers(Members& members, const QList<QWidget*>& kept)
{
    // The iterator advances by hand because erase already returns the next entry. With members A,
    // B and C and a kept list of B and D, A and C go and B keeps its connection.
    for (auto it = members.begin(); it != members.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        QObject::disconnect(it->connection);
        it = members.erase(it);
    }
}
} // namespace

// --- WidgetGroup ------------------------------------------------------------------------------

WidgetGroup::WidgetGroup(QObject* parent) : QObject(parent) {}

WidgetGroup::WidgetGroup() : QObject(nullptr) {}

// The widget must not be in the list yet: a second insert would overwrite the handle of the first
// watch, which could then no longer be disconnected. Both callers check this.
void WidgetGroup::append(QWidget* widget)
{
    m_widgets.append(widget);
    m_destroyWatch.insert(widget, connect(widget, &QObject::destroyed, this, [this, widget]() {
        // The member is being destroyed: drop it by identity, never touching it.
        m_destroyWatch.remove(widget);
        // Watch and list entry are gone before the signal, so slots see the group without the
        // member.
        m_widgets.removeAll(widget);
        emit widgetRemoved(widget);
    }));
}

// Ends the destruction watch; otherwise a widget that has left would still be reported as removed
// when it dies. The list itself is left alone, since setWidgets calls this while looping over it.
void WidgetGroup::forget(QWidget* widget)
{
    disconnect(m_destroyWatch.take(widget));
}

void WidgetGroup::addWidget(QWidget* widget)
{
    // Null and repeated widgets are ignored without a signal.
    if (widget == nullptr || m_widgets.contains(widget))
        return;
    append(widget);
    emit widgetAdded(widget);
}

void WidgetGroup::removeWidget(QWidget* widget)
{
    if (!m_widgets.contains(widget))
        return;
    forget(widget);
    m_widgets.removeAll(widget);
    emit widgetRemoved(widget);
}

// Replaces the list without removal signals, but announces each accepted entry as added, even one
// that was a member before. Going from A, B to B, null, B, C leaves B, C, with one added signal
// for each and none for A.
void WidgetGroup::setWidgets(const QList<QWidget*>& widgets)
{
    for (QWidget* widget : m_widgets)
        forget(widget);
    // The typed groups pass a list freshly built by knobsetWidgetList, so clearing the members
    // does not empty the list read below.
    m_widgets.clear();
    for (QWidget* widget : widgets) {
        if (widget == nullptr || m_widgets.contains(widget))
            continue;
        append(widget);
        // Sent inside the loop, so a slot sees the list as filled so far, not the final one.
        emit widgetAdded(widget);
    }
}

QWidget* WidgetGroup::getWidget(int index) const
{
    // An index outside the list gives null, which the typed getters pass on.
    return index >= 0 && index < m_widgets.size() ? m_widgets.at(index) : nullptr;
}

void WidgetGroup::setExclusive(bool exclusive)
{
    if (exclusive == m_exclusive)
        return;
    // Just the flag changes here. In the typed groups, members are brought in line when one is
    // next added, checked or expanded.
    m_exclusive = exclusive;
    emit exclusiveChanged(exclusive);
}

// --- CardWidgetGroup --------------------------------------------------------------------------

CardWidgetGroup::CardWidgetGroup(QObject* parent) : QObject(parent), m_group(new WidgetGroup(this))
{
    connect(m_group, &WidgetGroup::widgetAdded, this, &CardWidgetGroup::onWidgetAdded);
    connect(m_group, &WidgetGroup::widgetRemoved, this, &CardWidgetGroup::onWidgetRemoved);
    connect(m_group, &WidgetGroup::exclusiveChanged, this, &CardWidgetGroup::exclusiveChanged);
}

CardWidgetGroup::CardWidgetGroup() : CardWidgetGroup(nullptr) {}

void CardWidgetGroup::onWidgetAdded(QWidget* widget)
{
    auto* card = qobject_cast<CardWidget*>(widget);
    if (card == nullptr)
        return;
    if (m_group->isExclusive()) {
        card->setCheckable(true);
        // The card is already in the list here, so a checked newcomer is found unless an earlier
        // member is checked. With A checked, adding a checked B unchecks B; with A unchecked, B
        // keeps its check. For a first-time member this runs before the connection below, so the
        // group does not report it as a check change.
        if (getCheckedCardWidget() != card)
            card->setChecked(false);
    }
    // A member listed again by setCardWidgets keeps its one connection.
    if (!m_members.contains(widget))
        m_members.insert(widget, {connect(card, &CardWidget::checkedChanged, this,
                                          &CardWidgetGroup::onCardWidgetCheckedChanged),
                                  card});
    emit cardWidgetAdded(card);
}

void CardWidgetGroup::onWidgetRemoved(QWidget* widget)
{
    // The typed pointer comes from the bookkeeping because a qobject_cast would fail on a widget
    // already in its QObject destructor. For such a card the signal carries a pointer that must
    // not be dereferenced.
    Member member;
    if (knobsetForgetMember(m_members, widget, member))
        emit cardWidgetRemoved(member.typed);
}

void CardWidgetGroup::addCardWidget(CardWidget* card)
{
    m_group->addWidget(card);
}

void CardWidgetGroup::removeCardWidget(CardWidget* card)
{
    m_group->removeWidget(card);
}

void CardWidgetGroup::setCardWidgets(const QList<CardWidget*>& cards)
{
    // The replacement comes before the pruning: onWidgetAdded then still finds the cards listed
    // before and does not connect them a second time.
    m_group->setWidgets(knobsetWidgetList(cards));
    // Dropped members leave silently: no removal signal, but no connection either.
    knobsetPruneMembers(m_members, m_group->getWidgets());
}

CardWidget* CardWidgetGroup::getCardWidget(int index) const
{
    return qobject_cast<CardWidget*>(m_group->getWidget(index));
}

const QList<CardWidget*> CardWidgetGroup::getCardWidgets() const
{
    QList<CardWidget*> cards;
    for (QWidget* widget : m_group->getWidgets())
        if (auto* card = qobject_cast<CardWidget*>(widget))
            cards.append(card);
    return cards;
}

// Gives the first checked card in insertion order, or null; outside exclusive mode others may be
// checked as well.
CardWidget* CardWidgetGroup::getCheckedCardWidget() const
{
    for (QWidget* widget : m_group->getWidgets())
        if (auto* card = qobject_cast<CardWidget*>(widget); card != nullptr && card->isChecked())
            return card;
    return nullptr;
}

bool CardWidgetGroup::isExclusive() const
{
    return m_group->isExclusive();
}

void CardWidgetGroup::setExclusive(bool exclusive)
{
    m_group->setExclusive(exclusive);
}

void CardWidgetGroup::onCardWidgetCheckedChanged(bool checked)
{
    // sender() is valid only during a signal's delivery; a plain call of this slot finds no card
    // and returns.
    auto* card = qobject_cast<CardWidget*>(sender());
    if (card == nullptr)
        return;
    // Unchecking another card may enter this slot again, with checked false, which skips the loop
    // and just reports. Moving the check from A to B then reports A as unchecked before B as
    // checked. The loop runs over a copy of the list.
    if (m_group->isExclusive() && checked)
        for (CardWidget* other : getCardWidgets())
            if (other != card)
                other->setChecked(false);
    emit cardWidgetChecked(card, checked);
}

// --- ExpanderWidgetGroup ----------------------------------------------------------------------

ExpanderWidgetGroup::ExpanderWidgetGroup(QObject* parent) : QObject(parent), m_group(new WidgetGroup(this))
{
    connect(m_group, &WidgetGroup::widgetAdded, this, &ExpanderWidgetGroup::onWidgetAdded);
    connect(m_group, &WidgetGroup::widgetRemoved, this, &ExpanderWidgetGroup::onWidgetRemoved);
    connect(m_group, &WidgetGroup::exclusiveChanged, this, &ExpanderWidgetGroup::exclusiveChanged);
}

ExpanderWidgetGroup::ExpanderWidgetGroup() : ExpanderWidgetGroup(nullptr) {}

void ExpanderWidgetGroup::onWidgetAdded(QWidget* widget)
{
    auto* expander = qobject_cast<ExpanderWidget*>(widget);
    if (expander == nullptr)
        return;
    // The expander is already a member here. If A is open and an open B is added, A is found first
    // and B collapses; if nothing else is open, B stays open.
    if (m_group->isExclusive() && getOpenedExpanderWidget() != expander)
        expander->collapse();
    // An expander listed again by setExpanderWidgets is still known here, and a second connection
    // would report its changes twice.
    if (!m_members.contains(widget))
        m_members.insert(widget, {connect(expander, &ExpanderWidget::expandedChanged, this,
                                          &ExpanderWidgetGroup::onExpanderWidgetExpandedChanged),
                                  expander});
    emit expanderWidgetAdded(expander);
}

void ExpanderWidgetGroup::onWidgetRemoved(QWidget* widget)
{
    Member member;
    if (knobsetForgetMember(m_members, widget, member))
        emit expanderWidgetRemoved(member.typed);
}

void ExpanderWidgetGroup::addExpanderWidget(ExpanderWidget* expander)
{
    m_group->addWidget(expander);
}

void ExpanderWidgetGroup::removeExpanderWidget(ExpanderWidget* expander)
{
    m_group->removeWidget(expander);
}

void ExpanderWidgetGroup::setExpanderWidgets(const QList<ExpanderWidget*>& expanders)
{
    m_group->setWidgets(knobsetWidgetList(expanders));
    // Expanders left out of the new list lose their connection here, without a removal signal.
    knobsetPruneMembers(m_members, m_group->getWidgets());
}

ExpanderWidget* ExpanderWidgetGroup::getExpanderWidget(int index) const
{
    return qobject_cast<ExpanderWidget*>(m_group->getWidget(index));
}

const QList<ExpanderWidget*> ExpanderWidgetGroup::getExpanderWidgets() const
{
    QList<ExpanderWidget*> expanders;
    for (QWidget* widget : m_group->getWidgets())
        if (auto* expander = qobject_cast<ExpanderWidget*>(widget))
            expanders.append(expander);
    return expanders;
}

// Insertion order decides when several are open; null means that none is.
ExpanderWidget* ExpanderWidgetGroup::getOpenedExpanderWidget() const
{
    for (QWidget* widget : m_group->getWidgets())
        if (auto* expander = qobject_cast<ExpanderWidget*>(widget); expander != nullptr && expander->isExpanded())
            return expander;
    return nullptr;
}

bool ExpanderWidgetGroup::isExclusive() const
{
    return m_group->isExclusive();
}

void ExpanderWidgetGroup::setExclusive(bool exclusive)
{
    m_group->setExclusive(exclusive);
}

void ExpanderWidgetGroup::onExpanderWidgetExpandedChanged(bool expanded)
{
    auto* expander = qobject_cast<ExpanderWidget*>(sender());
    if (expander == nullptr || !m_group->isExclusive())
        return;
    // A collapse that reports back enters this slot with expanded false, so it does not collapse
    // further members.
    if (expanded)
        for (ExpanderWidget* other : getExpanderWidgets())
            if (other != expander)
                other->collapse();
    emit expanderWidgetToggled(expander, expanded);
}

} // namespace Ynk::Components
