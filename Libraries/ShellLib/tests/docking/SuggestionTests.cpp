// Drop suggestions and drags through a scripted pointer, offscreen.
#include "DockingTestSupport.h"

#include <QLabel>
#include <QRubberBand>
#include <QSignalSpy>

namespace SuggestionTests {

using namespace DockingTest;
using namespace Qyr::Oskel::DockingArea;

namespace {

// Feeds the manager its pointer state by hand: a test writes the position, the held buttons and
// the window under the cursor into one ScriptedPointer, then calls the manager so that it reads
// them. At needs no running drag. The drag tests start one with execDrag, move it with
// updateDragPosition, and end it by clearing the buttons before one more updateDragPosition.
class SuggestionTest : public DockingFixture {
public:
    void SetUp() override {
        DockingFixture::SetUp();
        // The manager gets the address of a fixture member. The base TearDown destroys the manager
        // before the fixture itself goes away, so the address stays valid for as long as the
        // manager lives.
        manager->SetPointer(&pointer);
        pointer.window = manager.get();
    }
    // Puts the pointer at a point of a widget and recomputes the suggestions.
    QList<AreaReference> At(QWidget* widget, QPoint local) {
        pointer.position = widget->mapToGlobal(local);
        manager->findSuggestions(manager->findChild<ToolWindowManagerWrapper*>());
        return manager->dropSuggestions();
    }
    QRubberBand* VisibleBand() {
        for (QRubberBand* band : manager->window()->findChildren<QRubberBand*>()) {
            if (band->isVisible()) {
                return band;
            }
        }
        return nullptr;
    }
    // Recognised by its tool-tip window type among the top-level widgets, hidden ones included, so
    // callers check isVisible separately. Null means no such label exists.
    QLabel* DragIndicator() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* label = qobject_cast<QLabel*>(widget); label && label->windowType() == Qt::ToolTip) {
                return label;
            }
        }
        return nullptr;
    }

    ScriptedPointer pointer;
};

} // namespace

TEST_F(SuggestionTest, TheBorderSensitivityDecidesWhetherASideIsOffered) {
    Apply(Tree(Tab(1.0, {a})));
    manager->setBorderSensitivity(40);
    ToolWindowManagerArea* area = AreaOf(a);
    const int middle = area->height() / 2;
    // With a sensitivity of 40, x = 30 lies inside the left zone and x = 45 beyond it. Half the
    // height keeps the point away from the top and bottom zones, and adding to the area is offered
    // in both cases.
    EXPECT_EQ(At(area, QPoint(30, middle)),
              (QList<AreaReference>{AreaReference(ReferenceLeftOf, area), AreaReference(ReferenceAddTo, area)}));
    EXPECT_EQ(At(area, QPoint(45, middle)), (QList<AreaReference>{AreaReference(ReferenceAddTo, area)}));
}

TEST_F(SuggestionTest, OverlappingSuggestionsAreShownInTurn) {
    TwoAreas();
    manager->setBorderSensitivity(20);
    // Short enough for the index to go from 0 to 1 and back well within the two-second waits
    // below.
    manager->setSuggestionSwitchInterval(30);
    ToolWindowManagerArea* right = AreaOf(c);
    pointer.buttons = Qt::LeftButton;
    pointer.position = right->mapToGlobal(QPoint(5, right->height() / 2));
    manager->execDrag({a});
    // Left of the right-hand area, then into it; the neighbour's right side is not offered.
    ASSERT_EQ(manager->dropSuggestions(),
              (QList<AreaReference>{AreaReference(ReferenceLeftOf, right), AreaReference(ReferenceAddTo, right)}));
    EXPECT_EQ(manager->currentDropSuggestionIndex(), 0);
    ASSERT_NE(VisibleBand(), nullptr);
    EXPECT_EQ(VisibleBand()->shape(), QRubberBand::Line);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->currentDropSuggestionIndex() == 1; }, 2000));
    EXPECT_EQ(VisibleBand()->shape(), QRubberBand::Rectangle);
    // The band is positioned inside the manager's window, so the expected rectangle is mapped to
    // the manager and not to the screen.
    EXPECT_EQ(VisibleBand()->geometry(), QRect(right->mapTo(manager.get(), QPoint(0, 0)), right->size()));
    // The drop takes the suggestion that is current at that moment, so the test waits for index 0
    // to return and then drops without waiting again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->currentDropSuggestionIndex() == 0; }, 2000));
    EXPECT_EQ(VisibleBand()->shape(), QRubberBand::Line);

    EXPECT_EQ(DragIndicator()->pos(), pointer.position + QPoint(1, 1));
    EXPECT_TRUE(DragIndicator()->isVisible());
    QSignalSpy finished(manager.get(), &ToolWindowManager::TabDragFinished);
    // A position update that finds no button held ends the drag, which is how a release is
    // scripted.
    pointer.buttons = Qt::NoButton;
    manager->updateDragPosition();
    // Dropped left of c, a leaves A(a,b) and becomes an area of its own in the existing horizontal
    // splitter, with no nested splitter around a and c.
    EXPECT_EQ(Layout(), "H[A(b) A(a) A(c)]") << "dropped at the suggestion shown";
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(DragIndicator()->isVisible());
    EXPECT_EQ(VisibleBand(), nullptr);
}

