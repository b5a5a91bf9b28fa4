/*
 * Docks, moves and undocks tool windows by reparenting widgets between areas, splitters and
 * wrappers, and keeps track of the active and the last used area. Moves go through
 * moveToolWindows, which takes the widgets out of their old areas, puts them in the new place,
 * lets simplifyLayout clear what became empty or redundant and then activates the last used area.
 * Removal is a move to NoArea followed by dropping the widget from m_toolWindows. Areas report
 * back through the signals connected in createArea, and those slots record what is active.
 * m_layoutChangedByUser is meaningful while LayoutChanged is being emitted, so it is set before
 * the signal and restored or cleared after it.
 */
#include "ToolWindowManager.h"

#include "ToolWindowManagerArea.h"
#include "ToolWindowManagerWrapper.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QRubberBand>
#include <QSplitter>
#include <QVBoxLayout>

#include <stdexcept>

namespace Qyr::Oskel::DockingArea {

DockingPointer::~DockingPointer() = default;

QPoint DockingPointer::CursorPosition() const { return QCursor::pos(); }

Qt::MouseButtons DockingPointer::MouseButtons() const { return QApplication::mouseButtons(); }

QWidget* DockingPointer::TopLevelAt(const QPoint& globalPosition) const {
    return QApplication::topLevelAt(globalPosition);
}

QPoint ScriptedDockingPointer::CursorPosition() const { return position; }

Qt::MouseButtons ScriptedDockingPointer::MouseButtons() const { return buttons; }

QWidget* ScriptedDockingPointer::TopLevelAt(const QPoint&) const { return window; }

namespace {
// Built on first use and shared by the managers that have no pointer of their own set.
DockingPointer& QtPointer() {
    static DockingPointer pointer;
    return pointer;
}
} // namespace

namespace {
// findChildren searches the whole subtree, so areas nested in splitters count too.
bool HoldsToolWindows(QWidget* wrapper) {
    for (ToolWindowManagerArea* area : wrapper->findChildren<ToolWindowManagerArea*>()) {
        if (!area->toolWindows().isEmpty()) {
            return true;
        }
    }
    return false;
}
} // namespace

ToolWindowManagerArea* EnclosingArea(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<ToolWindowManagerArea*>(w)) {
            return area;
        }
    }
    return nullptr;
}

ToolWindowManager::ToolWindowManager(QWidget* parent) : QWidget(parent) {
    // A temporary splitter supplies the handle width of the current style as the starting value.
    m_rubberBandLineWidth = QSplitter().handleWidth();
    // The indicator is a window of its own without a parent, so the destructor has to delete it.
    m_dragIndicator = new QLabel(nullptr, Qt::ToolTip);
    m_dragIndicator->setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* wrapper = new ToolWindowManagerWrapper(this);
    // Qt::Tool includes the window bit, so clearing it makes this wrapper an embedded child.
    // simplifyLayout relies on that: it tells floating wrappers from this one by isWindow().
    wrapper->setWindowFlags(wrapper->windowFlags() & ~Qt::Tool);
    layout->addWidget(wrapper);
    connect(&m_dropSuggestionSwitchTimer, &QTimer::timeout, this, &ToolWindowManager::showNextDropSuggestion);
    m_dropSuggestionSwitchTimer.setInterval(1000);
    m_rectRubberBand = new QRubberBand(QRubberBand::Rectangle, this);
    m_lineRubberBand = new QRubberBand(QRubberBand::Line, this);
}

// The lists are emptied here while the members still exist. Areas left to the base class's child
// cleanup would reach areaDestroyed after m_areas is gone.
ToolWindowManager::~ToolWindowManager() {
    // Areas first (each one's destruction takes it off the list), then the wrappers, which take
    // themselves off theirs. As with any Qt parent, tool windows still docked go with them.
    while (!m_areas.isEmpty()) {
        delete m_areas.takeFirst();
    }
    while (!m_wrappers.isEmpty()) {
        ToolWindowManagerWrapper* wrapper = m_wrappers.first();
        delete wrapper;
        m_wrappers.removeAll(wrapper);
    }
    delete m_dragIndicator.data();
}

int ToolWindowManager::suggestionSwitchInterval() const { return m_dropSuggestionSwitchTimer.interval(); }

int ToolWindowManager::borderSensitivity() const { return m_borderSensitivity; }

