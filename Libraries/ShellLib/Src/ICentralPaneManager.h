#pragma once
// The central pane of one main window as modules see it: the display widgets shown in the
// window's docking area and how they are laid out. Registered as a service under the window's
// central-pane service id. GUI thread only.

#include "IService.h"
#include "ShellLibExport.h"
#include "WidgetInfo.h"

#include <DockingArea/LayoutTree.h>
#include <Types/LayoutStrategy.h>

#include <QObject>

#include <list>
#include <string>

class QWidget;

namespace Qyr::Oskel::DockingArea {
struct ClosingEventArgs;
}

namespace Qyr::Oskel::ShellLib {

class SHELLLIB_EXPORT ICentralPaneManager : public QObject, public ServiceFramework::IService {
    Q_OBJECT

public:
    ~ICentralPaneManager() override;

    // The docking manager's last active display, or null.
    virtual QWidget* GetActiveWidget() = 0;
    // Opens a batch: displays added until EndLayout are laid out once, with this strategy.
    virtual void BeginLayout(Types::LayoutStrategy strategy) = 0;
    virtual void EndLayout() = 0;
    // Takes the records over (the list is left empty) and lays out unless a batch is open.
    virtual void AddWidgets(std::list<WidgetInfo>& widgets) = 0;
    virtual bool IsInLayout() const = 0;
    // Takes the records over and lays out with the strategy; `remember` keeps the result for
    // this set of displays.
    virtual void UpdateLayout(Types::LayoutStrategy strategy, std::list<WidgetInfo>& widgets, bool remember) = 0;
    // Applies a given arrangement, binding its widget nodes by display id.
    virtual void SetLayout(const DockingArea::LayoutTree& layout) = 0;
    virtual void RemoveWidget(QWidget* widget) = 0;
    virtual void RemoveAllWidgets() = 0;
    virtual bool ContainsWidget(QWidget* widget) const = 0;
    virtual std::list<QWidget*> GetWidgets() const = 0;
    virtual void ShowWidget(const std::string& id, bool show) = 0;

signals:
    void TabClosing(QWidget* pWidget, Qyr::Oskel::DockingArea::ClosingEventArgs& args);
    void TabClosed(QWidget* pWidget);
    void WidgetCreated(QWidget* pWidget);
    void ActiveWidgetChanged(QWidget* pWidget);
    void Destroyed();
    void WidgetsChanged(std::list<QWidget*> widgets);
    void OnSplitterMoved();
};

} // namespace Qyr::Oskel::ShellLib
