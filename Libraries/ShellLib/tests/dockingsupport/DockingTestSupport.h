#pragma once
// Shared pieces of the docking-area tests: tool windows, a scripted pointer, a text description of
// the widget hierarchy, layout-tree builders and a capture of Qt warnings.
#include "LayoutTree.h"
#include "ToolWindowManager.h"
#include "ToolWindowManagerArea.h"
#include "ToolWindowManagerWrapper.h"

#include <QApplication>
#include <QLayout>
#include <QPointer>
#include <QSplitter>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <ostream>

// Readable failure messages for Qt's texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* os) {
    *os << '{' << texts.join(QStringLiteral(" | ")).toStdString() << '}';
}

namespace DockingTest {

namespace Dock = Qyr::Oskel::DockingArea;

using ScriptedPointer = Dock::ScriptedDockingPointer;

// Collects the Qt warnings written while it lives.
class WarningCapture {
public:
    WarningCapture() : m_previous(qInstallMessageHandler(&WarningCapture::Handle)) { Messages().clear(); }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    static QStringList& Messages() {
        static QStringList messages;
        return messages;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        // The offscreen platform's notes on what it cannot do are not the code's warnings.
        if (type == QtWarningMsg && !text.startsWith(QStringLiteral("This plugin does not support"))) {
            Messages().append(text);
        }
    }
    QtMessageHandler m_previous;
};

inline QWidget* MakeToolWindow(const QString& id, bool closable = true, bool withId = true) {
    auto* widget = new QWidget();
    widget->setObjectName(id);
    widget->setWindowTitle(QStringLiteral("Pane ") + id);
    widget->setFocusPolicy(Qt::StrongFocus);
    if (withId) {
        widget->setProperty("WidgetId", id);
    }
    widget->setProperty("Display", QStringLiteral("Display ") + id);
    if (closable) {
        widget->setProperty("Closable", true);
    }
    return widget;
}

// The widget hierarchy as text: H[..] and V[..] for splitters, A(ids) for areas, W[..] for a
// wrapper whose layout holds more than one item.
inline QString Describe(QWidget* widget) {
    if (auto* splitter = qobject_cast<QSplitter*>(widget)) {
        QStringList parts;
        for (int i = 0; i < splitter->count(); ++i) {
            parts << Describe(splitter->widget(i));
        }
        return (splitter->orientation() == Qt::Horizontal ? "H[" : "V[") + parts.join(' ') + "]";
    }
    if (auto* area = qobject_cast<Dock::ToolWindowManagerArea*>(widget)) {
        QStringList ids;
        for (QWidget* toolWindow : area->toolWindows()) {
            ids << toolWindow->objectName();
        }
        return "A(" + ids.join(',') + ")";
    }
    if (auto* wrapper = qobject_cast<Dock::ToolWindowManagerWrapper*>(widget)) {
        QStringList parts;
        for (int i = 0; i < wrapper->layout()->count(); ++i) {
            parts << Describe(wrapper->layout()->itemAt(i)->widget());
        }
        return parts.size() == 1 ? parts.front() : "W[" + parts.join(' ') + "]";
    }
    return widget ? "?" + widget->objectName() : QStringLiteral("null");
}

inline QString Describe(Dock::ToolWindowManager& manager) {
    return Describe(manager.findChild<Dock::ToolWindowManagerWrapper*>());
}

// Layout-tree builders.
inline std::unique_ptr<Dock::TabNode> Tab(double weight, std::vector<QWidget*> widgets, int current = 0) {
    auto tab = std::make_unique<Dock::TabNode>(weight);
    for (QWidget* widget : widgets) {
        tab->AddChild(std::make_unique<Dock::WidgetNode>(1.0, widget,
                                                          widget ? widget->objectName().toStdString() : "none"));
    }
    tab->currentIndex = current;
    return tab;
}

inline std::unique_ptr<Dock::SplitterNode> SplitterOf(Qt::Orientation orientation, double weight,
                                                 std::vector<std::unique_ptr<Dock::TreeNode>> children) {
    auto splitter = std::make_unique<Dock::SplitterNode>(weight, orientation);
    for (auto& child : children) {
        splitter->AddChild(std::move(child));
    }
    return splitter;
}

template <typename... Ts>
std::vector<std::unique_ptr<Dock::TreeNode>> Children(Ts&&... nodes) {
    std::vector<std::unique_ptr<Dock::TreeNode>> result;
    (result.push_back(std::forward<Ts>(nodes)), ...);
    return result;
}

inline Dock::LayoutTree Tree(std::unique_ptr<Dock::TreeNode> top) {
    Dock::LayoutTree tree;
    tree.SetRoot(std::move(top));
    return tree;
}

// The areas of a manager in the order a description lists them.
inline Dock::ToolWindowManagerArea* AreaOf(QWidget* toolWindow) { return Dock::EnclosingArea(toolWindow); }

// Runs deferred deletions, so that areas and splitters that simplification dropped are gone.
inline void FlushDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace DockingTest

#include <QTest>
#include <gtest/gtest.h>

namespace DockingTest {

// One application object per test process; the platform is whatever QT_QPA_PLATFORM says when
// it is first made (offscreen from scripts/test.sh, xcb for the pointer tests).
inline QApplication& Application() {
    static int argc = 1;
    static char name[] = "Hullmod_docking_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A manager shown as a window, with four tool windows a, b, c (closable) and d (not closable).
class DockingFixture : public ::testing::Test {
public:
    void SetUp() override {
        Application();
        manager = std::make_unique<Dock::ToolWindowManager>();
        manager->setGeometry(40, 40, 600, 400);
        a = Keep(MakeToolWindow("a"));
        b = Keep(MakeToolWindow("b"));
        c = Keep(MakeToolWindow("c"));
        d = Keep(MakeToolWindow("d", false));
        manager->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.get()));
    }
    void TearDown() override {
        manager.reset();
        FlushDeferredDeletes();
        for (const QPointer<QWidget>& widget : m_made) {
            delete widget.data();
        }
    }
    QWidget* Keep(QWidget* widget) {
        m_made.append(widget);
        return widget;
    }
    // Applies the tree itself (a copy would carry no widgets).
    void Apply(Dock::LayoutTree& tree) {
        manager->SetLayout(tree);
        FlushDeferredDeletes();
        QCoreApplication::processEvents();
    }
    void Apply(Dock::LayoutTree&& tree) { Apply(tree); }
    // Two areas in a horizontal splitter: (a, b) and (c).
    void TwoAreas() {
        Apply(Tree(SplitterOf(Qt::Horizontal, 1.0, Children(Tab(1.0, {a, b}, 1), Tab(1.0, {c})))));
        ASSERT_EQ(Layout(), "H[A(a,b) A(c)]");
    }
    std::string Layout() {
        FlushDeferredDeletes();
        return Describe(*manager).toStdString();
    }

