// The screen image and the illuminated fraction as physical invariants: the ellipse's place and
// area, the grid bars' period, the rotation, every pixel of odd sizes, the beam off.
#include "Simulator/Models/BeamArithmetic.h"
#include "Simulator/Models/ScreenImage.h"

#include <Keelson/Exceptions.h>

#include <gtest/gtest.h>
#include <pixelbank/Pixelbank.h>

#include <cmath>
#include <cstring>

namespace ScreenImageTests {

using namespace Qyr::Tem::Kelvo;
using namespace Qyr::Tem::Kelvo::Simulator;

constexpr double kPi = 3.141592653589793;

BeamModel Beam(double width, double height, double a, double b)
{
    BeamModel model;
    model.imageSize = {width, height};
    model.maxValue = 1023;
    model.beamOn = true;
    model.ellipseSemiAxes = {a, b};
    model.estimatedScreenCurrent = 1.0;   // factor 1
    return model;
}

struct Moments {
    double count = 0, x = 0, y = 0;
};

Moments Lit(const SimulatorImage& image)
{
    Moments m;
    for (std::int32_t y = 0; y < image.Height(); ++y)
        for (std::int32_t x = 0; x < image.Width(); ++x)
            if (image.At(x, y) != 0) {
                m.count += 1;
                m.x += x;
                m.y += y;
            }
    if (m.count > 0) {
        m.x /= m.count;
        m.y /= m.count;
    }
    return m;
}

TEST(ApplyBeamEllipse, TestsEveryPixelOfOddSizes)
{
    // A beam far larger than the image keeps every pixel, the last row and column of 491 x 491 too.
    for (const double side : {491.0, 490.0, 7.0}) {
        SCOPED_TRACE(side);
        SimulatorImage image(static_cast<std::int32_t>(side), static_cast<std::int32_t>(side), 5);
        ApplyBeamEllipse(image, Beam(side, side, 4 * side, 4 * side));
        EXPECT_EQ(CountPixels(image.View(), 5, Equal), image.Width() * image.Height());
        // A small beam away from the edges leaves the last row and column dark.
        SimulatorImage dark(static_cast<std::int32_t>(side), static_cast<std::int32_t>(side), 5);
        ApplyBeamEllipse(dark, Beam(side, side, 2, 2));
        for (std::int32_t k = 0; k < dark.Width(); ++k) {
            EXPECT_EQ(dark.At(dark.Width() - 1, k), 0);
            EXPECT_EQ(dark.At(k, dark.Height() - 1), 0);
        }
    }
}

TEST(ComputeIlluminatedFraction, OddMeasuringImagesDoNotInflateTheCurrent)
{
    for (const double side : {99.0, 100.0, 101.0}) {
        SCOPED_TRACE(side);
        const BeamModel inside = Beam(side, side, 20, 12);
        EXPECT_NEAR(ComputeIlluminatedFraction(inside), 1.0, 0.03);
        // Centre at the right edge: about half lies beyond the screen.
        BeamModel half = inside;
        half.ellipseCentre = {side / 2, 0};
        EXPECT_NEAR(ComputeIlluminatedFraction(half), 0.5, 0.05);
        BeamModel outside = inside;
        outside.ellipseCentre = {side, side};
        EXPECT_EQ(ComputeIlluminatedFraction(outside), 0.0);
    }
}

TEST(DrawBeamImage, EllipseCentroidAndAreaFollowTheModel)
{
    BeamModel model = Beam(200, 160, 30, 18);
    model.majorAxisAngle = 0.4;
    const Moments centred = Lit(DrawBeamImage(model));
    EXPECT_NEAR(centred.count, kPi * 30 * 18, kPi * 30 * 18 * 0.03);
    // y points up on the screen: +10 moves the centroid ten rows up.
    model.ellipseCentre = {25, 10};
    const Moments moved = Lit(DrawBeamImage(model));
    EXPECT_NEAR(moved.x - centred.x, 25, 0.5);
    EXPECT_NEAR(moved.y - centred.y, -10, 0.5);
}

TEST(DrawScreenImage, BeamShiftMovesTheEllipseByTheCalibratedPixels)
{
    SimulatorSettings settings;
    settings.gridSimulation = false;
    settings.imageSize = {982, 982};
    MicroscopeState state;
    state.gunLens = 1.0;
    state.pixelSize = {ScreenPixelSize(1), ScreenPixelSize(1)};
    state.imageSize = settings.imageSize;
    state.magnification = 2000;
    // At the crossover the beam is drawn at its smallest (the 4 px minimum).
    state.c2 = CrossoverC2(settings.radiusCoefficients[0][0]);
    const Moments before = Lit(DrawScreenImage(settings, state));
    state.beamShift = {0.1, 0.0};
    const Moments after = Lit(DrawScreenImage(settings, state));
    const double expected = 0.1 * settings.beamShift.strength.x / state.pixelSize.x * state.magnification;
    ASSERT_GT(before.count, 20);
    ASSERT_LT(before.count, 200);
    EXPECT_NEAR(after.x - before.x, expected, 1.0);
    EXPECT_NEAR(after.y - before.y, 0.0, 1.0);
}

TEST(ApplyGridMask, BarsLieAtThePeriodAndTurnWithTheAngle)
{
    BeamModel model = Beam(120, 120, 1000, 1000);
    model.gridPeriod = 20;
    model.gridBarWidth = 4;
    SimulatorImage image(120, 120, 7);
    ApplyGridMask(image, model);
    // A row through the open squares: dark runs of 4 every 20 columns.
    std::int32_t openRow = -1;
    for (std::int32_t y = 0; y < 120 && openRow < 0; ++y) {
        int dark = 0;
        for (std::int32_t x = 0; x < 120; ++x)
            dark += image.At(x, y) == 0;
        if (dark < 60)
            openRow = y;
    }
    ASSERT_GE(openRow, 0);
    std::vector<std::int32_t> starts;
    for (std::int32_t x = 1; x < 120; ++x)
        if (image.At(x, openRow) == 0 && image.At(x - 1, openRow) != 0)
            starts.push_back(x);
    ASSERT_GE(starts.size(), 4u);
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_EQ(starts[i] - starts[i - 1], 20);
    // A quarter turn of the grid maps the same pattern onto itself turned: still bars every 20.
    model.gridAngle = kPi / 2;
    SimulatorImage turned(120, 120, 7);
    ApplyGridMask(turned, model);
    EXPECT_NEAR(CountPixels(turned.View(), 0, Equal), CountPixels(image.View(), 0, Equal), 120 * 10);
    // A period of 0 is refused, never a loop without end.
    model.gridPeriod = 0;
    EXPECT_THROW(ApplyGridMask(turned, model), KelvoException);
}

TEST(DrawBeamImage, RotationTurnsTheImageAndTheBeamOffGivesZeros)
{
    BeamModel model = Beam(64, 64, 10, 10);
    model.ellipseCentre = {15, 0};
    const Moments plain = Lit(DrawBeamImage(model));
    model.imageRotation = kPi / 2;
    const SimulatorImage turned = DrawBeamImage(model);
    // The lit beam turns about the centre; no corner fill at a quarter turn of a square image.
    const Moments moved = Lit(turned);
    EXPECT_NEAR(std::hypot(moved.x - 32, moved.y - 32), std::hypot(plain.x - 32, plain.y - 32), 1.0);
    EXPECT_GT(std::fabs(moved.y - plain.y), 10);
    model.beamOn = false;
    const SimulatorImage off = DrawBeamImage(model);
    EXPECT_EQ(off.Width(), 64);
    EXPECT_EQ(CountPixels(off.View(), 0, Equal), 64 * 64);
}

TEST(IntensityFactor, IsCappedAtOneAndStartsAtTheFloor)
{
    BeamModel model = Beam(10, 10, 5, 5);
    model.estimatedScreenCurrent = 1.0;
    EXPECT_EQ(IntensityFactor(model), 1.0);
    model.estimatedScreenCurrent = 0.0;
    EXPECT_DOUBLE_EQ(IntensityFactor(model), 0.0298);
}

TEST(CreateBaseImage, RefusesSizesThatAreNotImages)
{
    for (const double size : {-1.0, std::nan(""), 1e9}) {
        BeamModel model = Beam(size, 10, 5, 5);
        EXPECT_THROW(CreateBaseImage(model), KelvoException) << size;
    }
}

// A sample image becomes the base image value for value: 16-bit samples as they are, 8-bit samples
// widened (not scaled, not read as pairs of bytes).
TEST(CreateBaseImage, CopiesEightAndSixteenBitSampleImagesValueForValue)
{
    constexpr LONG width = 5, height = 3;
    for (const LONG bits : {8L, 16L}) {
        SCOPED_TRACE(bits);
        ATL::CComPtr<Pixelbank::IRawImage2> raw;
        ASSERT_EQ(PixelbankStandIn::CreatePackedImage(width, height, bits, 0, &raw), S_OK);
        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        ASSERT_EQ(PixelbankStandIn::ReadLayout(raw, layout, &pixels), S_OK);
        // A value per pixel that tells the pixel and, at 16 bits, uses the high byte too.
        auto value = [&](LONG x, LONG y) { return static_cast<std::uint16_t>(bits == 8 ? 10 * y + x + 200 * (x == 4) : 1000 * y + 7 * x + 300); };
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x) {
                BYTE* at = pixels + layout.dataOffset + layout.rowStride * y + layout.pixelStride * x;
                const std::uint16_t v = value(x, y);
                if (bits == 8)
                    *at = static_cast<BYTE>(v);
                else
                    std::memcpy(at, &v, sizeof v);
            }
        BeamModel model = Beam(width, height, 1, 1);
        model.sampleImage = Qyr::MtaComPtr<Pixelbank::IRawImage2>(raw.p);
        model.binning = {1, 1};
        const SimulatorImage image = CreateBaseImage(model);
        ASSERT_EQ(image.Width(), width);
        ASSERT_EQ(image.Height(), height);
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x)
                EXPECT_EQ(image.At(x, y), value(x, y)) << "pixel " << x << ", " << y;
    }
}

} // namespace ScreenImageTests
