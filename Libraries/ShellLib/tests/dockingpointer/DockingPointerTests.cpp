// Drags with the real pointer on the X display (Xvfb): presses, moves and releases go through the
// X server, and the docking area sees them through its widgets' own event handling. Windows sit
// at fixed positions inside 640x480, because Xvfb runs no window manager.
#include "DockingTestSupport.h"

#include <PointerTesting/XTestPointer.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QRubberBand>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitterHandle>
#include <QTabBar>
#include <QTabWidget>

namespace DockingPointerTests {

using namespace DockingTest;
using namespace Qyr::Oskel::DockingArea;
using Qyr::Testing::XTestPointer;

namespace {

// The platform is chosen before any QApplication exists.
const bool xcbChosen = (XTestPointer::UseXcbPlatform(), true);

// Drives the manager through real X input: each test takes widget positions in screen coordinates,
// sends presses, moves and releases through XTestPointer, and reads the outcome from the manager's
// suggestions, signals and layout text. Input arrives asynchronously, so results of a release are
// awaited with qWaitFor before they are compared.
class PointerDragTest : public DockingFixture {
public:
    void SetUp() override {
        ASSERT_TRUE(xcbChosen);
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "these tests need an X display (xvfb-run)";
        DockingFixture::SetUp();
        // The window covers x 20 to 519 and y 20 to 319, which leaves room on the screen for
        // points outside it and for a floating window below.
        manager->setGeometry(20, 20, 500, 300);
        pointer = std::make_unique<XTestPointer>();
        ASSERT_TRUE(pointer->IsAvailable()) << pointer->Error().toStdString();
        // The X server applies the geometry later, and screen positions taken before that would be
        // wrong.
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager->geometry() == QRect(20, 20, 500, 300); }));
        // Parks the pointer outside the window, so that every test starts with nothing under it.
        ASSERT_TRUE(pointer->MoveTo(QPoint(630, 470)));
    }
    void TearDown() override {
        // Null when SetUp stopped before creating it.
        if (pointer) {
            // The button state belongs to the X server and outlives the fixture. A test that fails
            // in mid-drag would otherwise leave the button held for the next one.
            pointer->Release();
            pointer.reset();
        }
        DockingFixture::TearDown();
    }
    QTabBar* TabBarOf(QWidget* toolWindow) { return AreaOf(toolWindow)->findChild<QTabWidget*>()->tabBar(); }
    QPoint TabCentre(QWidget* toolWindow) {
        QTabBar* bar = TabBarOf(toolWindow);
        // Takes the area's tool window order as the tab order, so toolWindow must be in the area
        // that encloses it.
        return bar->mapToGlobal(bar->tabRect(AreaOf(toolWindow)->toolWindows().indexOf(toolWindow)).center());
    }
    QPoint Global(QWidget* widget, QPoint local) { return widget->mapToGlobal(local); }
    // Presses on a tab and leaves its tab bar downwards with the button held.
    void StartTabDrag(QWidget* toolWindow) {
        ASSERT_TRUE(pointer->MoveTo(TabCentre(toolWindow)));
        ASSERT_TRUE(pointer->Press());
        // Sixty pixels down takes the pointer off the bar, and the steps give the widgets several
        // move events on the way instead of one jump.
        ASSERT_TRUE(pointer->MoveInSteps(TabCentre(toolWindow) + QPoint(0, 60), 4));
    }
    QLabel* DragIndicator() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* label = qobject_cast<QLabel*>(widget); label && label->windowType() == Qt::ToolTip) {
                return label;
            }
        }
        return nullptr;
    }
    // Takes the window to search because the band is a child of the window it is shown in, which
    // may be a floating one.
    QRubberBand* VisibleBand(QWidget* window) {
        for (QRubberBand* band : window->findChildren<QRubberBand*>()) {
            if (band->isVisible()) {
                return band;
            }
        }
        return nullptr;
    }

    std::unique_ptr<XTestPointer> pointer;
};

} // namespace

