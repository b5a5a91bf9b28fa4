// The flow layout's geometry, the button group widget and the pop-up tool buttons.
#include "KnobsetTestSupport.h"

#include "Knobset/ButtonGroupWidget.h"
#include "Knobset/FlowLayout.h"
#include "Knobset/ToolButtonGroupPopUp.h"
#include "Knobset/ToolButtonPopUp.h"

#include <QBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpacerItem>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace KnobsetLayoutTests {

using namespace Ynk::Components;

namespace {

// The box has no parent here, so it belongs to the caller until a layout or a setParent call
// adopts it. The fixed size overrides any size hint, which lets the tests compute positions by
// hand.
QWidget* fixedBox(int width, int height = 20)
{
    auto* box = new QWidget;
    box->setFixedSize(width, height);
    return box;
}

// A host with a flow layout of boxes 50, 60 and 70 wide, 20 high, spacing 10, no margins.
struct FlowHost
{
    // Member order matters: the host needs the window and the layout needs the host. The window is
    // the one widget held by value; destroying it deletes the host, and with it the layout and the
    // boxes.
    QWidget window;
    QWidget* host = new QWidget(&window);
    FlowLayout* flow = new FlowLayout(host, 0, 10, 10);
    QList<QWidget*> boxes;

    explicit FlowHost(const QList<int>& widths = {50, 60, 70})
    {
        for (int width : widths) {
            boxes << fixedBox(width);
            flow->addWidget(boxes.last());
        }
    }
    // Runs the layout directly, with no window shown and no resize event, and returns the box
    // positions relative to the host in the order they were added. The height of 200 is ample for
    // the rows these tests produce.
    QList<QPoint> placeInto(int width)
    {
        flow->setGeometry(QRect(0, 0, width, 200));
        QList<QPoint> points;
        for (QWidget* box : boxes)
            points << box->pos();
        return points;
    }
};

} // namespace

