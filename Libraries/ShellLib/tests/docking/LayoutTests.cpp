// Applying layout trees to the manager and reading them back, offscreen.
#include "DockingTestSupport.h"

#include "LayoutReader.h"

#include <QSignalSpy>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace LayoutTests {

using namespace DockingTest;
using namespace Qyr::Oskel::DockingArea;

namespace {

class LayoutTest : public DockingFixture {
public:
    int Stretch(QWidget* widget, Qt::Orientation orientation) {
        return orientation == Qt::Horizontal ? widget->sizePolicy().horizontalStretch()
                                             : widget->sizePolicy().verticalStretch();
    }
    std::vector<double> TopWeights(const LayoutTree& tree) {
        std::vector<double> weights;
        for (auto* child : tree.root->children.front()->GetChildren()) {
            weights.push_back(child->weight);
        }
        return weights;
    }
};

} // namespace

TEST_F(LayoutTest, SplitterWeightsAreNormalisedAndBecomeStretchFactors) {
    struct Row {
        const char* name;
        std::function<LayoutTree(LayoutTest&)> tree;
        std::vector<double> normalised;
        // (the widget whose stretch is checked, orientation, stretch)
        std::vector<std::tuple<std::function<QWidget*(LayoutTest&)>, Qt::Orientation, int>> stretches;
    };
    auto areaOf = [](QWidget* LayoutTest::*pane) {
        return [pane](LayoutTest& t) -> QWidget* { return AreaOf(t.*pane); };
    };
    auto topSplitter = [](LayoutTest& t) -> QWidget* {
        return t.manager->findChild<ToolWindowManagerWrapper*>()->layout()->itemAt(0)->widget();
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {"weights 1 and 3",
         [](LayoutTest& t) { return Tree(SplitterOf(Qt::Horizontal, 1.0, Children(Tab(1, {t.a}), Tab(3, {t.b})))); },
         {0.25, 0.75},
         {{areaOf(&LayoutTest::a), Qt::Horizontal, 25}, {areaOf(&LayoutTest::b), Qt::Horizontal, 75}}},
        {"0.333 gives 33",
         [](LayoutTest& t) {
             return Tree(SplitterOf(Qt::Vertical, 1.0, Children(Tab(0.333, {t.a}), Tab(0.667, {t.b}))));
         },
         {0.333, 0.667},
         {{areaOf(&LayoutTest::a), Qt::Vertical, 33}}},
        {"a nested splitter of weight 0.5 over two cells",
         [](LayoutTest& t) {
             return Tree(SplitterOf(Qt::Horizontal, 1.0,
                                    Children(Tab(0.5, {t.a}), SplitterOf(Qt::Horizontal, 0.5,
                                                                        Children(Tab(1, {t.b}), Tab(1, {t.c}))))));
         },
         {0.5, 0.5},
         {{[](LayoutTest& t) -> QWidget* { return AreaOf(t.b)->parentWidget(); }, Qt::Horizontal, 25},
          {areaOf(&LayoutTest::a), Qt::Horizontal, 50}}},
        {"the top splitter gets 100 along its own orientation",
         [](LayoutTest& t) { return Tree(SplitterOf(Qt::Vertical, 0.2, Children(Tab(1, {t.a}), Tab(1, {t.b})))); },
         {0.5, 0.5},
         {{topSplitter, Qt::Vertical, 100}}},
        // Weights that cannot be divided are shared equally.
        {"weights summing to zero", [](LayoutTest& t) {
             return Tree(SplitterOf(Qt::Horizontal, 1.0, Children(Tab(0, {t.a}), Tab(0, {t.b}))));
         },
         {0.5, 0.5},
         {{areaOf(&LayoutTest::a), Qt::Horizontal, 50}, {areaOf(&LayoutTest::b), Qt::Horizontal, 50}}},
        {"weights summing below zero", [](LayoutTest& t) {
             return Tree(SplitterOf(Qt::Horizontal, 1.0, Children(Tab(-3, {t.a}), Tab(1, {t.b}))));
         },
         {0.5, 0.5},
         {{areaOf(&LayoutTest::a), Qt::Horizontal, 50}}},
        {"a weight that is not a number", [nan](LayoutTest& t) {
             return Tree(SplitterOf(Qt::Horizontal, 1.0, Children(Tab(nan, {t.a}), Tab(1, {t.b}), Tab(1, {t.c}))));
         },
         {1.0 / 3, 1.0 / 3, 1.0 / 3},
         {{areaOf(&LayoutTest::a), Qt::Horizontal, 33}, {areaOf(&LayoutTest::c), Qt::Horizontal, 33}}},
        {"an infinite weight", [inf](LayoutTest& t) {
             return Tree(SplitterOf(Qt::Horizontal, 1.0, Children(Tab(inf, {t.a}), Tab(1, {t.b}))));
         },
         {0.5, 0.5},
         {{areaOf(&LayoutTest::b), Qt::Horizontal, 50}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        LayoutTree tree = row.tree(*this);
        Apply(tree);
        const std::vector<double> weights = TopWeights(tree);
        ASSERT_EQ(weights.size(), row.normalised.size());
        for (size_t i = 0; i < weights.size(); ++i) {
            EXPECT_NEAR(weights[i], row.normalised[i], 1e-9) << "child " << i;
        }
        for (const auto& [widget, orientation, stretch] : row.stretches) {
            EXPECT_EQ(Stretch(widget(*this), orientation), stretch);
        }
    }
}

TEST(LayoutStretch, StretchFactorsAreTruncatedAndKeptWithinWhatAPolicyHolds) {
    Application();
    struct Row {
        double weight;
        int stretch;
    };
    for (const Row& row : {Row{0.256, 25}, Row{0.999, 99}, Row{2.0, 200}, Row{3.0, 255}, Row{-0.5, 0},
                           Row{std::numeric_limits<double>::quiet_NaN(), 0},
                           Row{std::numeric_limits<double>::infinity(), 0}, Row{1e300, 255}}) {
        QWidget widget;
        ApplyStretchFactor(&widget, Qt::Vertical, row.weight);
        EXPECT_EQ(widget.sizePolicy().verticalStretch(), row.stretch) << row.weight;
        EXPECT_EQ(widget.sizePolicy().horizontalStretch(), 0);
    }
}

TEST_F(LayoutTest, WidgetNodesGetAreasOfTheirOwnAndTabNodesShareOne) {
    auto tree = Tree(SplitterOf(Qt::Horizontal, 1.0,
                                Children(std::make_unique<WidgetNode>(1.0, a, "a"), Tab(1.0, {b, c}, 0),
                                         std::make_unique<WidgetNode>(1.0, d, "d"))));
    Apply(tree);
    EXPECT_EQ(Layout(), "H[A(a) A(b,c) A(d)]");
    EXPECT_EQ(AreaOf(b)->currentToolWindow(), b) << "the tab node's current index";
    EXPECT_EQ(manager->toolWindows(), (QList<QWidget*>{a, b, c, d}));
}

TEST_F(LayoutTest, FocusGoesBackToThePreviouslyActiveToolWindow) {
    manager->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(manager.get()));
    Apply(Tree(SplitterOf(Qt::Horizontal, 1.0, Children(Tab(1.0, {a, b}), Tab(1.0, {c})))));
    EXPECT_EQ(manager->GetLastActiveToolWindow(), a) << "nothing was active before: the first one";
    EXPECT_TRUE(a->hasFocus());
    manager->activateToolWindow(c);
    ASSERT_EQ(manager->GetLastActiveToolWindow(), c);

    Apply(Tree(SplitterOf(Qt::Vertical, 1.0, Children(Tab(1.0, {a}), Tab(1.0, {b, c}, 1)))));
    EXPECT_TRUE(c->hasFocus()) << "placed again";
    EXPECT_EQ(manager->GetLastActiveToolWindow(), c);

    Apply(Tree(Tab(1.0, {b, a}, 0)));
    EXPECT_TRUE(b->hasFocus()) << "c is gone: the first one";
}

TEST_F(LayoutTest, AnEmptyTreeRemovesEveryToolWindowSilently) {
    for (bool withRoot : {false, true}) {
        SCOPED_TRACE(withRoot ? "root without children" : "no root");
        TwoAreas();
        QSignalSpy changed(manager.get(), &ToolWindowManager::LayoutChanged);
        LayoutTree empty;
        if (withRoot) {
            empty.SetRoot(nullptr);
        }
        Apply(empty);
        EXPECT_TRUE(manager->toolWindows().isEmpty());
        EXPECT_EQ(Layout(), "W[]");
        EXPECT_TRUE(changed.isEmpty());
        EXPECT_EQ(a->parentWidget(), nullptr);
    }
}

TEST_F(LayoutTest, AWidgetNodeWithoutAWidgetIsSkippedWithAWarning) {
    WarningCapture warnings;
    LayoutTree copy = Tree(SplitterOf(Qt::Horizontal, 1.0,
                                      Children(Tab(1.0, {a, nullptr}), std::make_unique<WidgetNode>(1.0, nullptr, "lost"),
                                               Tab(1.0, {b}))));
    Apply(copy);
    EXPECT_EQ(Layout(), "H[A(a) A(b)]") << "no area for the lone node, no empty tab";
    EXPECT_EQ(manager->toolWindows(), (QList<QWidget*>{a, b}));
    const QStringList expected{
        QString("%1 \"none\"").arg(LayoutReader::SkippedWidgetNodeWarning),
        QString("%1 \"lost\"").arg(LayoutReader::SkippedWidgetNodeWarning),
    };
    EXPECT_EQ(WarningCapture::Messages(), expected);

    // A whole tree of copies (no widget bound) leaves the manager empty.
    LayoutTree unbound(copy);
    Apply(unbound);
    EXPECT_TRUE(manager->toolWindows().isEmpty());
}

TEST_F(LayoutTest, GetLayoutWeighsEachNodeAgainstItsSplitter) {
    // Built by hand, so that a splitter holding a single area (which simplification never leaves)
    // and an empty area are there to be read.
    auto* wrapper = manager->findChild<ToolWindowManagerWrapper*>();
    QSplitter* outer = manager->createSplitter();
    outer->setOrientation(Qt::Horizontal);
    ToolWindowManagerArea* first = manager->createArea();
    first->addToolWindows({a, b});
    first->setCurrentIndex(0);
    QSplitter* single = manager->createSplitter();
    single->setOrientation(Qt::Vertical);
    ToolWindowManagerArea* second = manager->createArea();
    QWidget* unnamed = Keep(MakeToolWindow("x", true, false));
    second->addToolWindow(unnamed);
    single->addWidget(second);
    ToolWindowManagerArea* empty = manager->createArea();
    outer->addWidget(first);
    outer->addWidget(single);
    outer->addWidget(empty);
    wrapper->layout()->addWidget(outer);
    outer->setHandleWidth(0);
    manager->resize(600, 400);
    QCoreApplication::processEvents();
    outer->setSizes({300, 200, 100});
    QCoreApplication::processEvents();

    LayoutTree tree = manager->GetLayout();
    EXPECT_EQ(TreeText::Of(tree, true), "H[T0(a=Display a,b=Display b) T0(=Display x)]");
    auto* top = tree.root->children.front().get();
    EXPECT_EQ(top->weight, 1.0);
    const double width = outer->width();
    EXPECT_DOUBLE_EQ(top->children[0]->weight, first->width() / width);
    EXPECT_DOUBLE_EQ(top->children[1]->weight, single->width() / width) << "against the outer splitter";
    EXPECT_GT(top->children[1]->weight, 0.2);
    EXPECT_EQ(top->children[0]->children[0]->weight, 1.0);
    EXPECT_EQ(static_cast<WidgetNode*>(top->children[0]->children[1].get())->widget, b);
}

TEST_F(LayoutTest, GetLayoutOfAnEmptyManagerIsARootWithoutChildren) {
    EXPECT_EQ(TreeText::Of(manager->GetLayout()), "(empty root)");
    TwoAreas();
    manager->removeToolWindows(manager->toolWindows());
    EXPECT_EQ(TreeText::Of(manager->GetLayout()), "(empty root)");
}

TEST_F(LayoutTest, GetLayoutRefusesFloatingWindows) {
    TwoAreas();
    manager->moveToolWindows({c}, NewFloatingArea);
    try {
        manager->GetLayout();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Floating dock control windows are not supported");
    }
}

TEST_F(LayoutTest, ALayoutSurvivesARoundTrip) {
    LayoutTree original = Tree(SplitterOf(
        Qt::Horizontal, 1.0,
        Children(Tab(0.6, {a, b}, 1), SplitterOf(Qt::Vertical, 0.4, Children(Tab(0.25, {c}), Tab(0.75, {d}))))));
    Apply(original);
    manager->resize(800, 600);
    QCoreApplication::processEvents();

    LayoutTree read = manager->GetLayout();
    EXPECT_EQ(TreeText::Of(read, true), TreeText::Of(original, false) == "H[T1(a,b) V[T0(c) T0(d)]]"
                                            ? "H[T1(a=Display a,b=Display b) V[T0(c=Display c) T0(d=Display d)]]"
                                            : "unexpected original");
    auto* top = read.root->children.front().get();
    auto* splitter = manager->findChild<QSplitter*>();
    const double handleShare = 2.0 * splitter->handleWidth() / splitter->width() + 0.02;
    EXPECT_NEAR(top->children[0]->weight, 0.6, handleShare);
    EXPECT_NEAR(top->children[1]->weight, 0.4, handleShare);
    EXPECT_NEAR(top->children[1]->children[0]->weight, 0.25, handleShare);
    EXPECT_NEAR(top->children[1]->children[1]->weight, 0.75, handleShare);

    // Applying what was read gives the same arrangement again.
    Apply(read);
    EXPECT_EQ(Layout(), "H[A(a,b) V[A(c) A(d)]]");
    EXPECT_EQ(AreaOf(a)->currentToolWindow(), b);
}

} // namespace LayoutTests
