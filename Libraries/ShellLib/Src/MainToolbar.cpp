/*
 * Keeps the tools in step with the mouse cursor and the open displays, and places the strips. Tool
 * switches by click, Escape or code meet in ActivateTool, which works through the checked state of
 * the actions: changing it fires `toggled`, and the handlers from AddTool call back into
 * ActivateTool or DeactivateTool. HandleWidgetsChanged replaces m_widgets, rewires the event
 * filters and decides afresh which tools are enabled. AddToolbar finds the place of a strip from
 * m_toolbarActions, which maps order to strip actions. The toolbar owns its tools, while m_widgets
 * and m_eventReceivers hold plain pointers.
 */
#include "MainToolbar.h"

#include <Paletra/ThemeResources.h>
#include <Widgets/Displays.h>
#include <Widgets/PlotDisplays.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::ShellLib {

namespace MainToolbarDetail {

const char* const IncompatibleCursor = ":/Cursors/QYR_Incompatible";

// Adds a faded form of each button icon of the strip for the disabled state.
void AddDisabledIcons(QWidget* strip) {
    for (QAbstractButton* button : strip->findChildren<QAbstractButton*>()) {
        QIcon icon = button->icon();
        const QSize size = button->iconSize();
        if (icon.isNull() || size.isEmpty()) {
            continue;
        }
        const QImage image = icon.pixmap(size, QIcon::Normal, QIcon::Off).toImage();
        if (image.isNull() || image.size().isEmpty()) {
            continue;
        }
        QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so it is cleared before anything is blended
        // onto it.
        faded.fill(Qt::transparent);
        {
            QPainter painter(&faded);
            painter.setOpacity(0.4);
            painter.drawImage(0, 0, image);
        }
        icon.addPixmap(QPixmap::fromImage(faded), QIcon::Disabled, QIcon::Off);
        // `icon` is a copy, so the button sees the added pixmap only once the icon is set again.
        button->setIcon(icon);
    }
}

} // namespace MainToolbarDetail

MainToolbar::MainToolbar() {
    // The spacer goes in first: a strip that comes last by order is put in front of its action,
    // and strips with another direction are appended behind it.
    m_spacerAction = addWidget(new Widgets::ToolbarSpacer());
    setFloatable(false);
    setMovable(false);
    layout()->setContentsMargins(0, 1, 0, 1);
    setObjectName(QStringLiteral("mainToolBar"));
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setContextMenuPolicy(Qt::NoContextMenu);
    InitializeBackgroundColor();
    auto magnify = std::make_unique<Widgets::MagnifyTool>();
    magnify->setEnabled(false);
    AddTool(std::move(magnify));
    connect(this, &IMainToolbar::KeyboardKeyPressed, this, &MainToolbar::HandleKeyPressEvent);
}

MainToolbar::~MainToolbar() {
    m_eventReceivers.clear();
    m_widgets.clear();
    m_toolbarActions.clear();
    // The tools go in the order of adding; their signals no longer reach the toolbar.
    for (auto& tool : m_tools) {
        tool->disconnect(this);
        tool.reset();
    }
}

void MainToolbar::InitializeBackgroundColor() {
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Mid, Ynk::ThemeResources::getColor(QStringLiteral("BackgroundColor")));
    setPalette(colours);
}

// Takes ownership of the tool, which must not be null because later loops dereference the entries.
// The enabled state stays as it is until the next change of widgets or of the tool's permission.
void MainToolbar::AddTool(std::unique_ptr<Widgets::ITool> tool) {
    Widgets::ITool* added = tool.get();
    m_tools.push_back(std::move(tool));
    connect(added, &QAction::toggled, this, [this, added](bool checked) {
        if (checked) {
            ActivateTool(added);
        } else {
            DeactivateTool();
        }
    });
    connect(added, &QAction::triggered, this, [this, added](bool checked) {
        if (added->isCheckable()) {
            return;
        }
        if (checked) {
            ActivateTool(added);
        } else {
            DeactivateTool();
        }
    });
}

std::vector<Widgets::ITool*> MainToolbar::Tools() const {
    std::vector<Widgets::ITool*> tools;
    for (const auto& tool : m_tools) {
        tools.push_back(tool.get());
    }
    return tools;
}

Widgets::ITool* MainToolbar::ActiveTool() const { return m_activeTool; }

