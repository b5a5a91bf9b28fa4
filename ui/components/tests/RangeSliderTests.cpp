// The range slider: setting the range (swapped, clamped, unchanged) and the order of its signals,
// bounds that re-clamp the handles, presses and drags of a handle and of the range, the input
// pop-ups (placement, hide timer on the manual clock, focus loss, typing) and the Probe theme's
// pixels of groove, band and handles. Mouse events are given to the slider as Qt delivers them.
#include "KnobsetTestSupport.h"
#include "KnobsetPaint.h"
#include "KnobsetTimer.h"

#include "Knobset/RangeSlider.h"

#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QPainter>
#include <QTest>

#include <algorithm>

#include <memory>

namespace KnobsetRangeSliderTests {

using namespace Ynk::Components;
using Ynk::Components::Detail::ManualClock;

namespace {

// Builds one mouse event and delivers it synchronously, so a test can check the slider on the very
// next line. The result is the event's accepted flag, which is how press() tells a taken press
// from a refused one.
bool sendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    // A QMouseEvent starts out accepted. Clearing the flag first means that true comes back only
    // if a handler accepted the event.
    event.setAccepted(false);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

bool press(QWidget* w, QPoint pos)
{
    // For a press the button appears twice: as the cause of the event and in the set of buttons
    // held once it has happened.
    return sendMouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
}

void moveHeld(QWidget* w, QPoint pos)
{
    // No button causes a move, so the first argument is NoButton; the held left button in the
    // second is what makes it a drag.
    sendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton);
}

void hoverAt(QWidget* w, QPoint pos)
{
    // QApplication does not pass a move with no button held to a widget without mouse tracking, so
    // the hover tests depend on the tracking that the first test checks.
    sendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
}

void release(QWidget* w, QPoint pos)
{
    // The button set describes the state after the event, so the released button is missing from
    // it.
    sendMouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

// The slider's handle rectangle for a value, as the style places it.
QRect handleRect(const RangeSlider& slider, int value)
{
    return KnobsetTest::sliderHandleRect(slider, value);
}

// Finds each pop-up as the parent of a spin box, so index i here belongs to index i of
// findChildren<QSpinBox*>(). The tests use 0 for the minimum handle and 1 for the maximum.
QList<QWidget*> popupsOf(const RangeSlider& slider)
{
    QList<QWidget*> popups;
    for (QSpinBox* spin : slider.findChildren<QSpinBox*>())
        popups << spin->parentWidget();
    return popups;
}

// Gives each test a shown slider of fixed size with bounds 0 to 100, under the Probe theme. Pixel
// positions are still taken from handleRect() rather than written as numbers, because they depend
// on the style's metrics.
class RangeSliderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs the application object before the first widget is built, and the theme is
        // applied before the slider exists so that the slider is polished under it.
        KnobsetTest::application();
        KnobsetTest::applyProbeTheme();
        slider = std::make_unique<RangeSlider>();
        slider->setRange(0, 100);
        slider->resize(300, 40);
        slider->show();
        // Delivers the events that show() and resize() left pending, so that the tests start from
        // a settled layout.
        QApplication::processEvents();
    }
    // Declared before the slider: it exists when SetUp creates the slider and is destroyed after
    // it.
    ManualClock clock;
    std::unique_ptr<RangeSlider> slider;
};

} // namespace

TEST_F(RangeSliderTest, StartsAsAHorizontalRangeSliderForTheStyle)
{
    // A slider of its own, because the fixture's has already been given bounds and shown. Its
    // bounds are still QAbstractSlider's default 0 to 99, which is why the maximum handle is
    // expected at 99.
    RangeSlider fresh;
    EXPECT_EQ(fresh.orientation(), Qt::Horizontal);
    EXPECT_TRUE(fresh.hasMouseTracking());
    EXPECT_TRUE(fresh.property("rangeSlider").toBool());
    EXPECT_EQ(fresh.getMinHandleValue(), 0);
    EXPECT_EQ(fresh.getMaxHandleValue(), 99);
    EXPECT_TRUE(fresh.getCanShowInputPopups());
    EXPECT_EQ(fresh.getPopupPosition(), RangeSlider::POPUPS_BELOW);
    EXPECT_FALSE(fresh.isMinimumHandleDown());
    EXPECT_FALSE(fresh.isMaximumHandleDown());
    EXPECT_EQ(fresh.findChildren<QSpinBox*>().size(), 2);
    for (QWidget* popup : popupsOf(fresh)) {
        EXPECT_TRUE(popup->windowFlags() & Qt::ToolTip);
        EXPECT_FALSE(popup->isVisible());
        EXPECT_EQ(popup->width(), popup->style()->pixelMetric(QStyle::PM_ToolBarIconSize) + 3);
    }
}