TEST_F(SuggestionTest, SplittersOfferOnlyTheSidesAcrossTheirOrientation) {
    struct Row {
        Qt::Orientation orientation;
        ReferenceType offered;
    };
    // A vertical splitter stacks its children, so only left and right lie across it; a horizontal
    // one leaves top and bottom.
    for (const Row& row : {Row{Qt::Vertical, ReferenceLeftOf}, Row{Qt::Horizontal, ReferenceTopOf}}) {
        SCOPED_TRACE(row.orientation == Qt::Vertical ? "vertical" : "horizontal");
        Apply(Tree(SplitterOf(row.orientation, 1.0, Children(Tab(1.0, {a}), Tab(1.0, {b})))));
        auto* splitter = manager->findChild<QSplitter*>();
        // Near the top-left corner both the left and the top zone hold the pointer; near the
        // bottom-right corner both the right and the bottom zone.
        QList<ReferenceType> sides;
        for (QPoint corner : {QPoint(3, 3), QPoint(splitter->width() - 3, splitter->height() - 3)}) {
            for (const AreaReference& suggestion : At(splitter, corner)) {
                // The areas inside the splitter may give suggestions at the same point, so only
                // those that name the splitter itself are counted.
                if (suggestion.widget() == splitter) {
                    sides << static_cast<ReferenceType>(suggestion.referenceType());
                }
            }
        }
        const ReferenceType opposite = row.offered == ReferenceLeftOf ? ReferenceRightOf : ReferenceBottomOf;
        // The list is filled corner by corner, so for the vertical splitter it must be left, then
        // right. A top or bottom entry, or a repeated one, would fail the comparison.
        EXPECT_EQ(sides, (QList<ReferenceType>{row.offered, opposite}));
    }
}

TEST_F(SuggestionTest, AnEmptyWrapperOffersEmptySpaceOverTheWholeMainWrapper) {
    // No layout has been applied, so the wrapper holds no area yet.
    auto* wrapper = manager->findChild<ToolWindowManagerWrapper*>();
    EXPECT_EQ(At(wrapper, QPoint(50, 50)), (QList<AreaReference>{AreaReference(EmptySpaceArea)}));
    // Finding suggestions is enough to show the band; no drag was started here.
    ASSERT_NE(VisibleBand(), nullptr);
    EXPECT_EQ(VisibleBand()->shape(), QRubberBand::Rectangle);
    EXPECT_EQ(VisibleBand()->parentWidget(), manager.get());
    EXPECT_EQ(VisibleBand()->geometry(), QRect(wrapper->mapTo(manager.get(), QPoint(0, 0)), wrapper->size()));
}