TEST_F(PointerDragTest, MovingATabInsideItsTabBarOnlyReordersTabs) {
    Apply(Tree(Tab(1.0, {a, b, c}, 0)));
    QSignalSpy started(AreaOf(a), &ToolWindowManagerArea::DragStarted);
    QTabBar* bar = TabBarOf(a);
    ASSERT_TRUE(pointer->MoveTo(TabCentre(a)));
    ASSERT_TRUE(pointer->Press());
    // Two pixels short of the last tab's right edge and at its middle height, so the whole path
    // stays inside the bar.
    const QPoint end = bar->mapToGlobal(QPoint(bar->tabRect(2).right() - 2, bar->tabRect(2).center().y()));
    ASSERT_TRUE(pointer->MoveInSteps(end, 8));
    ASSERT_TRUE(pointer->Release());
    // a starts at index 0; any later index proves a reorder, without fixing how far the tab bar
    // moved it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return AreaOf(a)->toolWindows().indexOf(a) > 0; }));
    EXPECT_TRUE(started.isEmpty());
    // The label may not exist when no drag has run, hence the null check first.
    EXPECT_FALSE(DragIndicator() && DragIndicator()->isVisible());
    EXPECT_EQ(manager->toolWindows().size(), 3);
}

TEST_F(PointerDragTest, LeavingTheTabBarStartsADockingDragOfThatTab) {
    TwoAreas();
    QSignalSpy started(AreaOf(a), &ToolWindowManagerArea::DragStarted);
    StartTabDrag(a);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0][0].value<QWidgetList>(), QWidgetList{a});
    ASSERT_NE(DragIndicator(), nullptr);
    EXPECT_TRUE(DragIndicator()->isVisible());
    // The indicator sits one pixel right of and below the cursor, here and after each move.
    EXPECT_EQ(DragIndicator()->pos(), QCursor::pos() + QPoint(1, 1));

    ToolWindowManagerArea* target = AreaOf(c);
    ASSERT_TRUE(pointer->MoveInSteps(Global(target, target->rect().center()), 5));
    EXPECT_EQ(manager->dropSuggestions(), (QList<AreaReference>{AreaReference(ReferenceAddTo, target)}));
    EXPECT_EQ(DragIndicator()->pos(), QCursor::pos() + QPoint(1, 1));
    QSignalSpy finished(manager.get(), &ToolWindowManager::TabDragFinished);
    ASSERT_TRUE(pointer->Release());
    // The release goes through the X server, so the drop happens only once the event loop has
    // delivered it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == 1; }));
    EXPECT_EQ(Layout(), "H[A(b) A(c,a)]");
}

TEST_F(PointerDragTest, DraggingFromTheEmptyPartOfATabBarMovesTheCurrentToolWindow) {
    TwoAreas();
    QTabBar* bar = TabBarOf(a);
    ToolWindowManagerArea* source = AreaOf(a);
    // Under the plain style a tab bar is only as wide as its tabs; in document mode it spans the
    // area, as the shell's theme draws it.
    source->findChild<QTabWidget*>()->setDocumentMode(true);
    // Tab 1 is the last of two. The wait asks for 40 free pixels after it, so the press 20 pixels
    // past it lands on the bar but on no tab.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->width() > bar->tabRect(1).right() + 40; }));
    QSignalSpy started(source, &ToolWindowManagerArea::DragStarted);
    const QPoint empty = bar->mapToGlobal(QPoint(bar->tabRect(1).right() + 20, bar->height() / 2));
    ASSERT_GT(source->width(), bar->tabRect(1).right() + 20) << "the tab bar has an empty part";
    ASSERT_TRUE(pointer->MoveTo(empty));
    ASSERT_TRUE(pointer->Press());
    ToolWindowManagerArea* target = AreaOf(c);
    ASSERT_TRUE(pointer->MoveInSteps(Global(target, target->rect().center()), 8));
    ASSERT_EQ(started.size(), 1);
    // No tab was hit, so the current tool window is dragged; TwoAreas makes index 1, b, current.
    EXPECT_EQ(started[0][0].value<QWidgetList>(), QWidgetList{b}) << "b is current";
    ASSERT_TRUE(pointer->Release());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Layout() == "H[A(a) A(c,b)]"; })) << Layout();
}

