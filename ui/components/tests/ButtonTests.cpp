// The button family: what each constructor sets, the flag setters, blinking on the manual clock
// and the colour button's dialog modes and swatch.
#include "KnobsetTestSupport.h"
#include "KnobsetTimer.h"

#include "Knobset/ButtonPriority.h"
#include "Knobset/ButtonStatus.h"
#include "Knobset/ColorButton.h"
#include "Knobset/PushButtonBlink.h"
#include "Knobset/PushButtonCircular.h"
#include "Knobset/PushButtonHighlighted.h"
#include "Knobset/PushButtonLumivo.h"

#include <UiTestSupport/ModalWaits.h>

#include <QColorDialog>
#include <QMenu>
#include <QSignalSpy>
#include <QWidgetAction>

#include <functional>
#include <memory>

namespace KnobsetButtonTests {

using namespace Ynk::Components;

namespace {

// One button class and what its parent-only constructor must produce. An empty initializer for the
// flags means four times false, and an empty property map means that no dynamic property may be
// set.
struct ButtonRow
{
    const char* name;
    // The factory hands its parent to the new button, so the parent widget deletes it.
    std::function<QAbstractButton*(QWidget*)> make;
    QString parentOnlyText;
    std::array<bool, 4> flags; // outline, highlighted, circular, frameless
    QMap<QString, QVariant> properties;
};

// A button that is not a ButtonBase counts as having all four flags off, so the table can hold
// such classes without a special case.
std::array<bool, 4> flagsOf(QAbstractButton* button)
{
    if (auto* base = dynamic_cast<ButtonBase*>(button))
        return {base->isOutline(), base->isHighlighted(), base->isCircular(), base->isFrameless()};
    return {false, false, false, false};
}

// Built on the first call and shared afterwards.
const std::vector<ButtonRow>& buttonRows()
{
    // The map lists the complete set of properties, including those a class shares with related
    // ones: the ButtonSuccess row expects both ButtonType and Status.
    static const std::vector<ButtonRow> rows = {
        {"PushButton", [](QWidget* p) { return new PushButton(p); }, "", {false, false, false, false}, {}},
        {"ToolButton", [](QWidget* p) { return new ToolButton(p); }, "", {false, false, false, false}, {}},
        {"PushButtonHighlighted", [](QWidget* p) { return new PushButtonHighlighted(p); }, "PushButtonHighlighted",
         {false, true, false, false}, {}},
        {"ToolButtonHighlighted", [](QWidget* p) { return new ToolButtonHighlighted(p); }, "...",
         {false, true, false, false}, {}},
        {"PushButtonCircular", [](QWidget* p) { return new PushButtonCircular(p); }, "PushButtonCircular",
         {false, false, true, false}, {}},
        {"ToolButtonCircular", [](QWidget* p) { return new ToolButtonCircular(p); }, "ToolButtonCircular",
         {false, false, true, false}, {}},
        {"PushButtonBlink", [](QWidget* p) { return new PushButtonBlink(p); }, "PushButtonBlink",
         {false, true, false, false}, {}},
        {"ToolButtonBlink", [](QWidget* p) { return new ToolButtonBlink(p); }, "", {false, true, false, false}, {}},
        {"ButtonStatus", [](QWidget* p) { return new ButtonStatus(p); }, "", {}, {{"ButtonType", "Status"}}},
        {"ButtonSuccess", [](QWidget* p) { return new ButtonSuccess(p); }, "Success", {},
         {{"ButtonType", "Status"}, {"Status", "Success"}}},
        {"ButtonDanger", [](QWidget* p) { return new ButtonDanger(p); }, "Danger", {},
         {{"ButtonType", "Status"}, {"Status", "Danger"}}},
        {"ButtonWarning", [](QWidget* p) { return new ButtonWarning(p); }, "Warning", {},
         {{"ButtonType", "Status"}, {"Status", "Warning"}}},
        {"ButtonInfo", [](QWidget* p) { return new ButtonInfo(p); }, "Info", {},
         {{"ButtonType", "Status"}, {"Status", "Info"}}},
        {"ButtonConfig", [](QWidget* p) { return new ButtonConfig(p); }, "Config", {},
         {{"ButtonType", "Status"}, {"Status", "Config"}}},
        {"ButtonPriority", [](QWidget* p) { return new ButtonPriority(p); }, "", {}, {{"ButtonType", "Priority"}}},
        {"ButtonPrimary", [](QWidget* p) { return new ButtonPrimary(p); }, "Primary", {},
         {{"ButtonType", "Priority"}, {"Order", "Primary"}}},
        {"ButtonSecondary", [](QWidget* p) { return new ButtonSecondary(p); }, "Secondary", {},
         {{"ButtonType", "Priority"}, {"Order", "Secondary"}}},
        {"ButtonTertiary", [](QWidget* p) { return new ButtonTertiary(p); }, "Tertiary", {},
         {{"ButtonType", "Priority"}, {"Order", "Tertiary"}}},
        {"PushButtonLumivo", [](QWidget* p) { return new PushButtonLumivo(p); }, "", {}, {{"ButtonType", "Lumivo"}}},
        {"ToolButtonLumivo", [](QWidget* p) { return new ToolButtonLumivo(p); }, "", {}, {{"ButtonType", "Lumivo"}}},
        {"ColorButton", [](QWidget* p) { return new ColorButton(p); }, "", {}, {{"ColorButtonWidget_Container", true}}},
    };
    return rows;
}

// The dynamic properties a constructor set (Qt's own begin with "_q_").
QMap<QString, QVariant> dynamicPropertiesOf(QObject* object)
{
    QMap<QString, QVariant> properties;
    // The two blink properties are left out because they hold the running look that clock ticks
    // change, not something a constructor settles. Sorting by name in the map makes the order in
    // which properties were set irrelevant.
    for (const QByteArray& name : object->dynamicPropertyNames())
        if (!name.startsWith("_q_") && name != "blink_checked" && name != "blink_unchecked")
            properties.insert(QString::fromLatin1(name), object->property(name));
    return properties;
}

} // namespace

TEST(KnobsetButtons, EveryParentOnlyConstructorSetsItsTextFlagsAndProperties)
{
    KnobsetTest::application();
    for (const ButtonRow& row : buttonRows()) {
        // Adds the row's name to a failure message, since all rows share the same checks.
        SCOPED_TRACE(row.name);
        // A new parent for each row deletes that row's button at the end of the iteration.
        QWidget parent;
        QAbstractButton* button = row.make(&parent);
        EXPECT_EQ(button->parent(), &parent);
        EXPECT_EQ(button->text(), row.parentOnlyText);
        EXPECT_EQ(flagsOf(button), row.flags);
        // Whole maps are compared, so an unexpected extra property fails just as a missing one
        // does.
        EXPECT_EQ(dynamicPropertiesOf(button), row.properties);
    }
}

TEST(KnobsetButtons, ATextGivenToTheConstructorWinsOverTheDefaultText)
{
    KnobsetTest::application();
    ButtonDanger danger(QStringLiteral("Stop the beam"));
    EXPECT_EQ(danger.text(), "Stop the beam");
    // The caller's text replaces the default text but must leave the class's properties as they
    // are.
    EXPECT_EQ(danger.property("Status").toString(), "Danger");
    ButtonPrimary primary(QIcon(), QStringLiteral("Go"));
    EXPECT_EQ(primary.text(), "Go");
    EXPECT_EQ(primary.property("ButtonType").toString(), "Priority");
    // The four flags follow the parent in the order outline, highlighted, circular, frameless. The
    // single false, in second place, shows up if highlighted is swapped with one of the others.
    PushButton flagged(QStringLiteral("x"), nullptr, true, false, true, true);
    // The extra parentheses keep the commas between the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(flagsOf(&flagged), (std::array<bool, 4>{true, false, true, true}));
}

// Each flag setter of both button kinds: an equal value emits nothing and paints nothing; a new
// value repaints and emits once with the new value.
TEST(KnobsetButtons, FlagSettersNotifyOnlyOnChange)
{
    KnobsetTest::application();
    struct Setter
    {
        const char* property;
        const char* signal;
    };
    // Signals are given as strings because the loop below handles both button kinds as plain
    // QWidget pointers, which have no such signals to name by member pointer.
    const Setter setters[] = {{"outline", SIGNAL(outlineChanged(bool))},
                              {"highlighted", SIGNAL(highlightedChanged(bool))},
                              {"circular", SIGNAL(circularChanged(bool))},
                              {"frameless", SIGNAL(framelessChanged(bool))}};
    PushButton push(QStringLiteral("push"));
    ToolButton tool;
    for (QWidget* button : {static_cast<QWidget*>(&push), static_cast<QWidget*>(&tool)}) {
        // A hidden widget gets no paint events, so the counts below need the button shown.
        button->show();
        for (const Setter& setter : setters) {
            SCOPED_TRACE(std::string(button->metaObject()->className()) + " " + setter.property);
            QSignalSpy spy(button, setter.signal);
            KnobsetTest::PaintCounter paints(button);
            // Works off the paint events still pending from show() before the baseline is taken;
            // otherwise they would be counted against the setter.
            QCoreApplication::processEvents();
            const int before = paints.count();
            // This is the equal-value case because each flag starts out false. The flags set to
            // true in earlier rounds belong to other properties.
            button->setProperty(setter.property, false);
            QCoreApplication::processEvents();
            EXPECT_EQ(spy.count(), 0);
            EXPECT_EQ(paints.count(), before);
            button->setProperty(setter.property, true);
            QCoreApplication::processEvents();
            // An assertion, as the next line reads the first recorded signal and needs it to
            // exist.
            ASSERT_EQ(spy.count(), 1);
            EXPECT_TRUE(spy.at(0).at(0).toBool());
            // The check asks for more paints, not for one more, since the number of paint events
            // per update is not fixed.
            EXPECT_GT(paints.count(), before);
            // The equal-value case again, this time from true.
            button->setProperty(setter.property, true);
            EXPECT_EQ(spy.count(), 1);
        }
    }
}

// Blinking, driven by the manual clock: both blink buttons behave alike.
class KnobsetBlinkTest : public ::testing::TestWithParam<int>
{
protected:
    // Returns the common base class, so the tests below read and set the blink state through
    // dynamic properties and run unchanged for both kinds.
    std::unique_ptr<QAbstractButton> make()
    {
        if (GetParam() == 0)
            return std::make_unique<PushButtonBlink>();
        return std::make_unique<ToolButtonBlink>();
    }
    // A property that does not exist reads as false. Tests that need to tell "no tick yet" from
    // "unchecked look" ask isValid() instead.
    static bool checkedLook(QObject* button) { return button->property("blink_checked").toBool(); }
    static bool uncheckedLook(QObject* button) { return button->property("blink_unchecked").toBool(); }

