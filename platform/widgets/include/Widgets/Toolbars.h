#pragma once
// The main toolbar's interface and the base of the strips it hosts (annotations, layouts, ...),
// with the keys that place the strips, and the magnifying tool every main toolbar starts with.
#include "Widgets/Tools.h"
#include "Widgets/WidgetsExport.h"

#include "Types/DisplayCapability.h"

#include <QFrame>
#include <QToolBar>

#include <list>
#include <memory>
#include <set>
#include <vector>

class QKeyEvent;
class QToolButton;

namespace Qyr::Oskel::Widgets {

class Overlay;
class Overlays;
class DisplayWidget;
class Toolbar;

// Where a strip stands among the strips placed by order: lower values further left. Compared as
// an int; strips of equal order keep the order they were added in.
enum class ToolbarOrder : int {
    First = 0,
    Annotations = 1,
    Tools = 2,
    Layouting = 3,
    Last = 100,
};

// How a strip is placed: ByOrder (0) before the spacer, by its order; End after the spacer, at the
// far end, in the order of adding.
enum class Direction : int {
    ByOrder = 0,
    End = 1,
};

class WIDGETS_EXPORT IMainToolbar : public QToolBar {
    Q_OBJECT
public:
    explicit IMainToolbar(QWidget* parent = nullptr);
    ~IMainToolbar() override;

    // Takes the tool over; the toolbar keeps at most one tool active.
    virtual void AddTool(std::unique_ptr<ITool> tool) = 0;
    virtual std::vector<ITool*> Tools() const = 0;
    virtual ITool* ActiveTool() const = 0;
    virtual void ActivateTool(ITool* tool) = 0;
    virtual void DeactivateTool() = 0;
    virtual void HandleKeyPressEvent(QKeyEvent* event) = 0;
    // Called when a tool was used on a display.
    virtual void UseTool(ITool* tool) = 0;
    virtual std::vector<Toolbar*> GetToolbars(ToolbarOrder order) const = 0;
    // Takes the strip over and places it; returns the toolbar's action for it.
    virtual QAction* AddToolbar(std::unique_ptr<Toolbar> toolbar, ToolbarOrder order, Direction direction) = 0;
    virtual std::vector<Overlay*> MakeSharedOverlays(Overlays& overlays) = 0;
    virtual Overlay* GetActiveSharedOverlay(Overlays& overlays) = 0;
    virtual void MakeSharedOverlaysForAll() = 0;
    virtual void ConnectEventFromChildren(QWidget* receiver) = 0;
    virtual void HandleWidgetsChanged(std::list<QWidget*> widgets) = 0;
    virtual void HandleToolAllowedChanged(ITool* tool) = 0;
    virtual void HandleActivateMagnify() = 0;
    virtual void HandleDeactivateMagnify() = 0;

signals:
    void ToolChanged(Qyr::Oskel::Widgets::ITool* oldTool, Qyr::Oskel::Widgets::ITool* newTool);
    void ToolUsed(Qyr::Oskel::Widgets::ITool* tool);
    void ToolbarAdded(QWidget* toolbar);
    void KeyboardKeyPressed(QKeyEvent* event);

protected:
    virtual bool CanToolBeEnabled(ITool* tool) = 0;
};

// A strip of the main toolbar.
class WIDGETS_EXPORT Toolbar : public QFrame {
    Q_OBJECT
public:
    explicit Toolbar(QWidget* parent = nullptr);
    ~Toolbar() override;

    // Binds a button to an action: the action takes the button's icon and tool tip, then becomes
    // the button's default action.
    static void SetToolButtonAction(QToolButton* button, QAction* action);

public slots:
    // The central pane's active display changed; strips that follow it override this.
    virtual void OnActiveWidgetChanged(QWidget* widget);

signals:
    // Asks the window for the open image displays having every capability of `required` (an
    // empty set selects all image displays); the receiver fills `result` during the emission.
    void RequestDisplayWidgets(std::set<Qyr::Oskel::Widgets::DisplayWidget*>& result,
                               const std::set<Qyr::Oskel::Types::DisplayCapability>& required);
};

// Pushes the strips after it to the far end of the toolbar.
class WIDGETS_EXPORT ToolbarSpacer : public QWidget {
    Q_OBJECT
public:
    explicit ToolbarSpacer(QWidget* parent = nullptr);
    ~ToolbarSpacer() override;
};

// Magnifies the image under the pointer: checkable, stays checked after use, works on image
// displays only, has no overlay.
class WIDGETS_EXPORT MagnifyTool : public ITool {
    Q_OBJECT
public:
    explicit MagnifyTool(QObject* parent = nullptr);
    ~MagnifyTool() override;

    QCursor GetToolCursor() const override;
    bool IsShared() const override;
    bool IsVisible() const override;
    bool IsMovable() const override;
    Overlay* GetOverlay(Overlays& display) override;
    Overlay* MakeOverlay(Overlays& display) override;
    Overlay* GetOrCreateOverlay(Overlays& display) override;
    bool IsCompatible(Overlays* display) const override;
    bool IsAllowed() const override;
    void StopEdition(Overlays& display, Overlay* overlay) override;
    bool KeepChecked() const override;

public slots:
    void OnActionTriggered(bool checked) override;
};

} // namespace Qyr::Oskel::Widgets
