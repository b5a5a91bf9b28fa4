// Painting helpers drawn into images: rounded shapes, the status flag and icon recolouring.
#include "Inkwell/Helpers.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

using Ynk::Helpers;

// The tests use QPixmap and QIcon, which need a QGuiApplication to exist first, so the fixture
// sets one up for the suite.
class HelpersPainting : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A process may have only one application object, so an existing one is reused.
        if (QGuiApplication::instance() == nullptr) {
            // The application keeps a reference to argc and uses argv for its whole life, so these
            // are static like the application itself.
            static int argc = 1;
            static char name[] = "Inkwell_tests";
            static char* argv[] = {name, nullptr};
            static QGuiApplication app(argc, argv);
        }
    }

    // Starts fully transparent, so alpha 0 in a result means that nothing was painted there.
    static QImage blank(int w = 40, int h = 40)
    {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        return image;
    }
};

// qRgb sets alpha to 255, so a pixel equals this only when it is fully covered.
const QRgb helpersTestRed = qRgb(255, 0, 0);

// Draws once with antialiasing on and once with it off, to show that the zero-radius path changes
// neither setting.
TEST_F(HelpersPainting, ZeroRadiusDrawsAPlainRectangleAndLeavesTheHints)
{
    QImage image = blank();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(helpersTestRed));
    Helpers::drawRoundedRectShape(QRectF(5, 5, 20, 20), 0, {}, &painter);
    EXPECT_TRUE(painter.testRenderHint(QPainter::Antialiasing));
    painter.setRenderHint(QPainter::Antialiasing, false);
    Helpers::drawRoundedRectShape(QRectF(5, 5, 20, 20), 0, {}, &painter);
    EXPECT_FALSE(painter.testRenderHint(QPainter::Antialiasing));
    painter.end();
    EXPECT_EQ(image.pixel(5, 5), helpersTestRed);
    // The rectangle spans 5 to 25, so 24 is the last pixel it covers.
    EXPECT_EQ(image.pixel(24, 24), helpersTestRed);
}