TEST(KnobsetFlowLayout, PlacesRowsAndWrapsAtTheLastPixelColumn)
{
    KnobsetTest::application();
    struct Row
    {
        const char* name;
        QList<int> widths;
        // A hidden box still takes an index in the list, so the boxes after it keep their own
        // expectations.
        int hidden; // index of a hidden box, or -1
        int width;
        QList<QPoint> expected; // hidden boxes keep no expectation (QPoint() placeholder ignored)
    };
    // Traced with spacing 10: in 130, 50 + 10 + 60 = 120 fits, and the 70 wide box moves to y = 20
    // + 10 = 30. In 120 the same 120 pixels would end exactly at the right edge, and the
    // expectation is that the second box wraps anyway. With the middle box hidden, the third
    // starts at 50 + 10 = 60. A box of 300 in 130 must not wrap away from an empty row, so it
    // stays at y = 0.
    const Row rows[] = {
        {"three into 130", {50, 60, 70}, -1, 130, {{0, 0}, {60, 0}, {0, 30}}},
        {"three into 120: the second already wraps", {50, 60, 70}, -1, 120, {{0, 0}, {0, 30}, {0, 60}}},
        {"a hidden box leaves no gap", {50, 60, 70}, 1, 200, {{0, 0}, {}, {60, 0}}},
        {"an over-wide first box stays on the first row", {300, 50}, -1, 130, {{0, 0}, {0, 30}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FlowHost fixture(row.widths);
        // Hiding comes after the box joined the layout and before the placement, so the layout has
        // to notice it while it places the items.
        if (row.hidden >= 0)
            fixture.boxes[row.hidden]->hide();
        const QList<QPoint> points = fixture.placeInto(row.width);
        for (int i = 0; i < points.size(); ++i) {
            // A hidden box is not moved by the layout, so its position says nothing and is left
            // out.
            if (i != row.hidden) {
                EXPECT_EQ(points[i], row.expected[i]) << "box " << i;
            }
        }
    }
    FlowHost fixture;
    EXPECT_TRUE(fixture.flow->hasHeightForWidth());
    // Two rows give 20 + 10 + 20 = 50 and three give 3 * 20 + 2 * 10 = 80; spacing counts between
    // rows, not after the last one.
    EXPECT_EQ(fixture.flow->heightForWidth(130), 50);
    EXPECT_EQ(fixture.flow->heightForWidth(120), 80);
    EXPECT_EQ(fixture.flow->expandingDirections(), Qt::Horizontal);
    EXPECT_EQ(fixture.flow->sizeHint(), QSize(70, 20)) << "largest hint, no spacing";
    // Qt walks a layout by index until itemAt or takeAt returns null, so an index at or past the
    // end, here 3 of 3, has to give null, as does a negative one.
    EXPECT_EQ(fixture.flow->itemAt(-1), nullptr);
    EXPECT_EQ(fixture.flow->itemAt(3), nullptr);
    EXPECT_EQ(fixture.flow->takeAt(3), nullptr);
    EXPECT_EQ(fixture.flow->takeAt(-1), nullptr);
    QLayoutItem* taken = fixture.flow->takeAt(0);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->widget(), fixture.boxes[0]);
    EXPECT_EQ(fixture.flow->count(), 2);
    // takeAt hands the item to the caller. Deleting the item leaves the box itself alive as a
    // child of the host.
    delete taken;
}

TEST(KnobsetFlowLayout, FitsAFixedParentsHeightAfterEveryResizeButNotAPreferredOne)
{
    KnobsetTest::application();
    for (const auto policy : {QSizePolicy::Fixed, QSizePolicy::Preferred}) {
        SCOPED_TRACE(policy == QSizePolicy::Fixed ? "Fixed" : "Preferred");
        FlowHost fixture;
        // The vertical policy of the parent widget decides whether the layout may set that
        // widget's height.
        fixture.host->setSizePolicy(QSizePolicy::Preferred, policy);
        fixture.window.resize(400, 400);
        // Resize events reach a visible widget at once, whereas a hidden one gets them when it is
        // shown. The height checks right after each resize depend on that.
        fixture.window.show();
        fixture.host->resize(130, 300);
        EXPECT_EQ(fixture.host->height(), policy == QSizePolicy::Fixed ? 50 : 300);
        // The height goes back to 300 in the request, so the layout must correct it again.
        // Narrowing from 130 to 120 adds a third row, which takes the fitted height from 50 to 80.
        fixture.host->resize(120, 300);
        EXPECT_EQ(fixture.host->height(), policy == QSizePolicy::Fixed ? 80 : 300);
    }
}

// Items without a widget (a nested layout) take the spacing of the parent widget's style, or of
// the application's style when the layout has no parent widget; they never read through null.
TEST(KnobsetFlowLayout, ItemsWithoutAWidgetUseTheSettledSpacing)
{
    KnobsetTest::application();
    FlowLayout flow; // no parent: no automatic spacing
    EXPECT_EQ(flow.horizontalSpacing(), -1);
    QWidget holder; // keeps the boxes from being hidden top-level windows
    QWidget* first = fixedBox(50);
    first->setParent(&holder);
    flow.addWidget(first);
    // A QSpacerItem reports itself empty, so it must add neither its 30 pixels nor a second
    // spacing before the nested layout.
    flow.addItem(new QSpacerItem(30, 20));
    auto* nested = new QHBoxLayout;
    // Without margins the inner box sits at the nested layout's left edge, so its x shows where
    // the flow layout put the nested item.
    nested->setContentsMargins(0, 0, 0, 0);
    QWidget* inner = fixedBox(40);
    inner->setParent(&holder);
    nested->addWidget(inner);
    flow.addItem(nested);
    flow.setGeometry(QRect(0, 0, 500, 100));
    // The expected gap is asked of the application's style instead of being written as a number,
    // so the test holds under whichever style is in use.
    const int expected =
        QApplication::style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
    EXPECT_EQ(inner->x(), 50 + expected) << "the spacer is empty and takes no place";
}

// --- ButtonGroupWidget --------------------------------------------------------------------------

TEST(KnobsetButtonGroup, AddsOnceIgnoresNullAndIndexesInOrder)
{
    KnobsetTest::application();
    ButtonGroupWidget group;
    EXPECT_TRUE(group.property("ButtonGroupWidget_Container").toBool());
    EXPECT_FALSE(group.isExclusive());
    auto* a = new QToolButton;
    auto* b = new QPushButton;
    group.addButton(a);
    group.addButton(a);
    group.addButton(nullptr);
    // One of these two is already in the group. The other is appended and the existing one keeps
    // its place, so the order is a, b and not the order of this list.
    group.setButtons({b, a});
    EXPECT_EQ(group.getButtons(), (QList<QAbstractButton*>{a, b}));
    EXPECT_EQ(a->parent(), &group);
    EXPECT_EQ(a->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
    // With two buttons the valid indexes are 0 and 1; both sides of that range give null.
    EXPECT_EQ(group.getButton(-1), nullptr);
    EXPECT_EQ(group.getButton(2), nullptr);
    EXPECT_EQ(group.getButton(1), b);
    EXPECT_EQ(group.layout()->contentsMargins(), QMargins(3, 3, 3, 3));
}

TEST(KnobsetButtonGroup, ExclusivitySwitchesCheckabilityBothWays)
{
    KnobsetTest::application();
    ButtonGroupWidget group;
    auto* a = new QPushButton;
    // This button joins before the group becomes exclusive, the next one after it, which covers
    // both ways a button gets its checkable state.
    group.addButton(a);
    group.setExclusive(true);
    EXPECT_TRUE(group.property("ButtonGroupWidget_Exclusive").toBool());
    EXPECT_TRUE(a->isCheckable());
    auto* b = new QPushButton;
    group.addButton(b);
    EXPECT_TRUE(b->isCheckable()) << "later buttons too";
    // click() works without showing the group. The second click has to uncheck the first button,
    // because an exclusive group holds one checked button.
    a->click();
    b->click();
    EXPECT_FALSE(a->isChecked());
    EXPECT_EQ(group.getCheckedButton(), b);
    // Leaving exclusive mode clears the check as well as the checkable flag, so no button is left
    // looking pressed with no way for a user to release it.
    group.setExclusive(false);
    EXPECT_FALSE(b->isChecked());
    EXPECT_FALSE(a->isCheckable());
    EXPECT_FALSE(b->isCheckable());
}

TEST(KnobsetButtonGroup, VisibleIndexesFollowHidingShowingAndRemoval)
{
    KnobsetTest::application();
    ButtonGroupWidget group;
    QList<QPushButton*> buttons;
    for (int i = 0; i < 3; ++i) {
        buttons << new QPushButton(QString::number(i));
        group.addButton(buttons.last());
    }
    // Reads the property afresh on each call. A property that was never set would read as 0, so
    // the -1 expected before showing proves that the group wrote it.
    const auto indexes = [&]() {
        QList<int> list;
        for (QPushButton* button : buttons)
            list << button->property("Button_VisibleIndex").toInt();
        return list;
    };
    EXPECT_EQ(indexes(), (QList<int>{-1, -1, -1})) << "nothing visible before the group is shown";
    group.show();
    EXPECT_EQ(indexes(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(group.property("ButtonGroupWidget_VisibleCount").toInt(), 3);
    // Hiding renumbers the buttons behind it, so the third goes from 2 to 1. The checks follow
    // without running the event loop, so the group must update within the hide and show calls.
    buttons[1]->hide();
    EXPECT_EQ(indexes(), (QList<int>{0, -1, 1}));
    EXPECT_EQ(group.property("ButtonGroupWidget_VisibleCount").toInt(), 2);
    buttons[1]->show();
    EXPECT_EQ(indexes(), (QList<int>{0, 1, 2}));
    // Removal gives the button back without a parent, so the test owns it and deletes it at the
    // end. The remaining two close the gap in the numbering.
    group.removeButton(buttons[1]);
    EXPECT_EQ(buttons[1]->parent(), nullptr);
    EXPECT_EQ(buttons[0]->property("Button_VisibleIndex").toInt(), 0);
    EXPECT_EQ(buttons[2]->property("Button_VisibleIndex").toInt(), 1);
    EXPECT_EQ(group.getButtons(), (QList<QAbstractButton*>{buttons[0], buttons[2]}));
    delete buttons[1];
}

TEST(KnobsetButtonGroup, OrientationFollowsItsToolBar)
{
    KnobsetTest::application();
    QToolBar bar;
    bar.setOrientation(Qt::Vertical);
    // The bar was turned before the group was made, so the group must read the bar's current
    // orientation; no later change signal would tell it. Being a child of the bar is enough, with
    // no addWidget call.
    auto* group = new ButtonGroupWidget(&bar);
    group->addButton(new QToolButton);
    group->addButton(new QToolButton);
    EXPECT_EQ(group->getOrientation(), Qt::Vertical);
    EXPECT_NE(qobject_cast<QVBoxLayout*>(group->layout()), nullptr);
    bar.setOrientation(Qt::Horizontal);
    EXPECT_EQ(group->getOrientation(), Qt::Horizontal);
    // A box layout of the other class shows that the layout object was replaced. Count and margins
    // are checked because both have to be carried over to the new one.
    ASSERT_NE(qobject_cast<QHBoxLayout*>(group->layout()), nullptr);
    EXPECT_EQ(group->layout()->count(), 2) << "the buttons move to the new layout";
    EXPECT_EQ(group->layout()->contentsMargins(), QMargins(3, 3, 3, 3));
}

TEST(KnobsetButtonGroup, WorkflowDoublesTheSpacingAndGrowsTheButtons)
{
    KnobsetTest::application();
    ButtonGroupWidget group;
    auto* a = new QPushButton("a");
    group.addButton(a);
    // All expectations are expressed in this style metric. If it were 6, the spacing would go from
    // 6 to 12 and back to 6, and each button would gain 6 pixels in both directions.
    const int s = group.style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
    EXPECT_EQ(group.layout()->spacing(), s);
    // Before the group is shown a step grows from its size hint, not from the default geometry
    // (640 x 480) of a button that was never laid out.
    group.setWorkflow(true);
    EXPECT_TRUE(group.property("ButtonGroupWidget_Workflow").toBool());
    EXPECT_EQ(group.layout()->spacing(), 2 * s);
    EXPECT_EQ(a->minimumSize(), a->sizeHint() + QSize(s, s));
    // A button added while workflow is on has to grow just like those present when it was switched
    // on.
    auto* b = new QPushButton("b");
    group.addButton(b);
    EXPECT_EQ(b->minimumSize(), b->sizeHint() + QSize(s, s));

    // On screen, a step grows from its current size, and switching workflow off takes it back.
    group.show();
    // The layout must have given the button its real size before that size is read as the
    // reference.
    QCoreApplication::processEvents();
    const QSize shown = b->size();
    group.setWorkflow(false);
    EXPECT_EQ(b->minimumSize(), shown - QSize(s, s));
    EXPECT_EQ(group.layout()->spacing(), s);
}

// Pixels under Probe: the frame, separators between the buttons, a missing workflow link after a
// hidden button, and no frame with a translucent background.
class KnobsetButtonGroupPixels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The theme goes on before any widget is created, so the group and its buttons are styled
        // with the Probe colours from the start.
        KnobsetTest::applyProbeTheme();
        table = KnobsetTest::probeTable();
        window = std::make_unique<QWidget>();
        window->resize(400, 100);
        group = new ButtonGroupWidget(window.get());
        for (int i = 0; i < 3; ++i) {
            buttons << new QPushButton(QString("B%1").arg(i));
            group->addButton(buttons.last());
        }
        // The window has no layout, so the group keeps exactly 300 x 40. The fixed pixel
        // coordinates in the tests, such as row 20 for the middle, rely on it.
        group->setGeometry(10, 10, 300, 40);
        window->show();
        QCoreApplication::processEvents();
    }
    QColor blend(const QString& a, const QString& b) const
    {
        // The channel-wise mean stands for a line that covers half a pixel. Integer division
        // rounds down, so 200 and 101 give 150; the caller's tolerance absorbs that.
        const QColor x = table.value(a);
        const QColor y = table.value(b);
        return QColor((x.red() + y.red()) / 2, (x.green() + y.green()) / 2, (x.blue() + y.blue()) / 2);
    }
    // Middle of the gap after a button.
    QPoint gapAfter(QAbstractButton* button) const
    {
        const int spacing = group->layout()->spacing();
        // QRect::right() is the last column inside the button, so adding 1 gives the first column
        // of the gap. With a button ending at column 96 and a spacing of 6, the result is 97 + 3 =
        // 100. The point is in the group's coordinates.
        return QPoint(button->geometry().right() + 1 + spacing / 2, group->height() / 2);
    }

    QMap<QString, QColor> table;
    // Owns the group, which in turn is the parent of the buttons; the raw pointers below are valid
    // as long as this window lives.
    std::unique_ptr<QWidget> window;
    ButtonGroupWidget* group = nullptr;
    QList<QPushButton*> buttons;
};

TEST_F(KnobsetButtonGroupPixels, FrameAndSeparatorsUseTheListBrushes)
{
    const QImage image = KnobsetTest::grabImage(group);
    // Column 0 at half height lies on the left frame line, well away from the corners.
    EXPECT_TRUE(KnobsetTest::nearColour(image.pixel(0, 20), table.value("ListBorderBrushColor")))
        << QColor(image.pixel(0, 20)).name().toStdString();
    // The separator is a one-pixel line centred on a pixel edge: it covers two columns at half strength.
    const QPoint gap = gapAfter(buttons[0]);
    // The column before the centre point and the one at it are the two that the line can share.
    // One of them matching the blend is enough. The later check at y = 20 - 20 + 2 = 2 lies inside
    // the frame but above the separator.
    const QRgb left = image.pixel(gap + QPoint(-1, 0));
    const QRgb right = image.pixel(gap);
    const QColor expected = blend("ListBorderBrushColor", "ListBackgroundBrushColor");
    EXPECT_TRUE(KnobsetTest::nearColour(left, expected, 4) || KnobsetTest::nearColour(right, expected, 4))
        << QColor(left).name().toStdString() << " " << QColor(right).name().toStdString();
    // Away from the separator the gap shows the group's background.
    EXPECT_TRUE(KnobsetTest::nearColour(image.pixel(gap + QPoint(0, -group->height() / 2 + 2)),
                                        table.value("ListBackgroundBrushColor")));
}

TEST_F(KnobsetButtonGroupPixels, AWorkflowLinkIsMissingAfterAHiddenButton)
{
    // Workflow also doubles the spacing and resizes buttons, so events are processed before the
    // image and the gap are taken; otherwise they could describe different layouts.
    group->setWorkflow(true);
    QCoreApplication::processEvents();
    const QColor background = table.value("ListBackgroundBrushColor");
    QImage image = KnobsetTest::grabImage(group);
    const QPoint gap = gapAfter(buttons[0]);
    // Rows 20 and 19 are both examined because a thin horizontal line centred at half height may
    // land in either.
    const bool linkRow = !KnobsetTest::nearColour(image.pixel(gap), background) ||
                         !KnobsetTest::nearColour(image.pixel(gap + QPoint(0, -1)), background);
    EXPECT_TRUE(linkRow) << "a link joins the first two buttons";

    buttons[1]->hide();
    QCoreApplication::processEvents();
    image = KnobsetTest::grabImage(group);
    // The gap is computed again because hiding the middle button lays the others out anew. It now
    // separates the first and third buttons, and both rows have to show plain background there.
    const QPoint hiddenGap = gapAfter(buttons[0]);
    EXPECT_TRUE(KnobsetTest::nearColour(image.pixel(hiddenGap), background))
        << QColor(image.pixel(hiddenGap)).name().toStdString();
    EXPECT_TRUE(KnobsetTest::nearColour(image.pixel(hiddenGap + QPoint(0, -1)), background));
}

TEST_F(KnobsetButtonGroupPixels, ATranslucentBackgroundDrawsNoFrameButKeepsTheSeparators)
{
    group->setAttribute(Qt::WA_TranslucentBackground);
    QCoreApplication::processEvents();
    QImage image(group->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out DrawWindowBackground, and the image starts fully
    // transparent, so any alpha found afterwards was painted by the group or its children.
    group->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(image.pixel(0, 20)), 0) << "no frame";
    const QPoint gap = gapAfter(buttons[0]);
    // The alphas of both possible separator columns are added, so the check holds whichever column
    // the line falls on.
    EXPECT_GT(qAlpha(image.pixel(gap + QPoint(-1, 0))) + qAlpha(image.pixel(gap)), 0) << "the separator is drawn";
}

// --- Pop-up tool buttons ----------------------------------------------------------------------

TEST(KnobsetPopUp, TheSameWidgetTwiceAppearsOnceThroughOneActionInANewMenu)
{
    KnobsetTest::application();
    ToolButtonPopUp button;
    EXPECT_TRUE(button.property("no menu arrow").toBool());
    EXPECT_EQ(button.popupMode(), QToolButton::InstantPopup);
    auto* slider = new QSlider(Qt::Vertical);
    button.setMenuWidget(slider);
    QMenu* first = button.menu();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->actions().size(), 1);
    QAction* action = first->actions().first();
    // Passing the same widget again must reuse its action; a second action would show the widget
    // twice.
    button.setMenuWidget(slider);
    ASSERT_NE(button.menu(), first) << "a new menu every time";
    EXPECT_EQ(button.menu()->actions(), (QList<QAction*>{action}));
    // The first menu is still read here, so the button must not delete it within the second
    // setMenuWidget call. The action has moved out of it into the new menu.
    EXPECT_TRUE(first->actions().isEmpty());
    EXPECT_EQ(qobject_cast<QWidgetAction*>(action)->defaultWidget(), slider);
}

TEST(KnobsetPopUp, ACheckableButtonWithTheIndicatorTogglesOutsideTheBottomRightThird)
{
    KnobsetTest::application();
    ToolButtonPopUp button;
    button.setMenuWidget(new QSlider);
    button.setCheckable(true);
    button.setDrawPopUpIndicator(true);
    // At 30 x 30 the bottom-right third covers 20 to 29 in both directions: (5, 5) lies outside it
    // and (25, 25) inside.
    button.resize(30, 30);
    button.show();
    QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(button.isChecked());
    EXPECT_FALSE(button.menu()->isVisible());

    bool opened = false;
    // Opening the menu blocks inside the mouse press until the menu closes. The timer is queued
    // beforehand so that it fires in the menu's own event loop, records the state and closes the
    // menu, which lets the press return.
    QTimer::singleShot(0, [&]() {
        opened = button.menu()->isVisible();
        button.menu()->close();
    });
    QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(25, 25));
    EXPECT_TRUE(opened) << "a press in the bottom-right third opens the menu";
    EXPECT_TRUE(button.isChecked()) << "and leaves the checked state alone";
}

