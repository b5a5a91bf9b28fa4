/*
 * Provides the toolbar frame, a stretching spacer and the checkable magnify tool. The tool creates
 * no overlay and does nothing on its own when triggered; it offers a cursor, its flags and a test
 * for which displays it fits.
 */
#include "Widgets/Toolbars.h"

#include "Widgets/Displays.h"

#include <QSizePolicy>
#include <QToolButton>

namespace Qyr::Oskel::Widgets {

IMainToolbar::IMainToolbar(QWidget* parent) : QToolBar(parent) {}
IMainToolbar::~IMainToolbar() = default;

Toolbar::Toolbar(QWidget* parent) : QFrame(parent) {}
Toolbar::~Toolbar() = default;

void Toolbar::SetToolButtonAction(QToolButton* button, QAction* action) {
    if (!button || !action) {
        return;
    }
    // A button takes its icon and tool tip from its default action, so the button's own are copied
    // to the action first; otherwise they would be lost.
    action->setIcon(button->icon());
    action->setToolTip(button->toolTip());
    button->setDefaultAction(action);
}

void Toolbar::OnActiveWidgetChanged(QWidget*) {}

ToolbarSpacer::ToolbarSpacer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("toolbarSpacer"));
    // Takes up the spare horizontal space and so pushes the widgets after it to the far end.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}
ToolbarSpacer::~ToolbarSpacer() = default;

MagnifyTool::MagnifyTool(QObject* parent) : ITool(parent) {
    setObjectName(QStringLiteral("magnifyTool"));
    setText(QStringLiteral("Magnify"));
    setCheckable(true);
}
MagnifyTool::~MagnifyTool() = default;

QCursor MagnifyTool::GetToolCursor() const { return QCursor(Qt::CrossCursor); }
bool MagnifyTool::IsShared() const { return false; }
bool MagnifyTool::IsVisible() const { return false; }
bool MagnifyTool::IsMovable() const { return false; }
// The three overlay functions return null, so callers must cope with a tool that has no overlay.
Overlay* MagnifyTool::GetOverlay(Overlays&) { return nullptr; }
Overlay* MagnifyTool::MakeOverlay(Overlays&) { return nullptr; }
Overlay* MagnifyTool::GetOrCreateOverlay(Overlays&) { return nullptr; }
// No display at all counts as compatible; an existing one must be an ImageWidget.
bool MagnifyTool::IsCompatible(Overlays* display) const { return !display || dynamic_cast<ImageWidget*>(display) != nullptr; }
bool MagnifyTool::IsAllowed() const { return true; }
void MagnifyTool::StopEdition(Overlays&, Overlay*) {}
bool MagnifyTool::KeepChecked() const { return true; }
void MagnifyTool::OnActionTriggered(bool) {}

} // namespace Qyr::Oskel::Widgets