    // As a fixture member the clock exists before the test body creates its button and outlives
    // it.
    Ynk::Components::Detail::ManualClock clock;
};

// The expected course is no look at 0 ms, unchecked at 500, checked at 1000 and unchecked again at
// 1500.
TEST_P(KnobsetBlinkTest, AlternatesEvery500MillisecondsFromConstruction)
{
    KnobsetTest::application();
    auto button = make();
    EXPECT_TRUE(button->property("blinking").toBool());
    EXPECT_FALSE(button->property("blink_checked").isValid());
    // Stopping one millisecond short and then adding it pins the first tick to exactly 500 ms.
    clock.advance(499);
    EXPECT_FALSE(button->property("blink_checked").isValid());
    clock.advance(1);
    EXPECT_FALSE(checkedLook(button.get()));
    EXPECT_TRUE(uncheckedLook(button.get()));
    clock.advance(500);
    EXPECT_TRUE(checkedLook(button.get()));
    EXPECT_FALSE(uncheckedLook(button.get()));
    clock.advance(500);
    EXPECT_FALSE(checkedLook(button.get()));
}

TEST_P(KnobsetBlinkTest, DisablingStopsOnTheUncheckedLookAndEnablingResumesOnlyWhileBlinking)
{
    KnobsetTest::application();
    auto button = make();
    // Two ticks: unchecked at 500 ms, checked at 1000 ms. Starting from the checked look makes the
    // change on disabling visible.
    clock.advance(1000); // checked look
    ASSERT_TRUE(checkedLook(button.get()));
    // The clock is not moved before the next checks, so the look has to change in the setter call
    // itself and not at a later tick.
    button->setEnabled(false);
    EXPECT_FALSE(checkedLook(button.get()));
    EXPECT_TRUE(uncheckedLook(button.get()));
    clock.advance(5000);
    EXPECT_TRUE(uncheckedLook(button.get()));

    // Disabling reset the phase: the first tick after enabling repeats the unchecked look.
    button->setEnabled(true);
    clock.advance(500);
    EXPECT_TRUE(uncheckedLook(button.get()));
    clock.advance(500);
    EXPECT_TRUE(checkedLook(button.get())) << "blinking resumed";

    QSignalSpy blinking(button.get(), SIGNAL(blinkingChanged(bool)));
    button->setProperty("blinking", false);
    // The repeated value must not notify, hence the single signal expected below.
    button->setProperty("blinking", false);
    ASSERT_EQ(blinking.count(), 1);
    EXPECT_FALSE(blinking.at(0).at(0).toBool());
    EXPECT_TRUE(checkedLook(button.get())) << "stopping keeps the last look";
    // Disabling moves the button from the kept checked look to the unchecked one, which has to
    // hold through the 2000 ms after enabling.
    button->setEnabled(false);
    button->setEnabled(true);
    clock.advance(2000);
    EXPECT_TRUE(uncheckedLook(button.get())) << "enabling a button that is not blinking does not restart it";
    EXPECT_FALSE(checkedLook(button.get()));

    button->setProperty("blinking", true);
    // Two ticks again: the phase was reset by the disabling above, so the first gives the
    // unchecked look and the second the checked one.
    clock.advance(1000);
    EXPECT_TRUE(checkedLook(button.get())) << "switched on again, it blinks";
}

// Parameter 0 stands for the push button and 1 for the tool button, matching make(); the lambda
// puts the class name into the test name instead of the index.
INSTANTIATE_TEST_SUITE_P(PushAndTool, KnobsetBlinkTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "PushButtonBlink" : "ToolButtonBlink"; });