TEST(KnobsetPopUp, TheGroupPopUpTakesTheToggledButtonsLookOnlyWhenExclusive)
{
    KnobsetTest::application();
    ToolButtonGroupPopUp popup;
    QList<QToolButton*> buttons;
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton;
        button->setText(QString("Tool %1").arg(i));
        button->setToolTip(QString("Tip %1").arg(i));
        buttons << button;
        popup.addButton(button);
        EXPECT_TRUE(button->autoRaise());
    }
    auto* push = new QPushButton("push");
    push->setFlat(false);
    popup.addButton(push);
    EXPECT_FALSE(push->isFlat()) << "push buttons are left as they are";

    buttons[1]->setCheckable(true);
    buttons[1]->setChecked(true);
    EXPECT_EQ(popup.text(), "") << "a non-exclusive group changes nothing on the tool button";
    // Unchecked again before the group turns exclusive, so that the next setChecked(true) is a
    // real change; checking a checked button emits no toggled signal.
    buttons[1]->setChecked(false);

    popup.setExclusive(true);
    EXPECT_TRUE(popup.isExclusive());
    buttons[1]->setChecked(true);
    EXPECT_EQ(popup.text(), "Tool 1");
    EXPECT_EQ(popup.toolTip(), "Tip 1");
    EXPECT_EQ(popup.getCheckedButton(), buttons[1]);
}

