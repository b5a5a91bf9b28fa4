// The imaging kernels of radial profiles and diffraction-pattern centring: bin and sector
// weights, profiles of small fixtures, sizes and pixel types, refused arguments; the centre
// search, its distance transform against a brute-force one, and its threshold and min/max.
#include "Imaging/DiffractionPatternCenter.h"
#include "Imaging/RadialIntensityProfile.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <algorithm>
#include <vector>

namespace RadialKernelTests {

using namespace Qyr::Imaging;

// Pixels of one type in rows of `width` elements, viewed as a dynamic image.
template <typename T>
struct TypedImage {
    TypedImage(int w, int h, PixelType::type type, T fill = T{}) : width(w), height(h), type(type), pixels(std::size_t(w) * h, fill) {}
    T& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    dynamic_image_ref View()
    {
        dynamic_image_ref view;
        view.pixel_type = type;
        view.size = {unsigned(width), unsigned(height)};
        view.pixel_stride = sizeof(T);
        view.row_stride = std::ptrdiff_t(width) * std::ptrdiff_t(sizeof(T));
        view.data = pixels.data();
        return view;
    }
    int width, height;
    PixelType::type type;
    std::vector<T> pixels;
};

TEST(RadialWeights, BinWeightStepsFromOneToZeroAndRaysMeasureSignedDistances)
{
    using RadialProfileDetail::BinWeight;
    using RadialProfileDetail::SignedRayDistance;
    EXPECT_NEAR(BinWeight(0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(BinWeight(0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(BinWeight(1.0f), 0.0f, 1e-6f);
    EXPECT_GT(BinWeight(0.25f), 0.5f);
    EXPECT_LT(BinWeight(0.75f), 0.5f);
    struct Row {
        float dx, dy, cos, sin, expected;
    };
    const Row rows[] = {
        {2.0f, -0.3f, 1.0f, 0.0f, 0.3f},    // ray along +x: -dy
        {2.0f, 0.3f, 1.0f, 0.0f, -0.3f},
        {-1.0f, 0.0f, 1.0f, 0.0f, 10.0f},   // behind the centre along x
        {0.2f, 3.0f, 0.0f, 1.0f, 0.2f},     // ray along +y: dx
        {0.2f, -3.0f, 0.0f, 1.0f, 10.0f},   // behind the centre along y
    };
    for (const Row& row : rows)
        EXPECT_NEAR(SignedRayDistance(row.dx, row.dy, row.cos, row.sin), row.expected, 1e-6f);
}

TEST(RadialProfile, BinsOfASmallFixtureShareEachPixelBetweenItsTwoRadii)
{
    // Centre pixel 9, edge neighbours 0 (distance 1: all weight in bin 1), corners 1 (distance
    // √2: bin 2 gets w, bin 1 the rest).
    TypedImage<float> image(3, 3, PixelType::Float32, 0.0f);
    image.at(1, 1) = 9.0f;
    for (auto [x, y] : {std::pair{0, 0}, std::pair{2, 0}, std::pair{0, 2}, std::pair{2, 2}})
        image.at(x, y) = 1.0f;
    const std::vector<double> profile = RadialIntensityProfile(image.View(), {1.5f, 1.5f}, {3.5f, 1.5f}, 360.0f);
    ASSERT_EQ(profile.size(), 2u);
    const float d = std::sqrt(2.0f);
    const float toBin1 = 1.0f - RadialProfileDetail::BinWeight(std::ceil(d) - d);
    EXPECT_NEAR(profile[0], 9.0, 1e-6);
    EXPECT_NEAR(profile[1], 4 * toBin1 / (4 + 4 * toBin1), 1e-5);
}

TEST(RadialProfile, SizesAndTheImageCentre)
{
    TypedImage<std::uint16_t> narrow(2, 100, PixelType::UInt16, 5);
    EXPECT_TRUE(RadialIntensityProfile(narrow.View(), {1, 1}, {1, 50}, 360).empty());

    // One bright pixel at (32, 32): only the centre (32.5, 32.5) puts it alone into bin 0.
    TypedImage<float> image(64, 64, PixelType::Float32, 0.0f);
    image.at(32, 32) = 1.0f;
    for (auto [centre, end] : {std::pair{coordinate<float>{0, 0}, coordinate<float>{0, 0}},
                               std::pair{coordinate<float>{10, 20}, coordinate<float>{10, 20}}}) {
        const std::vector<double> profile = RadialIntensityProfile(image.View(), centre, end, 0.0f);
        ASSERT_EQ(profile.size(), 32u);
        EXPECT_NEAR(profile[0], 1.0, 1e-6);
        for (std::size_t i = 1; i < profile.size(); ++i)
            EXPECT_NEAR(profile[i], 0.0, 1e-6) << i;
    }
    // A given centre and end point: ceil of their distance.
    EXPECT_EQ(RadialIntensityProfile(image.View(), {32.5f, 32.5f}, {32.5f, 42.1f}, 360).size(), 10u);
}

TEST(RadialProfile, SectorsOfZeroFullAndMoreThanFullAngleAreTheFullCircle)
{
    TypedImage<float> image(40, 30, PixelType::Float32);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0.0f, 100.0f);
    for (float& pixel : image.pixels)
        pixel = value(random);
    const coordinate<float> centre{17.0f, 13.0f}, end{33.0f, 20.0f};
    const std::vector<double> full = RadialIntensityProfile(image.View(), centre, end, 0.0f);
    for (float angle : {360.0f, 400.0f, -400.0f})
        EXPECT_EQ(RadialIntensityProfile(image.View(), centre, end, angle), full) << angle;
}

TEST(RadialProfile, AQuarterSectorAveragesOnlyItsQuadrant)
{
    // Value 5 where column ≥ 32 and row ≥ 32 (angles 0 to 90 degrees around (32, 32) with y
    // pointing down), 1 elsewhere.
    TypedImage<std::int16_t> image(64, 64, PixelType::Int16, 1);
    for (int y = 32; y < 64; ++y)
        for (int x = 32; x < 64; ++x)
            image.at(x, y) = 5;
    const std::vector<double> sector = RadialIntensityProfile(image.View(), {32, 32}, {60, 32}, 90.0f);
    const std::vector<double> full = RadialIntensityProfile(image.View(), {32, 32}, {60, 32}, 360.0f);
    ASSERT_EQ(sector.size(), 28u);
    for (std::size_t i = 2; i < sector.size(); ++i) {
        EXPECT_NEAR(sector[i], 5.0, 1e-4) << i;
        EXPECT_LT(full[i], 3.0) << i;
    }
    // The opposite quarter (180 to 270 degrees) sees only the ones.
    const std::vector<double> opposite = RadialIntensityProfile(image.View(), {32, 32}, {4, 32}, 90.0f);
    for (std::size_t i = 2; i < opposite.size(); ++i)
        EXPECT_NEAR(opposite[i], 1.0, 1e-4) << i;
}

TEST(RadialProfile, AConstantImageGivesTheConstantForEveryScalarType)
{
    const auto check = [](auto image) {
        const std::vector<double> profile = RadialIntensityProfile(image.View(), {12.3f, 7.7f}, {30.0f, 7.7f}, 120.0f);
        ASSERT_EQ(profile.size(), 18u);
        for (double value : profile)
            EXPECT_NEAR(value, 42.0, 1e-4);
    };
    check(TypedImage<std::uint8_t>(25, 20, PixelType::UInt8, 42));
    check(TypedImage<std::uint64_t>(25, 20, PixelType::UInt64, 42));
    check(TypedImage<std::int32_t>(25, 20, PixelType::Int32, 42));
    check(TypedImage<double>(25, 20, PixelType::Float64, 42.0));

    // Bins no pixel reaches give 0, not a division by zero: a small image seen from far away.
    TypedImage<float> small(4, 4, PixelType::Float32, 3.0f);
    const std::vector<double> far = RadialIntensityProfile(small.View(), {40, 2}, {2, 2}, 360.0f);
    ASSERT_EQ(far.size(), 38u);
    EXPECT_EQ(far[0], 0.0);
    EXPECT_NEAR(far[37], 3.0, 1e-4);
}

TEST(RadialProfile, UnsupportedTypesAndNonFiniteArgumentsAreRefused)
{
    TypedImage<float> image(8, 8, PixelType::Float32, 1.0f);
    dynamic_image_ref complex = image.View();
    complex.pixel_type = PixelType::ComplexFloat32;
    try {
        RadialIntensityProfile(complex, {1, 1}, {5, 5}, 360);
        FAIL() << "pixel type 10 was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "RadialIntensityProfile: Format not supported");
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_THROW(RadialIntensityProfile(image.View(), {nan, 1}, {5, 5}, 360), std::invalid_argument);
    EXPECT_THROW(RadialIntensityProfile(image.View(), {1, 1}, {5, inf}, 360), std::invalid_argument);
    EXPECT_THROW(RadialIntensityProfile(image.View(), {1, 1}, {5, 5}, nan), std::invalid_argument);
    EXPECT_THROW(RadialIntensityProfile(image.View(), {1e30f, 1}, {5, 5}, 90), std::invalid_argument);
}

// ---- pixels that are not square: distances measured with both sides ------------------------------

TEST(RadialProfile, OnPixelsOfUnequalSidesEachPixelGoesToTheBinsOfItsPhysicalDistance)
{
    // Pixels one bin wide and two high around pixel (1, 1): its x neighbours lie 1 bin away (all
    // weight in bin 1), its y neighbours 2 (bin 2), its corners √5 (bin 3 gets w, bin 2 the rest).
    TypedImage<float> image(3, 3, PixelType::Float32, 0.0f);
    image.at(1, 1) = 9.0f;
    image.at(0, 1) = image.at(2, 1) = 1.0f;
    image.at(1, 0) = image.at(1, 2) = 2.0f;
    for (auto [x, y] : {std::pair{0, 0}, std::pair{2, 0}, std::pair{0, 2}, std::pair{2, 2}})
        image.at(x, y) = 3.0f;
    // The end point 1.5 pixels below the centre: 3 bins.
    const std::vector<double> profile =
        RadialIntensityProfile(image.View(), {1.5f, 1.5f}, {1.5f, 3.0f}, 360.0f, size_2d<float>{1.0f, 2.0f});
    ASSERT_EQ(profile.size(), 3u);
    const float d = std::sqrt(5.0f);
    const float toBin3 = RadialProfileDetail::BinWeight(std::ceil(d) - d);
    EXPECT_NEAR(profile[0], 9.0, 1e-6);
    EXPECT_NEAR(profile[1], 1.0, 1e-6);
    EXPECT_NEAR(profile[2], (2 * 2.0 + 4 * 3.0 * (1 - toBin3)) / (2 + 4 * (1 - toBin3)), 1e-5);
    // (Bin 3 is beyond the profile's 3 values.)
}

TEST(RadialProfile, APhysicalRingPeaksAtItsRadiusWhateverTheShapeOfThePixels)
{
    // Pixels of sx by sy bins; the image holds a ring of radius 20 bins around (cx, cy) pixels,
    // a Gaussian of the physical distance. Its profile peaks at bin 20 (the parabola through the
    // highest bin and its neighbours within 0.2 of a bin) and has ceil(distance to the end
    // point in bins) values.
    struct Row {
        const char* name;
        int width, height;
        float sx, sy;
    };
    const Row rows[] = {
        {"square pixels", 64, 64, 1.0f, 1.0f},
        {"2:1 pixels", 64, 32, 1.0f, 2.0f},
        {"1:2 pixels", 32, 64, 2.0f, 1.0f},
        {"3:1 pixels on an odd frame", 63, 21, 1.0f, 3.0f},
        {"unequal pixels of 1.5 by 0.75 bins", 41, 81, 1.5f, 0.75f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const float cx = row.width * 0.5f, cy = row.height * 0.5f;
        TypedImage<float> image(row.width, row.height, PixelType::Float32);
        for (int y = 0; y < row.height; ++y)
            for (int x = 0; x < row.width; ++x) {
                const double dx = (x + 0.5 - cx) * row.sx, dy = (y + 0.5 - cy) * row.sy;
                image.at(x, y) = float(std::exp(-std::pow(std::hypot(dx, dy) - 20.0, 2) / 4.0));
            }
        // The end point 25.5 bins to the right.
        const coordinate<float> end{cx + 25.5f / row.sx, cy};
        const std::vector<double> profile =
            RadialIntensityProfile(image.View(), {cx, cy}, end, 360.0f, size_2d<float>{row.sx, row.sy});
        ASSERT_EQ(profile.size(), 26u);
        const auto best = std::size_t(std::max_element(profile.begin(), profile.end()) - profile.begin());
        ASSERT_TRUE(best > 0 && best + 1 < profile.size()) << best;
        const double a = profile[best - 1], b = profile[best], c = profile[best + 1];
        const double peak = double(best) + 0.5 * (a - c) / (a - 2 * b + c);
        EXPECT_NEAR(peak, 20.0, 0.2);
        // The same image's pixels binned as if square do not give that peak unless they are.
        const std::vector<double> asSquare = RadialIntensityProfile(image.View(), {cx, cy}, end, 360.0f);
        if (row.sx == row.sy)
            EXPECT_EQ(asSquare, profile);
    }
}

TEST(RadialProfile, OnUnequalPixelsTheLengthAndTheSymmetriesFollowThePhysicalDistances)
{
    TypedImage<float> image(40, 30, PixelType::Float32);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(0.0f, 100.0f);
    for (float& pixel : image.pixels)
        pixel = value(random);
    // One bin per pixel: the profile of square pixels, value for value.
    const coordinate<float> centre{17.0f, 13.0f}, end{33.0f, 20.0f};
    EXPECT_EQ(RadialIntensityProfile(image.View(), centre, end, 360.0f, size_2d<float>{1.0f, 1.0f}),
              RadialIntensityProfile(image.View(), centre, end, 360.0f));
    EXPECT_EQ(RadialIntensityProfile(image.View(), centre, end, 90.0f, size_2d<float>{1.0f, 1.0f}),
              RadialIntensityProfile(image.View(), centre, end, 90.0f));
    // Lengths: ceil of the end point's distance in bins, and the inscribed radius of the image in
    // bins about its centre (40 x 2 = 80 wide, 30 x 1 = 30 high: 15).
    EXPECT_EQ(RadialIntensityProfile(image.View(), {10, 10}, {10, 15.2f}, 360, size_2d<float>{1, 2}).size(), 11u);
    EXPECT_EQ(RadialIntensityProfile(image.View(), {10, 10}, {14.1f, 10}, 360, size_2d<float>{2, 1}).size(), 9u);
    EXPECT_EQ(RadialIntensityProfile(image.View(), {0, 0}, {0, 0}, 360, size_2d<float>{2, 1}).size(), 15u);
    // The image turned over its diagonal with its pixels' sides swapped is the same picture: the
    // full circle gives the same profile (the sums taken in another order).
    TypedImage<float> transposed(30, 40, PixelType::Float32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            transposed.at(y, x) = image.at(x, y);
    const std::vector<double> wide = RadialIntensityProfile(image.View(), {17, 13}, {17, 25}, 360, size_2d<float>{1, 2});
    const std::vector<double> tall =
        RadialIntensityProfile(transposed.View(), {13, 17}, {25, 17}, 360, size_2d<float>{2, 1});
    ASSERT_EQ(wide.size(), 24u);
    ASSERT_EQ(tall.size(), wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i)
        EXPECT_NEAR(tall[i], wide[i], 1e-4 * std::max(1.0, std::abs(wide[i]))) << i;
    // Sides that are not positive numbers are refused.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const size_2d<float> pixel : {size_2d<float>{0, 1}, size_2d<float>{1, -2}, size_2d<float>{nan, 1},
                                       size_2d<float>{1, std::numeric_limits<float>::infinity()}})
        EXPECT_THROW(RadialIntensityProfile(image.View(), centre, end, 360, pixel), std::invalid_argument);
}

class CentreSearch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override { CoUninitialize(); }
};

// Floats in rows of `stride` elements of which the first `width` belong to the image.
struct PaddedFloats {
    PaddedFloats(int w, int h, int stride, float fill = 0.0f) : width(w), height(h), stride(stride), data(std::size_t(stride) * h, fill) {}
    image_ref<float> View()
    {
        image_ref<float> view;
        view.width = width;
        view.height = height;
        view.data = data.data();
        view.stride_y = std::ptrdiff_t(stride) * std::ptrdiff_t(sizeof(float));
        return view;
    }
    int width, height, stride;
    std::vector<float> data;
};

TEST_F(CentreSearch, ABrightDiscIsFoundAtItsCentrePixel)
{
    PaddedFloats image(200, 100, 200, 1.0f);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if ((x - 99) * (x - 99) + (y - 49) * (y - 49) <= 15 * 15)
                image.View().at(x, y) = 1000.0f;
    const coordinate<float> centre = FindDiffractionPatternCenter(image.View(), 10, 0.8f);
    EXPECT_EQ(centre.x, 99.5f);
    EXPECT_EQ(centre.y, 49.5f);
}

TEST_F(CentreSearch, ANonPositiveMaximumGivesTheFirstPixel)
{
    for (float value : {0.0f, -3.0f}) {
        PaddedFloats image(20, 10, 20, value);
        const coordinate<float> centre = FindDiffractionPatternCenter(image.View(), 10, 0.8f);
        EXPECT_EQ(centre.x, 0.5f);
        EXPECT_EQ(centre.y, 0.5f);
    }
}

TEST_F(CentreSearch, DistanceTransformEqualsBruteForceAlsoWithPaddedRows)
{
    std::mt19937 random(11);
    std::bernoulli_distribution dark(0.2);
    for (auto [width, height, stride] : {std::tuple{7, 5, 7}, std::tuple{9, 6, 13}, std::tuple{1, 8, 3}}) {
        const float big = float(width * width + height * height);
        PaddedFloats source(width, height, stride, -1.0f);   // padding that must not be read
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                source.View().at(x, y) = dark(random) ? 0.0f : big;
        PaddedFloats result(width, height, stride + 2, -7.0f);
        DistanceTransform(source.View(), result.View());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double best = std::numeric_limits<double>::max();
                for (int qy = 0; qy < height; ++qy)
                    for (int qx = 0; qx < width; ++qx)
                        best = std::min(best, double((x - qx) * (x - qx) + (y - qy) * (y - qy)) + source.View().at(qx, qy));
                EXPECT_FLOAT_EQ(result.View().at(x, y), float(best)) << width << "x" << height << " at " << x << "," << y;
            }
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(result.data[std::size_t(y) * (stride + 2) + width], -7.0f);
    }
}

TEST_F(CentreSearch, DistanceTransformHandlesLinesLongerThanSixteenBits)
{
    const int length = 70000;
    PaddedFloats line(length, 1, length, 1e10f);
    line.data[0] = 0.0f;
    line.data[length - 1] = 0.0f;
    PaddedFloats result(length, 1, length);
    DistanceTransform(line.View(), result.View());
    EXPECT_EQ(result.data[69000], 999.0f * 999.0f);
    EXPECT_EQ(result.data[1000], 1000.0f * 1000.0f);
}

TEST_F(CentreSearch, ThresholdAndMinMaxAgreeWithPlainLoops)
{
    PaddedFloats source(6, 4, 8);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    for (float& v : source.data)
        v = value(random);
    // The primitive's path (one layout) and the loop's (another layout) give the same images.
    PaddedFloats primitive(6, 4, 8), loop(6, 4, 6);
    Threshold(source.View(), primitive.View(), -2.0f, -100.0f, 3.0f, 100.0f);
    Threshold(source.View(), loop.View(), -2.0f, -100.0f, 3.0f, 100.0f);
    double low = 1e9, high = -1e9;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const float v = source.View().at(x, y);
            const float expected = v < -2.0f ? -100.0f : (v > 3.0f ? 100.0f : v);
            EXPECT_EQ(primitive.View().at(x, y), expected);
            EXPECT_EQ(loop.View().at(x, y), expected);
            low = std::min(low, double(v));
            high = std::max(high, double(v));
        }
    EXPECT_EQ(MinMax(source.View()), std::make_pair(low, high));
    // A sub-region: right and bottom exclusive.
    const auto [regionLow, regionHigh] = MinMax(source.View(), {1, 1, 3, 2});
    EXPECT_EQ(regionLow, std::min(source.View().at(1, 1), source.View().at(2, 1)));
    EXPECT_EQ(regionHigh, std::max(source.View().at(1, 1), source.View().at(2, 1)));

    PaddedFloats empty(0, 4, 0);
    try {
        MinMax(empty.View());
        FAIL() << "an empty image has a minimum";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("MinMax<float>: IPP error -", 0), 0u) << e.what();
    }
}

TEST(CoordinateIteration, RowsFirstThenColumns)
{
    std::vector<std::pair<int, int>> visited;
    ForEachCoordinate({3, 2}, [&](const coordinate<int>& at) { visited.emplace_back(at.x, at.y); });
    const std::vector<std::pair<int, int>> expected{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
    EXPECT_EQ(visited, expected);
}

} // namespace RadialKernelTests
