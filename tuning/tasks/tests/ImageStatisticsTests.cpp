// Image statistics, thresholds, the image mean and the image-processing wrapper.
#include "ImageMeasureSupport.h"
#include "Qyr/Imaging/ImageProcessing.h"
#include "Qyr/Prismo/Tasks/Basic/ImageStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

namespace ImageStatisticsTests {

using namespace Qyr::Prismo::Tasks::Basic;
using namespace ImageMeasureSupport;
using Qyr::Imaging::ImageView;

// The message of what `f` raises, or "" when it raises nothing.
template <class E, class F>
std::string Raised(F&& f)
{
    // Catches only E and types derived from it, so a test that compares the message also pins the
    // exception type. Anything else escapes and fails the test.
    try {
        f();
    } catch (const E& error) {
        return error.what();
    }
    return "";
}

// ---- statistics and mean over the pixel types -------------------------------------------------

template <class T>
Frame FrameOf(int code, std::initializer_list<double> values)
{
    // Lays the values out as a single row, as wide as the list is long.
    std::vector<T> typed;
    for (double v : values)
        typed.push_back(static_cast<T>(v));
    return PackedFrame<T>(code, static_cast<std::int32_t>(typed.size()), 1, typed);
}

// Runs one set of values through ten pixel types, so each conversion to double must give the same
// four statistics. The two 64-bit integer types have statistics but no image mean.
TEST(ImageStatistics, EveryPixelTypeGivesItsValuesStatisticsAndMean)
{
    // Values 1, 2, 3, 6 in every type: mean 3, population deviation sqrt(3.5).
    struct Case {
        int code;
        // The image reads the bytes held beside it, so the frame has to stay alive while the case
        // is checked.
        Frame frame;
        bool meanSupported;
    };
    Case cases[] = {
        {0, FrameOf<std::uint8_t>(0, {1, 2, 3, 6}), true},   {1, FrameOf<std::uint16_t>(1, {1, 2, 3, 6}), true},
        {2, FrameOf<std::uint32_t>(2, {1, 2, 3, 6}), true},  {3, FrameOf<std::uint64_t>(3, {1, 2, 3, 6}), false},
        {4, FrameOf<std::int8_t>(4, {1, 2, 3, 6}), true},    {5, FrameOf<std::int16_t>(5, {1, 2, 3, 6}), true},
        {6, FrameOf<std::int32_t>(6, {1, 2, 3, 6}), true},   {7, FrameOf<std::int64_t>(7, {1, 2, 3, 6}), false},
        {8, FrameOf<float>(8, {1, 2, 3, 6}), true},          {9, FrameOf<double>(9, {1, 2, 3, 6}), true},
    };
    for (Case& c : cases) {
        const ImageStatistics s = CalculateImageStatistics(c.frame.image);
        EXPECT_EQ(s.GetMinimum(), 1.0) << c.code;
        EXPECT_EQ(s.GetMaximum(), 6.0) << c.code;
        EXPECT_DOUBLE_EQ(s.GetMean(), 3.0) << c.code;
        // The squared distances from 3 are 4, 1, 0 and 9. Their sum, 14, is divided by the count
        // 4, not by 3, which gives the 3.5 under the root.
        EXPECT_DOUBLE_EQ(s.GetStandardDeviation(), std::sqrt(3.5)) << c.code;
        if (c.meanSupported)
            EXPECT_DOUBLE_EQ(GetImageMean(c.frame.image), 3.0) << c.code;
        else
            EXPECT_EQ(Raised<std::invalid_argument>([&] { GetImageMean(c.frame.image); }), "Mean: unsupported pixel type");
    }
}

TEST(ImageStatistics, PartCasesConstantZeroNegativeAndLargeUnsigned)
{
    Frame constant = PackedFrame<std::uint16_t>(1, 3, 2, {7, 7, 7, 7, 7, 7});
    // No pixel lies away from the mean when the deviation is 0, so nothing is replaced and the
    // answer is false.
    EXPECT_FALSE(ThresholdImage(constant.image, 1.0));
    EXPECT_EQ(CalculateImageStatistics(constant.image).GetStandardDeviation(), 0.0);

    Frame zeros = PackedFrame<std::int32_t>(6, 2, 2, {0, 0, 0, 0});
    EXPECT_EQ(CalculateImageStatistics(zeros.image).GetMaximum(), 0.0);
    EXPECT_FALSE(ThresholdImage(zeros.image, 3.0));

    Frame negative = PackedFrame<std::int16_t>(5, 3, 1, {-9, -3, -5});
    // With all pixels negative, a maximum that started from 0 instead of from a pixel would
    // wrongly stay 0.
    EXPECT_EQ(CalculateImageStatistics(negative.image).GetMaximum(), -3.0);
    EXPECT_EQ(CalculateImageStatistics(negative.image).GetMinimum(), -9.0);

    // Unsigned 64-bit values of 2^63 and more stay positive.
    Frame big = PackedFrame<std::uint64_t>(3, 2, 1, {1ull << 63, 1});
    // 2^63 is exactly representable as a double, so the comparison can be exact. Read as signed,
    // the pixel would be the minimum and the maximum would be 1.
    EXPECT_EQ(CalculateImageStatistics(big.image).GetMaximum(), 9223372036854775808.0);
}

TEST(ThresholdImage, OneHotPixelAmongAMillionIsReplacedByTheTruncatedMean)
{
    // The mean is 100.0599 and the deviation about 59.9, so twelve deviations put the upper limit
    // near 819. The pixel at 60000 lies far above it and is replaced by the mean cut to 100, which
    // leaves the whole image at 100.
    std::vector<std::uint16_t> values(1000000, 100);
    values[123456] = 60000;
    Frame frame = PackedFrame<std::uint16_t>(1, 1000, 1000, values);
    EXPECT_TRUE(ThresholdImage(frame.image, 12.0));
    // The threshold works in place, so the result is read from the frame's own buffer.
    const auto* pixels = reinterpret_cast<const std::uint16_t*>(frame.bytes.data());
    // ASSERT stops at the first wrong pixel; EXPECT could print up to a million failures.
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(pixels[i], 100) << i;
}

TEST(ThresholdImage, UnsignedSixtyFourBitRaisesOnlyWhenThereAreOutliers)
{
    // Equal pixels leave nothing to replace, so the call answers false and the unsupported type
    // never matters.
    Frame quiet = PackedFrame<std::uint64_t>(3, 4, 1, {5, 5, 5, 5});
    EXPECT_FALSE(ThresholdImage(quiet.image, 1.0));
    std::vector<std::uint64_t> values(100, 5);
    // The mean becomes 1004.95 and the deviation about 9949, so the limit at three deviations is
    // near 30850 and 100000 is an outlier. Now the replacement is needed, and it raises for this
    // type.
    values[7] = 100000;
    Frame loud = PackedFrame<std::uint64_t>(3, 100, 1, values);
    EXPECT_EQ(Raised<std::runtime_error>([&] { ThresholdImage(loud.image, 3.0); }),
              "Cannot determine image threshold. Image pixel type '3' is not supported.");
}

TEST(ImageStatistics, ColourAndEmptyImages)
{
    // Two pixels of three bytes each, hence the pixel stride of 3 and the line stride of 6.
    std::uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    auto colour = ImageOver(16, 2, 1, rgb, 0, 3, 6);
    EXPECT_EQ(Raised<std::runtime_error>([&] { CalculateImageStatistics(colour); }),
              "Cannot calculate image statistics. Image pixel type '16' is not supported.");
    // The text is that of the statistics, because ThresholdImage computes them before it applies
    // limits. Calling ApplyThreshold directly, as below, gives the threshold's own message.
    EXPECT_EQ(Raised<std::runtime_error>([&] { ThresholdImage(colour, 1.0); }),
              "Cannot calculate image statistics. Image pixel type '16' is not supported.");
    EXPECT_EQ(Raised<std::runtime_error>([&] { ApplyThreshold(colour, 0, 0, 1, 1); }),
              "Cannot determine image threshold. Image pixel type '16' is not supported.");
    EXPECT_EQ(Raised<std::invalid_argument>([&] { GetImageMean(colour); }), "Mean: unsupported pixel type");

    // The data pointer is valid but there are no pixels, so the mean and deviation have no value
    // and come back as NaN.
    auto empty = ImageOver(1, 0, 0, rgb, 0, 2, 0);
    const ImageStatistics s = CalculateImageStatistics(empty);
    EXPECT_EQ(s.GetCount(), 0u);
    EXPECT_TRUE(std::isnan(s.GetMean()));
    EXPECT_TRUE(std::isnan(s.GetStandardDeviation()));
    // ApplyThreshold refuses NaN, so an empty image has to be answered with false before its NaN
    // limits get that far.
    EXPECT_FALSE(ThresholdImage(empty, 1.0));
    EXPECT_TRUE(std::isnan(GetImageMean(empty)));
}

TEST(ImageStatistics, StridedAndBottomUpViewsGiveTheNumbersOfTheContiguousCopy)
{
    const std::vector<std::int16_t> values = {3, -1, 4, 1, -5, 9, 2, 6, -5, 3, 5, 8};   // 4 x 3
    Frame packed = PackedFrame<std::int16_t>(5, 4, 3, values);
    // Every other element: pixel stride of two elements.
    std::vector<std::int16_t> spread(values.size() * 2, 999);
    // The gaps keep 999, far above the real maximum of 9, so reading even one of them would show
    // in the statistics.
    for (std::size_t i = 0; i < values.size(); ++i)
        spread[2 * i] = values[i];
    // Strides are in bytes: two 2-byte elements make a pixel stride of 4, and four such pixels a
    // row of 16.
    auto strided = ImageOver(5, 4, 3, spread.data(), 0, 4, 16);
    // Rows stored last first: the offset names the first row, the row stride is negative.
    std::vector<std::int16_t> flipped(values.size());
    // Row 0 goes to stored row 2 and row 2 to stored row 0; the order within a row is kept.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            flipped[(2 - y) * 4 + x] = values[y * 4 + x];
    // The offset of 16 bytes skips two rows of 8 and lands on the last stored row, which is the
    // first image row. The stride of -8 then steps back to the start of the buffer, never before
    // it.
    auto bottomUp = ImageOver(5, 4, 3, flipped.data(), 2 * 8, 2, -8);
    const ImageStatistics reference = CalculateImageStatistics(packed.image);
    for (const auto* image : {&strided, &bottomUp}) {
        const ImageStatistics s = CalculateImageStatistics(*image);
        EXPECT_EQ(s.GetMinimum(), reference.GetMinimum());
        EXPECT_EQ(s.GetMaximum(), reference.GetMaximum());
        // Mean and deviation are compared exactly: the memory layout may not change even the last
        // bit.
        EXPECT_EQ(s.GetMean(), reference.GetMean());
        EXPECT_EQ(s.GetStandardDeviation(), reference.GetStandardDeviation());
        EXPECT_EQ(GetImageMean(*image), GetImageMean(packed.image));
    }
}

TEST(ImageStatistics, TheMeanCountsMoreThanTwoToTheThirtyTwoPixels)
{
    // One stored pixel seen 65536 x 65537 times (zero strides): 2^32 + 65536 pixels, each 1. A
    // count kept in 32 bits would wrap to 65536 and give a mean of 65537. Visiting 4.3e9 pixels
    // takes seconds when optimised and minutes without: the mean's source is compiled optimised
    // in every tree (qyr_optimize), so the test runs in the sanitizer trees too.
    const std::uint8_t one = 1;
    // With both strides 0, every pixel address is that of the one byte, so no large buffer is
    // needed.
    auto huge = ImageOver(0, 65536, 65537, &one, 0, 0, 0);
    EXPECT_EQ(GetImageMean(huge), 1.0);
}

// ---- ApplyThreshold: saturation and NaN (mended: out-of-range values used to wrap) -------------

TEST(ApplyThreshold, OutOfRangeValuesSaturateAndNaNIsRefused)
{
    Frame frame = PackedFrame<std::uint8_t>(0, 4, 1, {10, 50, 200, 255});
    // 300 on an 8-bit image is 255, not 44: nothing lies above it.
    ApplyThreshold(frame.image, -20, 1, 300, 2);
    // The lower limit -20 becomes 0 and no byte lies below 0, so the low value 1 is not written
    // either.
    EXPECT_EQ(frame.bytes, (std::vector<std::uint8_t>{10, 50, 200, 255}));
    // With limits 20 and 100, the 10 becomes 0, the 50 lies between and stays, and 200 and 255
    // become 255.
    ApplyThreshold(frame.image, 20, -7, 100, 1000);   // -7 saturates to 0, 1000 to 255
    EXPECT_EQ(frame.bytes, (std::vector<std::uint8_t>{0, 50, 255, 255}));
    for (double nan : {std::nan("")}) {
        // NaN has no nearest pixel value to saturate to, so it raises, whether it comes as a limit
        // or as a replacement value.
        EXPECT_THROW(ApplyThreshold(frame.image, nan, 0, 1, 1), std::invalid_argument);
        EXPECT_THROW(ApplyThreshold(frame.image, 0, 0, 1, nan), std::invalid_argument);
    }
    // The first pixel is 25536, which fits 16 bits. The high value 0 makes a mistake visible: if
    // the upper limit wrapped instead of saturating, 32767 could be overwritten with 0.
    Frame wide = PackedFrame<std::int16_t>(5, 3, 1, {-40000 + 65536, 5, 32767});
    ApplyThreshold(wide.image, -1e9, -1e9, 1e9, 0);   // saturated to -32768 / 32767: nothing changes
    EXPECT_EQ(PixelOf<std::int16_t>(wide.image, 2, 0), 32767);
    // In range: truncation toward zero, as before.
    Frame floats = PackedFrame<std::int32_t>(6, 3, 1, {-3, 0, 3});
    // The limits become -2 and 2, so -3 and 3 are outside and turn into -100 and 100. Rounding
    // -2.9 down to -3 would have left the first pixel alone, since a pixel equal to the limit is
    // kept.
    ApplyThreshold(floats.image, -2.9, -100.7, 2.9, 100.7);
    EXPECT_EQ(PixelOf<std::int32_t>(floats.image, 0, 0), -100);
    EXPECT_EQ(PixelOf<std::int32_t>(floats.image, 2, 0), 100);
}

// ---- the threshold of the wrapper -------------------------------------------------------------

template <class T>
ImageView<T> ViewOf(std::vector<T>& data, std::uint32_t width, std::int32_t height, std::int64_t rowElements,
                    std::int64_t pixelElements = 1)
{
    // Takes strides in elements and stores them in bytes. The view only points into the vector, so
    // the vector must outlive it and must not be resized meanwhile.
    ImageView<T> view;
    view.width = width;
    view.height = height;
    view.data = data.data();
    view.pixelStride = pixelElements * static_cast<std::int64_t>(sizeof(T));
    view.rowStride = rowElements * static_cast<std::int64_t>(sizeof(T));
    return view;
}

// Runs the same pixels through Threshold and through the plain loop, both in place, and requires
// equal results. `data` arrives by value, so the caller's pixels stay as they were.
template <class T>
void ExpectIppAndLoopAgree(T low, T lowValue, T high, T highValue, std::vector<T> data)
{
    std::vector<T> loop = data;
    // Rows are 37 pixels wide in 40 stored elements. The whole vectors are compared, so a write
    // into the three padding elements by just one of the two is caught as well.
    auto ippView = ViewOf(data, 37, 11, 40);
    auto loopView = ViewOf(loop, 37, 11, 40);
    Qyr::Imaging::Threshold(ippView, ippView, low, lowValue, high, highValue);
    Qyr::Imaging::detail::ThresholdLoop(loopView, loopView, low, lowValue, high, highValue);
    EXPECT_EQ(data, loop);
}

TEST(Threshold, IppPathAndLoopGiveIdenticalPixels)
{
    // A fixed seed repeats the same generator sequence on each run, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(40 * 11);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    ExpectIppAndLoopAgree<std::uint8_t>(40, 1, 200, 250, bytes);
    std::vector<float> floats(40 * 11);
    std::uniform_real_distribution<float> spread(-100.0f, 100.0f);
    for (auto& f : floats)
        f = spread(random);
    ExpectIppAndLoopAgree<float>(-50.0f, -1.0f, 60.0f, 1.0f, floats);
}

TEST(Threshold, EdgeCasesOfTheParts)
{
    // low = high = 0: every non-zero pixel becomes the high value, zeros stay.
    std::vector<std::uint8_t> a = {0, 1, 0, 255};
    auto view = ViewOf(a, 4, 1, 4);
    // No unsigned pixel lies below 0, so the low value 9 is never used.
    Qyr::Imaging::Threshold<std::uint8_t>(view, view, 0, 9, 0, 77);
    EXPECT_EQ(a, (std::vector<std::uint8_t>{0, 77, 0, 77}));
    // high below low runs the loop: below low wins even when also above high.
    std::vector<std::uint8_t> b = {5, 50, 150};
    auto bView = ViewOf(b, 3, 1, 3);
    // 5 and 50 lie below 100 and become 1, although 50 is also above 10. Only 150 passes the lower
    // test and then becomes 2.
    Qyr::Imaging::Threshold<std::uint8_t>(bView, bView, 100, 1, 10, 2);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{1, 1, 2}));
    // Two 16-bit views of different row strides.
    std::vector<std::uint16_t> source = {1, 500, 9, 9, 700, 2, 9, 9};   // 2 x 2 in rows of 4
    std::vector<std::uint16_t> destination(6, 4242);                     // rows of 3
    // 1 becomes 0 and 700 becomes 1000, while the 2 equals the lower limit and stays. The third
    // element of each destination row keeps 4242, which shows that each view is stepped by its own
    // row stride.
    Qyr::Imaging::Threshold<std::uint16_t>(ViewOf(source, 2, 2, 4), ViewOf(destination, 2, 2, 3), 2, 0, 600, 1000);
    EXPECT_EQ(destination, (std::vector<std::uint16_t>{0, 500, 4242, 1000, 2, 4242}));
}

