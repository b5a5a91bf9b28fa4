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
#include <vector>

namespace {

namespace Dock = Qyr::Oskel::DockingArea;

// Prints a layout tree one node a line, parents before their children. Accept picks the Visit
// overload for the node's kind, and the containers' overloads pass on to their children through
// Children.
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
    // Each level indents by two spaces. The weight is cut to two decimals for reading, so 2/3
    // prints as 0.67; the checks use the full values from DockingSectionTopWeights.
    void Print(const std::string& text, double weight) {
        char number[32];
        std::snprintf(number, sizeof(number), "%.2f", weight);
        QyrHost::Line(std::string(2 * m_depth, ' ') + text + ", weight " + number);
    }
    void Children(const Dock::TreeNode& node) {
        // The depth is raised for the children and put back afterwards, so that the next sibling
        // of this node lines up with it.
        ++m_depth;
        for (auto* child : node.GetChildren()) {
            child->Accept(*this);
        }
        --m_depth;
    }
    int m_depth;
};

// The tree's shape in one line, as the checks compare it: H(...) and V(...) splitters, T<current
// index>[pane ids] tab areas.
class DockingSectionShape : public Dock::TreeNodeConstVisitor {
public:
    // Pieces are appended to text in the order of the walk, so one visitor serves one tree. A tab
    // area with two panes and the second one current gives T1[image-1,spectrum-1].
    void Visit(const Dock::WidgetNode& node) override { text += node.widgetId; }
    void Visit(const Dock::TabNode& node) override {
        text += "T" + std::to_string(node.currentIndex) + "[";
        Children(node);
        text += "]";
    }
    void Visit(const Dock::SplitterNode& node) override {
        text += node.orientation == Qt::Horizontal ? "H(" : "V(";
        Children(node);
        text += ")";
    }
    std::string text;

private:
    void Children(const Dock::TreeNode& node) {
        // The flag is local to each call, so a nested list starts without a comma whatever its
        // parent has already written.
        bool first = true;
        for (auto* child : node.GetChildren()) {
            if (!first) {
                text += ",";
            }
            first = false;
            child->Accept(*this);
        }
    }
};

// Gives the one-line shape of what is docked, or an empty string when nothing is. The root read
// from GetLayout is a holder; the arrangement itself is its first child, and that is where the
// walk starts.
std::string DockingSectionShapeOf(Dock::ToolWindowManager& manager) {
    Dock::LayoutTree tree = manager.GetLayout();
    if (!tree.root || tree.root->children.empty()) {
        return "";
    }
    DockingSectionShape shape;
    tree.root->children.front()->Accept(shape);
    return shape.text;
}

// The weights of the top node's children, in order.
std::vector<double> DockingSectionTopWeights(Dock::ToolWindowManager& manager) {
    std::vector<double> weights;
    // The local tree has to stay alive during the loop, since the children are reached through
    // plain pointers into it. An empty layout gives an empty list, which the caller must check
    // before indexing.
    Dock::LayoutTree tree = manager.GetLayout();
    if (tree.root && !tree.root->children.empty()) {
        for (auto* child : tree.root->children.front()->GetChildren()) {
            weights.push_back(child->weight);
        }
    }
    return weights;
}

void DockingSectionPrintLayout(Dock::ToolWindowManager& manager) {
    Dock::LayoutTree tree = manager.GetLayout();
    if (!tree.root || tree.root->children.empty()) {
        QyrHost::Line("  (nothing docked)");
        return;
    }
    // Depth 1 sets the tree two spaces in, under the line the caller has printed before it.
    DockingSectionPrinter printer(1);
    tree.root->children.front()->Accept(printer);
}