TEST(KnobsetPopUp, TheGroupIsPerpendicularToItsToolBarBeforeAndAfterTheBarTurns)
{
    KnobsetTest::application();
    QToolBar bar;
    auto* popup = new ToolButtonGroupPopUp(&bar);
    bar.addWidget(popup);
    popup->addButton(new QToolButton);
    // The search is recursive, so it finds the group although that sits deeper in the pop-up's
    // object tree than a direct child.
    auto* group = popup->findChild<ButtonGroupWidget*>();
    ASSERT_NE(group, nullptr);
    // A tool bar is horizontal by default, so the pop-up's group starts out vertical, and each
    // turn of the bar must flip it.
    EXPECT_EQ(group->getOrientation(), Qt::Vertical);
    QMenu* before = popup->menu();
    bar.setOrientation(Qt::Vertical);
    EXPECT_EQ(group->getOrientation(), Qt::Horizontal);
    EXPECT_NE(popup->menu(), before) << "the menu is rebuilt";
}

TEST(KnobsetPopUp, InAToolBarTheMenuIsCentredOnTheButton)
{
    KnobsetTest::application();
    QWidget window;
    auto* bar = new QToolBar(&window);
    auto* popup = new ToolButtonGroupPopUp(bar);
    bar->addWidget(popup);
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton;
        button->setText(QString("Tool number %1").arg(i));
        popup->addButton(button);
    }
    // A window 300 pixels from the left leaves room for the centred menu, which could otherwise be
    // pushed sideways to stay on the screen.
    window.setGeometry(300, 200, 400, 100);
    window.show();
    QCoreApplication::processEvents();
    // Stays -1 if the timer never sees the menu, which makes the comparison below fail.
    int menuCentre = -1;
    QTimer::singleShot(0, [&]() {
        QMenu* menu = popup->menu();
        menuCentre = menu->geometry().center().x();
        menu->close();
    });
    // showMenu returns once the menu has closed, so the centre is measured by the timer while the
    // menu is open.
    popup->showMenu();
    const int buttonCentre = popup->mapToGlobal(popup->rect().center()).x();
    // QRect::center() rounds down for even widths, a 10 wide rectangle at 0 giving 4, so two
    // correct centres can differ by one pixel.
    EXPECT_LE(std::abs(menuCentre - buttonCentre), 1);
}

} // namespace KnobsetLayoutTests