TEST(Threshold, StridedViewsTakeTheLoopWithTheSameResults)
{
    // Mended: a pixel stride above the element size used to go to IPP with the row step only.
    std::vector<std::uint8_t> spread = {10, 99, 200, 99, 30, 99, 250, 99};   // 2 x 2, every other byte
    std::vector<std::uint8_t> expectedSpread = {0, 99, 255, 99, 30, 99, 255, 99};
    auto strided = ViewOf(spread, 2, 2, 4, 2);
    // Taken as packed, the first row would be 10 and 99 and the 200 would never be reached. The
    // 99s are gaps and must come out unchanged.
    Qyr::Imaging::Threshold<std::uint8_t>(strided, strided, 20, 0, 100, 255);
    EXPECT_EQ(spread, expectedSpread);
    std::vector<float> rows = {1, 2, 3, 4};   // bottom-up view of 2 x 2
    // The view starts at the element 3, and its row stride of -8 bytes steps two floats back to
    // the element 1.
    ImageView<float> bottomUp{2, 2, rows.data() + 2, 4, -8};
    Qyr::Imaging::Threshold<float>(bottomUp, bottomUp, 1.5f, 0.0f, 3.5f, 9.0f);
    EXPECT_EQ(rows, (std::vector<float>{0, 2, 3, 9}));
}

