// The mean and standard deviation a user reads under an image (the image node's figures, the
// properties panel's) for frames whose values are large beside their spread: summed counting
// frames of 32- and 64-bit integers near 0, 2^24 + 1, 2e9 and both limits of their type, and
// float frames whose detail lies far below their level. The truth is worked out here from the
// frame's known offsets about its level, in long doubles and whole numbers, so that no digit of
// the level takes part in it.
#include "filters/OpenGlFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace exact_statistics {

using Qyr::Oskel::Filters::ComputeHistogram;
using Qyr::Oskel::Filters::Histogram;
using Qyr::Oskel::Filters::Statistics;
namespace PixelType = Qyr::Imaging::PixelType;

// What the frame's values are: level + offset(i) for pixel i (row by row), the offsets small
// whole numbers times a step, so that their mean and deviation are known to long-double precision.
struct Truth {
    long double mean = 0;
    long double deviation = 0;
};

// The mean and the (population) standard deviation of level + step * offsets, two passes over the
// offsets in long doubles: the level only adds to the mean.
Truth WorkOut(long double level, long double step, const std::vector<int>& offsets)
{
    long double sum = 0;
    for (int o : offsets)
        sum += o;
    const long double n = static_cast<long double>(offsets.size());
    const long double meanOffset = sum / n;
    long double squares = 0;
    for (int o : offsets)
        squares += (o - meanOffset) * (o - meanOffset);
    return {level + step * meanOffset, step * std::sqrt(squares / n)};
}

// A frame of T of width x height pixels (rows padded by `pad` pixels of another value, outside
// the frame), value level + step * offset.
template <class T>
struct LevelFrame {
    LevelFrame(unsigned int width, unsigned int height, unsigned int pad, PixelType::type type, T level, T step,
               const std::function<int(unsigned int, unsigned int)>& offset)
        : pixels(std::size_t(width + pad) * height, static_cast<T>(0))
    {
        for (unsigned int y = 0; y < height; ++y)
            for (unsigned int x = 0; x < width; ++x) {
                const int o = offset(x, y);
                offsets.push_back(o);
                pixels[std::size_t(y) * (width + pad) + x] = static_cast<T>(level + static_cast<T>(o) * step);
            }
        ref.pixel_type = type;
        ref.size = {width, height};
        ref.pixel_stride = sizeof(T);
        ref.row_stride = static_cast<std::ptrdiff_t>((width + pad) * sizeof(T));
        ref.data = pixels.data();
    }
    std::vector<T> pixels;
    std::vector<int> offsets;
    Qyr::Imaging::dynamic_image_ref ref;
};

struct Size {
    unsigned int width, height, pad;
};

// The sizes every level is tried at: a few pixels in one row, as reported; an odd small frame with
// padded rows; a frame of 2.1 million pixels counted in bands of rows on several threads.
const Size Sizes[] = {{10, 1, 0}, {3, 5, 2}, {1500, 1400, 3}};

// The offsets of pixel (x, y) of a frame of `width`: 0, 1, ..., period - 1 in turn (the reported
// rows), or spread over the frame for the large one.
std::function<int(unsigned int, unsigned int)> Offsets(unsigned int width, int period)
{
    return [width, period](unsigned int x, unsigned int y) {
        return static_cast<int>((std::uint64_t(y) * width + x) % static_cast<unsigned int>(period));
    };
}

template <class T>
void ExpectExact(const char* name, PixelType::type type, T level, int period)
{
    for (const Size& size : Sizes) {
        SCOPED_TRACE(std::string(name) + " at " + std::to_string(static_cast<long double>(level)) + " + 0.." +
                     std::to_string(period - 1) + ", " + std::to_string(size.width) + " x " + std::to_string(size.height));
        const LevelFrame<T> frame(size.width, size.height, size.pad, type, level, T(1), Offsets(size.width, period));
        const Truth truth = WorkOut(static_cast<long double>(level), 1.0L, frame.offsets);
        Histogram histogram;
        Statistics statistics;
        ComputeHistogram(frame.ref, 256, histogram, statistics);
        // The mean to the double nearest the truth (a few units of its last place), the deviation
        // to 1e-12 of itself: the figures a user reads, every digit right.
        const double meanTolerance = 4 * std::numeric_limits<double>::epsilon() * std::abs(static_cast<double>(truth.mean));
        EXPECT_NEAR(statistics.mean, static_cast<double>(truth.mean), std::max(meanTolerance, 1e-300));
        EXPECT_NEAR(statistics.standardDeviation, static_cast<double>(truth.deviation), 1e-12 * static_cast<double>(truth.deviation));
        EXPECT_EQ(statistics.minimum, static_cast<double>(level));
        EXPECT_EQ(statistics.maximum, static_cast<double>(level + static_cast<T>(period - 1)));
    }
}

