// The error inputs' tool-tip zones and flag, the pill's text colour and the rounded pixmap.
#include "KnobsetTestSupport.h"

#include "Knobset/ErrorCheckBox.h"
#include "Knobset/ErrorComboBox.h"
#include "Knobset/ErrorLineEdit.h"
#include "Knobset/PillLabel.h"
#include "Knobset/RoundedPixmap.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QStyleOption>
#include <QToolTip>

namespace KnobsetSmallWidgetTests {

using namespace Ynk::Components;

namespace {

// The zone the tool tip answers to: the square at the reference rectangle's top-right corner.
QRect zoneOf(const QRect& reference, int indicatorWidth)
{
    // Rounds the indicator width down to an even number. With a width of 13, d is 12; for a
    // rectangle whose right() is 199 the zone starts at 187 and covers x from 187 to 198.
    const int d = 2 * (indicatorWidth / 2);
    return QRect(reference.right() - d, reference.top(), d, d);
}

// Sends the tool-tip event straight to the widget, without the usual hover delay, and returns the
// text on show, or an empty string if no tip is visible.
QString toolTipAt(QWidget* widget, QPoint position)
{
    QToolTip::hideText();
    QHelpEvent event(QEvent::ToolTip, position, widget->mapToGlobal(position));
    const bool consumed = QApplication::sendEvent(widget, &event);
    EXPECT_TRUE(consumed) << "tool-tip events are always consumed";
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

TEST(KnobsetErrorInputs, TheErrorParagraphAppearsOnlyInsideTheZoneInTheErrorState)
{
    KnobsetTest::application();
    struct Row
    {
        const char* name;
        std::function<QWidget*()> make;
        // Computed from the finished widget and not stored as a rectangle, because it depends on
        // the size and style the widget has once shown.
        std::function<QRect(QWidget*)> zone;
    };
    const Row rows[] = {
        {"ErrorCheckBox", [] { return new ErrorCheckBox("Accept"); },
         [](QWidget* w) {
             QStyleOptionButton option;
             option.initFrom(w);
             // The check box measures its zone from the indicator square; the other two use the
             // whole widget's rectangle.
             const QRect indicator = w->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, w);
             return zoneOf(indicator, w->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, w));
         }},
        {"ErrorLineEdit", [] { return new ErrorLineEdit; },
         [](QWidget* w) { return zoneOf(w->rect(), w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w)); }},
        {"ErrorComboBox", [] { return new ErrorComboBox; },
         [](QWidget* w) { return zoneOf(w->rect(), w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QWidget> widget(row.make());
        widget->resize(200, 30);
        widget->setToolTip("own tip");
        widget->show();
        QCoreApplication::processEvents(); // the check box measures its zone when it paints
        // The message a fresh widget carries before one has been set.
        EXPECT_EQ(widget->property("errorMessage").toString(), "Error");
        const QRect zone = row.zone(widget.get());
        ASSERT_FALSE(zone.isEmpty());
        const QPoint inside = zone.center();
        const QPoint outside(zone.left() - 20, zone.center().y());
        // The point is inside the zone, but without the error state the widget's ordinary tip must
        // still win.
        EXPECT_EQ(toolTipAt(widget.get(), inside), "own tip") << "not in the error state";
        // Message and state are set by property name, as a style sheet or a form would reach them.
        // The indicator flag checked below is not set here; it has to follow from the error state.
        widget->setProperty("errorMessage", "Bad value");
        widget->setProperty("errorState", true);
        EXPECT_TRUE(widget->property("drawErrorIndicator").toBool());
        EXPECT_EQ(toolTipAt(widget.get(), inside), "<p class=\"errorTooltip\">Bad value</p>");
        EXPECT_EQ(toolTipAt(widget.get(), outside), "own tip");
        QToolTip::hideText();
    }
}

TEST(KnobsetErrorInputs, TheLineEditDrawsItsOwnFlagOnlyWithoutAFrame)
{
    KnobsetTest::application();
    ErrorLineEdit edit;
    edit.resize(120, 30);
    edit.setErrorState(true);
    edit.show();
    QCoreApplication::processEvents();
    // One pixel in from the right and top edges: x = 118 and y = 1 for this width of 120.
    const QPoint corner(edit.width() - 2, 1);
    // Accepts a range of strong reds instead of one exact value.
    const auto isRed = [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 40 && qBlue(p) < 40; };
    EXPECT_FALSE(isRed(KnobsetTest::grabImage(&edit).pixel(corner))) << "with a frame the style draws the indicator";
    // Only the frame changes while the error state stays on, so the red that appears is drawn by
    // the widget itself. Clearing the state afterwards must remove it again.
    edit.setFrame(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(isRed(KnobsetTest::grabImage(&edit).pixel(corner)));
    edit.setErrorState(false);
    EXPECT_FALSE(isRed(KnobsetTest::grabImage(&edit).pixel(corner)));
}

TEST(KnobsetPillLabel, TextStaysReadableOnLightDarkAndDisabledPills)
{
    KnobsetTest::application();
    struct Row
    {
        const char* name;
        QColor pill;
        bool enabled;
        QColor text;
    };
    const QColor dark(49, 49, 49);
    const QColor light(226, 226, 226);
    // In the third row the two rules part: the fill is darkened, but the text colour is still
    // picked from the white that was set. Picking it from the darkened fill could give the light
    // text instead.
    const Row rows[] = {
        {"white", Qt::white, true, dark},
        {"dark blue", QColor(20, 30, 90), true, light},
        {"disabled white: darker pill, text from the undarkened colour", Qt::white, false, dark},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PillLabel pill;
        EXPECT_TRUE(pill.property("Pill_Font").toBool());
        pill.setText("WWWWWW");
        pill.setPillColor(row.pill);
        pill.setEnabled(row.enabled);
        pill.resize(pill.sizeHint());
        const QImage image = KnobsetTest::grabImage(&pill);
        // darker(200) halves the brightness, so a disabled white pill is filled with a mid grey.
        const QColor fill = row.enabled ? row.pill : row.pill.darker(200);
        bool sawText = false;
        bool sawFill = false;
        // Scans one row through the middle, where the strokes of the W's are crossed many times.
        // Finding both colours is enough, so the test does not depend on the font's exact shapes.
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, image.height() / 2);
            sawText = sawText || KnobsetTest::nearColour(p, row.text, 2);
            sawFill = sawFill || KnobsetTest::nearColour(p, fill, 1);
        }
        EXPECT_TRUE(sawText);
        EXPECT_TRUE(sawFill);
    }
}

// A pill in a layout narrower than its text (as in a card header's right slot) keeps its whole text:
// its minimum width holds the text's advance in the pill's own font.
TEST(KnobsetPillLabel, ALayoutNeverSqueezesThePillBelowItsText)
{
    KnobsetTest::application();
    for (const char* text : {"NEW", "LIGHT", "A much longer badge"}) {
        SCOPED_TRACE(text);
        QWidget host;
        auto* row = new QHBoxLayout(&host);
        auto* title = new QLabel("A title that wants the room");
        // With the Ignored policy the title's own width hint does not count, and its stretch of 1
        // makes it take whatever room it can. The pill is thus left with nothing but its minimum
        // width to hold its place.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(title, 1);
        auto* pill = new PillLabel;
        pill->setText(text);
        row->addWidget(pill);
        // Asks for far less than the row needs, so that the layout has to fall back on minimum
        // sizes.
        host.resize(10, 40);
        host.show();
        QCoreApplication::processEvents();
        const int textWidth = pill->fontMetrics().horizontalAdvance(text);
        // Checks the hint first and the laid-out width second, so a failure shows whether the pill
        // asked for too little or did not get what it asked for.
        EXPECT_GE(pill->minimumSizeHint().width(), textWidth);
        EXPECT_GE(pill->width(), textWidth) << "the layout cut the pill's text";
    }
}

TEST(KnobsetRoundedPixmap, SizeHintHonoursTheDevicePixelRatioAndDisabledFadesOnlyThePicture)
{
    KnobsetTest::application();
    QPixmap picture(100, 50);
    picture.fill(QColor(0, 0, 255));
    picture.setDevicePixelRatio(2);
    RoundedPixmap rounded(picture);
    // The hint is in logical pixels: 100 by 50 at a ratio of 2 gives 50 by 25.
    EXPECT_EQ(rounded.sizeHint(), QSize(50, 25));

    // Over black, a blue picture and a red border: the red channel is the border alone. Its
    // outline lies half a pixel outside the widget and shows along the rounded corners.
    QPixmap plain(60, 40);
    plain.fill(QColor(0, 0, 255));
    rounded.setPixmap(plain);
    rounded.setProperty("BorderBrush", QBrush(QColor(255, 0, 0)));
    rounded.setProperty("CornerRadius", 10);
    rounded.resize(60, 40);
    const auto paint = [&rounded]() {
        QImage image(rounded.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        // DrawChildren alone leaves out the window background, so the black fill remains
        // underneath and a faded picture shows as a darker blue.
        rounded.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int borderRed = 0;
        // Follows the diagonal in from the top-left corner. An arc of radius 10 crosses it about
        // 10 * (1 - 0.707), or 3 pixels, in, so eight steps are enough to meet the border; the
        // strongest red counts.
        for (int d = 0; d < 8; ++d)
            borderRed = std::max(borderRed, image.pixelColor(d, d).red());
        // (30, 20) is the centre of the 60 by 40 picture, away from the border.
        return std::make_pair(image.pixelColor(30, 20), borderRed);
    };
    const auto [enabledMiddle, enabledBorder] = paint();
    rounded.setEnabled(false);
    const auto [disabledMiddle, disabledBorder] = paint();
    EXPECT_NEAR(enabledMiddle.blue(), 255, 2);
    // 60 % of 255 is 153, over black.
    EXPECT_NEAR(disabledMiddle.blue(), 153, 3) << "the picture at 60 %";
    // Makes sure that a border was drawn at all; otherwise the comparison below would also hold
    // for two zeros.
    EXPECT_GT(enabledBorder, 60);
    EXPECT_NEAR(disabledBorder, enabledBorder, 3) << "the border keeps full opacity";
}

} // namespace KnobsetSmallWidgetTests
