// The docking area: four named panes arranged by a layout tree, the tree read back, a drag scripted
// through the manager's pointer seam that drops a pane at a side suggestion, and a pane closed
// with Ctrl+W whose closing receiver refuses once.
#include "DemoSection.h"

#include "DockingArea/LayoutTree.h"
#include "DockingArea/ToolWindowManager.h"
#include "DockingArea/ToolWindowManagerArea.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStringList>
#include <QTabBar>
#include <QVariant>

#include <cstdio>
#include <memory>
#include <string>

namespace {

namespace Dock = Qyr::Oskel::DockingArea;

class DockingSectionPrinter : public Dock::TreeNodeConstVisitor {
public:
    explicit DockingSectionPrinter(int depth) : m_depth(depth) {}
    void Visit(const Dock::WidgetNode& node) override {
        Print("pane id \"" + node.widgetId + "\" name \"" + QyrHost::Narrow(node.displayName) + "\"", node.weight);
    }
    void Visit(const Dock::TabNode& node) override {
        Print("tabs, current index " + std::to_string(node.currentIndex), node.weight);
        Children(node);
    }
    void Visit(const Dock::SplitterNode& node) override {
        Print(std::string(node.orientation == Qt::Horizontal ? "horizontal" : "vertical") + " splitter", node.weight);
        Children(node);
    }

private:
    void Print(const std::string& text, double weight) {
        char number[32];
        std::snprintf(number, sizeof(number), "%.2f", weight);
        QyrHost::Line(std::string(2 * m_depth, ' ') + text + ", weight " + number);
    }
    void Children(const Dock::TreeNode& node) {
        ++m_depth;
        for (auto* child : node.GetChildren()) {
            child->Accept(*this);
        }
        --m_depth;
    }
    int m_depth;
};

void DockingSectionPrintLayout(Dock::ToolWindowManager& manager) {
    Dock::LayoutTree tree = manager.GetLayout();
    if (!tree.root || tree.root->children.empty()) {
        QyrHost::Line("  (nothing docked)");
        return;
    }
    DockingSectionPrinter printer(1);
    tree.root->children.front()->Accept(printer);
}

std::string DockingSectionSuggestion(const Dock::AreaReference& suggestion) {
    static const char* const sides[] = {"into", "left of", "right of", "top of", "bottom of"};
    if (!suggestion.widget()) {
        return "empty space";
    }
    std::string target = "splitter";
    if (auto* area = qobject_cast<Dock::ToolWindowManagerArea*>(suggestion.widget())) {
        QStringList names;
        for (QWidget* pane : area->toolWindows()) {
            names << pane->property("WidgetId").toString();
        }
        target = "area (" + names.join(", ").toStdString() + ")";
    }
    return std::string(sides[suggestion.referenceType()]) + " " + target;
}

int RunDocking(const QyrHost::Options&) {
    QyrHost::Heading("Docking");
    if (QCoreApplication::instance() && !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QyrHost::Line("another kind of application object exists; skipped");
        return 0;
    }
    std::unique_ptr<QApplication> application;
    static int argc = 1;
    static char name[] = "qyr-host";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QApplication>(argc, argv);
    }

    auto manager = std::make_unique<Dock::ToolWindowManager>();
    manager->setGeometry(0, 0, 800, 500);
    manager->setBorderSensitivity(40);
    manager->setRubberBandLineWidth(40);
    manager->setSuggestionSwitchInterval(1500);
    Dock::ScriptedDockingPointer pointer;
    pointer.window = manager.get();
    manager->SetPointer(&pointer);

    std::vector<std::unique_ptr<QWidget>> panes;
    auto pane = [&](const char* id, const char* display, bool closable) {
        auto widget = std::make_unique<QWidget>();
        widget->setWindowTitle(display);
        widget->setProperty("WidgetId", id);
        widget->setProperty("Display", display);
        widget->setProperty("Closable", closable);
        panes.push_back(std::move(widget));
        return panes.back().get();
    };
    QWidget* image = pane("image-1", "Image", true);
    QWidget* spectrum = pane("spectrum-1", "Spectrum", true);
    QWidget* profile = pane("profile-1", "Line profile", true);
    QWidget* log = pane("log", "Log", false);

