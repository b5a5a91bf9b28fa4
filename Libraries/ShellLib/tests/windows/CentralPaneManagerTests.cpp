// The central pane manager on the real docking manager, offscreen.
#include "CentralPaneManager.h"
#include "WindowsTestSupport.h"

#include <DockingArea/ToolWindowManager.h>
#include <DockingArea/ToolWindowManagerArea.h>

#include <QPointer>
#include <QSplitter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace CentralPaneManagerTests {

using namespace Qyr::Oskel::ShellLib;
using Qyr::Oskel::Types::LayoutStrategy;
namespace Dock = Qyr::Oskel::DockingArea;

// The arrangement without weights: H[..], V[..], T{..} and display ids. The docking manager
// reports every area as a tab group: one with a single display shows as the display.
std::string Shape(const Dock::TreeNode* node) {
    if (!node) {
        return "none";
    }
    std::string children;
    for (const Dock::TreeNode* child : node->GetChildren()) {
        children += (children.empty() ? "" : ",") + Shape(child);
    }
    if (const auto* widget = dynamic_cast<const Dock::WidgetNode*>(node)) {
        return widget->widgetId;
    }
    if (node->IsTab()) {
        return node->children.size() == 1 ? children : "T{" + children + "}";
    }
    const auto* splitter = dynamic_cast<const Dock::SplitterNode*>(node);
    return std::string(splitter && splitter->orientation == Qt::Horizontal ? "H[" : "V[") + children + "]";
}

WidgetInfo Record(const std::string& id, int priority = 0, const std::wstring& name = {}) {
    WidgetInfo info;
    info.id = id;
    info.name = name.empty() ? L"Display " + std::wstring(id.begin(), id.end()) : name;
    info.priority = priority;
    info.widget = new QWidget();
    return info;
}

class CentralPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        WindowsTest::Application();
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        docking = new Dock::ToolWindowManager(host.get());
        docking->resize(800, 600);
        pane = std::make_unique<CentralPaneManager>("Test.CentralPane", docking);
        QObject::connect(pane.get(), &ICentralPaneManager::WidgetCreated, [this](QWidget*) { ++created; });
        QObject::connect(pane.get(), &ICentralPaneManager::ActiveWidgetChanged, [this](QWidget*) { ++activeChanges; });
        QObject::connect(docking, &Dock::ToolWindowManager::LayoutChanged, [this] { ++layouts; });
        QObject::connect(docking, &Dock::ToolWindowManager::ActiveToolWindowChanged, [this](QWidget*) { ++dockingChanges; });
        host->show();
    }
    void TearDown() override {
        pane.reset();
        host.reset();
    }

    std::string Current() { return Shape(docking->GetLayout().root->children.empty() ? nullptr : docking->GetLayout().root->children.front().get()); }

    void Add(std::list<WidgetInfo> records) { pane->AddWidgets(records); }

    QWidget* WidgetOf(const std::string& id) {
        for (QWidget* widget : pane->GetWidgets()) {
            if (widget->property("WidgetId").toString().toStdString() == id) {
                return widget;
            }
        }
        return nullptr;
    }

    std::unique_ptr<QWidget> host;
    Dock::ToolWindowManager* docking = nullptr;
    std::unique_ptr<CentralPaneManager> pane;
    int created = 0;
    int activeChanges = 0;
    int layouts = 0;
    int dockingChanges = 0;
};

