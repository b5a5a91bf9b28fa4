#pragma once
// The toolbar across the top of a main window: registry of the image tools (at most one active,
// the application cursor follows it, each enabled only while a display it can work on is open,
// Escape deactivates), host of the tool strips (placed left to right by order, a spacer pushing
// the rest to the far end, faded disabled icons) and keeper of the open display widgets.

#include "ShellLibExport.h"

#include <Widgets/Toolbars.h>

#include <QPointer>

#include <list>
#include <map>
#include <memory>
#include <vector>

namespace Qyr::Oskel::ShellLib {

class SHELLLIB_EXPORT MainToolbar : public Widgets::IMainToolbar {
    Q_OBJECT

public:
    MainToolbar();
    ~MainToolbar() override;

    void AddTool(std::unique_ptr<Widgets::ITool> tool) override;
    std::vector<Widgets::ITool*> Tools() const override;
    Widgets::ITool* ActiveTool() const override;
    void ActivateTool(Widgets::ITool* tool) override;
    void DeactivateTool() override;
    void HandleKeyPressEvent(QKeyEvent* event) override;
    void UseTool(Widgets::ITool* tool) override;
    std::vector<Widgets::Toolbar*> GetToolbars(Widgets::ToolbarOrder order) const override;
    // A null strip throws std::invalid_argument before anything changes.
    QAction* AddToolbar(std::unique_ptr<Widgets::Toolbar> toolbar, Widgets::ToolbarOrder order,
                        Widgets::Direction direction) override;
    std::vector<Widgets::Overlay*> MakeSharedOverlays(Widgets::Overlays& overlays) override;
    Widgets::Overlay* GetActiveSharedOverlay(Widgets::Overlays& overlays) override;
    void MakeSharedOverlaysForAll() override;
    void ConnectEventFromChildren(QWidget* receiver) override;

public slots:
    void HandleWidgetsChanged(std::list<QWidget*> widgets) override;
    void HandleToolAllowedChanged(Widgets::ITool* pTool) override;
    void HandleActivateMagnify() override;
    void HandleDeactivateMagnify() override;
    void HandleESCKeyPressed();

protected:
    bool CanToolBeEnabled(Widgets::ITool* tool) override;
    void ApplyToolCursor();

private:
    void InitializeBackgroundColor();
    Widgets::ITool* GetMagnifyTool() const;
    void ConnectWidgets();

    std::vector<std::unique_ptr<Widgets::ITool>> m_tools;
    std::multimap<Widgets::ToolbarOrder, QAction*> m_toolbarActions;
    QPointer<QAction> m_spacerAction;
    Widgets::ITool* m_activeTool = nullptr;
    std::list<QWidget*> m_widgets;
    std::list<QWidget*> m_eventReceivers;
};

} // namespace Qyr::Oskel::ShellLib
