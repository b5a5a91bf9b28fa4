// The histogram and statistics the OpenGL filter computes for 8- and 16-bit frames, from frames
// whose counts are known: a frame of many million pixels is counted in bands of rows at once, a
// small one in one pass, and both must give every pixel exactly once. Float and 64-bit frames
// whose range lies beyond the 64-bit integers keep their bins, with the edges held at the nearest
// 64-bit integers.
#include "filters/OpenGlFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using Qyr::Oskel::Filters::ComputeHistogram;
using Qyr::Oskel::Filters::Histogram;
using Qyr::Oskel::Filters::Statistics;

// A frame of width x height pixels, value (x + y * width) % period, with `pad` more pixels of
// `padValue` at the end of every row (outside the frame).
template <class T>
struct Frame {
    Frame(unsigned int width, unsigned int height, unsigned int period, unsigned int pad, T padValue)
        : pixels(std::size_t(width + pad) * height, padValue)
    {
        for (unsigned int y = 0; y < height; ++y)
            for (unsigned int x = 0; x < width; ++x)
                pixels[std::size_t(y) * (width + pad) + x] = static_cast<T>((std::uint64_t(y) * width + x) % period);
        ref.pixel_type = sizeof(T) == 1 ? Qyr::Imaging::PixelType::UInt8 : Qyr::Imaging::PixelType::UInt16;
        ref.size = {width, height};
        ref.pixel_stride = sizeof(T);
        ref.row_stride = static_cast<std::ptrdiff_t>((width + pad) * sizeof(T));
        ref.data = pixels.data();
    }
    std::vector<T> pixels;
    Qyr::Imaging::dynamic_image_ref ref;
};

struct Case {
    const char* name;
    unsigned int width, height, period, bits;
};

