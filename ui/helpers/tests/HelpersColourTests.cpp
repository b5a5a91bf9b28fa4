// Colour arithmetic, model depth and level ordering of the helpers, as tables of edge cases.
#include "Inkwell/Helpers.h"

#include <QColor>
#include <QStandardItemModel>
#include <QStringListModel>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Ynk::Helpers;

// The expected brightness also fixes the side of the 130 limit on which each colour falls.
TEST(HelpersColour, PerceivedBrightnessAndReadableColourFollowTheWeightedSum)
{
    struct Row { const char* name; QColor colour; int brightness; QColor readable; };
    const QColor dark(49, 49, 49), light(226, 226, 226);
    // White gives 254 and grey128 gives 127 because the weighted sum lands a hair below the exact
    // square and the root is cut to a whole number. Blue has the smallest weight: sqrt(65025 *
    // 0.114) = 86.1, dark enough for light text. The greys 130 and 131 sit on both sides of the
    // limit.
    const Row rows[] = {
        {"white", QColor(255, 255, 255), 254, dark},
        {"black", QColor(0, 0, 0), 0, light},
        {"red", QColor(255, 0, 0), 139, dark},
        {"green", QColor(0, 255, 0), 195, dark},
        {"blue", QColor(0, 0, 255), 86, light},
        {"grey128", QColor(128, 128, 128), 127, light},
        {"grey130", QColor(130, 130, 130), 130, light},
        {"grey131", QColor(131, 131, 131), 131, dark},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Helpers::getPerceivedBrightness(row.colour), row.brightness);
        EXPECT_EQ(Helpers::getReadableForegroundColor(row.colour), row.readable);
    }
}