TEST_F(CentralPaneTest, ABatchLaysOutOnceAndTakesTheRecordsOver) {
    pane->BeginLayout(LayoutStrategy::SingleDisplay);
    for (const char* id : {"a", "b", "c"}) {
        std::list<WidgetInfo> one{Record(id)};
        pane->AddWidgets(one);
        EXPECT_TRUE(one.empty());
    }
    EXPECT_TRUE(pane->IsInLayout());
    EXPECT_EQ(created, 3);
    EXPECT_EQ(layouts, 0);
    pane->EndLayout();
    EXPECT_FALSE(pane->IsInLayout());
    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(Current(), "T{a,b,c}");

    // The properties the docking manager reads.
    QWidget* b = WidgetOf("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->objectName(), QStringLiteral("Display b#b"));
    EXPECT_EQ(b->windowTitle(), QStringLiteral("B : Display b"));
    EXPECT_TRUE(b->property("Closable").toBool());
    EXPECT_EQ(b->property("Display").toString(), QStringLiteral("Display b"));
}

TEST_F(CentralPaneTest, APriorityAboveZeroSwitchesToPrioritized) {
    struct Row {
        const char* what;
        int priority;
        LayoutStrategy expected;
        const char* shape;
    };
    const Row rows[] = {
        {"priority 1", 1, LayoutStrategy::Prioritized, "H[c,V[a,b]]"},
        {"priority 0", 0, LayoutStrategy::TwoDisplayHorizontal, "H[a,T{b,c}]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        std::list<WidgetInfo> first{Record("a"), Record("b")};
        pane->UpdateLayout(LayoutStrategy::TwoDisplayHorizontal, first, false);
        Add({Record("c", row.priority)});
        EXPECT_EQ(pane->GetLayoutStrategy(), row.expected);
        EXPECT_EQ(Current(), row.shape);
    }
}

TEST_F(CentralPaneTest, WeightsBecomeTheStretchFactorsTheDockingManagerDerives) {
    // The docking manager truncates weight x 100. For 1 - 0.66 (0.33999999999999997) the product
    // rounds to exactly 34.0 in double arithmetic, so it gets 34; a third of a row gets 33.
    struct Row {
        const char* what;
        LayoutStrategy strategy;
        int displays;
        std::vector<int> stretches;   // of the top splitter's children, along its orientation
    };
    const Row rows[] = {
        {"three, left", LayoutStrategy::ThreeDisplay1L2R, 3, {66, 34}},
        {"two, vertical", LayoutStrategy::TwoDisplayVertical, 2, {76, 24}},
        {"five, left: the right column is two cells wide", LayoutStrategy::FiveDisplay1L4R, 5, {66, 17}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        std::list<WidgetInfo> records;
        for (int i = 0; i < row.displays; ++i) {
            records.push_back(Record(std::string(1, static_cast<char>('a' + i))));
        }
        pane->UpdateLayout(row.strategy, records, false);
        auto* top = docking->findChild<QSplitter*>();
        ASSERT_NE(top, nullptr);
        ASSERT_EQ(top->count(), static_cast<int>(row.stretches.size()));
        for (int i = 0; i < top->count(); ++i) {
            const QSizePolicy policy = top->widget(i)->sizePolicy();
            EXPECT_EQ(top->orientation() == Qt::Horizontal ? policy.horizontalStretch() : policy.verticalStretch(),
                      row.stretches[static_cast<std::size_t>(i)])
                << i;
        }
    }
    // A third of a row of the six grid.
    TearDown();
    SetUp();
    std::list<WidgetInfo> six;
    for (const char* id : {"a", "b", "c", "d", "e", "f"}) {
        six.push_back(Record(id));
    }
    pane->UpdateLayout(LayoutStrategy::SixDisplayGrid, six, false);
    auto* row = docking->findChild<QSplitter*>()->findChild<QSplitter*>();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->widget(0)->sizePolicy().horizontalStretch(), 33);
}

TEST_F(CentralPaneTest, ATabDragIsRememberedAndComesBackForTheSameDisplays) {
    std::list<WidgetInfo> records{Record("a"), Record("b"), Record("c")};
    pane->UpdateLayout(LayoutStrategy::SingleDisplay, records, false);
    ASSERT_EQ(Current(), "T{a,b,c}");
    EXPECT_FALSE(pane->HasRememberedLayout());

    // The user drags display c out of the tab group with the pointer.
    Dock::ScriptedDockingPointer pointer;
    pointer.buttons = Qt::LeftButton;
    pointer.position = docking->mapToGlobal(QPoint(790, 300));
    docking->SetPointer(&pointer);
    docking->execDrag({WidgetOf("c")});
    docking->updateDragPosition();
    pointer.buttons = Qt::NoButton;
    docking->updateDragPosition();
    docking->SetPointer(nullptr);
    const std::string arranged = Current();
    EXPECT_FALSE(pane->HasRememberedLayout());
    // Remembered once the delay (0.5 s) has passed; a loaded machine may run the timer late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane->HasRememberedLayout(); }, 10000));

    // Removing a display lays the rest out by priority; a display of the same name brings the
    // arrangement back.
    pane->RemoveWidget(WidgetOf("c"));
    EXPECT_EQ(Current(), "H[a,b]");
    Add({Record("c2", 0, L"Display c")});
    EXPECT_EQ(pane->GetLayoutStrategy(), LayoutStrategy::Prioritized);
    std::string restored = Current();
    const auto at = restored.find("c2");
    ASSERT_NE(at, std::string::npos) << restored;
    restored.replace(at, 2, "c");
    EXPECT_EQ(restored, arranged);
}

TEST_F(CentralPaneTest, SetLayoutWithAnUnknownIdChangesNothing) {
    std::list<WidgetInfo> records{Record("a"), Record("b")};
    pane->UpdateLayout(LayoutStrategy::TwoDisplayVertical, records, false);
    const std::string before = Current();
    activeChanges = 0;

    Dock::LayoutTree tree;
    auto top = std::make_unique<Dock::SplitterNode>(1.0, Qt::Horizontal);
    top->AddChild(std::make_unique<Dock::WidgetNode>(1.0, nullptr, "a"));
    top->AddChild(std::make_unique<Dock::WidgetNode>(1.0, nullptr, "unknown"));
    tree.SetRoot(std::move(top));
    pane->SetLayout(tree);
    EXPECT_EQ(Current(), before);
    EXPECT_EQ(pane->GetLayoutStrategy(), LayoutStrategy::TwoDisplayVertical);
    EXPECT_EQ(activeChanges, 1);

    // Known ids: applied, and new displays then join the user's arrangement.
    Dock::LayoutTree known;
    auto side = std::make_unique<Dock::SplitterNode>(1.0, Qt::Horizontal);
    side->AddChild(std::make_unique<Dock::WidgetNode>(1.0, nullptr, "b"));
    side->AddChild(std::make_unique<Dock::WidgetNode>(1.0, nullptr, "a"));
    known.SetRoot(std::move(side));
    pane->SetLayout(known);
    EXPECT_EQ(Current(), "H[b,a]");
    EXPECT_EQ(pane->GetLayoutStrategy(), LayoutStrategy::ZigZag);
}

TEST_F(CentralPaneTest, RemovalErrors) {
    Add({Record("a")});
    QWidget stranger;
    struct Row {
        const char* what;
        QWidget* widget;
        const char* message;
    };
    const Row rows[] = {
        {"null", nullptr, "Parameter pWidget cannot be null"},
        {"never added", &stranger, "Widget can not be removed: Unknown widget"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        try {
            pane->RemoveWidget(row.widget);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), row.message);
        }
    }
    std::list<WidgetInfo> withNull{Record("b"), WidgetInfo{}};
    EXPECT_THROW(pane->AddWidgets(withNull), std::invalid_argument);
    EXPECT_EQ(pane->GetWidgets().size(), 2u);   // b was taken over before the failure
}

TEST_F(CentralPaneTest, ActiveWidgetChangedIsSuppressedWhileATreeIsApplied) {
    std::list<WidgetInfo> records{Record("a"), Record("b"), Record("c")};
    pane->UpdateLayout(LayoutStrategy::ThreeDisplay1T2B, records, false);
    EXPECT_EQ(pane->GetActiveWidget(), WidgetOf("c"));

    // The docking manager reports its own changes while the tree is applied; the pane reports
    // once, after it.
    dockingChanges = 0;
    activeChanges = 0;
    Dock::LayoutTree tree;
    auto top = std::make_unique<Dock::SplitterNode>(1.0, Qt::Vertical);
    for (const char* id : {"c", "a", "b"}) {
        top->AddChild(std::make_unique<Dock::WidgetNode>(1.0, nullptr, id));
    }
    tree.SetRoot(std::move(top));
    pane->SetLayout(tree);
    EXPECT_EQ(Current(), "V[c,a,b]");
    EXPECT_GT(dockingChanges, 0);
    EXPECT_EQ(activeChanges, 1);
}

TEST_F(CentralPaneTest, AFloatingWindowKeepsMemoryAndArrangementInTimersAndSlots) {
    std::list<WidgetInfo> records{Record("a"), Record("b"), Record("c")};
    pane->UpdateLayout(LayoutStrategy::ThreeDisplay1L2R, records, true);
    ASSERT_TRUE(pane->HasRememberedLayout());
    docking->moveToolWindows({WidgetOf("c")}, Dock::AreaReference(Dock::NewFloatingArea));

    // Remembering after a drag: logged, the memory stays.
    emit docking->TabDragFinished();
    QTest::qWait(700);
    EXPECT_TRUE(pane->HasRememberedLayout());

    // A closed tab: the display goes, the arrangement stays as it is.
    QPointer<QWidget> b = WidgetOf("b");
    emit Dock::EnclosingArea(b)->CloseTabRequested(b);
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(pane->GetWidgets().size(), 2u);
    EXPECT_TRUE(docking->hasToolWindow(WidgetOf("a")));

    // The public calls pass the error to their caller.
    std::list<WidgetInfo> more{Record("d")};
    EXPECT_THROW(pane->UpdateLayout(LayoutStrategy::Prioritized, more, false), std::runtime_error);
}

} // namespace CentralPaneManagerTests