// Each corner pixel tells square from round. At radius 8 the arc around (13, 13) passes well
// inside pixel (5, 5), whose centre is about 10.6 away, so it is red only if the corner is square.
TEST_F(HelpersPainting, CornerFlagsKeepTheirCornersSquare)
{
    struct Row { const char* name; int flags; bool topLeft, topRight, bottomRight, bottomLeft; };
    // 0x10 lies outside the four corner bits and must behave like no flag at all.
    const Row rows[] = {
        {"none", 0x0, false, false, false, false},
        {"high bit only", 0x10, false, false, false, false},
        {"top left", 0x1, true, false, false, false},
        {"bottom right", 0x4, false, false, true, false},
        {"all four", 0xF, true, true, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QImage image = blank();
        QPainter painter(&image);
        // Without a pen only the fill is painted, so the pixel checks do not depend on an outline.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(helpersTestRed));
        Helpers::drawRoundedRectShape(QRectF(5, 5, 30, 30), 8, Helpers::StraightCornerFlags(row.flags), &painter);
        painter.end();
        // The rectangle spans 5 to 35, which makes 5 and 34 its outermost pixels.
        EXPECT_EQ(image.pixel(5, 5) == helpersTestRed, row.topLeft);
        EXPECT_EQ(image.pixel(34, 5) == helpersTestRed, row.topRight);
        EXPECT_EQ(image.pixel(34, 34) == helpersTestRed, row.bottomRight);
        EXPECT_EQ(image.pixel(5, 34) == helpersTestRed, row.bottomLeft);
        EXPECT_EQ(image.pixel(20, 20), helpersTestRed);
        if (row.flags == 0xF) {
            // Without antialiasing every pixel is either the brush or untouched.
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    ASSERT_TRUE(image.pixel(x, y) == helpersTestRed || qAlpha(image.pixel(x, y)) == 0);
        }
    }
}

// Uses a pen and no brush, so the checked pixels come from the outline and the edge line alone.
TEST_F(HelpersPainting, OneSquareCornerGetsItsEdgeLineInThePenColour)
{
    QImage image = blank();
    QPainter painter(&image);
    painter.setPen(QColor(Qt::blue));
    painter.setBrush(Qt::NoBrush);
    Helpers::drawRoundedRectShape(QRectF(5, 5, 30, 30), 8, Helpers::StraightTopLeft, &painter);
    painter.end();
    // The horizontal edge line of the top-left corner runs from (5, 5) to (13, 5), drawn aliased.
    for (int x = 5; x <= 12; ++x)
        EXPECT_EQ(image.pixel(x, 5), qRgb(0, 0, 255)) << x;
    // The opposite top corner stays round: its very corner pixel is empty.
    EXPECT_EQ(qAlpha(image.pixel(35, 5)), 0);
}

// Samples pixels on both sides of each border of the flag, for a rounded and a square field.
TEST_F(HelpersPainting, StatusFlagFollowsTheRoundedCorner)
{
    // The field ends at x = 100 and starts at y = 10, which leaves room around it to catch paint
    // outside its bounds.
    QImage image = blank(120, 40);
    QPainter painter(&image);
    Helpers::drawInputStatusIndicator(QRectF(0, 10, 100, 20), 4, QColor(helpersTestRed), &painter);
    painter.end();
    // Inside the flag near (99, 15) and (94, 10.5); outside beyond its diagonal and above the field.
    EXPECT_EQ(image.pixel(98, 15), helpersTestRed);
    // The long side of the flag follows y = x - 80, with the flag above it. At the centre of pixel
    // (93, 10) the line is at 13.5, so 10.5 is inside; at (92, 17) it is at 12.5, so 17.5 is
    // outside.
    EXPECT_EQ(image.pixel(93, 10), helpersTestRed);
    EXPECT_EQ(qAlpha(image.pixel(92, 17)), 0);
    EXPECT_EQ(qAlpha(image.pixel(98, 8)), 0);
    EXPECT_EQ(qAlpha(image.pixel(98, 22)), 0);

    QImage square = blank(120, 40);
    QPainter p2(&square);
    Helpers::drawInputStatusIndicator(QRectF(0, 10, 100, 20), 0, QColor(helpersTestRed), &p2);
    p2.end();
    EXPECT_EQ(square.pixel(99, 10), helpersTestRed);
    // With radius 0 the flag reaches left only to x = 94, so pixel 90 stays empty.
    EXPECT_EQ(qAlpha(square.pixel(90, 14)), 0);
}

// Runs one source icon through both modes: replacing a colour and darkening.
TEST_F(HelpersPainting, RecolouringReplacesExactMatchesAndDarkenOverlaysBlack)
{
    // The size equals the 256 pixels that the helper asks the icon for, so no scaling blends the
    // bands. Rows 0 to 127 hold the colour to replace, 128 to 199 its near match, and the rest
    // stay transparent; rows 10, 150 and 230 sample them.
    QImage source(256, 256, QImage::Format_ARGB32);
    source.fill(Qt::transparent);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x)
            source.setPixel(x, y, qRgb(0xDD, 0xE3, 0xE8));
    for (int y = 128; y < 200; ++y)
        for (int x = 0; x < 256; ++x)
            source.setPixel(x, y, qRgb(0xDD, 0xE3, 0xE9)); // off by one: kept
    const QIcon icon(QPixmap::fromImage(source));

    const QIcon recoloured = Helpers::getModifiedIconWithForegroundBrush(
        icon, QBrush(QColor("#DDE3E8")), QBrush(QColor(10, 200, 30)), false);
    const QImage out = recoloured.pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(out.pixel(10, 10), qRgb(10, 200, 30));
    EXPECT_EQ(out.pixel(10, 150), qRgb(0xDD, 0xE3, 0xE9));
    EXPECT_EQ(qAlpha(out.pixel(10, 230)), 0);
    // The new icon gets pixmaps for Normal mode only, so Active lists no sizes.
    EXPECT_EQ(recoloured.availableSizes(QIcon::Active).size(), 0);

    // Empty brushes will do here, because darkening reads neither of them.
    const QIcon darkened = Helpers::getModifiedIconWithForegroundBrush(icon, QBrush(), QBrush(), true);
    const QImage dark = darkened.pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor mixed(dark.pixel(10, 10));
    // Black at 30 percent leaves 70 percent of each channel: 221 gives about 154 and 232 about
    // 162, with 2 allowed for rounding.
    EXPECT_NEAR(mixed.red(), int(0xDD * 0.7), 2);
    EXPECT_NEAR(mixed.blue(), int(0xE8 * 0.7), 2);
    EXPECT_EQ(qAlpha(dark.pixel(10, 230)), 0);
}

TEST_F(HelpersPainting, CircularIconIsClippedToTheCircle)
{
    QPixmap square(24, 24);
    square.fill(QColor(helpersTestRed));
    // A transparent background makes the clip visible: pixel (0, 0) lies about 16 from the centre,
    // beyond the radius of 12, and must stay empty.
    const QIcon circular = Helpers::getCircularIcon(QIcon(square), Qt::transparent, 24);
    const QImage image = circular.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(image.pixel(12, 12), helpersTestRed);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

} // namespace