int ToolWindowManager::rubberBandLineWidth() const { return m_rubberBandLineWidth; }

void ToolWindowManager::setSuggestionSwitchInterval(int msec) {
    m_dropSuggestionSwitchTimer.setInterval(msec);
    emit suggestionSwitchIntervalChanged(msec);
}

void ToolWindowManager::setBorderSensitivity(int pixels) {
    m_borderSensitivity = pixels;
    emit borderSensitivityChanged(pixels);
}

void ToolWindowManager::setRubberBandLineWidth(int pixels) {
    m_rubberBandLineWidth = pixels;
    emit rubberBandLineWidthChanged(pixels);
}

QList<QWidget*> ToolWindowManager::toolWindows() { return m_toolWindows; }

bool ToolWindowManager::hasToolWindow(QWidget* toolWindow) { return m_toolWindows.contains(toolWindow); }

QWidget* ToolWindowManager::GetLastActiveToolWindow() const { return m_activeToolWindow; }

bool ToolWindowManager::IsLayoutChangedByUser() const { return m_layoutChangedByUser; }

void ToolWindowManager::MarkLayoutChangedByUser() { m_layoutChangedByUser = true; }

void ToolWindowManager::SetPointer(DockingPointer* pointer) { m_pointer = pointer; }

const DockingPointer& ToolWindowManager::Pointer() const { return m_pointer ? *m_pointer : QtPointer(); }

// Reports a change made by the user: a directly connected listener of LayoutChanged reads true
// from IsLayoutChangedByUser. A queued listener would run after the flag was put back.
void ToolWindowManager::emitUserLayoutChange() {
    // The flag goes back to what it was, not to false: a tab activation that happens inside a
    // close (the next tab becomes current) must not turn the close into a program change.
    const bool before = m_layoutChangedByUser;
    m_layoutChangedByUser = true;
    emit LayoutChanged();
    m_layoutChangedByUser = before;
}

// The flag is cleared after the signal, not before, so a caller that first calls
// MarkLayoutChangedByUser has this removal reported as the user's.
void ToolWindowManager::removeToolWindow(QWidget* toolWindow) {
    removeToolWindows({toolWindow});
    emit LayoutChanged();
    m_layoutChangedByUser = false;
}

// A docked widget ends up hidden and without a parent but is not deleted, so it no longer goes
// with the manager. A list that names the same tool window twice throws at the second mention,
// because the first has already taken it off m_toolWindows.
void ToolWindowManager::removeToolWindows(const QList<QWidget*>& toolWindows) {
    for (QWidget* toolWindow : toolWindows) {
        if (!m_toolWindows.contains(toolWindow)) {
            qWarning("unknown tool window");
            throw std::invalid_argument("Widget is not part of ToolWindowManager");
        }
        // The move comes first because moveToolWindows refuses a widget that is no longer in
        // m_toolWindows.
        moveToolWindows({toolWindow}, NoArea);
        m_toolWindows.removeAll(toolWindow);
    }
}

void ToolWindowManager::activateToolWindow(QWidget* toolWindow) {
    if (!m_toolWindows.contains(toolWindow)) {
        return;
    }
    ToolWindowManagerArea* area = EnclosingArea(toolWindow);
    if (!area) {
        return;
    }
    // The tab is chosen before the area is activated, because activeAreaChanged reads the area's
    // current tool window to decide which one to announce.
    area->setCurrentToolWindow(toolWindow);
    setActiveArea(area);
}

// Switches activity from the old area to the new one. A non-null m_activeArea is not stored here
// but in activeAreaChanged, when the area emits AreaActivated. Passing null only deactivates and
// clears the area: m_activeToolWindow stays and ActiveToolWindowChanged is not emitted from here.
void ToolWindowManager::setActiveArea(ToolWindowManagerArea* area) {
    if (m_activeArea == area) {
        return;
    }
    if (m_activeArea) {
        m_activeArea->setActive(false);
    }
    if (area) {
        area->setActive(true);
    } else {
        m_activeArea = nullptr;
    }
}