TEST(CheckIppStatus, ErrorsAndWarningsRaiseWithIppsText)
{
    // Only status 0 passes quietly: negative codes and positive ones both raise.
    EXPECT_NO_THROW(Qyr::Imaging::CheckIppStatus(0));
    EXPECT_EQ(Raised<std::runtime_error>([] { Qyr::Imaging::CheckIppStatus(-8); }),
              "Ipp error -8 (ippStsNullPtrErr: Null pointer error)");
    const std::string warning = Raised<std::runtime_error>([] { Qyr::Imaging::CheckIppStatus(1); });
    // Finding the prefix at position 0 means the text starts with it; the rest is the library's
    // wording and is left open.
    EXPECT_EQ(warning.rfind("Ipp error 1 (", 0), 0u) << warning;
}

// ---- contrast stretch ---------------------------------------------------------------------------

template <class T>
std::vector<T> Stretched(std::vector<T> values)
{
    // Writes to a separate buffer of equal size. The fractions 0.0 and 1.0 cut nothing off, so the
    // smallest and largest values themselves become the ends of the range.
    std::vector<T> out(values.size());
    const auto width = static_cast<std::uint32_t>(values.size());
    Qyr::Imaging::ContrastStretch<T>(ViewOf(values, width, 1, width), ViewOf(out, width, 1, width), 0.0, 1.0);
    return out;
}