TEST_F(RangeSliderTest, SetSliderRangeSortsClampsAndSignalsInOrder)
{
    struct Row
    {
        const char* name;
        int a, b;
        int min, max;
        // The signals expected from the call, in order; an empty list means that the call must
        // stay silent.
        QStringList emitted;
    };
    // The rows run in sequence and each starts from the handles the row before left behind. "same
    // again" is silent only because "swapped" ended at 10 and 20, and the next row reports no
    // minimum because only 20 changes, to 30. Reordering the rows changes the expected signals.
    const Row rows[] = {
        {"swapped", 20, 10, 10, 20, {"range 10 20", "min 10", "max 20"}},
        {"same again", 10, 20, 10, 20, {}},
        {"only the maximum", 10, 30, 10, 30, {"range 10 30", "max 30"}},
        {"clamped", -50, 500, 0, 100, {"range 0 100", "min 0", "max 100"}},
        {"equal", 40, 40, 40, 40, {"range 40 40", "min 40", "max 40"}},
    };
    QStringList log;
    QObject::connect(slider.get(), &RangeSlider::sliderRangeChanged, [&](int lo, int hi) { log << QString("range %1 %2").arg(lo).arg(hi); });
    QObject::connect(slider.get(), &RangeSlider::minHandleValueChanged, [&](int v) { log << QString("min %1").arg(v); });
    QObject::connect(slider.get(), &RangeSlider::maxHandleValueChanged, [&](int v) { log << QString("max %1").arg(v); });
    // Sets a starting point from which the first row moves both handles, 0 to 10 and 99 to 20.
    // Whatever this call emits is dropped by the clear() at the top of the loop.
    slider->setSliderRange(0, 99);
    for (const Row& row : rows) {
        log.clear();
        slider->setSliderRange(row.a, row.b);
        EXPECT_EQ(slider->getMinHandleValue(), row.min) << row.name;
        EXPECT_EQ(slider->getMaxHandleValue(), row.max) << row.name;
        EXPECT_EQ(log, row.emitted) << row.name;
    }
    // The single-handle setters keep the order of the handles.
    slider->setSliderRange(10, 20);
    // A setter given a value beyond the other handle takes that handle along: with 10 and 20 set,
    // a minimum of 30 lifts the maximum to 30. The maximum of 5 below then pulls the minimum down
    // from 30.
    slider->setMinHandleValue(30);
    EXPECT_EQ(slider->getMinHandleValue(), 30);
    EXPECT_EQ(slider->getMaxHandleValue(), 30);
    slider->setMaxHandleValue(5);
    EXPECT_EQ(slider->getMinHandleValue(), 5);
    EXPECT_EQ(slider->getMaxHandleValue(), 5);
}

TEST_F(RangeSliderTest, NewBoundsReclampTheHandlesThatMoved)
{
    slider->setSliderRange(10, 90);
    // The spies are created after the handles are placed, so they count only what the new bounds
    // cause.
    QSignalSpy minimum(slider.get(), &RangeSlider::minHandleValueChanged);
    QSignalSpy maximum(slider.get(), &RangeSlider::maxHandleValueChanged);
    // 90 lies above the new bound and drops to 50 with one signal. 10 is still inside 0 to 50, so
    // the minimum handle must not report anything.
    slider->setRange(0, 50);
    EXPECT_EQ(slider->getMaxHandleValue(), 50);
    EXPECT_EQ(slider->getMinHandleValue(), 10);
    EXPECT_EQ(minimum.count(), 0);
    EXPECT_EQ(maximum.count(), 1);
    // Now both handles are outside: 10 rises to 20 and 50 falls to 30.
    slider->setRange(20, 30);
    EXPECT_EQ(slider->getMinHandleValue(), 20);
    EXPECT_EQ(slider->getMaxHandleValue(), 30);
    const auto spins = slider->findChildren<QSpinBox*>();
    // Both spin boxes take over the slider's bounds, not the position of the other handle. That is
    // what lets a value beyond the other handle be typed at all.
    for (QSpinBox* spin : spins) {
        EXPECT_EQ(spin->minimum(), 20);
        EXPECT_EQ(spin->maximum(), 30);
    }
}