// Puts a drop suggestion into words, such as "left of area (image-1, spectrum-1)". A suggestion
// without a widget is empty space and is answered before its type is looked at.
std::string DockingSectionSuggestion(const Dock::AreaReference& suggestion) {
    // Indexed by the suggestion's reference type, so the order of these words must follow the
    // order of that enumeration's values.
    static const char* const sides[] = {"into", "left of", "right of", "top of", "bottom of"};
    if (!suggestion.widget()) {
        return "empty space";
    }
    std::string target = "splitter";
    // A suggestion can refer to a tab area or to a splitter. An area is named by the ids of its
    // panes, which come from the WidgetId property that RunDocking sets on each pane.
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
    QyrHost::Checks check;
    // Qt allows one application object in a process. If an earlier one is not a QApplication, no
    // second can be made beside it, so the section gives up here, before any widget exists.
    if (QCoreApplication::instance() && !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Widgets need a widget application; a section that cannot show its panes has failed.
        QyrHost::Line("another kind of application object exists: no widgets can be made");
        return 1;
    }
    // Declared before the manager and the panes, so that it is destroyed after them: widgets must
    // not outlive their application.
    std::unique_ptr<QApplication> application;
    // QApplication keeps a reference to argc and uses argv for its whole life, so both must
    // outlast it; static storage sees to that.
    static int argc = 1;
    static char name[] = "qyr-host";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        // The platform is chosen while the application is constructed, so the variable has to be
        // set before that. An application that already exists keeps the platform it has.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QApplication>(argc, argv);
    }

    auto manager = std::make_unique<Dock::ToolWindowManager>();
    manager->setGeometry(0, 0, 800, 500);
    // The drag below rests 20 pixels from an edge, inside this border of 40, and so brings up a
    // side suggestion. Changing either number can change the expected suggestions.
    manager->setBorderSensitivity(40);
    manager->setRubberBandLineWidth(40);
    manager->setSuggestionSwitchInterval(1500);
    // Stands in for the mouse: the manager asks this object for buttons and position, so the drag
    // runs the same way without a real pointer. It must live as long as the manager uses it.
    Dock::ScriptedDockingPointer pointer;
    pointer.window = manager.get();
    manager->SetPointer(&pointer);

    std::vector<std::unique_ptr<QWidget>> panes;
    // Makes a pane with the properties that identify it. The panes vector owns it at first and the
    // caller gets a plain pointer; once docked, the pane has a Qt parent, which the clean-up at
    // the end takes into account.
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
    // The receivers write to emitted as signals arrive, so its order is the order of emission.
    // They capture locals by reference, which is why the manager is destroyed before this function
    // returns.
    QObject::connect(manager.get(), &Dock::ToolWindowManager::LayoutChanged, [&] {
        emitted << QString("LayoutChanged (changed by user: %1)").arg(manager->IsLayoutChangedByUser() ? "yes" : "no");
    });
    QObject::connect(manager.get(), &Dock::ToolWindowManager::ActiveToolWindowChanged, [&](QWidget* w) {
        emitted << "ActiveToolWindowChanged " + (w ? w->property("WidgetId").toString() : QString("(none)"));
    });
    QObject::connect(manager.get(), &Dock::ToolWindowManager::TabDragFinished, [&] { emitted << "TabDragFinished"; });
    // Prints the signals heard since the last call and hands them back, one text each.
    auto printEmitted = [&] {
        QStringList heard;
        // Swapping empties the list before it is printed, so each check sees the signals since the
        // previous one and not the whole history.
        heard.swap(emitted);
        for (const QString& signal : heard) {
            QyrHost::Line("  " + signal.toStdString());
        }
        return heard.join("; ").toStdString();
    };

    // A horizontal splitter: a tab area with two panes, and a vertical splitter of two areas.
    auto top = std::make_unique<Dock::SplitterNode>(1.0, Qt::Horizontal);
    // Weight 2 against the column's 1 gives the tab area two thirds of the width. GetLayout reads
    // back shares of the whole, hence the expected 2/3 and 1/3.
    auto tabs = std::make_unique<Dock::TabNode>(2.0);
    tabs->AddChild(std::make_unique<Dock::WidgetNode>(1.0, image, "image-1"));
    tabs->AddChild(std::make_unique<Dock::WidgetNode>(1.0, spectrum, "spectrum-1"));
    // The second tab is current, so applying the layout makes the spectrum the active pane; the
    // signal check and the Ctrl+W steps both build on this.
    tabs->currentIndex = 1;
    top->AddChild(std::move(tabs));
    auto column = std::make_unique<Dock::SplitterNode>(1.0, Qt::Vertical);
    // Each of the two panes gets a tab area of its own, since a pane hangs in a tab node and not
    // directly in a splitter here.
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
    // Lets pending events run, so that the splitters have their sizes before the weights are read.
    QCoreApplication::processEvents();
    QyrHost::Line("applied a tree; GetLayout reads:");
    DockingSectionPrintLayout(*manager);
    // The tree reads back as it was applied, its weights 2 : 1 across the window (to a pixel).
    check.Equal("the layout read back", std::string("H(T1[image-1,spectrum-1],V(T0[profile-1],T0[log]))"),
                DockingSectionShapeOf(*manager));
    const std::vector<double> weights = DockingSectionTopWeights(*manager);
    check.Equal("areas across the window", std::size_t{2}, weights.size());
    // Guards the indexing below: with another number of areas the check above has failed already,
    // and the weights are left out.
    if (weights.size() == 2) {
        check.Near("weight of the tab area", 2.0 / 3.0, weights[0], 0.01);
        check.Near("weight of the column", 1.0 / 3.0, weights[1], 0.01);
    }
    check.Equal("signals of the applied layout",
                std::string("ActiveToolWindowChanged spectrum-1; LayoutChanged (changed by user: no)"), printEmitted());

    // A drag of the log pane, resting 20 px inside the left edge of the image area.
    Dock::ToolWindowManagerArea* target = Dock::EnclosingArea(image);
    // The button must be down before the drag starts, as its release is what ends the drag. At
    // half the area's height the pointer is far from the top and bottom edges, so the left one
    // alone is near.
    pointer.buttons = Qt::LeftButton;
    pointer.position = target->mapToGlobal(QPoint(20, target->height() / 2));
    // Returns with the drag still going on, which is why the suggestions can be read afterwards.
    manager->execDrag({log});
    QyrHost::Line("dragging \"log\", resting near the left edge of the image area; suggestions in order:");
    std::string suggestions;
    for (const Dock::AreaReference& suggestion : manager->dropSuggestions()) {
        QyrHost::Line("  " + DockingSectionSuggestion(suggestion));
        suggestions += (suggestions.empty() ? "" : "; ") + DockingSectionSuggestion(suggestion);
    }
    // value() gives a default reference for an index outside the list, where operator[] would have
    // no valid element.
    const std::string shown = DockingSectionSuggestion(manager->dropSuggestions().value(manager->currentDropSuggestionIndex()));
    QyrHost::Line("shown: " + shown);
    // Near an area's left edge the side comes first, then the area itself.
    check.Equal("drop suggestions", std::string("left of area (image-1, spectrum-1); into area (image-1, spectrum-1)"),
                suggestions);
    check.Equal("suggestion shown", std::string("left of area (image-1, spectrum-1)"), shown);
    // Changing the scripted button sends no event. The manager notices the release when
    // updateDragPosition asks the pointer again, and then drops the pane at the suggestion shown.
    pointer.buttons = Qt::NoButton;
    manager->updateDragPosition();
    QCoreApplication::processEvents();
    QyrHost::Line("released; signals:");
    const std::string released = printEmitted();
    // Searches for the two signals instead of comparing the whole text, so other signals of the
    // drop and their order do not matter here.
    check.That("the drop is a change by the user, and the drag finishes",
               released.find("LayoutChanged (changed by user: yes)") != std::string::npos &&
                   released.find("TabDragFinished") != std::string::npos,
               released);
    QyrHost::Line("GetLayout now reads:");
    DockingSectionPrintLayout(*manager);
    // The log stands left of the image area; the column it left holds one area, which takes the
    // column's place in the row.
    check.Equal("the layout after the drop", std::string("H(T0[log],T1[image-1,spectrum-1],T0[profile-1])"),
                DockingSectionShapeOf(*manager));

    // Ctrl+W on the current pane of the tab area: refused once, then accepted.
    int asked = 0;
    QObject::connect(manager.get(), &Dock::ToolWindowManager::ToolWindowClosing,
                     [&](QWidget* w, Dock::ClosingEventArgs& args) {
                         // The counter is 0 at the first request, so cancel becomes true and the
                         // pane stays; at the second it is 1 and the closing goes through. The
                         // arguments come by reference, which is how the answer gets back to the
                         // manager.
                         args.cancel = asked++ == 0;
                         emitted << "ToolWindowClosing " + w->property("WidgetId").toString() +
                                        (args.cancel ? " (refused)" : " (accepted)");
                     });
    QObject::connect(manager.get(), &Dock::ToolWindowManager::ToolWindowClosed,
                     [&](QWidget* w) { emitted << "ToolWindowClosed " + w->property("WidgetId").toString(); });
    // The bar is looked up after the drop, in the area where the spectrum now is. It serves both
    // attempts, because the refused one leaves the area as it was.
    QTabBar* bar = Dock::EnclosingArea(spectrum)->findChild<QTabBar*>();
    const std::string expectedClosing[] = {
        "ToolWindowClosing spectrum-1 (refused)",
        "ToolWindowClosing spectrum-1 (accepted); LayoutChanged (changed by user: yes); ToolWindowClosed spectrum-1"};
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
        // sendEvent delivers the key at once and does not take the event over, so it can live on
        // the stack and the signals are complete when the check reads them.
        QApplication::sendEvent(bar, &press);
        QyrHost::Line("Ctrl+W on the spectrum's tab bar, attempt " + std::to_string(attempt) + ":");
        check.Equal("signals of Ctrl+W, attempt " + std::to_string(attempt), expectedClosing[attempt - 1], printEmitted());
    }
    QCoreApplication::processEvents();
    QyrHost::Line("GetLayout at the end:");
    DockingSectionPrintLayout(*manager);
    // With the spectrum gone the image is the one pane left in its area, so the current index
    // falls from 1 to 0.
    check.Equal("the layout at the end", std::string("H(T0[log],T0[image-1],T0[profile-1])"), DockingSectionShapeOf(*manager));

    // Panes still docked go with the manager; the closed one is ours to delete.
    for (auto& widget : panes) {
        // A widget with a parent is deleted by that parent. Releasing it here keeps the unique_ptr
        // from deleting it a second time; the closed spectrum has no parent and is deleted with
        // the vector.
        if (widget->parent()) {
            (void)widget.release();
        }
    }
    // Must come after the loop, which asks the panes for their parents, and while the pointer and
    // the signal list still exist.
    manager.reset();
    return check.Result();
}

// The construction of this object registers the section, so it has to stay although nothing reads
// it.
const QyrHost::RegisterSection dockingSectionRegistration(65, "docking", RunDocking);

} // namespace
