#pragma once
// The docking area of a shell window: tool windows (the display panes) sit as tabs in areas, areas
// sit in nested splitters inside wrappers. The manager moves, activates and closes tool windows,
// runs the drag and drop with drop suggestions, and reads and applies whole layouts as trees.
#include "AreaReference.h"
#include "LayoutTree.h"
#include "ShellLibExport.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QKeyEvent;
class QLabel;
class QRubberBand;
class QSplitter;

namespace Qyr::Oskel::DockingArea {

class LayoutReader;
class ToolWindowManagerArea;
class ToolWindowManagerWrapper;

// The three things the manager reads of the pointer. The default reads Qt's (QCursor::pos,
// QApplication::mouseButtons, QApplication::topLevelAt); offscreen tests, the gallery and the
// example host script a pointer by overriding them.
class SHELLLIB_EXPORT DockingPointer {
public:
    virtual ~DockingPointer();
    virtual QPoint CursorPosition() const;
    virtual Qt::MouseButtons MouseButtons() const;
    virtual QWidget* TopLevelAt(const QPoint& globalPosition) const;
};

// A pointer moved by hand (offscreen tests, the gallery, the example host): the position, the
// buttons held and the window under the pointer are what the caller last set.
class SHELLLIB_EXPORT ScriptedDockingPointer : public DockingPointer {
public:
    QPoint CursorPosition() const override;
    Qt::MouseButtons MouseButtons() const override;
    QWidget* TopLevelAt(const QPoint& globalPosition) const override;

    QPoint position;
    Qt::MouseButtons buttons = Qt::NoButton;
    QWidget* window = nullptr;
};

class SHELLLIB_EXPORT ToolWindowManager : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int suggestionSwitchInterval READ suggestionSwitchInterval WRITE setSuggestionSwitchInterval NOTIFY
                   suggestionSwitchIntervalChanged)
    Q_PROPERTY(int borderSensitivity READ borderSensitivity WRITE setBorderSensitivity NOTIFY borderSensitivityChanged)
    Q_PROPERTY(int rubberBandLineWidth READ rubberBandLineWidth WRITE setRubberBandLineWidth NOTIFY
                   rubberBandLineWidthChanged)
public:
    explicit ToolWindowManager(QWidget* parent = nullptr);
    ~ToolWindowManager() override;

    int suggestionSwitchInterval() const;
    int borderSensitivity() const;
    int rubberBandLineWidth() const;
    // The setters store and emit also when the value is unchanged.
    void setSuggestionSwitchInterval(int msec);
    void setBorderSensitivity(int pixels);
    void setRubberBandLineWidth(int pixels);

    QList<QWidget*> toolWindows();
    bool hasToolWindow(QWidget* toolWindow);
    // Undocks one tool window, then emits LayoutChanged and clears the changed-by-user flag.
    void removeToolWindow(QWidget* toolWindow);
    // Undocks each widget in order; throws std::invalid_argument at one that is no tool window
    // (those before it stay undocked).
    void removeToolWindows(const QList<QWidget*>& toolWindows);
    // Moves tool windows to a place. A list with a widget that is no tool window moves nothing.
    void moveToolWindows(const QList<QWidget*>& toolWindows, AreaReference reference);
    void activateToolWindow(QWidget* toolWindow);
    void setActiveArea(ToolWindowManagerArea* area);
    ToolWindowManagerArea* createArea();
    QSplitter* createSplitter();
    // The active tool window; null once it was undocked.
    QWidget* GetLastActiveToolWindow() const;

    // Reads the arrangement into a new tree: a root without children when nothing is docked.
    // Throws std::runtime_error while a floating window exists.
    LayoutTree GetLayout();
    // Undocks every tool window and rebuilds areas and splitters from the tree (whose splitter
    // weights it normalises). Emits LayoutChanged unless the tree has no top node.
    void SetLayout(LayoutTree& layout);
    bool IsLayoutChangedByUser() const;
    void MarkLayoutChangedByUser();

    // Drag and drop.
    void finishDrag();
    void findSuggestions(ToolWindowManagerWrapper* wrapper);
    void hideDropSuggestions();
    QRect sideSensitiveArea(QWidget* widget, ReferenceType side);
    QRect sidePlaceholderRect(QWidget* widget, ReferenceType side);
    // The offered places and the index of the shown one (for the gallery, host and tests).
    QList<AreaReference> dropSuggestions() const;
    int currentDropSuggestionIndex() const;

    // The pointer seam: null restores Qt's own reads. The pointer is not owned.
    void SetPointer(DockingPointer* pointer);
    const DockingPointer& Pointer() const;

    void simplifyLayout();

signals:
    void suggestionSwitchIntervalChanged(int msec);
    void borderSensitivityChanged(int pixels);
    void rubberBandLineWidthChanged(int pixels);
    void ToolWindowClosing(QWidget* toolWindow, Qyr::Oskel::DockingArea::ClosingEventArgs& closingEventArgs);
    void ToolWindowClosed(QWidget* toolWindow);
    void ActiveToolWindowChanged(QWidget* toolWindow);
    void LayoutChanged();
    void KeyboardKeyPressed(QKeyEvent* event);
    void SplitterMoved();
    void TabDragFinished();

public slots:
    void execDrag(const QList<QWidget*>& toolWindows);
    void updateDragPosition();

private slots:
    void showNextDropSuggestion();
    void areaDestroyed(QObject* object);
    void areaClicked(Qyr::Oskel::DockingArea::ToolWindowManagerArea* area);
    void activeAreaChanged(Qyr::Oskel::DockingArea::ToolWindowManagerArea* area);
    void activeToolWindowChanged(QWidget* toolWindow);
    void splitterMoved(int position, int index);
    void closeToolWindow(QWidget* toolWindow);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class ToolWindowManagerWrapper;
    friend class LayoutReader;

    void updateActiveAfterRemoval(const QList<QWidget*>& removed);
    void resetSplitterSizes(QSplitter* splitter);
    ToolWindowManagerWrapper* mainWrapper();
    void emitUserLayoutChange();

    QPointer<ToolWindowManagerArea> m_activeArea;
    QWidget* m_activeToolWindow = nullptr;
    QList<QWidget*> m_toolWindows;
    QList<ToolWindowManagerArea*> m_areas;
    QList<ToolWindowManagerWrapper*> m_wrappers;
    int m_borderSensitivity = 12;
    int m_rubberBandLineWidth = 0;
    QList<QWidget*> m_draggedToolWindows;
    QPointer<QLabel> m_dragIndicator;
    QPointer<QRubberBand> m_rectRubberBand;
    QPointer<QRubberBand> m_lineRubberBand;
    QList<AreaReference> m_suggestions;
    int m_dropCurrentSuggestionIndex = 0;
    QTimer m_dropSuggestionSwitchTimer;
    ToolWindowManagerArea* m_lastUsedArea = nullptr;
    bool m_layoutChangedByUser = false;
    DockingPointer* m_pointer = nullptr;
};

// Finds the area that holds a widget, walking up from the widget itself; null when none does.
SHELLLIB_EXPORT ToolWindowManagerArea* EnclosingArea(QWidget* widget);

} // namespace Qyr::Oskel::DockingArea
