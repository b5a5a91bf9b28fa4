#pragma once
// One area of the docking area: a tab widget whose tabs are tool windows. The area reports the
// user's clicks, tab changes, close requests and drags by signals; the manager that created it
// listens to them.
#include "ShellLibExport.h"

#include <QList>
#include <QWidget>

class QTabWidget;

namespace Qyr::Oskel::DockingArea {

class SHELLLIB_EXPORT ToolWindowManagerArea : public QWidget {
    Q_OBJECT
public:
    explicit ToolWindowManagerArea(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~ToolWindowManagerArea() override;

    // The tab widget's pages, in tab order.
    QList<QWidget*> toolWindows();
    void addToolWindow(QWidget* toolWindow);
    // Adds a tab per widget (icon and title of the widget, close button enabled exactly when its
    // "Closable" property is true); the last added tab becomes current.
    void addToolWindows(const QList<QWidget*>& toolWindows);
    void removeToolWindow(QWidget* toolWindow);
    QWidget* currentToolWindow();
    int currentIndex();
    void setCurrentIndex(int index);
    void setCurrentToolWindow(QWidget* toolWindow);
    // Sets the tab bar's "ActiveWidget" property and re-polishes it; emits AreaActivated when active.
    void setActive(bool active);

signals:
    void AreaClicked(Qyr::Oskel::DockingArea::ToolWindowManagerArea* area);
    void AreaActivated(Qyr::Oskel::DockingArea::ToolWindowManagerArea* area);
    void ActiveTabChanged(QWidget* widget);
    void CloseTabRequested(QWidget* widget);
    void DragPositionChanged();
    void DragStarted(QWidgetList toolWindows);
    void AreaResized();

public slots:
    void TabCloseByKeyRequested();
    void TabCloseRequested(int index);
    void CurrentChanged(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTabWidget* tabWidget() const;
    void focusChangedTo(QWidget* now);

    bool m_dragCanStart = false;    // the left button went down on the tab bar outside any tab
    bool m_tabDragCanStart = false; // the left button went down on a tab
};

} // namespace Qyr::Oskel::DockingArea
