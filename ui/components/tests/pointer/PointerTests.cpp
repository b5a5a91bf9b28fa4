// Card headers and buttons with the real pointer, under Probe: the hovered chevron, the keyboard
// toggle that answers only while the pointer is over the header, and the hover and pressed looks
// of every button family read from pixels.
#include "KnobsetPointerSupport.h"
#include "KnobsetTestSupport.h"

#include "Knobset/ButtonPriority.h"
#include "Knobset/ButtonStatus.h"
#include "Knobset/CardWidgetBaseHeader.h"
#include "Knobset/ExpanderWidget.h"
#include "Knobset/PushButtonCircular.h"
#include "Knobset/PushButtonHighlighted.h"
#include "Knobset/PushButtonLumivo.h"

#include <QLabel>
#include <QVBoxLayout>

#include <functional>

namespace KnobsetPointerTests {

using namespace Ynk::Components;

namespace {

// QStringLiteral works at compile time, so the themes directory has to be a macro that expands to
// a string literal; a variable would not compile.
void applyProbe()
{
    KnobsetPointer::applyTheme(QStringLiteral(KNOBSET_THEMES_DIR), "Probe");
}

// Returns an image that no longer depends on the label, so one taken before a hover can be
// compared after the label has changed its pixmap. A label without a pixmap gives a null image.
QImage pixmapImage(const QLabel* label)
{
    return label->pixmap(Qt::ReturnByValue).toImage();
}

} // namespace

// Compares three states of the same label: before the hover, during it and after it. The last must
// equal the first exactly, so the highlight has to be taken back in full.
TEST(KnobsetPointer, HoveringAnExpanderHeaderHighlightsItsChevron)
{
    KNOBSET_REQUIRE_DISPLAY();
    applyProbe();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* expander = new ExpanderWidget("Hover me");
    expander->setContentsWidget(new QLabel("contents"));
    layout->addWidget(expander);
    layout->addStretch();
    ASSERT_TRUE(KnobsetPointer::showAt(&window, QRect(100, 100, 300, 200)));
    auto* header = expander->findChild<CardWidgetBaseHeader*>();
    auto* indicator = header->findChild<QLabel*>("expandIndicator");
    // The real pointer may already rest where the window opens, so it is moved off before the
    // plain picture is taken.
    KnobsetPointer::leave(header, QPoint(5, 5));
    const QImage plain = pixmapImage(indicator);
    // A null picture would differ from any real one and let the comparison below pass without a
    // highlight.
    ASSERT_FALSE(plain.isNull());

    ASSERT_TRUE(KnobsetPointer::hover(header, header->rect().center()));
    EXPECT_EQ(indicator->property("highlightedIcon").toString(), "chevron.down");
    const QImage highlighted = pixmapImage(indicator);
    // The property alone only names the icon; the changed pixels show that the style has acted on
    // it.
    EXPECT_NE(highlighted, plain) << "the style answers with the highlighted chevron";

    ASSERT_TRUE(KnobsetPointer::leave(header, QPoint(5, 5)));
    EXPECT_EQ(pixmapImage(indicator), plain);
}

// Runs a list of steps on one header, each placing the pointer, pressing a key and checking
// whether the expanded state flipped. The last step covers the right widget, which lies within the
// header but must not count as the header itself.
TEST(KnobsetPointer, SpaceAndEnterToggleOnlyWhileThePointerIsOverTheHeaderItself)
{
    KNOBSET_REQUIRE_DISPLAY();
    applyProbe();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* header = new CardWidgetBaseHeader("Keyboard");
    auto* right = new QLabel("right widget");
    // The minimum size gives the label enough area for the pointer to be placed on it.
    right->setMinimumSize(80, 20);
    header->setHeaderRightWidget(right);
    layout->addWidget(header);
    layout->addStretch();
    ASSERT_TRUE(KnobsetPointer::showAt(&window, QRect(100, 100, 400, 200)));
    KnobsetPointer::leave(header, QPoint(5, 5));

    struct Step
    {
        const char* name;
        // Moves the pointer and tells whether that worked. It runs only when its step is reached,
        // so sizes such as header->height() are read after the window has been laid out.
        std::function<bool()> place;
        Qt::Key key;
        bool toggles;
    };
    const Step steps[] = {
        {"space away from the header", [&] { return KnobsetPointer::leave(header, QPoint(5, 5)); }, Qt::Key_Space, false},
        {"space over the header", [&] { return KnobsetPointer::hover(header, QPoint(10, header->height() / 2)); },
         Qt::Key_Space, true},
        {"enter over the header", [&] { return KnobsetPointer::hover(header, QPoint(10, header->height() / 2)); },
         Qt::Key_Enter, true},
        {"return over the header", [&] { return KnobsetPointer::hover(header, QPoint(10, header->height() / 2)); },
         Qt::Key_Return, true},
        {"space over the right widget", [&] { return KnobsetPointer::hover(right, right->rect().center()); },
         Qt::Key_Space, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.place());
        // The expanded state carries over from step to step, so each one compares with the state
        // just before its key. The three toggling steps in a row flip it three times.
        const bool before = header->isExpanded();
        // The key goes to the window and not to the header, so it is the pointer's position, not a
        // key sent to the header, that decides the result.
        QTest::keyClick(&window, step.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(header->isExpanded() != before, step.toggles);
    }
}

// Every push-button family: the hover and pressed backgrounds are the family's own theme brushes.
TEST(KnobsetPointer, ButtonFamiliesShowTheirHoverAndPressedBrushes)
{
    KNOBSET_REQUIRE_DISPLAY();
    applyProbe();
    const auto table = KnobsetTest::probeTable();
    struct Row
    {
        // The part of the theme names that tells the families apart. "Danger" leads to
        // "ButtonDangerUncheckedHoverBackgroundBrush", and the plain button's empty word to
        // "ButtonUncheckedHoverBackgroundBrush".
        const char* typeWord;
        std::function<QPushButton*()> make;
    };
    const Row rows[] = {
        {"", [] { return new PushButton("Plain"); }},
        {"Highlighted", [] { return new PushButtonHighlighted("Highlighted"); }},
        {"Success", [] { return new ButtonSuccess; }},
        {"Danger", [] { return new ButtonDanger; }},
        {"Warning", [] { return new ButtonWarning; }},
        {"Info", [] { return new ButtonInfo; }},
        {"Config", [] { return new ButtonConfig; }},
        {"Primary", [] { return new ButtonPrimary; }},
        {"Secondary", [] { return new ButtonSecondary; }},
        {"Tertiary", [] { return new ButtonTertiary; }},
        {"Lumivo", [] { return new PushButtonLumivo("Lumivo"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typeWord);
        QWidget window;
        QPushButton* button = row.make();
        // The factory returns a button without an owner; from here the window owns it and deletes
        // it at the end of the pass. A new parent hides a widget, so this comes before the window
        // is shown.
        button->setParent(&window);
        button->setGeometry(20, 20, 160, 40);
        ASSERT_TRUE(KnobsetPointer::showAt(&window, QRect(100, 100, 220, 100)));
        KnobsetPointer::leave(button, QPoint(5, 5));
        // Sampled 6 pixels from the left at half height, (6, 20) for a button of 160 by 40, to
        // keep away from the centred label. The pointer is placed at the opposite end.
        const QPoint probe(6, button->height() / 2);
        const QString prefix = QString("Button%1Unchecked").arg(row.typeWord);

        ASSERT_TRUE(KnobsetPointer::hover(button, QPoint(button->width() - 6, button->height() / 2)));
        QCoreApplication::processEvents();
        const QColor hover = table.value(prefix + "HoverBackgroundBrush");
        // A name missing from the table gives an invalid colour, so the test stops here instead of
        // comparing pixels with it.
        ASSERT_TRUE(hover.isValid());
        QRgb pixel = KnobsetTest::grabImage(button).pixel(probe);
        EXPECT_TRUE(KnobsetTest::nearColour(pixel, hover)) << "hover " << QColor(pixel).name().toStdString();

        ASSERT_TRUE(UiTesting::pressButton());
        // A real press arrives through the window system some time later, so the test waits up to
        // three seconds for the button to go down before grabbing it.
        ASSERT_TRUE(QTest::qWaitFor([&]() { return button->isDown(); }, 3000));
        const QColor pressed = table.value(prefix + "PressedBackgroundBrush");
        pixel = KnobsetTest::grabImage(button).pixel(probe);
        EXPECT_TRUE(KnobsetTest::nearColour(pixel, pressed)) << "pressed " << QColor(pixel).name().toStdString();
        // The press is held during the grab and has to be released before the next row, which
        // expects a hover without a button held down.
        ASSERT_TRUE(UiTesting::releaseButton());
    }
}

} // namespace KnobsetPointerTests