// --- ColorButton --------------------------------------------------------------------------------

namespace {
// Reaches the dialog through the button's menu, whose first action must be a widget action
// wrapping it. Where a link of that chain is missing the result is null, which the tests assert on
// before using it.
QColorDialog* embeddedDialog(ColorButton& button)
{
    if (button.menu() == nullptr || button.menu()->actions().isEmpty())
        return nullptr;
    auto* action = qobject_cast<QWidgetAction*>(button.menu()->actions().first());
    return action != nullptr ? qobject_cast<QColorDialog*>(action->defaultWidget()) : nullptr;
}
} // namespace

TEST(KnobsetColorButton, PopupModeFollowsTheEmbeddedDialogAndDialogModeRemovesTheMenu)
{
    KnobsetTest::application();
    ColorButton button(QColor(10, 20, 30));
    EXPECT_EQ(button.focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(button.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    // Created before the mode is switched, so the count of 2 further down also shows that taking
    // the start colour into the dialog emits nothing.
    QSignalSpy changed(&button, &ColorButton::colorChanged);
    button.setColorDialogMode(ColorButton::Popup);
    QColorDialog* dialog = embeddedDialog(button);
    ASSERT_NE(dialog, nullptr);
    // With no buttons there is nothing to accept, so each colour change in the embedded dialog has
    // to reach the button directly.
    EXPECT_TRUE(dialog->testOption(QColorDialog::NoButtons));
    EXPECT_EQ(dialog->currentColor(), QColor(10, 20, 30));
    dialog->setCurrentColor(QColor(200, 0, 0));
    dialog->setCurrentColor(QColor(0, 200, 0));
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).value<QColor>(), QColor(200, 0, 0));
    EXPECT_EQ(button.getColor(), QColor(0, 200, 0));
    button.setColor(QColor(0, 200, 0));
    EXPECT_EQ(changed.count(), 2) << "an equal colour emits nothing";

    // Back to Dialog: no menu, and a click opens a modal dialog, which the test closes.
    button.setColorDialogMode(ColorButton::Dialog);
    EXPECT_EQ(button.menu(), nullptr);
    bool sawModal = false;
    // Has to be registered before the click, because the click does not return until the modal
    // dialog is closed.
    UiTestSupport::OnNextModal([&](QWidget* shown) {
        auto* modal = qobject_cast<QColorDialog*>(shown);
        sawModal = modal != nullptr && modal->parent() == &button;
        if (modal != nullptr) {
            EXPECT_EQ(modal->currentColor(), QColor(0, 200, 0));
            modal->setCurrentColor(QColor(1, 2, 3));
            // Closes the dialog; while it stays open the click below keeps waiting.
            modal->accept();
        }
    });
    button.click();
    EXPECT_TRUE(sawModal);
    EXPECT_EQ(button.getColor(), QColor(1, 2, 3)) << "accepting the dialog selects its colour";
}

