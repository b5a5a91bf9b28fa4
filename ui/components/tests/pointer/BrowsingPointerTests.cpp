// The minimized scroll bar and the range slider with the real pointer (timers on the manual
// clock): a bar grows after resting 100 ms and shrinks a second after the pointer leaves, a
// transient bar's area switches its policy, a handle drag stops at the other handle and a
// pop-up shows at the handle's middle and hides a second after the pointer leaves.
#include "KnobsetPointerSupport.h"
#include "KnobsetTestSupport.h"
#include "KnobsetTimer.h"

#include "Knobset/MinimizedScrollBar.h"
#include "Knobset/RangeSlider.h"

#include <QListWidget>
#include <QSpinBox>
#include <QVBoxLayout>

namespace KnobsetBrowsingPointerTests {

using namespace Ynk::Components;
using Ynk::Components::Detail::ManualClock;

namespace {

void applyProbe()
{
    KnobsetPointer::applyTheme(QStringLiteral(KNOBSET_THEMES_DIR), "Probe");
}

QRect sliderHandle(const RangeSlider& slider, int value)
{
    return KnobsetTest::sliderHandleRect(slider, value);
}

// A shown list of a hundred rows whose vertical bar is a minimized bar.
struct ListWithBar
{
    explicit ListWithBar(bool transient)
    {
        for (int i = 0; i < 100; ++i)
            list.addItem(QString("Row %1").arg(i));
        bar = new MinimizedScrollBarVertical;
        list.setVerticalScrollBar(bar);
        bar->setTransient(transient);
    }
    QListWidget list;
    MinimizedScrollBar* bar = nullptr;
};

const QPoint farAway(5, 5);

} // namespace

TEST(KnobsetBrowsingPointer, AMinimizedBarGrowsOnHoverAndShrinksAfterTheRealPointerLeaves)
{
    KNOBSET_REQUIRE_DISPLAY();
    applyProbe();
    ManualClock clock;
    ListWithBar view(false);
    QListWidget& list = view.list;
    MinimizedScrollBar* bar = view.bar;
    ASSERT_TRUE(KnobsetPointer::showAt(&list, QRect(200, 200, 240, 200)));
    KnobsetPointer::leave(&list, farAway);

    ASSERT_TRUE(KnobsetPointer::hover(bar, QPoint(bar->width() / 2, bar->height() / 2)));
    clock.advance(99);
    EXPECT_TRUE(bar->isMinimized());
    clock.advance(1);
    EXPECT_FALSE(bar->isMinimized());

    ASSERT_TRUE(KnobsetPointer::leave(bar, farAway));
    clock.advance(999);
    EXPECT_FALSE(bar->isMinimized());
    clock.advance(1);
    EXPECT_TRUE(bar->isMinimized());
}

TEST(KnobsetBrowsingPointer, ATransientBarShowsAfterThePointerRestsOverItsArea)
{
    KNOBSET_REQUIRE_DISPLAY();
    applyProbe();
    ManualClock clock;
    ListWithBar view(true);
    QListWidget& list = view.list;
    ASSERT_TRUE(KnobsetPointer::showAt(&list, QRect(200, 200, 240, 200)));
    KnobsetPointer::leave(&list, farAway);
    EXPECT_EQ(list.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    ASSERT_TRUE(KnobsetPointer::hover(&list, QPoint(60, 60)));
    clock.advance(99);
    EXPECT_EQ(list.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    clock.advance(1);
    EXPECT_EQ(list.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    ASSERT_TRUE(KnobsetPointer::leave(&list, farAway));
    EXPECT_EQ(list.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(KnobsetBrowsingPointer, AHandleDragStopsAtTheOtherHandleAndPopupsFollowThePointer)
{
    KNOBSET_REQUIRE_DISPLAY();
    applyProbe();
    ManualClock clock;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* slider = new RangeSlider;
    slider->setRange(0, 100);
    slider->setSliderRange(20, 60);
    layout->addWidget(slider);
    layout->addStretch();
    ASSERT_TRUE(KnobsetPointer::showAt(&window, QRect(200, 200, 400, 120)));
    KnobsetPointer::leave(slider, farAway);

    // Hovering the minimum handle shows its pop-up below, its right edge at the handle's middle.
    const QRect r1 = sliderHandle(*slider, 20);
    ASSERT_TRUE(KnobsetPointer::hover(slider, r1.center()));
    QWidget* popup = slider->findChildren<QSpinBox*>().value(0)->parentWidget();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 3000));
    EXPECT_EQ(popup->geometry().topLeft(),
              slider->mapToGlobal(QPoint(int(r1.right() - popup->width() - r1.width() * 0.5), slider->height() - 1)));

    // The pointer leaves: hidden a second later.
    ASSERT_TRUE(KnobsetPointer::leave(slider, farAway));
    clock.advance(999);
    EXPECT_TRUE(popup->isVisible());
    clock.advance(1);
    EXPECT_FALSE(popup->isVisible());

    // Drag the minimum handle far right: it stops at the maximum handle.
    const QPoint from = slider->mapToGlobal(r1.center());
    const QPoint to = slider->mapToGlobal(QPoint(slider->width() - 2, r1.center().y()));
    ASSERT_TRUE(UiTesting::drag(from, to, 12));
    QCoreApplication::processEvents();
    EXPECT_EQ(slider->getMinHandleValue(), 60);
    EXPECT_EQ(slider->getMaxHandleValue(), 60);
    EXPECT_FALSE(slider->isMinimumHandleDown());
}

TEST(KnobsetBrowsingPointer, AHoveredHandleAndAHoveredRangeTakeTheHoverBrush)
{
    KNOBSET_REQUIRE_DISPLAY();
    applyProbe();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* slider = new RangeSlider;
    slider->setRange(0, 100);
    slider->setSliderRange(20, 80);
    slider->setCanShowInputPopups(false);
    layout->addWidget(slider);
    layout->addStretch();
    ASSERT_TRUE(KnobsetPointer::showAt(&window, QRect(200, 200, 400, 120)));
    KnobsetPointer::leave(slider, farAway);
    const QColor hover = slider->property("HoverBrush").value<QBrush>().color();
    const QColor plain = slider->property("DefaultBrush").value<QBrush>().color();
    ASSERT_NE(hover.rgb(), plain.rgb());
    const QRect r2 = sliderHandle(*slider, 80);
    const int y = r2.center().y();
    auto pixel = [&](int x) {
        QCoreApplication::processEvents();
        return slider->grab().toImage().pixel(x, y);
    };
    EXPECT_TRUE(KnobsetTest::nearColour(pixel(r2.right() - 3), plain, 3));

    ASSERT_TRUE(KnobsetPointer::hover(slider, QPoint(r2.right() - 3, y)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return KnobsetTest::nearColour(pixel(r2.right() - 3), hover, 3); }, 3000))
        << "the hovered maximum handle";
    EXPECT_TRUE(KnobsetTest::nearColour(pixel(sliderHandle(*slider, 20).left() + 3), plain, 3)) << "the other stays";

    // Over the range between the handles both handles are hovered.
    ASSERT_TRUE(KnobsetPointer::hover(slider, QPoint(slider->width() / 2, y)));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return KnobsetTest::nearColour(pixel(sliderHandle(*slider, 20).left() + 3), hover, 3); }, 3000));
    EXPECT_TRUE(KnobsetTest::nearColour(pixel(r2.right() - 3), hover, 3));
}

} // namespace KnobsetBrowsingPointerTests