// Switching from tool A to B by code runs in nested steps: unchecking A re-enters with null, which
// clears m_activeTool and restores the cursor; checking B re-enters with B, which is now checked
// and becomes m_activeTool. setChecked does nothing when the state already matches, and that ends
// the recursion.
void MainToolbar::ActivateTool(Widgets::ITool* tool) {
    if (tool == m_activeTool) {
        return;
    }
    // Emitted before m_activeTool changes, so a directly connected slot still gets the old tool
    // from ActiveTool().
    emit ToolChanged(m_activeTool, tool);
    if (m_activeTool) {
        // Re-enters as DeactivateTool through `toggled` when the action was checked.
        m_activeTool->setChecked(false);
    }
    if (tool && !tool->isChecked()) {
        // A checkable tool re-enters through `toggled` and completes there.
        tool->setChecked(true);
        return;
    }
    m_activeTool = tool;
    if (!tool || tool == GetMagnifyTool()) {
        ApplyToolCursor();
    }
}

void MainToolbar::DeactivateTool() { ActivateTool(nullptr); }

void MainToolbar::HandleKeyPressEvent(QKeyEvent* event) {
    if (event && event->key() == Qt::Key_Escape && m_activeTool) {
        DeactivateTool();
    }
}

void MainToolbar::HandleESCKeyPressed() {
    if (m_activeTool) {
        DeactivateTool();
    }
}

// A tool that keeps its checked state stays active after use and has its cursor applied again; any
// other is switched off. ToolUsed goes out for a null tool too.
void MainToolbar::UseTool(Widgets::ITool* tool) {
    emit ToolUsed(tool);
    if (!tool) {
        return;
    }
    if (tool->KeepChecked()) {
        ApplyToolCursor();
    } else {
        DeactivateTool();
    }
}

std::vector<Widgets::Toolbar*> MainToolbar::GetToolbars(Widgets::ToolbarOrder order) const {
    std::vector<Widgets::Toolbar*> toolbars;
    const auto [first, last] = m_toolbarActions.equal_range(order);
    for (auto it = first; it != last; ++it) {
        toolbars.push_back(qobject_cast<Widgets::Toolbar*>(widgetForAction(it->second)));
    }
    return toolbars;
}

QAction* MainToolbar::AddToolbar(std::unique_ptr<Widgets::Toolbar> toolbar, Widgets::ToolbarOrder order,
                                 Widgets::Direction direction) {
    if (!toolbar) {
        throw std::invalid_argument("Parameter widget cannot be null");
    }
    Widgets::Toolbar* strip = toolbar.release();
    QAction* action = nullptr;
    if (direction != Widgets::Direction::ByOrder) {
        action = addWidget(strip);
    } else {
        // upper_bound finds the first strip with a greater order, so a new strip lands behind
        // those of equal order: with orders 1, 1 and 3 present, another 1 goes in just before the
        // 3.
        const auto next = m_toolbarActions.upper_bound(order);
        if (next != m_toolbarActions.end()) {
            action = insertWidget(next->second, strip);
        } else if (m_spacerAction) {
            action = insertWidget(m_spacerAction, strip);
        } else {
            action = addWidget(strip);
        }
    }
    MainToolbarDetail::AddDisabledIcons(strip);
    m_toolbarActions.emplace(order, action);
    emit ToolbarAdded(strip);
    return action;
}

std::vector<Widgets::Overlay*> MainToolbar::MakeSharedOverlays(Widgets::Overlays& overlays) {
    std::vector<Widgets::Overlay*> made;
    for (const auto& tool : m_tools) {
        if (tool->IsShared() && tool->IsVisible()) {
            made.push_back(tool->GetOverlay(overlays));
        }
    }
    return made;
}

Widgets::Overlay* MainToolbar::GetActiveSharedOverlay(Widgets::Overlays& overlays) {
    if (m_activeTool && m_activeTool->IsCompatible(&overlays) && m_activeTool->IsShared()) {
        return m_activeTool->GetOverlay(overlays);
    }
    return nullptr;
}

void MainToolbar::MakeSharedOverlaysForAll() {
    for (QWidget* widget : m_widgets) {
        if (auto* overlays = qobject_cast<Widgets::Overlays*>(widget)) {
            MakeSharedOverlays(*overlays);
        }
    }
}