TEST(KnobsetColorButton, AlphaChangesReachTheEmbeddedDialogAtOnceAndOnlyLaterDialogsInDialogMode)
{
    KnobsetTest::application();
    ColorButton button(QColor(10, 20, 30, 128));
    button.setAlphaChannelEnabled(false);
    QColorDialog* seen = nullptr;
    // Starts at the value the test does not want, so a callback that never sets it cannot let the
    // check pass.
    bool alphaShown = true;
    UiTestSupport::OnNextModal([&](QWidget* shown) {
        seen = qobject_cast<QColorDialog*>(shown);
        if (seen != nullptr) {
            alphaShown = seen->testOption(QColorDialog::ShowAlphaChannel);
            // Rejecting closes the dialog without choosing a colour. After the click the pointer
            // is compared with null but not dereferenced, since the dialog may be gone by then.
            seen->reject();
        }
    });
    button.click();
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(alphaShown);

    button.setColorDialogMode(ColorButton::Popup);
    QColorDialog* dialog = embeddedDialog(button);
    ASSERT_NE(dialog, nullptr);
    // The setting was made before this dialog existed, so it has to be applied when the dialog is
    // created.
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    button.setAlphaChannelEnabled(true);
    // The same dialog pointer is asked again: the option must change in the existing dialog,
    // without another switch of mode.
    EXPECT_TRUE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    button.setColorDialogMode(ColorButton::Tool);
    EXPECT_EQ(button.menu(), nullptr);
}