// The figures of the report exactly as a user reads them: 3e9 + 0..9 gives 2.8723 (the population
// deviation of ten consecutive whole numbers, sqrt(99 / 12)), 2e9 + 0..4 gives sqrt(2), and
// -2^31 + 0..7 gives sqrt(63 / 12).
TEST(ExactStatistics, TheLargeIntegerFramesOfTheReportReadTheirDeviationToTheLastDigit)
{
    struct Row {
        PixelType::type type;
        long long level;
        int period;
        double deviation;
    };
    const Row rows[] = {
        {PixelType::UInt32, 3000000000LL, 10, std::sqrt(99.0 / 12.0)},
        {PixelType::Int32, 2000000000LL, 5, std::sqrt(2.0)},
        {PixelType::Int32, -2147483648LL, 8, std::sqrt(63.0 / 12.0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.level) + " + 0.." + std::to_string(row.period - 1));
        std::vector<std::uint32_t> bits(row.period);
        for (int i = 0; i < row.period; ++i)
            bits[i] = static_cast<std::uint32_t>(row.level + i);   // int32 and uint32 alike: the same bits
        Qyr::Imaging::dynamic_image_ref ref;
        ref.pixel_type = row.type;
        ref.size = {static_cast<unsigned int>(row.period), 1};
        ref.pixel_stride = 4;
        ref.row_stride = 4 * row.period;
        ref.data = bits.data();
        Histogram histogram;
        Statistics statistics;
        ComputeHistogram(ref, 256, histogram, statistics);
        EXPECT_NEAR(statistics.standardDeviation, row.deviation, 1e-12);
        EXPECT_DOUBLE_EQ(statistics.mean, static_cast<double>(row.level) + (row.period - 1) / 2.0);
    }
}

// 32-bit integers at 0, 2^24 + 1, 2e9 and both limits, every size.
TEST(ExactStatistics, ThirtyTwoBitIntegerFramesGetTheirMeanAndDeviationExactlyAtEveryLevel)
{
    ExpectExact<std::int32_t>("int32", PixelType::Int32, 0, 10);
    ExpectExact<std::int32_t>("int32", PixelType::Int32, (1 << 24) + 1, 10);
    ExpectExact<std::int32_t>("int32", PixelType::Int32, 2000000000, 5);
    ExpectExact<std::int32_t>("int32", PixelType::Int32, std::numeric_limits<std::int32_t>::max() - 9, 10);
    ExpectExact<std::int32_t>("int32", PixelType::Int32, std::numeric_limits<std::int32_t>::min(), 8);
    ExpectExact<std::int32_t>("int32", PixelType::Int32, -2000000000, 7);
    ExpectExact<std::uint32_t>("uint32", PixelType::UInt32, 0, 10);
    ExpectExact<std::uint32_t>("uint32", PixelType::UInt32, (1u << 24) + 1, 10);
    ExpectExact<std::uint32_t>("uint32", PixelType::UInt32, 2000000000u, 5);
    ExpectExact<std::uint32_t>("uint32", PixelType::UInt32, 3000000000u, 10);
    ExpectExact<std::uint32_t>("uint32", PixelType::UInt32, std::numeric_limits<std::uint32_t>::max() - 9, 10);
}

// The neighbours: 8- and 16-bit frames (counted by table or scanned) at their limits, and 64-bit
// integers at 2^53 + 1 and near their limits, where a double no longer holds every value.
TEST(ExactStatistics, NarrowAndSixtyFourBitIntegerFramesGetTheirMeanAndDeviationExactlyAtTheirLimits)
{
    ExpectExact<std::uint8_t>("uint8", PixelType::UInt8, 246, 10);
    ExpectExact<std::int8_t>("int8", PixelType::Int8, -128, 8);
    ExpectExact<std::uint16_t>("uint16", PixelType::UInt16, 65526, 10);
    ExpectExact<std::int16_t>("int16", PixelType::Int16, 32758, 10);
    ExpectExact<std::int64_t>("int64", PixelType::Int64, 2000000000LL, 5);
    ExpectExact<std::int64_t>("int64", PixelType::Int64, (1LL << 53) + 1, 10);
    ExpectExact<std::int64_t>("int64", PixelType::Int64, std::numeric_limits<std::int64_t>::max() - 9, 10);
    ExpectExact<std::int64_t>("int64", PixelType::Int64, std::numeric_limits<std::int64_t>::min(), 8);
    ExpectExact<std::uint64_t>("uint64", PixelType::UInt64, (1ULL << 53) + 1, 10);
    ExpectExact<std::uint64_t>("uint64", PixelType::UInt64, std::numeric_limits<std::uint64_t>::max() - 9, 10);
}