TEST_F(RangeSliderTest, APressIsIgnoredWhenTheBoundsAreEqual)
{
    slider->setRange(5, 5);
    const QRect handle = handleRect(*slider, 5);
    // The point is the middle of the handle, which would otherwise be a hit, so the refusal comes
    // from the equal bounds alone.
    EXPECT_FALSE(press(slider.get(), handle.center()));
    EXPECT_FALSE(slider->isMinimumHandleDown() || slider->isMaximumHandleDown());
}

TEST_F(RangeSliderTest, AHandleDragStopsAtTheOtherHandle)
{
    slider->setSliderRange(20, 60);
    const QRect minHandle = handleRect(*slider, 20);
    ASSERT_TRUE(press(slider.get(), minHandle.center()));
    EXPECT_TRUE(slider->isMinimumHandleDown());
    EXPECT_FALSE(slider->isMaximumHandleDown());
    EXPECT_TRUE(slider->isSliderDown());
    // The target comes from the style's own rectangle for 40. One unit of tolerance covers the
    // rounding between pixels and values.
    moveHeld(slider.get(), QPoint(handleRect(*slider, 40).center().x(), minHandle.center().y()));
    EXPECT_NEAR(slider->getMinHandleValue(), 40, 1);
    // The pointer goes almost to the right edge, far past the other handle. A dragged minimum
    // handle stops at 60 and leaves the maximum where it is, unlike setMinHandleValue(), which
    // would push it along.
    moveHeld(slider.get(), QPoint(slider->width() - 2, minHandle.center().y()));
    EXPECT_EQ(slider->getMinHandleValue(), 60);
    EXPECT_EQ(slider->getMaxHandleValue(), 60);
    release(slider.get(), QPoint(slider->width() - 2, minHandle.center().y()));
    EXPECT_FALSE(slider->isMinimumHandleDown());
    EXPECT_FALSE(slider->isSliderDown());
}

TEST_F(RangeSliderTest, ARangeDragKeepsItsWidthAtTheBounds)
{
    slider->setSliderRange(30, 50);
    const int y = handleRect(*slider, 30).center().y();
    // The pointer moves in small steps, as a hand does.
    int x = 0;
    // Walks the pointer from x to the target and sends a held move at each stop. It shares x with
    // the test body, so a second call goes on from where the first one ended.
    auto dragTo = [&](int target) {
        while (x != target) {
            // Steps are at most 3 pixels and the last one is shortened to land exactly on the
            // target: from 100 to 107 the stops are 103, 106 and 107. Without the clamp the loop
            // could step over the target and never end.
            x += std::clamp(target - x, -3, 3);
            moveHeld(slider.get(), QPoint(x, y));
        }
    };
    // Halfway between the two handle centres, so the press hits the band and not a handle. Both
    // handles then report being down, which is how a range drag shows itself.
    const int middle = (handleRect(*slider, 30).center().x() + handleRect(*slider, 50).center().x()) / 2;
    ASSERT_TRUE(press(slider.get(), QPoint(middle, y)));
    // The walk must begin at the pressed point, or the first move would jump from the middle of
    // the slider to its left edge.
    x = middle;
    EXPECT_TRUE(slider->isMinimumHandleDown());
    EXPECT_TRUE(slider->isMaximumHandleDown());
    // The pixel distance between the handle positions for 40 and 60 is worth 20 units, so the
    // range 30 to 50 should arrive at about 50 to 70.
    dragTo(middle + (handleRect(*slider, 60).x() - handleRect(*slider, 40).x()));
    EXPECT_EQ(slider->getMaxHandleValue() - slider->getMinHandleValue(), 20);
    EXPECT_NEAR(slider->getMinHandleValue(), 50, 1);
    // Goes 50 pixels past the right edge. The range has to stop as a whole, still 20 wide, and its
    // upper end may rest up to two units short of 100.
    dragTo(slider->width() + 50);
    EXPECT_EQ(slider->getMaxHandleValue() - slider->getMinHandleValue(), 20);
    EXPECT_GE(slider->getMaxHandleValue(), 98) << "stopped near the bound";
    EXPECT_LE(slider->getMaxHandleValue(), 100);
    dragTo(-50);
    EXPECT_EQ(slider->getMaxHandleValue() - slider->getMinHandleValue(), 20);
    EXPECT_GE(slider->getMinHandleValue(), 0);
    EXPECT_LE(slider->getMinHandleValue(), 2);
    release(slider.get(), QPoint(-50, y));

    // Outside both handles' outer edges nothing is pressed.
    slider->setSliderRange(40, 50);
    // Twenty pixels to the left of the minimum handle is plain groove. The press is not accepted
    // there.
    EXPECT_FALSE(press(slider.get(), QPoint(handleRect(*slider, 40).left() - 20, y)));
}

