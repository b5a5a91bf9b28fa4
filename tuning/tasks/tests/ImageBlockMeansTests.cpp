// Image block means: the reduction of camera images of every pixel type to a grid of means.
#include "ImageMeasureSupport.h"

#include "energy-filter/ImageBlockMeans.h"

#include <Qyr/Prismo/Tasks/TaskState.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace ImageBlockMeansTests {

using namespace ImageMeasureSupport;
using Qyr::Prismo::Tasks::EnergyFilter::ImageToBlockMeans;
using Qyr::Prismo::Tasks::Unmanaged::TaskFailedException;

// Flattens the grid row by row, so an expected list reads the blocks from left to right and then
// downwards. Elements are read as double, which holds only for a CV_64F matrix; an empty matrix
// gives an empty list.
std::vector<double> Values(const cv::Mat& m)
{
    std::vector<double> values;
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            values.push_back(m.at<double>(r, c));
    return values;
}

// Turns a refusal into its text so that tests can compare messages. Only TaskFailedException is
// caught; another exception type escapes and fails the test. The placeholder makes a call that
// wrongly succeeds show up as a plain mismatch.
std::string FailureOf(const Qyr::Prismo::Unmanaged::MicroscopeImage& image, int n)
{
    try {
        ImageToBlockMeans(image, n);
    } catch (const TaskFailedException& e) {
        return e.what();
    }
    return "(no failure)";
}

TEST(ImageBlockMeans, SquareAndNonSquareImagesGiveTheMeansOfTheirBlocks)
{
    // The pixels count 1..16 in rows of four, so the top left block holds 1, 2, 5, 6 with mean
    // 3.5, and the one to its right 3, 4, 7, 8 with mean 5.5.
    std::vector<std::uint16_t> square(16);
    for (int i = 0; i < 16; ++i)
        square[i] = static_cast<std::uint16_t>(i + 1);
    const auto a = PackedFrame<std::uint16_t>(1, 4, 4, square);
    const cv::Mat means = ImageToBlockMeans(a.image, 2);
    EXPECT_EQ(means.type(), CV_64F);
    EXPECT_EQ(Values(means), (std::vector<double>{3.5, 5.5, 11.5, 13.5}));

    // 6 wide, 4 high: blocks of 3 columns by 2 rows.
    std::vector<std::uint8_t> wide(24);
    for (int i = 0; i < 24; ++i)
        wide[i] = static_cast<std::uint8_t>(i);
    const auto b = PackedFrame<std::uint8_t>(0, 6, 4, wide);
    // Block (0,0): 0,1,2,6,7,8 -> 4; (1,0): 3,4,5,9,10,11 -> 7; second row + 12.
    EXPECT_EQ(Values(ImageToBlockMeans(b.image, 2)), (std::vector<double>{4, 7, 16, 19}));

    // A grid of size 0 is answered with an empty matrix, not with a failure.
    EXPECT_TRUE(ImageToBlockMeans(a.image, 0).empty());
}

TEST(ImageBlockMeans, RefusesUnsupportedPixelTypesAndBlocksWithoutPixels)
{
    std::vector<std::uint8_t> bytes(64);
    EXPECT_EQ(FailureOf(ImageOver(10, 2, 2, bytes.data(), 0, 16, 32), 1), "Pixel type is not supported: 10");
    const auto small = PackedFrame<std::uint16_t>(1, 3, 5, std::vector<std::uint16_t>(15, 1));
    // One side that is too short is enough: 5 rows could be cut into 4 blocks, but 3 columns could
    // not. A grid of 3 still fits, and as each pixel is 1, the uneven row blocks cannot affect the
    // means.
    EXPECT_EQ(FailureOf(small.image, 4), "Grid size 4 exceeds the image size 3 x 5: blocks would cover no pixel.");
    EXPECT_EQ(Values(ImageToBlockMeans(small.image, 3)), std::vector<double>(9, 1.0));
}