// Float frames whose detail lies far below their level: doubles at 1, 1e6 and -1e12 with steps of
// 1e-9 of the level and less, floats at 2^24 and 1e6 in steps of their last place. The truth is
// worked out from the doubles the frame holds (their offsets from the level are exact there).
TEST(ExactStatistics, FloatFramesWhoseDetailLiesFarBelowTheirLevelGetItsDeviation)
{
    struct Row {
        double level, step;
        int period;
    };
    const Row doubles[] = {{1.0, 0x1p-40, 10}, {1e6, 0x1p-20, 7}, {-1e12, 0x1p-10, 10}, {3e9, 0x1p-21, 5}, {0.0, 1e-300, 9}};
    for (const Row& row : doubles)
        for (const Size& size : Sizes) {
            SCOPED_TRACE("double at " + std::to_string(row.level) + " in steps of " + std::to_string(row.step) + ", " +
                         std::to_string(size.width) + " x " + std::to_string(size.height));
            const LevelFrame<double> frame(size.width, size.height, size.pad, PixelType::Float64, row.level, row.step,
                                           Offsets(size.width, row.period));
            const Truth truth = WorkOut(row.level, row.step, frame.offsets);
            Histogram histogram;
            Statistics statistics;
            ComputeHistogram(frame.ref, 1024, histogram, statistics);
            EXPECT_NEAR(statistics.mean, static_cast<double>(truth.mean),
                        std::max(4e-16 * std::abs(row.level), 1e-9 * static_cast<double>(truth.deviation)));
            EXPECT_NEAR(statistics.standardDeviation, static_cast<double>(truth.deviation), 1e-9 * static_cast<double>(truth.deviation));
        }
    const Row floats[] = {{16777216.0, 2.0, 10}, {1e6, 0.0625, 10}, {-3e7, 2.0, 6}};
    for (const Row& row : floats)
        for (const Size& size : Sizes) {
            SCOPED_TRACE("float at " + std::to_string(row.level) + " in steps of " + std::to_string(row.step) + ", " +
                         std::to_string(size.width) + " x " + std::to_string(size.height));
            const LevelFrame<float> frame(size.width, size.height, size.pad, PixelType::Float32, static_cast<float>(row.level),
                                          static_cast<float>(row.step), Offsets(size.width, row.period));
            const Truth truth = WorkOut(row.level, row.step, frame.offsets);
            Histogram histogram;
            Statistics statistics;
            ComputeHistogram(frame.ref, 1024, histogram, statistics);
            EXPECT_NEAR(statistics.mean, static_cast<double>(truth.mean), 4e-16 * std::abs(row.level));
            EXPECT_NEAR(statistics.standardDeviation, static_cast<double>(truth.deviation), 1e-9 * static_cast<double>(truth.deviation));
        }
}

// A float frame of values near one level and a few far outliers: the deviation about a centre far
// from the mean would cancel its squares; the figures are those worked out about the mean.
TEST(ExactStatistics, AFloatFrameOfOneLevelAndFarOutliersKeepsItsDeviation)
{
    for (const Size& size : {Size{1500, 1400, 0}, Size{37, 11, 1}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        // 1024 + 0..3 everywhere but the first pixel, 2^30 + 1024 there (a hot pixel of a summed
        // frame): every value a float exactly.
        const auto offset = [&](unsigned int x, unsigned int y) {
            return x == 0 && y == 0 ? (1 << 30) : static_cast<int>((std::uint64_t(y) * size.width + x) % 4);
        };
        const LevelFrame<float> frame(size.width, size.height, size.pad, PixelType::Float32, 1024.0f, 1.0f, offset);
        const Truth truth = WorkOut(1024.0L, 1.0L, frame.offsets);
        Histogram histogram;
        Statistics statistics;
        ComputeHistogram(frame.ref, 1024, histogram, statistics);
        EXPECT_NEAR(statistics.mean, static_cast<double>(truth.mean), 1e-12 * static_cast<double>(truth.mean));
        EXPECT_NEAR(statistics.standardDeviation, static_cast<double>(truth.deviation), 1e-9 * static_cast<double>(truth.deviation));
    }
}

} // namespace exact_statistics