// The new area has no parent, so the caller must put it in a splitter or wrapper. It is listed in
// m_areas at once, and simplifyLayout deletes it if it is still empty by then.
ToolWindowManagerArea* ToolWindowManager::createArea() {
    auto* area = new ToolWindowManagerArea(nullptr);
    area->setObjectName(QStringLiteral("ToolWindowManagerArea"));
    connect(area, &QObject::destroyed, this, &ToolWindowManager::areaDestroyed);
    connect(area, &ToolWindowManagerArea::AreaClicked, this, &ToolWindowManager::areaClicked);
    connect(area, &ToolWindowManagerArea::AreaActivated, this, &ToolWindowManager::activeAreaChanged);
    connect(area, &ToolWindowManagerArea::ActiveTabChanged, this, &ToolWindowManager::activeToolWindowChanged);
    connect(area, &ToolWindowManagerArea::DragPositionChanged, this, &ToolWindowManager::updateDragPosition);
    connect(area, &ToolWindowManagerArea::DragStarted, this, &ToolWindowManager::execDrag);
    connect(area, &ToolWindowManagerArea::CloseTabRequested, this, &ToolWindowManager::closeToolWindow);
    m_areas.append(area);
    return area;
}

// The splitter has no parent and is kept in no list, so it belongs to whatever it is inserted
// into. Its panes cannot be dragged down to nothing.
QSplitter* ToolWindowManager::createSplitter() {
    auto* splitter = new QSplitter();
    splitter->setObjectName(QStringLiteral("Splitter"));
    splitter->setChildrenCollapsible(false);
    connect(splitter, &QSplitter::splitterMoved, this, &ToolWindowManager::splitterMoved);
    return splitter;
}

// Takes the first wrapper found below the manager, which depends on the constructor adding the
// main one before any floating one exists.
ToolWindowManagerWrapper* ToolWindowManager::mainWrapper() { return findChild<ToolWindowManagerWrapper*>(); }

void ToolWindowManager::areaClicked(ToolWindowManagerArea* area) {
    m_lastUsedArea = area;
    setActiveArea(area);
}

// Runs from QObject's destructor, when the area part of the object is already gone, so the pointer
// may only be compared, never used; a qobject_cast would give null here. m_lastUsedArea is a raw
// pointer and must be reset by hand, while the QPointer m_activeArea clears itself.
void ToolWindowManager::areaDestroyed(QObject* object) {
    if (m_lastUsedArea == object) {
        m_lastUsedArea = nullptr;
    }
    m_areas.removeAll(static_cast<ToolWindowManagerArea*>(object));
}

void ToolWindowManager::activeAreaChanged(ToolWindowManagerArea* area) {
    m_activeArea = area;
    QWidget* current = area->currentToolWindow();
    // The same tool window is announced again when it lacks the keyboard focus. The signal is
    // skipped only if it has the focus already, or if there was no active tool window and still is
    // none.
    if (current == m_activeToolWindow && (!m_activeToolWindow || m_activeToolWindow->hasFocus())) {
        return;
    }
    m_activeToolWindow = current;
    emit ActiveToolWindowChanged(m_activeToolWindow);
}

// Follows tab changes in the active area only. A null tool window has no enclosing area and is
// ignored as well.
void ToolWindowManager::activeToolWindowChanged(QWidget* toolWindow) {
    ToolWindowManagerArea* area = EnclosingArea(toolWindow);
    if (!area || area != m_activeArea || toolWindow == m_activeToolWindow) {
        return;
    }
    m_activeToolWindow = toolWindow;
    emit ActiveToolWindowChanged(toolWindow);
    emitUserLayoutChange();
}

// QSplitter emits splitterMoved when a handle is moved and not for setSizes, so the change counts
// as the user's.
void ToolWindowManager::splitterMoved(int, int) {
    emitUserLayoutChange();
    emit SplitterMoved();
}

// Closes a tab on request of its area. Listeners of ToolWindowClosing can set args.cancel, which
// leaves everything as it was. By the time ToolWindowClosed is emitted, the widget is undocked,
// off the list and the flag is false again.
void ToolWindowManager::closeToolWindow(QWidget* toolWindow) {
    ClosingEventArgs args;
    emit ToolWindowClosing(toolWindow, args);
    if (args.cancel) {
        return;
    }
    // Checked after the signal, because a listener may have removed the tool window itself.
    if (!m_toolWindows.contains(toolWindow)) {
        qWarning("unknown tab in tab widget");
        return;
    }
    m_layoutChangedByUser = true;
    removeToolWindows({toolWindow});
    emit LayoutChanged();
    m_layoutChangedByUser = false;
    emit ToolWindowClosed(toolWindow);
}