TEST_F(SuggestionTest, SensitiveZonesAndPlaceholdersFollowTheSides) {
    Apply(Tree(SplitterOf(Qt::Horizontal, 1.0,
                          Children(Tab(1.0, {a}), SplitterOf(Qt::Vertical, 1.0, Children(Tab(1.0, {b}), Tab(1.0, {c})))))));
    manager->setBorderSensitivity(10);
    manager->setRubberBandLineWidth(8);
    auto* outer = qobject_cast<QSplitter*>(AreaOf(a)->parentWidget());
    // The two handle widths differ so that each expected shift shows which splitter it came from:
    // 6 / 2 + 8 / 2 = 7 for the outer one, 4 / 2 + 8 / 2 = 6 for the inner.
    outer->setHandleWidth(6);
    auto* inner = qobject_cast<QSplitter*>(AreaOf(b)->parentWidget());
    inner->setHandleWidth(4);
    // Lets the new handle widths reach the layout before the sizes below are read.
    QCoreApplication::processEvents();
    ToolWindowManagerArea* first = AreaOf(a);
    ToolWindowManagerArea* lower = AreaOf(c);
    const int w = lower->width();
    const int h = lower->height();
    struct Row {
        const char* name;
        QWidget* widget;
        ReferenceType side;
        QRect sensitive;
        QRect placeholder;
    };
    const int fw = first->width();
    const int fh = first->height();
    const int iw = inner->width();
    const int ih = inner->height();
    // A sensitive zone reaches 10 pixels to both sides of its edge, hence 20 wide from -10. A
    // placeholder is 8 wide and lies inside the widget, unless a handle of the parent splitter
    // precedes that edge; then it is centred on the handle. The lower area's top placeholder thus
    // starts at -6, while its bottom one stays inside at h - 8.
    const Row rows[] = {
        {"top of the lower area, shifted onto the handle", lower, ReferenceTopOf, QRect(0, -10, w, 20),
         QRect(0, -(4 / 2 + 8 / 2), w, 8)},
        {"left of the lower area: its splitter is vertical, no shift", lower, ReferenceLeftOf, QRect(-10, 0, 20, h),
         QRect(0, 0, 8, h)},
        {"bottom", lower, ReferenceBottomOf, QRect(0, h - 10, w, 20), QRect(0, h - 8, w, 8)},
        {"right", lower, ReferenceRightOf, QRect(w - 10, 0, 20, h), QRect(w - 8, 0, 8, h)},
        {"left of the first area: no shift", first, ReferenceLeftOf, QRect(-10, 0, 20, fh), QRect(0, 0, 8, fh)},
        {"left of the inner splitter, shifted onto the outer handle", inner, ReferenceLeftOf, QRect(-10, 0, 20, ih),
         QRect(-(6 / 2 + 8 / 2), 0, 8, ih)},
        {"top of the first area", first, ReferenceTopOf, QRect(0, -10, fw, 20), QRect(0, 0, fw, 8)},
        {"right of the inner splitter", inner, ReferenceRightOf, QRect(iw - 10, 0, 20, ih), QRect(iw - 8, 0, 8, ih)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(manager->sideSensitiveArea(row.widget, row.side), row.sensitive);
        EXPECT_EQ(manager->sidePlaceholderRect(row.widget, row.side), row.placeholder);
    }
    // Installed after the loop, so the list holds just the warnings of the two calls that pass a
    // reference which is not a side.
    WarningCapture warnings;
    EXPECT_TRUE(manager->sideSensitiveArea(first, ReferenceAddTo).isNull());
    EXPECT_TRUE(manager->sidePlaceholderRect(first, ReferenceAddTo).isNull());
    EXPECT_EQ(WarningCapture::Messages(), (QStringList{"invalid side", "invalid side"}));
}

TEST_F(SuggestionTest, ASecondDragWhileOneRunsIsRefused) {
    TwoAreas();
    pointer.buttons = Qt::LeftButton;
    pointer.position = AreaOf(c)->mapToGlobal(AreaOf(c)->rect().center());
    manager->execDrag({c});
    WarningCapture warnings;
    manager->execDrag({a});
    EXPECT_EQ(WarningCapture::Messages(), QStringList{"ToolWindowManager::execDrag: drag is already in progress"});
    // The first drag goes on: it drops c, not a.
    pointer.position = AreaOf(a)->mapToGlobal(AreaOf(a)->rect().center());
    // The button is still held, so this call only moves the drag over a's area; the next one
    // drops.
    manager->updateDragPosition();
    pointer.buttons = Qt::NoButton;
    manager->updateDragPosition();
    EXPECT_EQ(Layout(), "A(a,b,c)");
}

TEST_F(SuggestionTest, ADropOutsideEveryDockingWindowMovesNothing) {
    TwoAreas();
    pointer.buttons = Qt::LeftButton;
    pointer.position = QPoint(5000, 5000);
    pointer.window = nullptr;
    manager->execDrag({a});
    EXPECT_TRUE(manager->dropSuggestions().isEmpty());
    QStringList order;
    // The flag is read inside the handler to record its value at the time of the signal.
    QObject::connect(manager.get(), &ToolWindowManager::LayoutChanged,
                     [&] { order << (manager->IsLayoutChangedByUser() ? "layout user" : "layout program"); });
    QObject::connect(manager.get(), &ToolWindowManager::TabDragFinished, [&] { order << "finished"; });
    pointer.buttons = Qt::NoButton;
    manager->updateDragPosition();
    // The user layout change is signalled even though nothing moved, and before the drag is
    // reported as finished.
    EXPECT_EQ(order, (QStringList{"layout user", "finished"}));
    EXPECT_EQ(Layout(), "H[A(a,b) A(c)]");
    WarningCapture warnings;
    // With the drag already over, another finish only warns.
    manager->finishDrag();
    EXPECT_EQ(WarningCapture::Messages(), QStringList{"unexpected finishDrag"});
}

TEST_F(SuggestionTest, ADropIntoAFloatingWindowPlacesItsBandInThatWindow) {
    TwoAreas();
    pointer.position = QPoint(300, 250);
    manager->moveToolWindows({c}, NewFloatingArea);
    QWidget* floating = AreaOf(c)->window();
    floating->resize(200, 150);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(floating));
    ToolWindowManagerArea* area = AreaOf(c);
    // The scripted window must follow the position: the floating window is now the one under the
    // cursor, not the manager set in SetUp.
    pointer.window = floating;
    pointer.buttons = Qt::LeftButton;
    pointer.position = area->mapToGlobal(area->rect().center());
    manager->execDrag({b});
    ASSERT_EQ(manager->dropSuggestions(), (QList<AreaReference>{AreaReference(ReferenceAddTo, area)}));
    QRubberBand* band = nullptr;
    for (QRubberBand* candidate : floating->findChildren<QRubberBand*>()) {
        band = candidate->isVisible() ? candidate : band;
    }
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->parentWidget(), floating);
    EXPECT_EQ(band->geometry(), QRect(area->mapTo(floating, QPoint(0, 0)), area->size()));
    pointer.buttons = Qt::NoButton;
    manager->updateDragPosition();
    // b is appended after c in the floating window, and the manager's splitter is gone because a's
    // area is the only one left.
    EXPECT_EQ(Describe(floating), "A(c,b)");
    EXPECT_EQ(Layout(), "A(a)");
}

} // namespace SuggestionTests