TEST(FrameHistogram, EveryPixelCountedOnceInFramesLargeAndSmall)
{
    // Each frame holds every value of the period equally often (width x height is a multiple of it).
    const Case cases[] = {
        {"16-bit, 4.2 M pixels, rows not a multiple of four", 4096, 1031, 1024, 16},
        {"16-bit, 2.1 M pixels", 2048, 1025, 2048, 16},
        {"16-bit, small", 64, 48, 1024, 16},
        {"8-bit, 4.2 M pixels", 2048, 2049, 128, 8},
        {"8-bit, small", 32, 8, 128, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Histogram histogram;
        Statistics statistics;
        if (c.bits == 16) {
            const Frame<std::uint16_t> frame(c.width, c.height, c.period, 8, 0xFFFF);
            ComputeHistogram(frame.ref, c.period, histogram, statistics);
        } else {
            const Frame<std::uint8_t> frame(c.width, c.height, c.period, 8, 0xFF);
            ComputeHistogram(frame.ref, c.period, histogram, statistics);
        }
        // The padding value lies above every value of the frame: read, it would be the maximum.
        const unsigned int period = c.period;
        const std::uint64_t pixels = std::uint64_t(c.width) * c.height;
        ASSERT_EQ(pixels % period, 0u);
        EXPECT_EQ(statistics.minimum, 0.0);
        EXPECT_EQ(statistics.maximum, period - 1.0);
        EXPECT_DOUBLE_EQ(statistics.mean, (period - 1) / 2.0);
        EXPECT_NEAR(statistics.standardDeviation, std::sqrt((double(period) * period - 1) / 12.0), 1e-6);
        EXPECT_EQ(histogram.minimum, 0);
        EXPECT_EQ(histogram.maximum, period);
        ASSERT_EQ(histogram.bins.size(), period);
        int wrong = 0;
        for (unsigned int b = 0; b < period; ++b)
            if (histogram.bins[b] != pixels / period && ++wrong < 4)
                ADD_FAILURE() << "bin " << b << ": " << histogram.bins[b] << ", not " << pixels / period;
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace

namespace {

// Several filters count large frames at the same time: the kept helper threads join one count or
// another, and every frame still gets exactly its own counts, round after round.
TEST(FrameHistogram, LargeFramesCountedOnSeveralThreadsAtOnceEachGetTheirOwnCounts)
{
    constexpr unsigned int Width = 2048, Height = 1030;
    constexpr unsigned int periods[] = {256, 1000, 4096, 40000};
    std::vector<Frame<std::uint16_t>> frames;
    for (unsigned int period : periods)
        frames.emplace_back(Width, Height, period, 4, 0xFFFF);
    std::vector<std::vector<std::uint64_t>> wrongs(std::size(periods));
    std::vector<std::thread> threads;
    for (std::size_t f = 0; f < std::size(periods); ++f)
        threads.emplace_back([&, f] {
            for (int round = 0; round < 6; ++round) {
                Histogram histogram;
                Statistics statistics;
                ComputeHistogram(frames[f].ref, periods[f], histogram, statistics);
                // Value v appears once per period in the frame's pixel sequence, so its count is
                // the number of whole periods, plus one for the values of the last, partial one.
                const std::uint64_t pixels = std::uint64_t(Width) * Height;
                for (unsigned int v = 0; v < periods[f]; ++v) {
                    const std::uint64_t expected = pixels / periods[f] + (v < pixels % periods[f] ? 1 : 0);
                    if (histogram.bins.size() != periods[f] || histogram.bins[v] != expected) {
                        wrongs[f].push_back(v);
                        break;
                    }
                }
                if (statistics.maximum != periods[f] - 1.0)
                    wrongs[f].push_back(periods[f]);
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (std::size_t f = 0; f < std::size(periods); ++f)
        EXPECT_TRUE(wrongs[f].empty()) << "period " << periods[f] << ": first wrong bin " << wrongs[f].front();
}

// Pixels of one scalar type, packed.
template <class T>
struct Packed {
    Packed(std::vector<T> values, Qyr::Imaging::PixelType::type type) : pixels(std::move(values))
    {
        ref.pixel_type = type;
        ref.size = {static_cast<unsigned int>(pixels.size()), 1};
        ref.pixel_stride = sizeof(T);
        ref.row_stride = static_cast<std::ptrdiff_t>(pixels.size() * sizeof(T));
        ref.data = pixels.data();
    }
    std::vector<T> pixels;
    Qyr::Imaging::dynamic_image_ref ref;
};

TEST(FrameHistogram, ARangeBeyondTheSixtyFourBitIntegersKeepsItsBinsAndHoldsItsEdges)
{
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    std::vector<float> ramp(256);
    std::iota(ramp.begin(), ramp.end(), 0.0f);   // 0 to 255, one per bin of [0, 256)
    struct Row {
        const char* name;
        Qyr::Imaging::dynamic_image_ref image;
        double minimum, maximum;   // the statistics
        std::int64_t low, high;    // the edges
        std::vector<std::pair<std::size_t, std::uint32_t>> bins;   // bin, count; every other bin empty
    };
    std::vector<float> hot = ramp;
    hot.back() = 1e30f;   // the ramp's last pixel: bin 0 holds 0 to 254 (all below 1e30 / 256)
    std::vector<float> cold = ramp;
    cold.front() = -1e30f;
    std::vector<float> high(4, 1e30f);
    const Packed<float> hotFrame(hot, Qyr::Imaging::PixelType::Float32);
    const Packed<float> coldFrame(cold, Qyr::Imaging::PixelType::Float32);
    const Packed<float> highFrame(high, Qyr::Imaging::PixelType::Float32);
    const Packed<double> extremeFrame({-1e308, 0.0, 1e308}, Qyr::Imaging::PixelType::Float64);
    const Packed<std::uint64_t> wideFrame({0, std::numeric_limits<std::uint64_t>::max()}, Qyr::Imaging::PixelType::UInt64);
    const Row rows[] = {
        {"float ramp with 1e30", hotFrame.ref, 0.0, double(1e30f), 0, most, {{0, 255}, {255, 1}}},
        {"float ramp with -1e30", coldFrame.ref, double(-1e30f), 255.0, least, 255, {{0, 1}, {255, 255}}},
        {"float, every pixel 1e30", highFrame.ref, double(1e30f), double(1e30f), most, most, {{0, 4}}},
        {"double, -1e308, 0 and 1e308", extremeFrame.ref, -1e308, 1e308, least, most, {{0, 1}, {128, 1}, {255, 1}}},
        {"64-bit unsigned, 0 and the largest", wideFrame.ref, 0.0, 18446744073709551615.0, 0, most, {{0, 1}, {255, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Histogram histogram;
        Statistics statistics;
        ComputeHistogram(row.image, 256, histogram, statistics);
        EXPECT_EQ(statistics.minimum, row.minimum);
        EXPECT_EQ(statistics.maximum, row.maximum);
        EXPECT_EQ(histogram.minimum, row.low);
        EXPECT_EQ(histogram.maximum, row.high);
        ASSERT_EQ(histogram.bins.size(), 256u);
        std::vector<std::uint32_t> expected(256, 0);
        for (const auto& [bin, count] : row.bins)
            expected[bin] = count;
        EXPECT_EQ(histogram.bins, expected);
    }
}

} // namespace

namespace {

// The rule worked out pixel by pixel, in the plainest form: the finite pixels' least and largest
// value, their mean and standard deviation; edges floor(least) and ceil(largest) (an integer type:
// floor(largest) + 1), at least one apart; a value's bin floor((v - low) * bins / (high - low)),
// the top edge in the last bin (a span beyond the doubles in halves).
struct Truth {
    double minimum = 0, maximum = 0, mean = 0, deviation = 0;
    double low = 0, high = 0;
    std::vector<std::uint32_t> bins;
};

template <class T>
Truth WorkedOut(const std::vector<T>& values, unsigned int bins)
{
    Truth truth;
    std::vector<double> finite;
    for (T v : values)
        if (std::isfinite(static_cast<double>(v)))
            finite.push_back(static_cast<double>(v));
    truth.bins.assign(bins, 0);
    if (finite.empty())
        return truth;
    truth.minimum = *std::min_element(finite.begin(), finite.end());
    truth.maximum = *std::max_element(finite.begin(), finite.end());
    long double sum = 0;
    for (double v : finite)
        sum += v;
    const long double mean = sum / finite.size();
    long double squares = 0;
    for (double v : finite)
        squares += (v - mean) * (v - mean);
    truth.mean = static_cast<double>(mean);
    truth.deviation = static_cast<double>(std::sqrt(squares / finite.size()));
    truth.low = std::floor(truth.minimum);
    truth.high = std::numeric_limits<T>::is_integer ? std::floor(truth.maximum) + 1.0 : std::ceil(truth.maximum);
    if (truth.high <= truth.low)
        truth.high = truth.low + 1.0;
    if (truth.high <= truth.low)
        truth.high = std::nextafter(truth.low, std::numeric_limits<double>::infinity());
    for (double v : finite) {
        double position = (v - truth.low) * (static_cast<double>(bins) / (truth.high - truth.low));
        if (!std::isfinite(truth.high - truth.low))
            position = (v * 0.5 - truth.low * 0.5) / (truth.high * 0.5 - truth.low * 0.5) * bins;
        long long bin = position < 0 ? 0 : static_cast<long long>(position);
        if (bin > static_cast<long long>(bins) - 1)
            bin = bins - 1;
        ++truth.bins[static_cast<std::size_t>(bin)];
    }
    return truth;
}

// The edge as the histogram holds it (64-bit integers, the nearest one beyond them).
std::int64_t HeldEdge(double edge)
{
    if (edge >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    if (edge < -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(edge);
}

// The edges, bins and extremes of a frame's histogram against the rule worked out; the mean
// within `meanTolerance` when it is not negative.
void ExpectWorkedOut(const Qyr::Imaging::dynamic_image_ref& image, unsigned int bins, const Truth& truth, double meanTolerance)
{
    Histogram histogram;
    Statistics statistics;
    ComputeHistogram(image, bins, histogram, statistics);
    EXPECT_EQ(statistics.minimum, truth.minimum);
    EXPECT_EQ(statistics.maximum, truth.maximum);
    if (meanTolerance >= 0) {
        EXPECT_NEAR(statistics.mean, truth.mean, meanTolerance);
    }
    EXPECT_EQ(histogram.minimum, HeldEdge(truth.low));
    EXPECT_EQ(histogram.maximum, HeldEdge(truth.high));
    ASSERT_EQ(histogram.bins.size(), bins);
    int wrong = 0;
    for (unsigned int b = 0; b < bins; ++b)
        if (histogram.bins[b] != truth.bins[b] && ++wrong <= 3)
            ADD_FAILURE() << "bin " << b << ": " << histogram.bins[b] << ", worked out " << truth.bins[b];
    EXPECT_EQ(wrong, 0);
}

// A frame of `width` x `height` pixels of T with `pad` pixels more per row (holding a value far
// outside the frame's, which must not count), from a value per pixel.
template <class T>
struct PaddedFrame {
    PaddedFrame(unsigned int width, unsigned int height, unsigned int pad, Qyr::Imaging::PixelType::type type,
                const std::function<T(unsigned int, unsigned int)>& value)
        : pixels(std::size_t(width + pad) * height, static_cast<T>(std::numeric_limits<T>::max() / 2))
    {
        for (unsigned int y = 0; y < height; ++y)
            for (unsigned int x = 0; x < width; ++x) {
                const T v = value(x, y);
                pixels[std::size_t(y) * (width + pad) + x] = v;
                frame.push_back(v);
            }
        ref.pixel_type = type;
        ref.size = {width, height};
        ref.pixel_stride = sizeof(T);
        ref.row_stride = static_cast<std::ptrdiff_t>((width + pad) * sizeof(T));
        ref.data = pixels.data();
    }
    std::vector<T> pixels;
    std::vector<T> frame;   // the frame's own pixels, row by row
    Qyr::Imaging::dynamic_image_ref ref;
};

// The float frames a display meets (processed images: transforms, filtered and integrated
// images; opened files of every size), counted as the image node counts them (1,024 bins): every
// edge, bin and figure against the rule worked out pixel by pixel. Large frames are counted in
// bands on several threads and, on processors with AVX2, eight pixels at a time; small ones,
// padded rows and widths that are no multiple of eight take the rest of the paths.
TEST(FrameHistogram, FloatFramesGetTheEdgesAndCountsOfTheRuleWorkedOutPixelByPixel)
{
    constexpr unsigned int Bins = 1024;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* name;
        unsigned int width, height, pad;
        std::function<float(unsigned int, unsigned int)> value;
    };
    const auto noise = [](unsigned int x, unsigned int y) {
        std::uint32_t h = x * 73856093u ^ y * 19349663u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return static_cast<float>(h % 100000) / 1000.0f;   // 0 to 99.999
    };
    const Row rows[] = {
        {"2048 x 1031 smooth field with noise", 2048, 1031, 0,
         [&](unsigned int x, unsigned int y) { return 2000.0f + 800.0f * std::sin(x * 0.01f) * std::cos(y * 0.013f) + noise(x, y); }},
        {"2048 x 1031, padded rows, a NaN, +inf and -inf", 2048, 1031, 5,
         [&](unsigned int x, unsigned int y) {
             if (x == 7 && y == 3)
                 return nan;
             if (x == 2047 && y == 1030)
                 return inf;
             if (x == 1000 && y == 500)
                 return -inf;
             return -50.0f + noise(x, y) * 0.37f;
         }},
        {"1027 x 1200 (rows of no multiple of eight), values on the bin edges", 1027, 1200, 3,
         [](unsigned int x, unsigned int y) { return static_cast<float>((x + y * 1027) % 2048) * 0.5f; }},
        {"4096 x 256 log-magnitude transform with its huge zero frequency", 4096, 256, 0,
         [&](unsigned int x, unsigned int y) { return x == 0 && y == 0 ? 3.5e12f : std::log1p(noise(x, y)); }},
        {"2048 x 600 near the float's limits", 2048, 600, 0,
         [&](unsigned int x, unsigned int y) {
             return (x + y) % 2 ? 3.0e38f * (noise(x, y) / 100.0f) : -3.0e38f * (noise(y, x) / 100.0f);
         }},
        {"2048 x 512 denormals and zeros", 2048, 512, 0,
         [&](unsigned int x, unsigned int y) { return noise(x, y) * 1e-42f; }},
        {"1 x 1", 1, 1, 0, [](unsigned int, unsigned int) { return 41.25f; }},
        {"13 x 3 constant", 13, 3, 2, [](unsigned int, unsigned int) { return -7.0f; }},
        {"9 x 9, every pixel but one NaN", 9, 9, 0, [&](unsigned int x, unsigned int y) { return x == 4 && y == 4 ? 12.5f : nan; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PaddedFrame<float> frame(row.width, row.height, row.pad, Qyr::Imaging::PixelType::Float32, row.value);
        const Truth truth = WorkedOut(frame.frame, Bins);
        ExpectWorkedOut(frame.ref, Bins, truth, 1e-9 * std::max(1.0, std::abs(truth.maximum - truth.minimum)));
        Histogram histogram;
        Statistics statistics;
        ComputeHistogram(frame.ref, Bins, histogram, statistics);
        EXPECT_NEAR(statistics.standardDeviation, truth.deviation,
                    1e-6 * std::max(1e-300, std::abs(truth.maximum - truth.minimum)));
    }
}

// 8- and 16-bit frames counted by value table, whose bands of rows hold values in ranges of
// their own (one band low, another at the type's top, some bands a single value), constant
// frames at either end of the type and small frames of one band: every edge, bin and figure
// against the rule worked out pixel by pixel, the padding outside the frame never counted.
TEST(FrameHistogram, TableCountedFramesWhoseBandsHoldRangesOfTheirOwnGetTheRuleWorkedOut)
{
    constexpr unsigned int Bins = 1024;
    struct Row {
        const char* name;
        unsigned int width, height, pad, bits;
        std::function<unsigned int(unsigned int, unsigned int)> value;
    };
    const Row rows[] = {
        {"16-bit 2048 x 1100, low values at the top, the type's top at the bottom", 2048, 1100, 3, 16,
         [](unsigned int x, unsigned int y) { return y < 300 ? 100 + x % 50 : y >= 1000 ? 65535 - x % 7 : 30000 + (x * y) % 1000; }},
        {"16-bit 2048 x 1030, one 0 in the first rows and one 65535 in the last", 2048, 1030, 0, 16,
         [](unsigned int x, unsigned int y) { return x == 5 && y == 2 ? 0 : x == 2000 && y == 1029 ? 65535 : 4000 + (x + y) % 101; }},
        {"16-bit 2048 x 1030, every band but the middle one a single value", 2048, 1030, 2, 16,
         [](unsigned int x, unsigned int y) { return y >= 500 && y < 600 ? 1 + x % 3 : 60000; }},
        {"16-bit 2048 x 600 constant 65535", 2048, 600, 1, 16, [](unsigned int, unsigned int) { return 65535; }},
        {"16-bit 2048 x 600 constant 0", 2048, 600, 1, 16, [](unsigned int, unsigned int) { return 0; }},
        {"16-bit 3 x 2, the type's top two values", 3, 2, 1, 16, [](unsigned int x, unsigned int) { return 65534 + x % 2; }},
        {"8-bit 2048 x 2049, 255 in the last rows only", 2048, 2049, 4, 8,
         [](unsigned int x, unsigned int y) { return y > 2040 ? 255 : 10 + (x ^ y) % 20; }},
        {"8-bit 2048 x 1024 constant 0", 2048, 1024, 0, 8, [](unsigned int, unsigned int) { return 0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.bits == 16) {
            const PaddedFrame<std::uint16_t> frame(row.width, row.height, row.pad, Qyr::Imaging::PixelType::UInt16,
                                                   [&](unsigned int x, unsigned int y) { return static_cast<std::uint16_t>(row.value(x, y)); });
            const Truth truth = WorkedOut(frame.frame, Bins);
            ExpectWorkedOut(frame.ref, Bins, truth, 1e-9 * std::max(1.0, truth.maximum));
        } else {
            const PaddedFrame<std::uint8_t> frame(row.width, row.height, row.pad, Qyr::Imaging::PixelType::UInt8,
                                                  [&](unsigned int x, unsigned int y) { return static_cast<std::uint8_t>(row.value(x, y)); });
            const Truth truth = WorkedOut(frame.frame, Bins);
            ExpectWorkedOut(frame.ref, Bins, truth, 1e-9 * std::max(1.0, truth.maximum));
        }
    }
}

// The same for the other scan types on large frames (bands on several threads).
TEST(FrameHistogram, DoubleAndWideIntegerFramesGetTheEdgesAndCountsOfTheRuleWorkedOutPixelByPixel)
{
    constexpr unsigned int Bins = 1024;
    const auto wave = [](unsigned int x, unsigned int y) { return std::sin(x * 0.003) * std::cos(y * 0.011); };
    {
        SCOPED_TRACE("double, -1e308 to 1e308, padded");
        const PaddedFrame<double> frame(2048, 600, 3, Qyr::Imaging::PixelType::Float64,
                                        [&](unsigned int x, unsigned int y) { return 1e308 * wave(x, y); });
        ExpectWorkedOut(frame.ref, Bins, WorkedOut(frame.frame, Bins), -1);
    }
    {
        SCOPED_TRACE("32-bit signed, about 0 +- 2e9");
        const PaddedFrame<std::int32_t> frame(1500, 1400, 0, Qyr::Imaging::PixelType::Int32, [&](unsigned int x, unsigned int y) {
            return static_cast<std::int32_t>(2.0e9 * wave(x, y));
        });
        ExpectWorkedOut(frame.ref, Bins, WorkedOut(frame.frame, Bins), 1e-3);
    }
}

} // namespace