// The base handler, which would ignore the event and so pass it to the parent, is not called: the
// event stays accepted unless a listener ignores it.
void ToolWindowManager::keyPressEvent(QKeyEvent* event) { emit KeyboardKeyPressed(event); }

// Works in three steps: undock the listed widgets, dock them where the reference says, then tidy
// up and activate. It does not emit LayoutChanged itself; removeToolWindow and closeToolWindow do
// so after it.
void ToolWindowManager::moveToolWindows(const QList<QWidget*>& toolWindows, AreaReference reference) {
    // The whole list is checked before anything is taken out: a stranger in it moves nothing, so
    // no tool window is left undocked in no area.
    for (QWidget* toolWindow : toolWindows) {
        if (!m_toolWindows.contains(toolWindow)) {
            qWarning("unknown tool window");
            return;
        }
    }
    for (ToolWindowManagerWrapper* wrapper : m_wrappers) {
        wrapper->adjustSize();
    }
    for (ToolWindowManagerArea* area : m_areas) {
        area->adjustSize();
    }
    // Ends up as the size policy of the area that the last docked widget of the list came from. If
    // none was docked it stays the default with stretches of 0, bothStretches is false and no
    // stretch is carried over.
    QSizePolicy policy;
    for (QWidget* toolWindow : toolWindows) {
        // No parent means not docked yet, so there is nothing to take out.
        if (!toolWindow->parentWidget()) {
            continue;
        }
        ToolWindowManagerArea* area = EnclosingArea(toolWindow);
        if (!area) {
            qWarning("cannot find tab widget for tool window");
            continue;
        }
        policy = area->sizePolicy();
        // An area emptied here stays in place until simplifyLayout, so it can still be the target
        // of this same move, as when its only tab is dropped beside it.
        area->removeToolWindow(toolWindow);
        toolWindow->hide();
        toolWindow->setParent(nullptr);
    }
    const bool bothStretches = policy.horizontalStretch() != 0 && policy.verticalStretch() != 0;

    const int side = reference.referenceType();
    QWidget* target = reference.widget();
    if (target && side == ReferenceAddTo) {
        auto* area = qobject_cast<ToolWindowManagerArea*>(target);
        if (!area) {
            qWarning("invalid type");
            return;
        }
        area->addToolWindows(toolWindows);
        m_lastUsedArea = area;
    } else if (target && side >= ReferenceLeftOf && side <= ReferenceBottomOf) {
        auto* parentSplitter = qobject_cast<QSplitter*>(target->parentWidget());
        auto* parentWrapper = qobject_cast<ToolWindowManagerWrapper*>(target->parentWidget());
        if (!parentSplitter && !parentWrapper) {
            qWarning("unknown parent type");
            return;
        }
        const bool vertical = side == ReferenceTopOf || side == ReferenceBottomOf;
        const bool after = side == ReferenceRightOf || side == ReferenceBottomOf;
        if (parentSplitter && parentSplitter->orientation() == (vertical ? Qt::Vertical : Qt::Horizontal)) {
            // With the target at index 1, right of or below it gives 2, while left of or above it
            // gives 1 and pushes the target to 2.
            const int index = parentSplitter->indexOf(target) + (after ? 1 : 0);
            ToolWindowManagerArea* area = createArea();
            area->addToolWindows(toolWindows);
            if (bothStretches) {
                area->setSizePolicy(policy);
            }
            parentSplitter->insertWidget(index, area);
            resetSplitterSizes(parentSplitter);
            m_lastUsedArea = area;
        } else {
            // The index must be read before setParent(nullptr) takes the target out of its
            // splitter. For a target at index 1 of a horizontal splitter and a drop below it, a
            // new vertical splitter holding target and area goes back in at index 1. With a
            // wrapper as parent the -1 is not used.
            const int formerIndex = parentSplitter ? parentSplitter->indexOf(target) : -1;
            target->setParent(nullptr);
            QSplitter* splitter = createSplitter();
            splitter->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
            // The new splitter takes over the target's policy, so the place keeps its share among
            // its neighbours.
            splitter->setSizePolicy(target->sizePolicy());
            ToolWindowManagerArea* area = createArea();
            area->addToolWindows(toolWindows);
            // Along the split, the moved area keeps its carried stretch and the target gets the
            // rest of 100: a carried vertical stretch of 30 leaves 70 for the target. Across the
            // split, the area takes the splitter's stretch, which is the target's own.
            if (bothStretches) {
                QSizePolicy areaPolicy = area->sizePolicy();
                QSizePolicy targetPolicy = target->sizePolicy();
                if (vertical) {
                    areaPolicy.setHorizontalStretch(splitter->sizePolicy().horizontalStretch());
                    areaPolicy.setVerticalStretch(policy.verticalStretch());
                    targetPolicy.setVerticalStretch(100 - areaPolicy.verticalStretch());
                } else {
                    areaPolicy.setVerticalStretch(splitter->sizePolicy().verticalStretch());
                    areaPolicy.setHorizontalStretch(policy.horizontalStretch());
                    targetPolicy.setHorizontalStretch(100 - areaPolicy.horizontalStretch());
                }
                area->setSizePolicy(areaPolicy);
                target->setSizePolicy(targetPolicy);
            }
            splitter->addWidget(target);
            if (after) {
                splitter->addWidget(area);
            } else {
                splitter->insertWidget(0, area);
            }
            if (parentSplitter) {
                parentSplitter->insertWidget(formerIndex, splitter);
            } else {
                parentWrapper->layout()->addWidget(splitter);
            }
            m_lastUsedArea = area;
        }
    } else if (!target && reference.areaType() == NoArea) {
        // The widgets are already out of their areas, so only the active state needs updating.
        updateActiveAfterRemoval(toolWindows);
    } else if (!target && reference.areaType() == NewFloatingArea) {
        ToolWindowManagerArea* area = createArea();
        area->addToolWindows(toolWindows);
        m_lastUsedArea = area;
        auto* wrapper = new ToolWindowManagerWrapper(this);
        wrapper->layout()->addWidget(area);
        // Read through the pointer seam, so a scripted pointer also decides where the floating
        // window opens.
        wrapper->move(Pointer().CursorPosition());
        // EmptySpaceArea makes a new area in the main wrapper. LastUsedArea tries the last used
        // area, then the first one found below the manager, and makes a new one only if there is
        // none.
        wrapper->show();
    } else if (!target && (reference.areaType() == EmptySpaceArea || reference.areaType() == LastUsedArea)) {
        ToolWindowManagerArea* area = nullptr;
        if (reference.areaType() == LastUsedArea) {
            area = m_lastUsedArea ? m_lastUsedArea : findChild<ToolWindowManagerArea*>();
        }
        if (!area) {
            area = createArea();
            mainWrapper()->layout()->addWidget(area);
        }
        area->addToolWindows(toolWindows);
        m_lastUsedArea = area;
    } else {
        qWarning("invalid type");
        return;
    }
    simplifyLayout();
    if (m_lastUsedArea && m_lastUsedArea != m_activeArea) {
        setActiveArea(m_lastUsedArea);
    }
}