    std::unique_ptr<Dock::ToolWindowManager> manager;
    QWidget* a = nullptr;
    QWidget* b = nullptr;
    QWidget* c = nullptr;
    QWidget* d = nullptr;

private:
    QList<QPointer<QWidget>> m_made;
};

} // namespace DockingTest

namespace DockingTest {

// A tree as text without weights: H[..]/V[..] for splitters, T<current>(ids) for tab nodes, and a
// bare id for a widget node outside a tab node. Ids with display names when asked.
class TreeText : public Dock::TreeNodeConstVisitor {
public:
    explicit TreeText(bool withNames = false) : m_withNames(withNames) {}
    std::string text;
    void Visit(const Dock::WidgetNode& n) override {
        text += n.widgetId;
        if (m_withNames) {
            text += "=" + QString::fromStdWString(n.displayName).toStdString();
        }
    }
    void Visit(const Dock::TabNode& n) override {
        text += "T" + std::to_string(n.currentIndex) + "(";
        List(n, ",");
        text += ")";
    }
    void Visit(const Dock::SplitterNode& n) override {
        text += n.orientation == Qt::Horizontal ? "H[" : "V[";
        List(n, " ");
        text += "]";
    }
    static std::string Of(const Dock::LayoutTree& tree, bool withNames = false) {
        if (!tree.root) {
            return "(no root)";
        }
        if (tree.root->children.empty()) {
            return "(empty root)";
        }
        TreeText visitor(withNames);
        tree.root->children.front()->Accept(visitor);
        return visitor.text;
    }

private:
    void List(const Dock::TreeNode& n, const char* separator) {
        bool first = true;
        for (auto* child : n.GetChildren()) {
            text += first ? "" : separator;
            first = false;
            child->Accept(*this);
        }
    }
    bool m_withNames;
};

} // namespace DockingTest