TEST(ContrastStretch, CasesOfThePart)
{
    EXPECT_EQ(Stretched<std::uint16_t>({100, 200, 100}), (std::vector<std::uint16_t>{0, 65535, 0}));
    // A constant image has no spread to stretch. The unsigned type keeps its value, while the
    // signed case below comes out shifted by -32768, so 7 becomes -32761.
    EXPECT_EQ(Stretched<std::uint16_t>({100, 100}), (std::vector<std::uint16_t>{100, 100}));
    EXPECT_EQ(Stretched<std::int16_t>({-5, 5}), (std::vector<std::int16_t>{-32768, 32767}));
    EXPECT_EQ(Stretched<std::int16_t>({7, 7}), (std::vector<std::int16_t>{7 - 32768, 7 - 32768}));
    EXPECT_EQ(Stretched<std::uint8_t>({3, 4}), (std::vector<std::uint8_t>{0, 255}));
    EXPECT_EQ(Stretched<std::int8_t>({-1, 1}), (std::vector<std::int8_t>{-128, 127}));
    EXPECT_EQ(Stretched<std::uint32_t>({0, 1000000}), (std::vector<std::uint32_t>{0, 4294967295u}));
    // Floats are stretched to 0..1 instead of the limits of their type; these values already span
    // that range, so 0.25 stays about where it was.
    const std::vector<float> floats = Stretched<float>({0.0f, 0.25f, 1.0f});
    EXPECT_FLOAT_EQ(floats[0], 0.0f);
    EXPECT_FLOAT_EQ(floats[2], 1.0f);
    EXPECT_NEAR(floats[1], 0.25f, 1e-6);
    // An unsigned 32-bit image spanning all 2^32 values: binned into 65536 bins without overflow.
    EXPECT_EQ(Stretched<std::uint32_t>({0, 4294967295u}), (std::vector<std::uint32_t>{0, 4294967295u}));
    // The distance between these two values is 2^32 - 1, which does not fit a signed 32-bit
    // difference.
    EXPECT_EQ(Stretched<std::int32_t>({std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}),
              (std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}));
}