// Every pixel type, laid out with a leading offset, a pixel gap and padded lines: the block means
// of the values 0..(w*h-1), negated for the signed types.
template <class T>
void CheckLayout(int code)
{
    // The same lines run for ten types, so a failure must carry the code to tell which one broke.
    SCOPED_TRACE(code);
    const int width = 4, height = 2;
    const std::int64_t pixelStride = 2 * sizeof(T), lineStride = width * pixelStride + 8, offset = 16;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(offset + height * lineStride), 0xAB);
    const bool negate = std::is_signed_v<T> || std::is_floating_point_v<T>;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const T value = static_cast<T>(negate ? -(y * width + x) : (y * width + x));
            // Copied bytewise because the buffer holds bytes, not objects of type T.
            std::memcpy(bytes.data() + offset + y * lineStride + x * pixelStride, &value, sizeof value);
        }
    const auto image = ImageOver(code, width, height, bytes.data(), offset, pixelStride, lineStride);
    const double sign = negate ? -1 : 1;
    // Blocks of 2 x 1: {0,1}, {2,3} / {4,5}, {6,7}.
    EXPECT_EQ(Values(ImageToBlockMeans(image, 2)), (std::vector<double>{0.5 * sign, 2.5 * sign, 4.5 * sign, 6.5 * sign}));
}

TEST(ImageBlockMeans, ReadsEveryPixelTypeThroughOffsetAndStrides)
{
    CheckLayout<std::uint8_t>(0);
    CheckLayout<std::uint16_t>(1);
    CheckLayout<std::uint32_t>(2);
    CheckLayout<std::uint64_t>(3);
    CheckLayout<std::int8_t>(4);
    CheckLayout<std::int16_t>(5);
    CheckLayout<std::int32_t>(6);
    CheckLayout<std::int64_t>(7);
    CheckLayout<float>(8);
    CheckLayout<double>(9);
    // Values beyond the range of the smaller types keep their size as doubles.
    const std::vector<std::uint32_t> large{4000000000u, 4000000002u};
    // A 32-bit signed read would make both values negative, and a float cannot hold 4000000001.
    // The temporary frame owns the pixels and lives until the end of this statement.
    EXPECT_EQ(Values(ImageToBlockMeans(PackedFrame<std::uint32_t>(2, 2, 1, large).image, 1)), std::vector<double>{4000000001.0});
}

TEST(ImageBlockMeans, BlockEdgesAreComputedInSinglePrecision)
{
    // 1000 columns do not divide by 7: the edges fall at 0, 142, 285, 428 and so on, giving a
    // first block of 142 columns and then blocks of 143. With 7 rows for 7 blocks, each block is
    // one row high, so row `by` is also block row `by`.
    const int width = 1000, height = 7, n = 7;
    std::vector<float> values(width * height);
    // Whole numbers below 1009 add up exactly in a double, while neighbours differ enough for a
    // shifted edge to change the mean.
    for (int i = 0; i < width * height; ++i)
        values[i] = static_cast<float>((i * 7919) % 1009);
    const auto frame = PackedFrame<float>(8, width, height, values);
    const cv::Mat means = ImageToBlockMeans(frame.image, n);
    for (int bx = 0; bx < n; ++bx) {
        // The order of operations matters: multiply first, then divide, all in float, then
        // truncate. The next block starts at the edge where this one ends, so no column is skipped
        // or counted twice.
        const int x0 = static_cast<int>(static_cast<float>(bx) * static_cast<float>(width) / static_cast<float>(n));
        const int x1 = static_cast<int>(static_cast<float>(bx + 1) * static_cast<float>(width) / static_cast<float>(n));
        for (int by = 0; by < n; ++by) {
            double sum = 0;
            for (int x = x0; x < x1; ++x)
                sum += values[by * width + x];
            EXPECT_DOUBLE_EQ(means.at<double>(by, bx), sum / (x1 - x0)) << bx << "," << by;
        }
    }
}

} // namespace ImageBlockMeansTests
