#pragma once
// The central pane manager of a main window: holds the display widgets handed to the window,
// lays them out in the docking manager by a layout strategy, and remembers one arrangement per
// set of displays (by their names) so that an arranged set comes back the way it was.
//
// Trees applied from a timer or a slot (remembering after a tab drag or a splitter move, laying
// out again after a closed tab) never throw: when the docking manager cannot report its layout
// there (a floating dock window), the error goes to the "ShellLib" log and the previous memory
// and arrangement stay. The public calls pass such errors on to their caller.

#include "ICentralPaneManager.h"

#include <Diagnostics/Exception.h>

#include <QMetaObject>

#include <map>
#include <memory>
#include <vector>

class QTimer;

namespace Qyr::Oskel::DockingArea {
class ToolWindowManager;
}
namespace Qyr::Oskel::Widgets {
class UpdateSignalThrottler;
}

namespace Qyr::Oskel::ShellLib {

// A layout naming a display the manager does not hold.
class SHELLLIB_EXPORT LayoutException : public Exception::ErrorWithCode {
public:
    LayoutException(int code, const std::string& message);
    LayoutException(const LayoutException& other);
    ~LayoutException() override;
};

// Binds every widget node of a tree to the first held record with the node's id; an unknown id
// throws LayoutException (code 10005).
class SHELLLIB_EXPORT LayoutWidgetInserter : public DockingArea::TreeNodeVisitor {
public:
    explicit LayoutWidgetInserter(const std::list<WidgetInfo>& widgets);
    void Visit(DockingArea::WidgetNode& node) override;
    void Visit(DockingArea::TabNode& node) override;
    void Visit(DockingArea::SplitterNode& node) override;
    ~LayoutWidgetInserter() override;

private:
    void VisitChildren(DockingArea::TreeNode& node);
    const std::list<WidgetInfo>& m_widgets;
};

class SHELLLIB_EXPORT CentralPaneManager : public ICentralPaneManager {
    Q_OBJECT

public:
    CentralPaneManager(const std::string& serviceId, DockingArea::ToolWindowManager* manager);
    ~CentralPaneManager() override;

    const std::string& GetServiceId() const override;

    QWidget* GetActiveWidget() override;
    void BeginLayout(Types::LayoutStrategy strategy) override;
    void EndLayout() override;
    void AddWidgets(std::list<WidgetInfo>& widgets) override;
    bool IsInLayout() const override;
    void UpdateLayout(Types::LayoutStrategy strategy, std::list<WidgetInfo>& widgets, bool remember) override;
    void SetLayout(const DockingArea::LayoutTree& layout) override;
    void RemoveWidget(QWidget* widget) override;
    void RemoveAllWidgets() override;
    bool ContainsWidget(QWidget* widget) const override;
    std::list<QWidget*> GetWidgets() const override;
    void ShowWidget(const std::string& id, bool show) override;

    // The strategy the next layout uses.
    Types::LayoutStrategy GetLayoutStrategy() const;
    // The key of the held set of displays: their names sorted, each followed by ";" (empty when
    // nothing is held).
    std::wstring MakeLayoutKey() const;
    // Reads the docking manager's arrangement and remembers it for the held set. Throws what the
    // docking manager throws.
    void RememberCurrentLayout();
    // Whether an arrangement is remembered for the held set.
    bool HasRememberedLayout() const;

private slots:
    void OnToolWindowClosed(QWidget* widget);
    void OnActiveToolWindowChanged(QWidget* widget);

private:
    std::list<WidgetInfo> RegisterWidgets(std::list<WidgetInfo>& widgets);
    static void ApplyWidgetProperties(const WidgetInfo& info);
    void Relayout(bool remember);
    void ReapplyLayout();
    void RememberLayout(const DockingArea::TreeNode& node);
    std::unique_ptr<DockingArea::TreeNode> FindRememberedLayout() const;
    void BindWidgetsByName(DockingArea::TreeNode& node) const;
    void RememberLater();
    // Runs a step from a timer or a slot: an exception is logged and goes no further.
    template <class Step>
    void RunGuarded(const char* what, Step step);
    void DropAllRecords();

    std::string m_serviceId;
    DockingArea::ToolWindowManager* m_manager;
    Types::LayoutStrategy m_strategy = Types::LayoutStrategy::ZigZag;
    std::list<WidgetInfo> m_widgets;
    std::map<std::wstring, std::unique_ptr<DockingArea::TreeNode>> m_layouts;
    std::vector<QMetaObject::Connection> m_connections;
    std::unique_ptr<Widgets::UpdateSignalThrottler> m_throttler;
    QTimer* m_rememberTimer;
    bool m_updating = false;
    bool m_inLayout = false;
};

} // namespace Qyr::Oskel::ShellLib
