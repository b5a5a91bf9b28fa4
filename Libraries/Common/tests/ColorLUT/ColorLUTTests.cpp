// Colour look-up tables: identity of tables and the palette contents at their ends and stops.

#include "ColorLUT/ColorLUT.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ColorLUTTests {

using namespace Qyr::Oskel::Types;
using Entry = ColorLUT::Entry;
using Rgb = Qyr::Imaging::rgb_type<unsigned char>;

namespace {

TEST(ColorLUT, Equality)
{
    EXPECT_EQ(ColorLUT(), ColorLUT(ColorLutType::Grayscale));
    // White gives the same palette as grayscale, as the last check shows, yet the tables differ:
    // equality also takes in how a table was made.
    EXPECT_NE(ColorLUT(Rgb{255, 255, 255}), ColorLUT(ColorLutType::Grayscale));
    EXPECT_EQ(ColorLUT(Rgb{1, 2, 3}), ColorLUT(Rgb{1, 2, 3}));
    EXPECT_NE(ColorLUT(Rgb{1, 2, 3}), ColorLUT(Rgb{1, 2, 4}));
    EXPECT_NE(ColorLUT(ColorLutType::Fire), ColorLUT(ColorLutType::Spectrum));
    EXPECT_EQ(ColorLUT(Rgb{255, 255, 255}).GetPalette(), ColorLUT().GetPalette());
}

TEST(ColorLUT, TypeAndSingleColour)
{
    // A table made from a colour has no type, so callers must test the optional before they use
    // it.
    EXPECT_FALSE(ColorLUT(Rgb{1, 2, 3}).GetColorLutType().has_value());
    EXPECT_TRUE(ColorLUT(Rgb{1, 2, 3}).IsFromSingleColor());
    EXPECT_EQ(ColorLUT(ColorLutType::Fire).GetColorLutType(), ColorLutType::Fire);
    EXPECT_FALSE(ColorLUT(ColorLutType::Fire).IsFromSingleColor());
    EXPECT_EQ(ColorLUT::NamesMap.size(), 6u);
    EXPECT_EQ(ColorLUT::NamesMap.at(ColorLutType::Temperature), L"Temperature");
}

TEST(ColorLUT, GrayscaleAndSingleColourRamps)
{
    const auto gray = ColorLUT().GetPalette();
    ASSERT_EQ(gray.size(), 256u);
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int k = 0; k < 256; ++k) {
        const auto v = static_cast<unsigned char>(k);
        ASSERT_EQ(gray[k], (Entry{v, v, v, 255})) << k;
    }
    const auto ramp = ColorLUT(Rgb{200, 100, 0}).GetPalette();
    ASSERT_EQ(ramp.size(), 256u);
    EXPECT_EQ(ramp[0], (Entry{0, 0, 0, 255}));
    // Each channel is scaled by index / 255: 200 * 128 / 255 = 100.4 gives 100, and 100 * 128 /
    // 255 = 50.2 gives 50. Entry 255 is the colour itself.
    EXPECT_EQ(ramp[128], (Entry{100, 50, 0, 255}));
    EXPECT_EQ(ramp[255], (Entry{200, 100, 0, 255}));
}

struct EntryCase {
    ColorLutType type;
    std::size_t index;
    Entry expected;
};

TEST(ColorLUT, StopGradientPalettes)
{
    // Pairs of neighbouring indices pin down where one segment meets the next. Threshold has
    // three: 4095 / 3 = 1365, so entry 1364 is full red and entry 1365 starts again from black.
    // Fire has its stops 4095 / 5 = 819 entries apart and no such jump: 818 and 819 are equal.
    const EntryCase cases[] = {
        {ColorLutType::Fire, 0, {0, 0, 0, 255}},
        {ColorLutType::Fire, 4095, {255, 255, 255, 255}},
        {ColorLutType::Fire, 818, {128, 0, 128, 255}},
        {ColorLutType::Fire, 819, {128, 0, 128, 255}},
        {ColorLutType::Fire, 1638, {255, 0, 0, 255}},
        {ColorLutType::Threshold, 0, {0, 0, 0, 255}},
        {ColorLutType::Threshold, 1364, {255, 0, 0, 255}},
        {ColorLutType::Threshold, 1365, {0, 0, 0, 255}},
        {ColorLutType::Threshold, 2729, {0, 255, 0, 255}},
        {ColorLutType::Threshold, 2730, {0, 0, 0, 255}},
        {ColorLutType::Threshold, 4095, {0, 0, 255, 255}},
        {ColorLutType::Spectrum, 0, {255, 0, 0, 255}},
        // A falling channel stops one step short of its target: (0 + 1 - 255) * k / n.
        {ColorLutType::Spectrum, 4095, {255, 0, 1, 255}},
        {ColorLutType::Spectrum, 2048, {0, 255, 255, 255}},
        {ColorLutType::Temperature, 0, {0, 0, 0, 255}},
        {ColorLutType::Temperature, 819, {0, 0, 255, 255}},
        {ColorLutType::Temperature, 4095, {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        const auto palette = ColorLUT(c.type).GetPalette();
        // A fatal check, because the index used next would run past the end of a shorter palette.
        ASSERT_EQ(palette.size(), 4096u);
        EXPECT_EQ(palette[c.index], c.expected) << static_cast<int>(c.type) << " entry " << c.index;
    }
}

TEST(ColorLUT, Cubehelix)
{
    const auto palette = ColorLUT(ColorLutType::Cubehelix).GetPalette();
    ASSERT_EQ(palette.size(), 4096u);
    EXPECT_EQ(palette[0], (Entry{0, 0, 0, 255}));
    // Brightness rises from black to nearly white; every entry is opaque.
    const auto luminance = [](const Entry& e) { return 0.3 * e.r + 0.59 * e.g + 0.11 * e.b; };
    // The weights add up to 1, so pure white would be 255 and the last entry may fall short of it
    // by less than 5.
    EXPECT_GT(luminance(palette[4095]), 250);
    EXPECT_LT(luminance(palette[1024]), luminance(palette[3072]));
    for (const auto& e : palette)
        ASSERT_EQ(e.a, 255);
}

TEST(ColorLUT, UnknownTypeThrows)
{
    // Written out instead of EXPECT_THROW because the message is checked too. The value 6 must
    // stay outside the known types; if it became a valid one, FAIL would be reached.
    try {
        ColorLUT(static_cast<ColorLutType>(6)).GetPalette();
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
}

} // namespace

} // namespace ColorLUTTests