// Picks a successor when the active tool window was undocked. It activates the area of the first
// remaining tool window, so that area's current tab becomes active, which may be a different one.
// Null is announced here only when no other tool window is left.
void ToolWindowManager::updateActiveAfterRemoval(const QList<QWidget*>& removed) {
    if (!removed.contains(m_activeToolWindow)) {
        return;
    }
    // Cleared first so that setActiveArea neither returns early nor deactivates the old area.
    m_activeArea = nullptr;
    m_activeToolWindow = nullptr;
    for (QWidget* toolWindow : m_toolWindows) {
        // The undocked widgets are still in m_toolWindows now, because removeToolWindows drops
        // each one only after the move.
        if (!removed.contains(toolWindow)) {
            m_lastUsedArea = EnclosingArea(toolWindow);
            if (m_lastUsedArea && m_lastUsedArea != m_activeArea) {
                setActiveArea(m_lastUsedArea);
            }
            return;
        }
    }
    m_lastUsedArea = nullptr;
    emit ActiveToolWindowChanged(nullptr);
}

// Takes every widget out and adds it again in the same order, so the splitter forgets its former
// sizes and shares the space anew by size hints and policies.
void ToolWindowManager::resetSplitterSizes(QSplitter* splitter) {
    QList<QWidget*> widgets;
    QList<QSizePolicy> policies;
    // Index 0 is right each time, because setParent(nullptr) removes the widget and the next one
    // moves up.
    while (splitter->count() > 0) {
        QWidget* widget = splitter->widget(0);
        widgets.append(widget);
        policies.append(widget->sizePolicy());
        widget->adjustSize();
        widget->hide();
        widget->setParent(nullptr);
    }
    for (int i = 0; i < widgets.size(); ++i) {
        widgets[i]->setSizePolicy(policies[i]);
        splitter->addWidget(widgets[i]);
        // Needed because QSplitter does not show a widget that was hidden explicitly.
        widgets[i]->show();
    }
    splitter->adjustSize();
    for (QWidget* widget : widgets) {
        widget->adjustSize();
    }
}