TEST_F(RangeSliderTest, OverlappingHandlesGoToTheNearerEdgeAndTheMaximumOnATie)
{
    slider->setSliderRange(50, 50);
    const QRect handle = handleRect(*slider, 50);
    const int y = handle.center().y();
    struct Row
    {
        int x;
        bool minimum;
    };
    // Both rectangles coincide: the minimum handle when x - left < right - x.
    const int tie = handle.left() + (handle.right() - handle.left()) / 2;
    // QRect::right() is left + width - 1, so whether a pixel lies exactly in the middle depends on
    // the style's handle width. With left 100 and right 110 the point 105 is 5 from both, a tie
    // for the maximum; with right 111 it is 5 against 6, and the minimum wins.
    const bool exactTie = (tie - handle.left()) == (handle.right() - tie);
    const Row rows[] = {{handle.left() + 1, true}, {handle.right() - 1, false}, {tie, !exactTie}};
    for (const Row& row : rows) {
        ASSERT_TRUE(press(slider.get(), QPoint(row.x, y)));
        EXPECT_EQ(slider->isMinimumHandleDown(), row.minimum) << row.x;
        EXPECT_EQ(slider->isMaximumHandleDown(), !row.minimum) << row.x;
        // Lets go before the next row, so that the flags it reads come from its own press.
        release(slider.get(), QPoint(row.x, y));
    }
}

TEST_F(RangeSliderTest, PopupsShowAtTheHandlesMiddleBelowOrAbove)
{
    slider->setSliderRange(20, 80);
    const QList<QWidget*> popups = popupsOf(*slider);
    ASSERT_EQ(popups.size(), 2);
    const QRect r1 = handleRect(*slider, 20);
    const QRect r2 = handleRect(*slider, 80);

    hoverAt(slider.get(), r1.center());
    ASSERT_TRUE(popups[0]->isVisible());
    EXPECT_FALSE(popups[1]->isVisible());
    EXPECT_EQ(slider->findChildren<QSpinBox*>()[0]->value(), 20);
    // The minimum's pop-up extends to the left from about the middle of its handle. With a handle
    // from 50 to 60 (width 11) and a pop-up 27 wide, x is 60 - 27 - 5.5 = 27.5, cut to 27. The
    // pop-up is a window, so its position is compared in screen coordinates.
    EXPECT_EQ(popups[0]->pos(),
              slider->mapToGlobal(QPoint(int(r1.right() - popups[0]->width() - r1.width() * 0.5), slider->height() - 1)));

    // The clock is not advanced here: moving to the other handle hides the first pop-up without
    // waiting for the timer.
    hoverAt(slider.get(), r2.center());
    EXPECT_FALSE(popups[0]->isVisible()) << "hidden at once elsewhere on the slider";
    ASSERT_TRUE(popups[1]->isVisible());
    // The maximum's pop-up begins at the middle of its handle and extends to the right, so the two
    // pop-ups open away from each other.
    EXPECT_EQ(popups[1]->pos(), slider->mapToGlobal(QPoint(int(r2.left() + r2.width() * 0.5), slider->height() - 1)));

    // Within 10 pixels towards the pop-up it stays.
    hoverAt(slider.get(), QPoint(r2.right() + 5, r2.bottom() + 3));
    EXPECT_TRUE(popups[1]->isVisible());

    slider->setPopupPosition(RangeSlider::POPUPS_ABOVE);
    hoverAt(slider.get(), r1.center());
    // Measured from the slider's top edge: at a height of 40 the pop-up's top is at 2 - 40 = -38.
    EXPECT_EQ(popups[0]->pos().y(), slider->mapToGlobal(QPoint(0, 2 - slider->height())).y());
}