TEST_F(PointerDragTest, RestingOverTwoSuggestionsCyclesThemAndTheDropTakesTheOneShown) {
    struct Row {
        const char* name;
        int shown;
        const char* layout;
    };
    for (const Row& row : {Row{"the side, shown first", 0, "H[A(b) A(a) A(c)]"},
                           Row{"the area, shown after one interval", 1, "H[A(b) A(c,a)]"}}) {
        SCOPED_TRACE(row.name);
        // Each row gets a new manager and new tool windows, so no layout or timer carries over.
        // The earlier round's entries stay in the fixture's list, but they are QPointers and read
        // null once their widgets are deleted, so the next TearDown deletes nothing twice.
        TearDown();
        SetUp();
        TwoAreas();
        manager->setBorderSensitivity(20);
        // Long enough to release on the first suggestion before the switch, and short enough for
        // the second to come within the three-second wait.
        manager->setSuggestionSwitchInterval(700);
        StartTabDrag(a);
        ToolWindowManagerArea* target = AreaOf(c);
        // x = 6 is inside the left zone of 20, so both the side and the area are offered.
        ASSERT_TRUE(pointer->MoveInSteps(Global(target, QPoint(6, target->height() / 2)), 4));
        ASSERT_EQ(manager->dropSuggestions(),
                  (QList<AreaReference>{AreaReference(ReferenceLeftOf, target), AreaReference(ReferenceAddTo, target)}));
        if (row.shown == 1) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return manager->currentDropSuggestionIndex() == 1; }, 3000));
        }
        ASSERT_EQ(manager->currentDropSuggestionIndex(), row.shown);
        ASSERT_TRUE(pointer->Release());
        EXPECT_TRUE(QTest::qWaitFor([&] { return Layout() == row.layout; })) << Layout();
    }
}

TEST_F(PointerDragTest, ReleasingOutsideEveryDockingWindowMovesNothing) {
    TwoAreas();
    // The drag starts before the handlers are connected, so the list records only what follows.
    StartTabDrag(a);
    QStringList order;
    QObject::connect(manager.get(), &ToolWindowManager::LayoutChanged,
                     [&] { order << (manager->IsLayoutChangedByUser() ? "layout user" : "layout program"); });
    QObject::connect(manager.get(), &ToolWindowManager::TabDragFinished, [&] { order << "finished"; });
    // Right of and below the manager, which ends at x 519 and y 319.
    ASSERT_TRUE(pointer->MoveInSteps(QPoint(600, 450), 6));
    EXPECT_TRUE(manager->dropSuggestions().isEmpty());
    ASSERT_TRUE(pointer->Release());
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.contains("finished"); }));
    EXPECT_EQ(order, (QStringList{"layout user", "finished"}));
    EXPECT_EQ(Layout(), "H[A(a,b) A(c)]");
}

TEST_F(PointerDragTest, ADropIntoAFloatingWindowShowsItsBandThere) {
    TwoAreas();
    ASSERT_TRUE(pointer->MoveTo(QPoint(300, 340)));
    manager->moveToolWindows({c}, NewFloatingArea);
    QWidget* floating = AreaOf(c)->window();
    // Starts at y 340, below the manager's last row at 319, so the two windows never overlap and
    // the one under the pointer is unambiguous.
    floating->setGeometry(300, 340, 220, 120);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(floating));
    ASSERT_TRUE(QTest::qWaitFor([&] { return floating->geometry() == QRect(300, 340, 220, 120); }));
    StartTabDrag(a);
    ToolWindowManagerArea* target = AreaOf(c);
    ASSERT_TRUE(pointer->MoveInSteps(Global(target, target->rect().center()), 6));
    ASSERT_EQ(manager->dropSuggestions(), (QList<AreaReference>{AreaReference(ReferenceAddTo, target)}));
    QRubberBand* band = VisibleBand(floating);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->parentWidget(), floating);
    EXPECT_EQ(band->geometry(), QRect(target->mapTo(floating, QPoint(0, 0)), target->size()));
    ASSERT_TRUE(pointer->Release());
    // Awaits the floating window's own content, since the drop changes both windows; the manager
    // is then left with b alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Describe(floating) == "A(c,a)"; })) << Describe(floating).toStdString();
    EXPECT_EQ(Layout(), "A(b)");
}

TEST_F(PointerDragTest, DraggingASplitterHandleIsAUserLayoutChange) {
    TwoAreas();
    auto* splitter = manager->findChild<QSplitter*>();
    // Handle 1 lies between the two areas; QSplitter keeps handle 0 hidden.
    QSplitterHandle* handle = splitter->handle(1);
    QStringList order;
    QObject::connect(manager.get(), &ToolWindowManager::LayoutChanged,
                     [&] { order << (manager->IsLayoutChangedByUser() ? "layout user" : "layout program"); });
    QObject::connect(manager.get(), &ToolWindowManager::SplitterMoved, [&] { order << "splitter"; });
    const int before = AreaOf(a)->width();
    const QPoint grip = Global(handle, handle->rect().center());
    ASSERT_TRUE(pointer->MoveTo(grip));
    ASSERT_TRUE(pointer->Press());
    ASSERT_TRUE(pointer->MoveInSteps(grip + QPoint(-60, 0), 4));
    ASSERT_TRUE(pointer->Release());
    // The pointer moves 60 pixels left; asking for more than 30 leaves room for a grip that does
    // not follow exactly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return AreaOf(a)->width() < before - 30; }));
    ASSERT_GE(order.size(), 2);
    EXPECT_EQ(order.mid(0, 2), (QStringList{"layout user", "splitter"}));
    // How many moves arrive can vary, so the count is not fixed. An even total fits one layout
    // change and one splitter signal per move, and the first pair also shows their order.
    EXPECT_EQ(order.size() % 2, 0);
}

