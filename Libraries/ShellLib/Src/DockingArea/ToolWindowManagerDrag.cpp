// The manager's drag and drop: drop suggestions under the pointer, the rubber bands that show
// them, and the drop itself.
#include "ToolWindowManager.h"

#include "ToolWindowManagerArea.h"
#include "ToolWindowManagerWrapper.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRubberBand>
#include <QSplitter>
#include <QTabBar>

namespace Qyr::Oskel::DockingArea {

void ToolWindowManager::execDrag(const QList<QWidget*>& toolWindows) {
    if (!m_draggedToolWindows.isEmpty()) {
        qWarning("ToolWindowManager::execDrag: drag is already in progress");
        return;
    }
    if (toolWindows.isEmpty()) {
        return;
    }
    m_draggedToolWindows = toolWindows;
    QTabBar bar;
    bar.setDocumentMode(true);
    for (QWidget* toolWindow : toolWindows) {
        bar.addTab(toolWindow->windowIcon(), toolWindow->windowTitle());
    }
    bar.resize(bar.sizeHint());
    QPixmap pixmap(bar.size());
    pixmap.fill(Qt::transparent);
    bar.render(&pixmap);
    m_dragIndicator->setPixmap(pixmap);
    m_dragIndicator->resize(pixmap.size());
    updateDragPosition();
    m_dragIndicator->show();
}

void ToolWindowManager::updateDragPosition() {
    if (m_draggedToolWindows.isEmpty()) {
        return;
    }
    const DockingPointer& pointer = Pointer();
    if (!(pointer.MouseButtons() & Qt::LeftButton)) {
        finishDrag();
        return;
    }
    const QPoint cursor = pointer.CursorPosition();
    m_dragIndicator->move(cursor + QPoint(1, 1));
    QWidget* topLevel = pointer.TopLevelAt(cursor);
    ToolWindowManagerWrapper* wrapper = nullptr;
    for (ToolWindowManagerWrapper* candidate : m_wrappers) {
        if (candidate->window() == topLevel) {
            wrapper = candidate;
            break;
        }
    }
    if (wrapper && wrapper->rect().contains(wrapper->mapFromGlobal(cursor))) {
        findSuggestions(wrapper);
        if (!m_suggestions.isEmpty()) {
            if (m_dropSuggestionSwitchTimer.isActive()) {
                m_dropSuggestionSwitchTimer.stop();
            }
            m_dropSuggestionSwitchTimer.start();
            return;
        }
    }
    hideDropSuggestions();
}

void ToolWindowManager::findSuggestions(ToolWindowManagerWrapper* wrapper) {
    m_suggestions.clear();
    m_dropCurrentSuggestionIndex = -1;
    const QPoint cursor = Pointer().CursorPosition();
    QList<QWidget*> candidates;
    for (QSplitter* splitter : wrapper->findChildren<QSplitter*>()) {
        candidates.append(splitter);
    }
    for (ToolWindowManagerArea* area : m_areas) {
        if (area->window() == wrapper->window()) {
            candidates.append(area);
        }
    }
    for (QWidget* candidate : candidates) {
        auto* splitter = qobject_cast<QSplitter*>(candidate);
        const bool isArea = qobject_cast<ToolWindowManagerArea*>(candidate) != nullptr;
        if (!splitter && !isArea) {
            qWarning("unexpected widget type");
            continue;
        }
        auto* parentSplitter = qobject_cast<QSplitter*>(candidate->parentWidget());
        const bool last = parentSplitter && parentSplitter->widget(parentSplitter->count() - 1) == candidate;
        const bool vertical = splitter && splitter->orientation() == Qt::Vertical;
        const bool horizontal = splitter && splitter->orientation() == Qt::Horizontal;
        QList<ReferenceType> sides;
        if (isArea || vertical) {
            sides << ReferenceLeftOf;
        }
        if (isArea || horizontal) {
            sides << ReferenceTopOf;
        }
        if ((!parentSplitter || parentSplitter->orientation() == Qt::Vertical || last) && (isArea || vertical)) {
            sides << ReferenceRightOf;
        }
        if ((!parentSplitter || parentSplitter->orientation() == Qt::Horizontal || last) && (isArea || horizontal)) {
            sides << ReferenceBottomOf;
        }
        const QPoint local = candidate->mapFromGlobal(cursor);
        for (ReferenceType side : sides) {
            if (sideSensitiveArea(candidate, side).contains(local)) {
                m_suggestions.append(AreaReference(side, candidate));
            }
        }
        if (isArea && candidate->rect().contains(local)) {
            m_suggestions.append(AreaReference(ReferenceAddTo, candidate));
        }
    }
    if (candidates.isEmpty()) {
        m_suggestions.append(AreaReference(EmptySpaceArea));
    }
    if (m_suggestions.isEmpty()) {
        hideDropSuggestions();
    } else {
        showNextDropSuggestion();
    }
}

QRect ToolWindowManager::sideSensitiveArea(QWidget* widget, ReferenceType side) {
    const int bs = m_borderSensitivity;
    const int w = widget->width();
    const int h = widget->height();
    switch (side) {
    case ReferenceTopOf:
        return QRect(0, -bs, w, 2 * bs);
    case ReferenceLeftOf:
        return QRect(-bs, 0, 2 * bs, h);
    case ReferenceBottomOf:
        return QRect(0, h - bs, w, 2 * bs);
    case ReferenceRightOf:
        return QRect(w - bs, 0, 2 * bs, h);
    default:
        qWarning("invalid side");
        return QRect();
    }
}

QRect ToolWindowManager::sidePlaceholderRect(QWidget* widget, ReferenceType side) {
    const int lw = m_rubberBandLineWidth;
    const int w = widget->width();
    const int h = widget->height();
    auto* parentSplitter = qobject_cast<QSplitter*>(widget->parentWidget());
    int shift = 0;
    if (parentSplitter && parentSplitter->indexOf(widget) > 0) {
        shift = parentSplitter->handleWidth() / 2 + lw / 2;
    }
    switch (side) {
    case ReferenceTopOf:
        if (parentSplitter && parentSplitter->orientation() == Qt::Vertical && shift != 0) {
            return QRect(0, -shift, w, lw);
        }
        return QRect(0, 0, w, lw);
    case ReferenceLeftOf:
        if (parentSplitter && parentSplitter->orientation() == Qt::Horizontal && shift != 0) {
            return QRect(-shift, 0, lw, h);
        }
        return QRect(0, 0, lw, h);
    case ReferenceBottomOf:
        return QRect(0, h - lw, w, lw);
    case ReferenceRightOf:
        return QRect(w - lw, 0, lw, h);
    default:
        qWarning("invalid side");
        return QRect();
    }
}

void ToolWindowManager::showNextDropSuggestion() {
    if (m_suggestions.isEmpty()) {
        qWarning("showNextDropSuggestion called but no suggestions");
        return;
    }
    ++m_dropCurrentSuggestionIndex;
    if (m_dropCurrentSuggestionIndex >= m_suggestions.size()) {
        m_dropCurrentSuggestionIndex = 0;
    }
    const AreaReference& suggestion = m_suggestions[m_dropCurrentSuggestionIndex];
    QWidget* target = suggestion.widget();
    auto placementParentOf = [this](QWidget* widget) -> QWidget* {
        return widget->window() == window() ? static_cast<QWidget*>(this) : widget->window();
    };
    if (target && suggestion.referenceType() != ReferenceAddTo) {
        QWidget* placementParent = placementParentOf(target);
        QRect rect = sidePlaceholderRect(target, static_cast<ReferenceType>(suggestion.referenceType()));
        rect.moveTopLeft(target->mapTo(placementParent, rect.topLeft()));
        m_lineRubberBand->setParent(placementParent);
        m_lineRubberBand->setGeometry(rect);
        m_lineRubberBand->show();
        m_rectRubberBand->hide();
        return;
    }
    if (!target && suggestion.areaType() == EmptySpaceArea) {
        target = mainWrapper();
    }
    if (!target) {
        qWarning("unsupported suggestion type");
        return;
    }
    QWidget* placementParent = placementParentOf(target);
    QRect rect = target->rect();
    rect.moveTopLeft(target->mapTo(placementParent, QPoint(0, 0)));
    m_rectRubberBand->setParent(placementParent);
    m_rectRubberBand->setGeometry(rect);
    m_rectRubberBand->show();
    m_lineRubberBand->hide();
}

void ToolWindowManager::hideDropSuggestions() {
    m_lineRubberBand->hide();
    m_rectRubberBand->hide();
    m_lineRubberBand->setParent(this);
    m_rectRubberBand->setParent(this);
    m_suggestions.clear();
    m_dropCurrentSuggestionIndex = 0;
    if (m_dropSuggestionSwitchTimer.isActive()) {
        m_dropSuggestionSwitchTimer.stop();
    }
}

void ToolWindowManager::finishDrag() {
    if (m_draggedToolWindows.isEmpty()) {
        qWarning("unexpected finishDrag");
        return;
    }
    if (!m_suggestions.isEmpty()) {
        if (m_dropCurrentSuggestionIndex >= m_suggestions.size()) {
            qWarning("invalid m_dropCurrentSuggestionIndex");
            return;
        }
        const AreaReference suggestion = m_suggestions[m_dropCurrentSuggestionIndex];
        hideDropSuggestions();
        moveToolWindows(m_draggedToolWindows, suggestion);
    }
    m_dragIndicator->hide();
    m_draggedToolWindows.clear();
    emitUserLayoutChange();
    emit TabDragFinished();
}

QList<AreaReference> ToolWindowManager::dropSuggestions() const { return m_suggestions; }

int ToolWindowManager::currentDropSuggestionIndex() const { return m_dropCurrentSuggestionIndex; }

} // namespace Qyr::Oskel::DockingArea