TEST(FindHistogramBounds, OccupiedBinsAndSettledLimits)
{
    std::uint32_t lower = 99, upper = 99;
    std::vector<std::uint32_t> one(10, 0);
    one[4] = 6;
    // All six pixels share bin 4, so there are no two different bounds to stretch between.
    EXPECT_FALSE(Qyr::Imaging::FindHistogramBounds(one, 6, 0.0, 1.0, lower, upper));
    std::vector<std::uint32_t> two(10, 0);
    two[3] = 2;
    two[7] = 1;
    // The count passed is the sum of the bins, 2 + 1 = 3. With fractions 0 and 1 the bounds are
    // the first and last occupied bins.
    EXPECT_TRUE(Qyr::Imaging::FindHistogramBounds(two, 3, 0.0, 1.0, lower, upper));
    EXPECT_EQ(lower, 3u);
    EXPECT_EQ(upper, 7u);
    // Fractions outside 0 <= low <= high <= 1, no pixels, or a count the bins do not hold: false.
    for (auto [low, high, count] : {std::tuple{-0.1, 1.0, 3u}, {0.6, 0.4, 3u}, {0.0, 1.5, 3u}, {std::nan(""), 1.0, 3u},
                                    {0.0, 1.0, 0u}, {0.0, 1.0, 30u}})
        EXPECT_FALSE(Qyr::Imaging::FindHistogramBounds(two, count, low, high, lower, upper)) << low << " " << high << " " << count;
}

TEST(NormalizeImage, RefusesTheTypesItCannotStretch)
{
    std::vector<std::uint8_t> memory(64);
    // Double, code 9, is refused here although the statistics accept it, as are both 64-bit
    // integer types.
    for (int code : {3, 7, 9, 12, 16}) {
        auto image = ImageOver(code, 1, 1, memory.data(), 0, 8, 8);
        EXPECT_EQ(Raised<std::runtime_error>([&] { NormalizeImage(image, image.GetRawImage(), 0.0, 1.0); }),
                  "Cannot normalize image. Image pixel type " + std::to_string(code) + " is not supported.");
    }
    Frame frame = PackedFrame<std::uint16_t>(1, 2, 1, {100, 200});
    std::vector<std::uint16_t> out(2);
    auto destination = ImageOver(1, 2, 1, out.data(), 0, 2, 4);
    // The result goes to the memory named by the destination's header, so `out` is filled while
    // the source frame is a separate buffer.
    NormalizeImage(frame.image, destination.GetRawImage(), 0.0, 1.0);
    EXPECT_EQ(out, (std::vector<std::uint16_t>{0, 65535}));
}

} // namespace ImageStatisticsTests