// Clears the layout in two passes: the first detaches empty areas, the second lifts the remaining
// areas out of splitters with a single child. The order matters: when one of two areas in a
// splitter is emptied, the count is 2 in the first pass and drops to 1 only once that area is
// detached. Deletion is deferred because the call may come from a signal of the very area being
// removed, such as CloseTabRequested.
void ToolWindowManager::simplifyLayout() {
    for (ToolWindowManagerArea* area : QList<ToolWindowManagerArea*>(m_areas)) {
        if (!area->toolWindows().isEmpty()) {
            continue;
        }
        if (area->parentWidget()) {
            ToolWindowManagerWrapper* floating = nullptr;
            // Looked up before the area is detached, since setParent(nullptr) cuts the chain of
            // parents. The main wrapper is not a window and so counts as no floating one.
            for (QWidget* w = area->parentWidget(); w && !floating; w = w->parentWidget()) {
                floating = qobject_cast<ToolWindowManagerWrapper*>(w);
            }
            if (floating && !floating->isWindow()) {
                floating = nullptr;
            }
            QSplitter* redundant = nullptr;
            // Climbs while each splitter has nothing else in it, so redundant ends as the
            // outermost one that can go.
            for (auto* splitter = qobject_cast<QSplitter*>(area->parentWidget()); splitter && splitter->count() <= 1;
                 splitter = qobject_cast<QSplitter*>(splitter->parentWidget())) {
                redundant = splitter;
            }
            if (redundant) {
                redundant->hide();
                redundant->setParent(nullptr);
                redundant->deleteLater();
            }
            area->hide();
            area->setParent(nullptr);
            // A floating window left without any tool window goes: it would stay on screen empty,
            // and while it exists the layout cannot be read.
            if (floating && !HoldsToolWindows(floating)) {
                floating->hide();
                floating->deleteLater();
            }
        }
        area->deleteLater();
    }
    for (ToolWindowManagerArea* area : QList<ToolWindowManagerArea*>(m_areas)) {
        // Areas detached by the first pass stay in m_areas until their deferred deletion, and are
        // skipped here.
        if (!area->parentWidget()) {
            continue;
        }
        const bool hasToolWindows = !area->toolWindows().isEmpty();
        QSplitter* redundant = nullptr;
        QWidget* parent = area->parentWidget();
        auto* splitter = qobject_cast<QSplitter*>(parent);
        // Stops at the first splitter with two or more children, or with null when the chain leads
        // to something else, such as the wrapper.
        while (splitter && splitter->count() <= 1) {
            redundant = splitter;
            parent = splitter->parentWidget();
            splitter = qobject_cast<QSplitter*>(parent);
        }
        if (splitter) {
            if (hasToolWindows && splitter != area->parentWidget()) {
                // The area takes the slot of the chain it was in. If the redundant splitter is at
                // index 1, the area goes in at 1 and the splitter moves to 2, from where it is
                // removed below.
                splitter->insertWidget(splitter->indexOf(redundant), area);
            }
        } else {
            ToolWindowManagerWrapper* wrapper = nullptr;
            for (QWidget* w = area; w && !wrapper; w = w->parentWidget()) {
                wrapper = qobject_cast<ToolWindowManagerWrapper*>(w);
            }
            if (!wrapper) {
                qWarning("can't find wrapper");
                return;
            }
            if (!hasToolWindows && wrapper->isWindow()) {
                wrapper->hide();
                wrapper->deleteLater();
            } else if (wrapper != area->parentWidget()) {
                // Only single-child splitters stood between area and wrapper, so the area goes
                // straight into the wrapper's layout.
                wrapper->layout()->addWidget(area);
            }
        }
        // Comes last, because both indexOf(redundant) and the walk up to the wrapper need the
        // redundant splitter still in place.
        if (redundant) {
            redundant->hide();
            redundant->setParent(nullptr);
            redundant->deleteLater();
        }
    }
}

} // namespace Qyr::Oskel::DockingArea