    QStringList emitted;
    QObject::connect(manager.get(), &Dock::ToolWindowManager::LayoutChanged, [&] {
        emitted << QString("LayoutChanged (changed by user: %1)").arg(manager->IsLayoutChangedByUser() ? "yes" : "no");
    });
    QObject::connect(manager.get(), &Dock::ToolWindowManager::ActiveToolWindowChanged, [&](QWidget* w) {
        emitted << "ActiveToolWindowChanged " + (w ? w->property("WidgetId").toString() : QString("(none)"));
    });
    QObject::connect(manager.get(), &Dock::ToolWindowManager::TabDragFinished, [&] { emitted << "TabDragFinished"; });
    auto printEmitted = [&] {
        for (const QString& signal : emitted) {
            QyrHost::Line("  " + signal.toStdString());
        }
        emitted.clear();
    };

    // A horizontal splitter: a tab area with two panes, and a vertical splitter of two areas.
    auto top = std::make_unique<Dock::SplitterNode>(1.0, Qt::Horizontal);
    auto tabs = std::make_unique<Dock::TabNode>(2.0);
    tabs->AddChild(std::make_unique<Dock::WidgetNode>(1.0, image, "image-1"));
    tabs->AddChild(std::make_unique<Dock::WidgetNode>(1.0, spectrum, "spectrum-1"));
    tabs->currentIndex = 1;
    top->AddChild(std::move(tabs));
    auto column = std::make_unique<Dock::SplitterNode>(1.0, Qt::Vertical);
    for (auto [widget, id] : {std::pair{profile, "profile-1"}, std::pair{log, "log"}}) {
        auto area = std::make_unique<Dock::TabNode>(1.0);
        area->AddChild(std::make_unique<Dock::WidgetNode>(1.0, widget, id));
        column->AddChild(std::move(area));
    }
    top->AddChild(std::move(column));
    Dock::LayoutTree tree;
    tree.SetRoot(std::move(top));
    manager->show();
    manager->SetLayout(tree);
    QCoreApplication::processEvents();
    QyrHost::Line("applied a tree; GetLayout reads:");
    DockingSectionPrintLayout(*manager);
    printEmitted();

    // A drag of the log pane, resting 20 px inside the left edge of the image area.
    Dock::ToolWindowManagerArea* target = Dock::EnclosingArea(image);
    pointer.buttons = Qt::LeftButton;
    pointer.position = target->mapToGlobal(QPoint(20, target->height() / 2));
    manager->execDrag({log});
    QyrHost::Line("dragging \"log\", resting near the left edge of the image area; suggestions in order:");
    for (const Dock::AreaReference& suggestion : manager->dropSuggestions()) {
        QyrHost::Line("  " + DockingSectionSuggestion(suggestion));
    }
    QyrHost::Line("shown: " + DockingSectionSuggestion(manager->dropSuggestions().value(manager->currentDropSuggestionIndex())));
    pointer.buttons = Qt::NoButton;
    manager->updateDragPosition();
    QCoreApplication::processEvents();
    QyrHost::Line("released; signals:");
    printEmitted();
    QyrHost::Line("GetLayout now reads:");
    DockingSectionPrintLayout(*manager);

    // Ctrl+W on the current pane of the tab area: refused once, then accepted.
    int asked = 0;
    QObject::connect(manager.get(), &Dock::ToolWindowManager::ToolWindowClosing,
                     [&](QWidget* w, Dock::ClosingEventArgs& args) {
                         args.cancel = asked++ == 0;
                         emitted << "ToolWindowClosing " + w->property("WidgetId").toString() +
                                        (args.cancel ? " (refused)" : " (accepted)");
                     });
    QObject::connect(manager.get(), &Dock::ToolWindowManager::ToolWindowClosed,
                     [&](QWidget* w) { emitted << "ToolWindowClosed " + w->property("WidgetId").toString(); });
    QTabBar* bar = Dock::EnclosingArea(spectrum)->findChild<QTabBar*>();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
        QApplication::sendEvent(bar, &press);
        QyrHost::Line("Ctrl+W on the spectrum's tab bar, attempt " + std::to_string(attempt) + ":");
        printEmitted();
    }
    QCoreApplication::processEvents();
    QyrHost::Line("GetLayout at the end:");
    DockingSectionPrintLayout(*manager);

    // Panes still docked go with the manager; the closed one is ours to delete.
    for (auto& widget : panes) {
        if (widget->parent()) {
            (void)widget.release();
        }
    }
    manager.reset();
    return 0;
}

const QyrHost::RegisterSection dockingSectionRegistration(65, "docking", RunDocking);

} // namespace