TEST_F(RangeSliderTest, PopupsHideASecondAfterThePointerLeavesOnFocusLossAndOnEscape)
{
    slider->setSliderRange(20, 80);
    QWidget* popup = popupsOf(*slider)[0];
    QSpinBox* spin = slider->findChildren<QSpinBox*>()[0];
    hoverAt(slider.get(), handleRect(*slider, 20).center());
    ASSERT_TRUE(popup->isVisible());
    // A leave event is sent by hand, since no real pointer is moving in the test. The same object
    // serves for the second departure below.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(slider.get(), &leave);
    // The manual clock makes the limit exact without any waiting: still visible at 999 ms, gone at
    // 1000.
    clock.advance(999);
    EXPECT_TRUE(popup->isVisible());
    clock.advance(1);
    EXPECT_FALSE(popup->isVisible());

    // Entering the pop-up stops the timer.
    hoverAt(slider.get(), handleRect(*slider, 20).center());
    QApplication::sendEvent(slider.get(), &leave);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(popup, &enter);
    // Twice the delay passes, so a timer that was still running would have hidden the pop-up.
    clock.advance(2000);
    EXPECT_TRUE(popup->isVisible());

    // Here the timer is already stopped, so the pop-up can only vanish because its spin box lost
    // the focus.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(spin, &focusOut);
    EXPECT_FALSE(popup->isVisible());

    hoverAt(slider.get(), handleRect(*slider, 20).center());
    ASSERT_TRUE(popup->isVisible());
    QApplication::setActiveWindow(popup);
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(RangeSliderTest, TypingAboveTheMaximumIntoTheMinimumBoxMovesBothHandles)
{
    slider->setSliderRange(20, 40);
    hoverAt(slider.get(), handleRect(*slider, 20).center());
    QSpinBox* spin = slider->findChildren<QSpinBox*>()[0];
    // Selects the old value so that the typed digits replace it instead of being added to it.
    spin->selectAll();
    QTest::keyClicks(spin, "70");
    // Return commits the text. 70 is above the maximum of 40, and the maximum handle follows to
    // 70.
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(slider->getMinHandleValue(), 70);
    EXPECT_EQ(slider->getMaxHandleValue(), 70);
    // The mirror case: 10 in the maximum's box lies below the minimum, now 70, and takes it down
    // to 10.
    QSpinBox* maxSpin = slider->findChildren<QSpinBox*>()[1];
    maxSpin->selectAll();
    QTest::keyClicks(maxSpin, "10");
    QTest::keyClick(maxSpin, Qt::Key_Return);
    EXPECT_EQ(slider->getMinHandleValue(), 10);
    EXPECT_EQ(slider->getMaxHandleValue(), 10);
}

TEST_F(RangeSliderTest, WithPopupsOffNoneAppearsButDraggingWorks)
{
    slider->setCanShowInputPopups(false);
    slider->setSliderRange(20, 80);
    hoverAt(slider.get(), handleRect(*slider, 20).center());
    for (QWidget* popup : popupsOf(*slider))
        EXPECT_FALSE(popup->isVisible());
    const QRect r2 = handleRect(*slider, 80);
    ASSERT_TRUE(press(slider.get(), r2.center()));
    moveHeld(slider.get(), QPoint(handleRect(*slider, 90).center().x(), r2.center().y()));
    // The release happens back at the handle's old place, yet the value is expected to stay near
    // 90: only moves change it, not the release position.
    release(slider.get(), r2.center());
    EXPECT_NEAR(slider->getMaxHandleValue(), 90, 1);
    for (QWidget* popup : popupsOf(*slider))
        EXPECT_FALSE(popup->isVisible());
}

TEST_F(RangeSliderTest, PaintsGrooveBandAndFacingHandleHalvesInTheThemesBrushes)
{
    slider->setSliderRange(20, 80);
    QApplication::processEvents();
    // The themes carry no "InputBackgroundBrush", which the style's polish hands over as the groove's
    // and the grip lines' brush: stand in for it with a plain colour of the test's own.
    slider->setProperty("BackgroundBrush", QBrush(QColor(250, 250, 5)));
    // The colour a brush paints (the theme's brushes may be gradients or patterns).
    auto colour = [&](const char* name) {
        // Four pixels square on white are enough to read one colour back. The format has no alpha,
        // so a translucent brush would come back mixed with white.
        QImage sample(4, 4, QImage::Format_RGB32);
        sample.fill(Qt::white);
        QPainter painter(&sample);
        painter.fillRect(sample.rect(), Detail::brushProperty(slider.get(), name));
        painter.end();
        return QColor(sample.pixel(1, 1));
    };
    ASSERT_TRUE(colour("RangeBrush").isValid()) << "the style's polish wrote the brushes";
    const QImage image = KnobsetTest::grabImage(slider.get());
    QStyleOptionSlider option;
    option.initFrom(slider.get());
    const QRect r1 = handleRect(*slider, 20);
    const QRect r2 = handleRect(*slider, 80);
    const int y = r1.center().y();

    // Groove outside the range: its border and its background.
    EXPECT_TRUE(KnobsetTest::nearColour(image.pixel(0, y), colour("BorderBrush"), 3));
    // Half of the minimum handle's left edge is a point well inside the groove, clear of both its
    // border and the handle.
    EXPECT_TRUE(KnobsetTest::nearColour(image.pixel(r1.left() / 2, y), colour("BackgroundBrush"), 3))
        << QColor(image.pixel(r1.left() / 2, y)).name().toStdString();
    // The range band's middle: the range brush under the translucent default highlight.
    QColor blended = colour("RangeBrush");
    const QColor over = colour("DefaultBrush");
    // Mixes 60 % of the range colour with 40 % of the highlight: channels of 200 and 100 give 120
    // + 40 = 160. The cast drops fractions, which the tolerance of 4 absorbs.
    blended = QColor(int(blended.red() * 0.6 + over.red() * 0.4), int(blended.green() * 0.6 + over.green() * 0.4),
                     int(blended.blue() * 0.6 + over.blue() * 0.4));
    EXPECT_TRUE(KnobsetTest::nearColour(image.pixel(slider->width() / 2, y), blended, 4))
        << QColor(image.pixel(slider->width() / 2, y)).name().toStdString() << " vs " << blended.name().toStdString();
    // The minimum handle's left half and the maximum handle's right half in the default brush,
    // each with a grip line in the background brush.
    EXPECT_TRUE(KnobsetTest::nearColour(image.pixel(r1.left() + 3, y), over, 3));
    // The grip line is a single column beside the fill tested above, so these offsets depend on
    // the handle being painted exactly this way. The maximum handle mirrors them from its right
    // edge.
    EXPECT_TRUE(KnobsetTest::nearColour(image.pixel(r1.left() + 2, y), colour("BackgroundBrush"), 3));
    EXPECT_TRUE(KnobsetTest::nearColour(image.pixel(r2.right() - 3, y), over, 3));
    EXPECT_TRUE(KnobsetTest::nearColour(image.pixel(r2.right() - 2, y), colour("BackgroundBrush"), 3));

    // Pressed handle: the sunken brush.
    ASSERT_TRUE(press(slider.get(), r1.center()));
    const QImage pressed = KnobsetTest::grabImage(slider.get());
    EXPECT_TRUE(KnobsetTest::nearColour(pressed.pixel(r1.left() + 3, y), colour("SunkenBrush"), 3));
    release(slider.get(), r1.center());
}

} // namespace KnobsetRangeSliderTests
