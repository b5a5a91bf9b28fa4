// The base style's rules keyed to Knobset's classes, under Probe (every theme name its own colour):
// the brushes and radii its polish writes into the widgets, the separator pen of buttons inside a
// button group, the card's rounded highlight and the card's header, contents and footer surfaces.
#include "KnobsetTestSupport.h"

#include "Knobset/ButtonGroupWidget.h"
#include "Knobset/CardWidget.h"
#include "Knobset/CardWidgetBaseHeader.h"
#include "Knobset/ColorButton.h"
#include "Knobset/PillLabel.h"
#include "Knobset/RoundedPixmap.h"

#include "Paletra/ThemeResources.h"

#include <QBrush>
#include <QLabel>
#include <QPushButton>
#include <QRubberBand>
#include <QVBoxLayout>

namespace KnobsetStyleRuleTests {

using namespace Ynk::Components;

namespace {

// A property that is missing or holds no brush does not fail here: value<QBrush>() gives a default
// brush, and its colour is black. Callers therefore need their own check that the colour they
// expect is a real theme entry.
QColor brushColour(const QWidget* widget, const char* property)
{
    return widget->property(property).value<QBrush>().color();
}

// Both ends of the range count, so 0 to 3 looks at four pixels. The caller keeps y and the range
// inside the image, because nothing here clips them. One near match is enough, which lets a
// one-pixel line be found without knowing its exact column.
bool rowHasColour(const QImage& image, int y, int fromX, int toX, const QColor& colour)
{
    for (int x = fromX; x <= toX; ++x)
        if (KnobsetTest::nearColour(image.pixel(x, y), colour))
            return true;
    return false;
}

} // namespace

// Works through two tables, one for brushes and one for radii, then checks the pill's font by
// itself. The widgets are never shown; each is polished by hand and its properties are read back.
TEST(KnobsetStyleRules, PolishWritesTheBrushesAndRadiiTheWidgetsPaintWith)
{
    KnobsetTest::applyProbeTheme();
    const auto table = KnobsetTest::probeTable();
    // The widget comes from a factory, so it is built inside the loop, after the theme is in
    // place, and lives for one pass only.
    struct Row
    {
        const char* name;
        std::function<QWidget*()> make;
        QMap<QString, QString> brushes; // property -> theme name
    };
    // A new pixmap has undefined contents until it is filled. The lambdas below capture it by
    // value, which shares the pixel data.
    QPixmap picture(20, 20);
    picture.fill(Qt::gray);
    const std::vector<Row> rows = {
        {"CardWidget", [] { return new CardWidget("card"); },
         {{"BackgroundBrush", "ForegroundBrush"}, {"BackgroundBrushDisabled", "ForegroundBrushDisabled"}}},
        {"ButtonGroupWidget", [] { return new ButtonGroupWidget; },
         {{"BackgroundBrush", "ListBackgroundBrush"},
          {"BackgroundBrushDisabled", "ListBackgroundBrushDisabled"},
          {"BorderBrush", "ListBorderBrush"},
          {"BorderBrushDisabled", "ListBorderBrushDisabled"},
          {"WorkflowLinkBrush", "PrioritySecondaryUpLevel1Brush"},
          {"WorkflowLinkBrushDisabled", "PrioritySecondaryUpLevel1BrushDisabled"}}},
        {"RoundedPixmap", [picture] { return new RoundedPixmap(picture); },
         {{"BorderBrush", "BackgroundSubLevel1Brush"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QWidget> widget(row.make());
        // Qt normally polishes a widget just before its first show. These widgets stay hidden, so
        // without this call the style would not yet have written the properties.
        widget->ensurePolished();
        for (auto it = row.brushes.cbegin(); it != row.brushes.cend(); ++it) {
            // A name absent from the table would give an invalid colour, whose rgb() is black, the
            // same as brushColour() gives for a missing property. Two missing entries would then
            // compare equal, so the name has to be proved first.
            ASSERT_TRUE(table.contains(it.value())) << it.value().toStdString();
            // rgb() leaves out alpha, so only red, green and blue are compared, and exactly, with
            // no tolerance.
            EXPECT_EQ(brushColour(widget.get(), qPrintable(it.key())).rgb(), table.value(it.value()).rgb())
                << it.key().toStdString();
        }
    }
    struct Radius
    {
        const char* name;
        std::function<QWidget*()> make;
        // Name of the radius in the theme resources, passed to getCornerRadius() to get the
        // expected number.
        const char* size;
    };
    const std::vector<Radius> radii = {
        {"ButtonGroupWidget", [] { return new ButtonGroupWidget; }, "BaseSize"},
        {"ColorButton", [] { return new ColorButton(QColor(Qt::red)); }, "BaseSize"},
        {"RoundedPixmap", [picture] { return new RoundedPixmap(picture); }, "MediumSize"},
    };
    for (const Radius& row : radii) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QWidget> widget(row.make());
        widget->ensurePolished();
        EXPECT_EQ(widget->property("CornerRadius").toInt(), int(Ynk::ThemeResources::getCornerRadius(row.size)));
        // toInt() turns a property that was never written into 0. Should the theme also answer 0,
        // the comparison above would pass with nothing set, so the radius must be positive as
        // well.
        EXPECT_GT(widget->property("CornerRadius").toInt(), 0);
    }
    PillLabel pill;
    pill.ensurePolished();
    EXPECT_TRUE(pill.font().bold());
    EXPECT_EQ(pill.font().pointSizeF(), Ynk::ThemeResources::getFont("small").pointSizeF());
}

// A push button draws its border in the border brush; inside a button group the style paints that
// edge in the background colour, so the group's separators stand between the buttons.
TEST(KnobsetStyleRules, ButtonsInsideAGroupDrawNoBorderOfTheirOwn)
{
    KnobsetTest::applyProbeTheme();
    const auto table = KnobsetTest::probeTable();
    const QColor border = table.value("ButtonUncheckedBorderBrush");
    // An invalid border colour would make the search in the grouped button meaningless, so the
    // test stops here.
    ASSERT_TRUE(border.isValid());
    QWidget window;
    window.resize(400, 200);
    auto* alone = new QPushButton("alone", &window);
    alone->setGeometry(10, 10, 100, 30);
    auto* group = new ButtonGroupWidget(&window);
    auto* inGroup = new QPushButton("grouped");
    group->addButton(inGroup);
    // The second button gives the first a neighbour, so the group really has buttons to separate.
    group->addButton(new QPushButton("second"));
    group->setGeometry(10, 60, 260, 40);
    window.show();
    // Showing the window and handling the pending events lets the group lay out its buttons before
    // they are grabbed.
    QCoreApplication::processEvents();
    const QImage aloneImage = KnobsetTest::grabImage(alone);
    // Shows that the scan can find a border at all: the same row and columns are used for the
    // grouped button, where finding nothing is the expected result. The middle row keeps clear of
    // the rounded corners.
    EXPECT_TRUE(rowHasColour(aloneImage, aloneImage.height() / 2, 0, 3, border));
    const QImage groupedImage = KnobsetTest::grabImage(inGroup);
    EXPECT_FALSE(rowHasColour(groupedImage, groupedImage.height() / 2, 0, 3, border));
}

// Compares two rubber bands under the same style, one in a plain widget and one that the card
// makes for itself. A square band fills its corner pixel with the main colour, while a rounded one
// leaves that pixel out.
TEST(KnobsetStyleRules, TheCardHighlightIsRoundedOnlyInsideACard)
{
    KnobsetTest::applyProbeTheme();
    const QColor main = KnobsetTest::probeTable().value("MainColor");
    ASSERT_TRUE(main.isValid());
    QWidget window;
    window.resize(500, 300);
    auto* layout = new QVBoxLayout(&window);
    auto* card = new CardWidget("card");
    card->setContentsWidget(new QLabel("contents"));
    layout->addWidget(card);
    auto* plain = new QWidget;
    plain->setMinimumHeight(100);
    layout->addWidget(plain);
    window.show();
    card->setCheckable(true);
    card->setChecked(true);
    auto* plainBand = new QRubberBand(QRubberBand::Rectangle, plain);
    plainBand->setGeometry(0, 0, 200, 80);
    plainBand->show();
    QCoreApplication::processEvents();
    // The band is the card's own child, so it has to be looked up. It is expected to exist and be
    // visible once the card is checked.
    auto* cardBand = card->findChild<QRubberBand*>();
    ASSERT_NE(cardBand, nullptr);
    ASSERT_TRUE(cardBand->isVisible());
    // Only the top-left pixel tells the two shapes apart, and the colour may differ by no more
    // than the tolerance of 3.
    const auto cornerIsMain = [&](QRubberBand* band) {
        const QImage image = KnobsetTest::grabImage(band);
        return KnobsetTest::nearColour(image.pixel(0, 0), main, 3);
    };
    // The square band must show the main colour in its corner; otherwise the negative check on the
    // card's band would prove nothing.
    EXPECT_TRUE(cornerIsMain(plainBand));
    EXPECT_FALSE(cornerIsMain(cardBand));
}

// Grabs the card's three parts one by one and samples a single pixel of each. Header and footer
// must match the surface colour and the contents must not.
TEST(KnobsetStyleRules, TheCardsHeaderAndFooterShowTheirSurface)
{
    KnobsetTest::applyProbeTheme();
    const QColor surface = KnobsetTest::probeTable().value("BackgroundUpLevel1Brush");
    ASSERT_TRUE(surface.isValid());
    QWidget window;
    window.resize(400, 300);
    auto* layout = new QVBoxLayout(&window);
    auto* card = new CardWidget("Surfaces", "below");
    card->setContentsWidget(new QLabel("contents"));
    card->setFooterWidget(new QLabel("footer"));
    layout->addWidget(card);
    window.show();
    QCoreApplication::processEvents();
    auto* header = card->findChild<CardWidgetBaseHeader*>();
    const QImage headerImage = KnobsetTest::grabImage(header);
    EXPECT_TRUE(KnobsetTest::nearColour(headerImage.pixel(headerImage.width() / 2, 2), surface))
        << QColor(headerImage.pixel(headerImage.width() / 2, 2)).name().toStdString();
    // Footer and contents are found by their place in the card's layout, 2 and 1. A change to the
    // order of that layout would make these lines sample other widgets.
    QWidget* footer = card->layout()->itemAt(2)->widget();
    const QImage footerImage = KnobsetTest::grabImage(footer);
    EXPECT_TRUE(KnobsetTest::nearColour(footerImage.pixel(4, footerImage.height() / 2), surface))
        << QColor(footerImage.pixel(4, footerImage.height() / 2)).name().toStdString();
    QWidget* contents = card->layout()->itemAt(1)->widget();
    const QImage contentsImage = KnobsetTest::grabImage(contents);
    // Sampled four pixels from the right edge, because a label's text is left-aligned by default
    // and the far end shows background.
    EXPECT_FALSE(KnobsetTest::nearColour(contentsImage.pixel(contentsImage.width() - 4, contentsImage.height() / 2), surface))
        << "the contents sit on the window colour, not the header's surface";
}

} // namespace KnobsetStyleRuleTests