// Lets the receiver filter the toolbar's events at once. The open displays follow in
// ConnectWidgets at the next change of widgets, where a receiver that is not among them is
// dropped.
void MainToolbar::ConnectEventFromChildren(QWidget* receiver) {
    installEventFilter(receiver);
    m_eventReceivers.push_back(receiver);
}

void MainToolbar::HandleWidgetsChanged(std::list<QWidget*> widgets) {
    m_widgets = std::move(widgets);
    ConnectWidgets();
    // Tools() returns a copy, so a slot that adds a tool while one is being switched off does not
    // disturb the loop.
    for (Widgets::ITool* tool : Tools()) {
        const bool enabled = CanToolBeEnabled(tool);
        tool->setEnabled(enabled);
        if (!enabled && tool == m_activeTool) {
            DeactivateTool();
        }
    }
}

void MainToolbar::HandleToolAllowedChanged(Widgets::ITool* pTool) {
    if (pTool) {
        pTool->setEnabled(CanToolBeEnabled(pTool));
    }
}

void MainToolbar::HandleActivateMagnify() {
    if (Widgets::ITool* magnify = GetMagnifyTool()) {
        ActivateTool(magnify);
    }
}

void MainToolbar::HandleDeactivateMagnify() {
    Widgets::ITool* magnify = GetMagnifyTool();
    if (magnify && magnify == m_activeTool) {
        DeactivateTool();
    }
}

bool MainToolbar::CanToolBeEnabled(Widgets::ITool* tool) {
    if (!tool->IsAllowed() || m_widgets.empty()) {
        return false;
    }
    for (QWidget* widget : m_widgets) {
        // The result starts anew for each widget, and one compatible display is enough. Spectrum
        // displays and image frames are judged by the display they hold.
        bool result = false;
        if (auto* overlays = qobject_cast<Widgets::Overlays*>(widget)) {
            result = tool->IsCompatible(overlays);
        }
        if (auto* spectrum = qobject_cast<Widgets::SpectrumProfileDisplay*>(widget)) {
            result = tool->IsCompatible(spectrum->GetPlotDisplay());
        }
        if (auto* frame = qobject_cast<Widgets::ImageSeriesFrame*>(widget)) {
            result = tool->IsCompatible(qobject_cast<Widgets::Overlays*>(frame->GetDisplay()));
        }
        if (result) {
            return true;
        }
    }
    return false;
}

// Over a compatible display the tool's own cursor is used. Elsewhere the magnify tool leaves the
// cursor unchanged, while other tools show the incompatible one.
void MainToolbar::ApplyToolCursor() {
    if (!m_activeTool) {
        QGuiApplication::restoreOverrideCursor();
        return;
    }
    auto* overlays = qobject_cast<Widgets::Overlays*>(QApplication::widgetAt(QCursor::pos()));
    if (overlays && m_activeTool->IsCompatible(overlays)) {
        QGuiApplication::setOverrideCursor(m_activeTool->GetToolCursor());
        return;
    }
    if (m_activeTool != GetMagnifyTool()) {
        QGuiApplication::setOverrideCursor(QCursor(QPixmap(QString::fromLatin1(MainToolbarDetail::IncompatibleCursor)), 32, 32));
    }
}

Widgets::ITool* MainToolbar::GetMagnifyTool() const {
    for (const auto& tool : m_tools) {
        if (qobject_cast<Widgets::MagnifyTool*>(tool.get())) {
            return tool.get();
        }
    }
    return nullptr;
}

void MainToolbar::ConnectWidgets() {
    for (auto it = m_eventReceivers.begin(); it != m_eventReceivers.end();) {
        QWidget* receiver = *it;
        // Receivers are compared by address only, so one that is no longer open is dropped without
        // being dereferenced.
        if (std::find(m_widgets.begin(), m_widgets.end(), receiver) == m_widgets.end()) {
            it = m_eventReceivers.erase(it);
            continue;
        }
        for (QWidget* widget : m_widgets) {
            if (widget != receiver) {
                // Installing the same filter again only moves it to the front in Qt, so repeated
                // calls add no duplicates.
                widget->installEventFilter(receiver);
            }
        }
        ++it;
    }
}

} // namespace Qyr::Oskel::ShellLib