// Checks that case does not matter, that the hue wraps at 360 degrees and that other characters,
// accented letters among them, give an invalid colour.
TEST(HelpersColour, LetterColoursStepTheHueAndRejectWhatIsNotAToZ)
{
    struct Row { const char* name; QChar letter; bool valid; double hueDegrees; };
    // Hues are the letter's index times 41.538, modulo 360: n is 13, so 540 wraps to 180, and z is
    // 25, so 1038.46 wraps to 318.46.
    const Row rows[] = {
        {"upper A", QChar('A'), true, 0},
        {"lower a", QChar('a'), true, 0},
        {"b", QChar('b'), true, 41.5385},
        {"j", QChar('j'), true, 13.8462},
        {"n", QChar('n'), true, 180},
        {"z", QChar('z'), true, 318.4615},
        {"digit", QChar('7'), false, 0},
        {"space", QChar(' '), false, 0},
        {"accented e", QChar(0x00E9), false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QColor colour = Helpers::getColorFromLetter(row.letter);
        ASSERT_EQ(colour.isValid(), row.valid);
        // An invalid colour has no hue, saturation or value worth comparing.
        if (!row.valid)
            continue;
        EXPECT_NEAR(colour.hsvHueF() * 360, row.hueDegrees, 0.01);
        EXPECT_NEAR(colour.hsvSaturationF(), 0.5, 1e-3);
        EXPECT_NEAR(colour.valueF(), 0.7, 1e-3);
    }
    EXPECT_EQ(Helpers::getColorFromLetter('A'), Helpers::getColorFromLetter('a'));
}

// Both lists are compared factor by factor in the order returned, shades from light to black and
// tints from the source towards white.
TEST(HelpersColour, ShadesAndTintsUseTheStepFactorsAndAreOpaque)
{
    const QColor source = QColor::fromRgbF(0.8, 0.4, 0.2, 0.5); // translucent on purpose
    struct Row { const char* name; double steps; std::vector<double> shadeFactors; std::vector<double> tintFactors; };
    // The fractional rows show how the two loops differ. Shades start at the whole part of steps -
    // 1, so 2.5 gives two entries, while tints run as long as k < 2.5 and give three. For 0.5 each
    // list has the single factor 0: black as the shade, the source as the tint.
    const Row rows[] = {
        {"four", 4, {0.75, 0.5, 0.25, 0}, {0, 0.25, 0.5, 0.75}},
        {"two and a half", 2.5, {0.4, 0}, {0, 0.4, 0.8}},
        {"half", 0.5, {0}, {0}},
        {"zero", 0, {}, {}},
        {"negative", -3, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto shades = Helpers::shades(source, row.steps);
        // Asserted, not just expected, because the loop below indexes the list by the row's count.
        ASSERT_EQ(size_t(shades.size()), row.shadeFactors.size());
        for (size_t i = 0; i < row.shadeFactors.size(); ++i) {
            const double f = row.shadeFactors[i];
            // The tolerance covers the rounding of channels that QColor stores as 16-bit integers.
            EXPECT_NEAR(shades[int(i)].redF(), 0.8 * f, 1e-3);
            EXPECT_NEAR(shades[int(i)].greenF(), 0.4 * f, 1e-3);
            EXPECT_NEAR(shades[int(i)].blueF(), 0.2 * f, 1e-3);
            // The source has alpha 0.5, so 255 shows that its alpha was not copied.
            EXPECT_EQ(shades[int(i)].alpha(), 255);
        }
        const auto tints = Helpers::tints(source, row.steps);
        ASSERT_EQ(size_t(tints.size()), row.tintFactors.size());
        for (size_t i = 0; i < row.tintFactors.size(); ++i) {
            const double f = row.tintFactors[i];
            EXPECT_NEAR(tints[int(i)].redF(), 0.8 + f * 0.2, 1e-3);
            EXPECT_NEAR(tints[int(i)].greenF(), 0.4 + f * 0.6, 1e-3);
            EXPECT_NEAR(tints[int(i)].blueF(), 0.2 + f * 0.8, 1e-3);
            EXPECT_EQ(tints[int(i)].alpha(), 255);
        }
    }
}

// Models are built from no rows up to three levels. Null and empty models both count as 0, not as
// an error.
TEST(HelpersModel, DepthCountsLevelsOfColumnZeroOnly)
{
    EXPECT_EQ(Helpers::getModelMaxDepth(nullptr), 0);
    QStandardItemModel empty;
    EXPECT_EQ(Helpers::getModelMaxDepth(&empty), 0);

    QStringListModel flat(QStringList{"a", "b"});
    EXPECT_EQ(Helpers::getModelMaxDepth(&flat), 1);

    // The deeper row comes first and the childless q second, so the result 2 also shows that a
    // later, shallower row does not lower the maximum.
    QStandardItemModel two;
    auto* parent = new QStandardItem("p");
    parent->appendRow(new QStandardItem("c"));
    two.appendRow(parent);
    two.appendRow(new QStandardItem("q"));
    EXPECT_EQ(Helpers::getModelMaxDepth(&two), 2);

    // A chain r, c, g: the third level is reached only through the recursive call on c.
    QStandardItemModel three;
    auto* root = new QStandardItem("r");
    auto* child = new QStandardItem("c");
    child->appendRow(new QStandardItem("g"));
    root->appendRow(child);
    three.appendRow(root);
    EXPECT_EQ(Helpers::getModelMaxDepth(&three), 3);

    // Children hang under column 1 only: they are not counted.
    QStandardItemModel sideways;
    auto* first = new QStandardItem("first");
    auto* second = new QStandardItem("second");
    second->appendRow(new QStandardItem("hidden"));
    sideways.appendRow({first, second});
    EXPECT_EQ(Helpers::getModelMaxDepth(&sideways), 1);
}

// Covers both sorters through one table; the order comes from the fixed level list, not from the
// input.
TEST(HelpersLevels, NamesAreOrderedByBaseNameAndLevel)
{
    struct Row { const char* name; QStringList input; bool brushes; QStringList expected; };
    // In the first row ForegroundUpLevel1Color disappears because ForegroundColor is absent. In
    // the third, MainColor occurs twice and gives the base Main twice, so the whole Main group is
    // returned twice. The last row is given in the reverse of the expected order.
    const Row rows[] = {
        {"colours",
         {"BackgroundUpLevel1Color", "BackgroundColor", "BackgroundSubLevel2Color", "MainColor", "ForegroundUpLevel1Color"},
         false,
         {"BackgroundSubLevel2Color", "BackgroundColor", "BackgroundUpLevel1Color", "MainColor"}},
        {"brushes drop colours", {"MainColor", "MainBrush", "MainUpLevel2Brush"}, true, {"MainBrush", "MainUpLevel2Brush"}},
        {"base twice", {"MainColor", "MainColor", "MainSubLevel1Color"}, false,
         {"MainSubLevel1Color", "MainColor", "MainSubLevel1Color", "MainColor"}},
        {"all seven levels",
         {"XUpLevel3Color", "XUpLevel2Color", "XUpLevel1Color", "XColor", "XSubLevel1Color", "XSubLevel2Color", "XSubLevel3Color"},
         false,
         {"XSubLevel3Color", "XSubLevel2Color", "XSubLevel1Color", "XColor", "XUpLevel1Color", "XUpLevel2Color", "XUpLevel3Color"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The flag picks the word that is stripped and added again, Brush or Color.
        const QStringList result = row.brushes ? Helpers::sortBrushesListByBrushLevel(row.input)
                                               : Helpers::sortColorsListByColorLevel(row.input);
        EXPECT_EQ(result, row.expected);
    }
}

} // namespace
