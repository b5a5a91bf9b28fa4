// The minimized scroll bar on the manual clock: thin at first, full 100 ms after the pointer
// arrives, the shrink 1000 ms after it leaves with its 200 ms eased animation stepped by a test
// animation driver, and the transient bar's switching of its area's policy. The pointer's arrival
// is given to the bar as Qt gives it (the under-mouse flag, then the enter event).
#include "KnobsetTestSupport.h"
#include "KnobsetTimer.h"

#include "Knobset/MinimizedScrollBar.h"

#include <QAnimationDriver>
#include <QEasingCurve>
#include <QListWidget>
#include <QSignalSpy>
#include <QStyle>

#include <memory>

namespace KnobsetMinimizedScrollBarTests {

using namespace Ynk::Components;
using Ynk::Components::Detail::ManualClock;

namespace {

// An animation driver whose time the test moves.
class SteppedAnimationDriver : public QAnimationDriver
{
public:
    // Replaces the driver's real clock, so animations stand still between steps however long the
    // test takes.
    qint64 elapsed() const override { return m_elapsed; }
    void step(int milliseconds)
    {
        // The time has to move before advance(), because advance() makes the running animations
        // read elapsed() and update to it.
        m_elapsed += milliseconds;
        advance();
    }

private:
    qint64 m_elapsed = 0;
};

void pointerEnters(QWidget* widget)
{
    // underMouse() reads this attribute, and sending an event by hand does not set it. It is set
    // first so that a handler, or a timer that fires later, finds the pointer where the event says
    // it is.
    widget->setAttribute(Qt::WA_UnderMouse, true);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(widget, &enter);
}

void pointerLeaves(QWidget* widget)
{
    widget->setAttribute(Qt::WA_UnderMouse, false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// Lets the area lay its bars out again (layout requests travel through the bar's container).
void settleLayouts()
{
    // Handling one layout request can post another to a parent, so a single pass may stop halfway;
    // five passes let the chain run out.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

int fullExtent(const QWidget* bar)
{
    // Passing the bar itself lets the style answer for this widget, including its current
    // minimized property.
    return bar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
}

// A shown list whose vertical bar is a minimized bar with something to scroll.
struct ListWithBar
{
    ListWithBar()
    {
        list = std::make_unique<QListWidget>();
        // A hundred rows are far more than 150 pixels can show, so the bar has a range to scroll
        // and stays visible under the default policy.
        for (int i = 0; i < 100; ++i)
            list->addItem(QString("Row %1").arg(i));
        bar = new MinimizedScrollBarVertical;
        // The list takes ownership of the bar and deletes the one it had.
        list->setVerticalScrollBar(bar);
        list->resize(200, 150);
        list->show();
        QApplication::processEvents();
    }
    std::unique_ptr<QListWidget> list;
    // Not owned: the bar dies with the list.
    MinimizedScrollBar* bar = nullptr;
};

class MinimizedScrollBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KnobsetTest::application();
        KnobsetTest::applyProbeTheme();
    }
    // A fixture member is built before the test body runs and destroyed after it, so it outlives
    // the bars and lists that the tests create.
    ManualClock clock;
};

} // namespace

TEST_F(MinimizedScrollBarTest, ANewBarIsThinWithTheStylesThinExtent)
{
    for (Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        MinimizedScrollBar bar(nullptr, orientation);
        EXPECT_TRUE(bar.isMinimized());
        EXPECT_FALSE(bar.isTransient());
        // -1 means that no shrink animation is running; while one runs, the value is the current
        // thickness.
        EXPECT_EQ(bar.getAnimatedSize(), -1);
        EXPECT_TRUE(bar.property("minimized").toBool()) << "the style reads the bar's own property";
        const QSize hint = bar.sizeHint();
        EXPECT_EQ(orientation == Qt::Vertical ? hint.width() : hint.height(), 5);
        EXPECT_EQ(bar.minimumSizeHint(), hint);
    }
    EXPECT_EQ(MinimizedScrollBarHorizontal().orientation(), Qt::Horizontal);
    EXPECT_EQ(MinimizedScrollBarVertical().orientation(), Qt::Vertical);
}

TEST_F(MinimizedScrollBarTest, GrowsOnlyWhenThePointerStays100Milliseconds)
{
    ListWithBar view;
    MinimizedScrollBar* bar = view.bar;
    QSignalSpy changes(bar, &MinimizedScrollBar::minimizedChanged);

    pointerEnters(bar);
    clock.advance(60);
    // The two waits add up to 120 ms, more than the delay, so the bar would grow here if leaving
    // had not cancelled the first wait.
    pointerLeaves(bar);
    clock.advance(60);
    EXPECT_TRUE(bar->isMinimized()) << "left before the delay ran out";
    EXPECT_EQ(changes.count(), 0);

    pointerEnters(bar);
    // 99 and then 1 pin the delay to exactly 100 ms, counted from the second arrival.
    clock.advance(99);
    EXPECT_TRUE(bar->isMinimized());
    clock.advance(1);
    EXPECT_FALSE(bar->isMinimized());
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toBool(), false);
    EXPECT_EQ(bar->sizeHint().width(), QScrollBar(Qt::Vertical).sizeHint().width()) << "full at once";
    EXPECT_EQ(bar->getAnimatedSize(), -1);
}

TEST_F(MinimizedScrollBarTest, ShrinksOneSecondAfterLeavingUnlessThePointerComesBack)
{
    ListWithBar view;
    MinimizedScrollBar* bar = view.bar;
    pointerEnters(bar);
    clock.advance(100);
    ASSERT_FALSE(bar->isMinimized());

    pointerLeaves(bar);
    // Back after 900 ms, then 2000 ms more: a shrink still pending from the first leave would have
    // come due 100 ms into that wait. The next leave starts a whole new second.
    clock.advance(900);
    pointerEnters(bar);
    clock.advance(2000);
    EXPECT_FALSE(bar->isMinimized()) << "coming back within the second cancels the shrink";

    pointerLeaves(bar);
    clock.advance(999);
    EXPECT_FALSE(bar->isMinimized());
    clock.advance(1);
    EXPECT_TRUE(bar->isMinimized());
}

TEST_F(MinimizedScrollBarTest, TheShrinkFollowsInOutQuadraticEasing)
{
    SteppedAnimationDriver driver;
    // Installed before the animation starts, because the driver takes over the timing of the
    // animations in this thread; it is taken out again at the end for the tests that follow.
    driver.install();
    ListWithBar view;
    MinimizedScrollBar* bar = view.bar;
    pointerEnters(bar);
    clock.advance(100);
    // Without this the bar could still have its thin geometry, and the animation would then have
    // no distance to cover.
    settleLayouts();
    const int full = bar->geometry().width();
    ASSERT_EQ(full, fullExtent(bar)) << "the area laid the full bar out";

    pointerLeaves(bar);
    clock.advance(1000);
    ASSERT_TRUE(bar->isMinimized());
    EXPECT_EQ(bar->getAnimatedSize(), full) << "the animation starts from the bar's thickness";
    settleLayouts(); // the animation timers start on the event loop

    const QEasingCurve curve(QEasingCurve::InOutQuad);
    int elapsed = 0;
    for (int at : {50, 100, 150}) {
        // step() takes a difference, so each pass moves 50 ms further along the 200 ms.
        driver.step(at - elapsed);
        elapsed = at;
        // For a full width of 13, the curve gives 0.125, 0.5 and 0.875 at the three times, so the
        // thickness is 12, 9 and 6. The tolerance of 1 allows for whole-pixel values.
        const double expected = full + (5 - full) * curve.valueForProgress(at / 200.0);
        EXPECT_NEAR(bar->getAnimatedSize(), expected, 1.0) << "at " << at << " ms";
        EXPECT_EQ(bar->sizeHint().width(), bar->getAnimatedSize()) << "the hint follows the animation";
    }
    // Brings the total to 210 ms, past the end, after which the thin extent comes from the style
    // again.
    driver.step(60);
    EXPECT_EQ(bar->getAnimatedSize(), -1);
    EXPECT_EQ(bar->sizeHint().width(), 5);
    driver.uninstall();
}

TEST_F(MinimizedScrollBarTest, ADisabledBarNeitherGrowsNorShrinks)
{
    ListWithBar view;
    MinimizedScrollBar* bar = view.bar;
    bar->setEnabled(false);
    pointerEnters(bar);
    clock.advance(500);
    EXPECT_TRUE(bar->isMinimized());

    bar->setEnabled(true);
    clock.advance(100);
    // The enter event is sent anew after enabling, since the earlier one was ignored while the bar
    // was disabled.
    pointerEnters(bar);
    clock.advance(100);
    ASSERT_FALSE(bar->isMinimized());
    // Disabled while full, so the leave finds a bar that may not start its shrink; 3000 ms is
    // three times the usual delay.
    bar->setEnabled(false);
    pointerLeaves(bar);
    clock.advance(3000);
    EXPECT_FALSE(bar->isMinimized()) << "no shrink was scheduled";
}

TEST_F(MinimizedScrollBarTest, ATransientBarSwitchesItsAreasPolicyAfter100MillisecondsOverTheArea)
{
    ListWithBar view;
    QListWidget* list = view.list.get();
    MinimizedScrollBar* bar = view.bar;
    // Both policies start as AlwaysOn, which differs from the AlwaysOff and AsNeeded that the bar
    // sets itself, so the restored value at the end cannot be mistaken for one of those.
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    QSignalSpy transient(bar, &MinimizedScrollBar::transientChanged);
    bar->setTransient(true);
    EXPECT_EQ(transient.count(), 1);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << "the pointer is not over the area";
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << "only its own orientation";

    pointerEnters(list);
    clock.advance(99);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    clock.advance(1);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    // The bar was full; the area losing the pointer switches it off and thin at once.
    pointerEnters(bar);
    clock.advance(100);
    ASSERT_FALSE(bar->isMinimized());
    // Leaving the bar alone would shrink it after a second. No time passes before the checks, so
    // the thin state must come from leaving the list.
    pointerLeaves(bar);
    pointerLeaves(list);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(bar->isMinimized());

    // Entering and leaving within the delay leaves it off.
    pointerEnters(list);
    // 50 ms inside and 100 ms outside add up to more than the delay, so a pending switch that was
    // not cancelled would show.
    clock.advance(50);
    pointerLeaves(list);
    clock.advance(100);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // Turning transient off gives the area the policy it had before the bar first changed it.
    bar->setTransient(false);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(transient.count(), 2);
    pointerEnters(list);
    clock.advance(200);
    pointerLeaves(list);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << "no longer its business";
}

TEST_F(MinimizedScrollBarTest, ABarThatIsNotTransientNeverTouchesThePolicies)
{
    ListWithBar view;
    QListWidget* list = view.list.get();
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pointerEnters(list);
    clock.advance(200);
    pointerLeaves(list);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Repeated with the bar disabled, since that is a separate state in which the area's policy
    // must also stay as its owner set it.
    view.bar->setEnabled(false);
    pointerEnters(list);
    clock.advance(200);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(MinimizedScrollBarTest, ADisabledTransientBarKeepsItsAreaOff)
{
    ListWithBar view;
    // The pointer is not over the list, so this already turns the policy off. Disabling the bar
    // afterwards must keep the 100 ms switch from turning it on.
    view.bar->setTransient(true);
    view.bar->setEnabled(false);
    pointerEnters(view.list.get());
    clock.advance(200);
    EXPECT_EQ(view.list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

} // namespace KnobsetMinimizedScrollBarTests