TEST_F(PointerDragTest, TheBandShownOnScreenIsWhereItsGeometrySays) {
    TwoAreas();
    manager->setBorderSensitivity(20);
    manager->setRubberBandLineWidth(8);
    manager->setSuggestionSwitchInterval(600000);
    const QString folder = QStringLiteral(QYR_DOCKING_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    QScreen* screen = QGuiApplication::primaryScreen();
    ToolWindowManagerArea* target = AreaOf(c);
    ASSERT_TRUE(pointer->MoveTo(Global(target, QPoint(target->width() - 5, target->height() - 5))));
    QCoreApplication::processEvents();
    // Window 0 is the whole screen, so global positions serve directly as pixel positions in the
    // image.
    const QImage before = screen->grabWindow(0).toImage();
    before.save(folder + "/docking-before.png");

    StartTabDrag(a);
    ASSERT_TRUE(pointer->MoveInSteps(Global(target, QPoint(6, target->height() / 2)), 4));
    ASSERT_EQ(manager->dropSuggestions().size(), 2);
    for (int shown = 0; shown < 2; ++shown) {
        SCOPED_TRACE(shown == 0 ? "line band" : "rectangle band");
        // The long interval keeps the timer still: the second band is stepped to by hand.
        if (shown == 1) {
            // Called by name through the meta-object, and run at once because the manager lives in
            // this thread.
            QMetaObject::invokeMethod(manager.get(), "showNextDropSuggestion");
        }
        QRubberBand* band = VisibleBand(manager.get());
        ASSERT_NE(band, nullptr);
        ASSERT_EQ(band->shape(), shown == 0 ? QRubberBand::Line : QRubberBand::Rectangle);
        // The band is painted once the event loop ran; the grab reads the X server's pixels.
        ASSERT_TRUE(QTest::qWaitFor([&] { return band->isVisible() && !band->visibleRegion().isEmpty(); }));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QImage grab = screen->grabWindow(0).toImage();
        grab.save(folder + QString("/docking-suggestion-%1.png").arg(shown));
        // The images cover the screen, so the band's rectangle is needed in global coordinates.
        const QRect global(band->mapToGlobal(QPoint(0, 0)), band->size());
        // Along each edge of the band, away from the corners, the screen changed.
        int changed = 0;
        int probes = 0;
        // Nine positions on four edges make 36 probes, at tenths of the width and height. QRect's
        // right and bottom are the last pixels inside, so all probes fall on the band.
        for (int i = 1; i <= 9; ++i) {
            const int x = global.left() + global.width() * i / 10;
            const int y = global.top() + global.height() * i / 10;
            for (QPoint probe : {QPoint(x, global.top()), QPoint(x, global.bottom()), QPoint(global.left(), y),
                                 QPoint(global.right(), y)}) {
                ++probes;
                changed += before.pixel(probe) != grab.pixel(probe) ? 1 : 0;
            }
        }
        // 36 * 9 / 10 gives 32, so up to four probes may keep their old colour, where the band
        // happens to match what was below it.
        EXPECT_GE(changed, probes * 9 / 10) << changed << " of " << probes;
        // A region away from the band and the indicator did not change.
        const QRect still(manager->mapToGlobal(QPoint(20, manager->height() - 40)), QSize(30, 20));
        // Guards the comparison: a band reaching into the patch would make the pixel check
        // meaningless.
        ASSERT_FALSE(still.intersects(global));
        for (int y = still.top(); y <= still.bottom(); ++y) {
            for (int x = still.left(); x <= still.right(); ++x) {
                ASSERT_EQ(before.pixel(x, y), grab.pixel(x, y)) << x << "," << y;
            }
        }
    }
    // Ends the drag while the manager is still alive; the resulting layout is not checked here.
    ASSERT_TRUE(pointer->Release());
}

} // namespace DockingPointerTests