// The swatch under Probe: an opaque swatch pixel in the middle, a chessboard under alpha 128, and
// only the bevel for an invalid colour.
TEST(KnobsetColorButton, SwatchPixelsUnderTheProbeTheme)
{
    KnobsetTest::applyProbeTheme();
    // Samples the centre and the points 4 pixels up and to the left and right of it, which fall
    // into two neighbouring squares of the chessboard.
    const auto centreAndSides = [](const QImage& image, QPoint centre) {
        return std::array<QRgb, 3>{image.pixel(centre), image.pixel(centre + QPoint(-4, -4)),
                                   image.pixel(centre + QPoint(4, -4))};
    };
    ColorButton button(QColor(255, 0, 0, 128));
    // A fixed size of 60 x 30 puts the centre at (30, 15), the point sampled below.
    button.setFixedSize(60, 30);
    button.show();
    QCoreApplication::processEvents();
    const QPoint centre(30, 15);
    // The tile is centred: the squares meet at the swatch's centre, black top-left, white top-right.
    QImage image = KnobsetTest::grabImage(&button);
    auto pixels = centreAndSides(image, centre);
    // Alpha 128 of 255 is about 0.502. Over black that leaves 255 * 0.502 = 128 in red; over
    // white, red stays 255 while green and blue keep 255 - 128 = 127. The tolerance of 3 absorbs
    // rounding in the blending.
    const QColor redOverBlack(128, 0, 0);
    const QColor redOverWhite(255, 127, 127);
    EXPECT_TRUE(KnobsetTest::nearColour(pixels[1], redOverBlack, 3)) << QColor(pixels[1]).name().toStdString();
    EXPECT_TRUE(KnobsetTest::nearColour(pixels[2], redOverWhite, 3)) << QColor(pixels[2]).name().toStdString();

    // Without the chessboard all three points must show the full red, so the alpha value no longer
    // has an effect on the swatch.
    button.setDrawAlphaChannelChessboard(false);
    image = KnobsetTest::grabImage(&button);
    pixels = centreAndSides(image, centre);
    for (QRgb pixel : pixels)
        EXPECT_TRUE(KnobsetTest::nearColour(pixel, QColor(255, 0, 0), 1)) << QColor(pixel).name().toStdString();

    // An invalid colour: the swatch area shows the bevel's own colour, as a plain push button does.
    button.setColor(QColor());
    image = KnobsetTest::grabImage(&button);
    // The expected colour is read from a plain button of the same size under the same theme, so
    // the test needs no fixed value for the bevel.
    QPushButton plain;
    plain.setFixedSize(60, 30);
    plain.show();
    QCoreApplication::processEvents();
    const QImage bevel = KnobsetTest::grabImage(&plain);
    EXPECT_EQ(image.pixel(centre), bevel.pixel(centre));
    // Guards the comparison above: the swatch must also have lost the previous red by a clear
    // margin.
    EXPECT_FALSE(KnobsetTest::nearColour(image.pixel(centre), QColor(255, 0, 0), 40));
}

} // namespace KnobsetButtonTests
