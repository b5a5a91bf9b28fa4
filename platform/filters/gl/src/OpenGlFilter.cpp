#include "filters/OpenGlFilter.h"

#include "ComEvents/CComObjectEx.h"
#include "ComEvents/CoClassCast.h"
#include "pixelbank/PixelTypes.h"
#include "strainexin/Strainexin.h"

#include <atlcom.h>
#include <comstandin.h>

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace Qyr::Oskel::Filters {

namespace Imaging = Qyr::Imaging;

namespace OpenGlFilterDetail {

using Imaging::PixelType::type;

template <class T>
double ReadAs(const std::uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return static_cast<double>(value);
}

// The value of one scalar pixel.
inline double ScalarAt(type pixelType, const std::uint8_t* p)
{
    switch (pixelType) {
    case Imaging::PixelType::UInt8: return ReadAs<std::uint8_t>(p);
    case Imaging::PixelType::UInt16: return ReadAs<std::uint16_t>(p);
    case Imaging::PixelType::UInt32: return ReadAs<std::uint32_t>(p);
    case Imaging::PixelType::UInt64: return ReadAs<std::uint64_t>(p);
    case Imaging::PixelType::Int8: return ReadAs<std::int8_t>(p);
    case Imaging::PixelType::Int16: return ReadAs<std::int16_t>(p);
    case Imaging::PixelType::Int32: return ReadAs<std::int32_t>(p);
    case Imaging::PixelType::Int64: return ReadAs<std::int64_t>(p);
    case Imaging::PixelType::Float32: return ReadAs<float>(p);
    case Imaging::PixelType::Float64: return ReadAs<double>(p);
    default: throw std::invalid_argument("OpenGlFilter: the pixel type is not a scalar type");
    }
}

template <class T>
float Convert(const std::uint8_t* p, int code)
{
    T parts[2];
    std::memcpy(parts, p, sizeof(parts));
    const std::complex<double> z(parts[0], parts[1]);
    switch (code) {
    case ComplexReal: return static_cast<float>(z.real());
    case ComplexPhase: return static_cast<float>(std::arg(z));
    case ComplexImaginary: return static_cast<float>(z.imag());
    default: return static_cast<float>(std::abs(z));
    }
}

} // namespace OpenGlFilterDetail

namespace OpenGlFilterDetail {

// Whether the image holds complex pixels (the conversion applies to it).
bool IsComplex(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout layout;
    if (!image || FAILED(PixelbankStandIn::ReadLayout(image, layout, nullptr)))
        return false;
    const auto code = PixelbankStandIn::PixelTypes::FromEncodingBits(layout.encoding, layout.bitsPerPixel);
    return code && (*code == Imaging::PixelType::ComplexFloat32 || *code == Imaging::PixelType::ComplexFloat64);
}

} // namespace OpenGlFilterDetail

double PixelValue(const Imaging::dynamic_image_ref& image, unsigned int x, unsigned int y)
{
    return OpenGlFilterDetail::ScalarAt(image.pixel_type, image.PixelAddress(x, y));
}

namespace OpenGlFilterDetail {

using Int128 = __int128;
using UInt128 = unsigned __int128;

// What a pass over the pixels gathers for the histogram and the statistics: the finite values'
// extremes and count, and their sums in a form that keeps every digit the values have.
//  - Integers of up to 32 bits: the exact sums of the values and of their squares (128-bit
//    integers), from which the mean and the variance follow without a rounding before the last.
//  - 64-bit integers: the exact sum of the values (pass one), then the sum of the squared
//    deviations from the whole-number part of the mean (pass two, each deviation exact in 128
//    bits, squared in doubles).
//  - Floats: the sums of the deviations from a centre chosen before the pass and of their squares,
//    in doubles; the centre lies near the mean, so that no large square cancels against another
//    (a centre far from the mean is measured again, from the mean).
struct Accumulated {
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    std::size_t count = 0;
    Int128 sum = 0;          // integers: the exact sum of the values
    UInt128 squares = 0;     // integers of up to 32 bits: the exact sum of their squares
    double floatSum = 0.0;   // floats, pass one (not on the packed float path): the plain sum
    double center = 0.0;     // floats: the centre of the deviations
    Int128 integerCenter = 0;  // 64-bit integers: the centre of the deviations
    double deviations = 0.0;          // the sum of (v - center) * scale
    double squaredDeviations = 0.0;   // the sum of ((v - center) * scale)^2
    // Doubles: a power of two that brings the frame's half span near 1, so that no square of a
    // deviation overflows or falls below the doubles (values near 1e300 or 1e-300); with a span
    // beyond the doubles each value and the centre are scaled before the difference.
    double scale = 1.0;
    double scaledCenter = 0.0;
    bool wideSpan = false;
};

// A bin edge as the histogram's 64-bit integer: an edge beyond them (float pixels beyond about
// ±9.2e18) is the nearest one.
std::int64_t EdgeOf(double edge)
{
    constexpr double limit = 9223372036854775808.0;   // 2^63
    if (edge >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (edge < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(edge);
}

// The bins over [low, high]: value v falls into bin (v - low) * bins / (high - low), the top edge
// into the last bin.
struct Binning {
    double low = 0.0;
    double high = 1.0;
    double scale = 1.0;   // bins / (high - low)
    unsigned int bins = 1;

    std::size_t Bin(double v) const
    {
        double position = (v - low) * scale;
        if (!std::isfinite(high - low))   // a span beyond the doubles (±1e308): in halves
            position = (v * 0.5 - low * 0.5) / (high * 0.5 - low * 0.5) * bins;
        return std::min<std::size_t>(static_cast<std::size_t>(std::max(position, 0.0)), bins - 1);
    }
};

// The mean and the standard deviation (of the population: divided by the count) of integers
// from their exact sums: n^2 variance = n S2 - S1^2 in 128-bit integers, exact while the count
// is below 2^32 and the values below 2^32 in magnitude (every 32-bit frame of fewer than 2^32
// pixels); beyond, in long doubles.
void SetIntegerStatistics(std::size_t n, Int128 s1, UInt128 s2, Statistics& statistics)
{
    const long double count = static_cast<long double>(n);
    statistics.mean = static_cast<double>(static_cast<long double>(s1) / count);
    const UInt128 magnitude = static_cast<UInt128>(s1 < 0 ? -s1 : s1);
    if (n < (std::size_t(1) << 32)) {
        const UInt128 scaled = static_cast<UInt128>(n) * s2 - magnitude * magnitude;
        statistics.standardDeviation = static_cast<double>(std::sqrt(static_cast<long double>(scaled)) / count);
    } else {
        const long double mean = static_cast<long double>(s1) / count;
        const long double variance = static_cast<long double>(s2) / count - mean * mean;
        statistics.standardDeviation = static_cast<double>(std::sqrt(std::max(0.0L, variance)));
    }
}

// The mean and the standard deviation from the scaled deviations about a centre (count above 0):
// mean = centre + D1 / n / scale, variance = (D2 / n - (D1 / n)^2) / scale^2.
void SetDeviationStatistics(const Accumulated& a, Statistics& statistics)
{
    const double n = static_cast<double>(a.count);
    const double offset = a.deviations / n;
    statistics.mean = a.center + offset / a.scale;
    statistics.standardDeviation = std::sqrt(std::max(0.0, a.squaredDeviations / n - offset * offset)) / a.scale;
}

// The scale of a double frame's deviations (see Accumulated::scale), from its extremes.
void ChooseScale(Accumulated& a)
{
    const double halfSpan = a.maximum * 0.5 - a.minimum * 0.5;
    a.wideSpan = !std::isfinite(a.maximum - a.minimum);
    a.scale = 1.0;
    if (halfSpan > 0.0 && std::isfinite(halfSpan))
        a.scale = std::ldexp(1.0, std::clamp(-std::ilogb(halfSpan), -1022, 1023));
    a.scaledCenter = a.center * a.scale;
}

// The bins of the range accumulated; the extremes into the statistics.
Binning Finish(const Accumulated& a, bool integer, unsigned int bins, Histogram& histogram, Statistics& statistics)
{
    statistics.minimum = a.minimum;
    statistics.maximum = a.maximum;
    Binning binning;
    binning.bins = bins;
    binning.low = std::floor(a.minimum);
    binning.high = integer ? std::floor(a.maximum) + 1.0 : std::ceil(a.maximum);
    if (binning.high <= binning.low)
        binning.high = binning.low + 1.0;
    if (binning.high <= binning.low)   // beyond 2^53 one more is the same value: the next double
        binning.high = std::nextafter(binning.low, std::numeric_limits<double>::infinity());
    histogram.minimum = EdgeOf(binning.low);
    histogram.maximum = EdgeOf(binning.high);
    binning.scale = static_cast<double>(bins) / (binning.high - binning.low);
    return binning;
}

// Counts every value of rows [top, bottom) into `counts` (one entry per value of T).
// The frame's width and strides are read once into locals: a store into the table could
// otherwise alias them, and the loop would read them again after every pixel.
template <class T>
void CountRows(const Imaging::dynamic_image_ref& image, unsigned int top, unsigned int bottom, std::uint32_t* counts) noexcept
{
    const std::size_t width = image.size.width;
    const std::ptrdiff_t pixelStride = image.pixel_stride;
    for (unsigned int y = top; y < bottom; ++y) {
        const std::uint8_t* const row = image.PixelAddress(0, y);
        if (pixelStride == sizeof(T)) {
            for (std::size_t x = 0; x < width; ++x) {
                T v;
                std::memcpy(&v, row + x * sizeof(T), sizeof(T));
                ++counts[v];
            }
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                T v;
                std::memcpy(&v, row + pixelStride * std::ptrdiff_t(x), sizeof(T));
                ++counts[v];
            }
        }
    }
}

// How many bands of rows a frame's count is split into: one per half million pixels, at most
// eight, no more than the processor has threads, each band at least 64 rows.
unsigned int CountBands(const Imaging::dynamic_image_ref& image)
{
    const std::uint64_t pixels = std::uint64_t(image.size.width) * image.size.height;
    const unsigned int threads = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned int>(std::max<std::uint64_t>(
        1, std::min<std::uint64_t>({pixels >> 19, 8, threads, image.size.height / 64})));
}

// How many pieces of rows the takers of a frame's count share out among themselves: four for
// each taker, each piece at least 16 rows, so that a taker that starts late finds the others
// have taken its share.
unsigned int CountPieces(const Imaging::dynamic_image_ref& image, unsigned int takers)
{
    return std::max(1u, std::min(4 * takers, image.size.height / 16));
}

// The least and the largest value counted in a table of `values` entries: {values, 0} when
// nothing was counted. The zero runs at either end are passed over eight entries at a time.
std::pair<std::size_t, std::size_t> CountedRange(const std::uint32_t* counts, std::size_t values) noexcept
{
    constexpr std::size_t Step = 8;
    const auto anyIn = [counts](std::size_t first) {
        std::uint32_t any = 0;
        for (std::size_t i = 0; i < Step; ++i)
            any |= counts[first + i];
        return any != 0;
    };
    std::size_t low = 0;
    while (low + Step <= values && !anyIn(low))
        low += Step;
    while (low < values && !counts[low])
        ++low;
    if (low == values)
        return {values, 0};
    std::size_t high = values;   // one past the largest
    while (high >= low + Step && !anyIn(high - Step))
        high -= Step;
    while (!counts[high - 1])
        --high;
    return {low, high - 1};
}

// Bands of other work run in the same job as a frame's count (see ComputeHistogram's alongside).
struct Alongside {
    unsigned int bands = 0;
    const std::function<void(unsigned int)>* band = nullptr;
};

// 8- and 16-bit unsigned pixels: one pass counts every value, the rest comes from the counts. A
// large frame is counted on the pipeline's kept helper threads beside the caller, each into its
// own table, which it clears before its first piece and whose counted range it finds; the tables
// are then added over the range counted: the counts, and so everything after them, are those of
// one pass.
template <class T>
void HistogramByTable(const Imaging::dynamic_image_ref& image, unsigned int bins, Histogram& histogram,
                      Statistics& statistics, const Alongside& alongside)
{
    constexpr std::size_t Values = std::size_t(std::numeric_limits<T>::max()) + 1;
    // Each taker (the caller and the helpers that join it) counts into a table of its own the
    // pieces of rows it takes from a shared counter, piece after piece, until none is left: the
    // takers that start first take more, and one that starts late (its core busy with other work)
    // or not at all holds back no more than the piece it is counting. The counts are integers,
    // so the sum of the tables is the same whoever counted which piece.
    const unsigned int takers = CountBands(image);
    const unsigned int pieces = CountPieces(image, takers);
    const std::unique_ptr<std::uint32_t[]> tables(new std::uint32_t[Values * takers]);
    std::vector<std::pair<std::size_t, std::size_t>> ranges(takers, {Values, 0});
    std::vector<unsigned char> counted(takers, 0);
    std::atomic<unsigned int> nextPiece{0};
    const auto pieceTop = [&](unsigned int piece) {
        return static_cast<unsigned int>(std::uint64_t(image.size.height) * piece / pieces);
    };
    // The bands handed in alongside are taken from the same counter, band i after piece i, so
    // that a band that copies the rows just counted reads them from the cache.
    const unsigned int items = std::max(pieces, alongside.bands);
    const auto countPieces = [&](unsigned int taker) {
        std::uint32_t* const table = tables.get() + Values * taker;
        bool zeroed = false;
        for (unsigned int item; (item = nextPiece.fetch_add(1, std::memory_order_relaxed)) < items;) {
            if (item < pieces) {
                if (!zeroed) {
                    std::fill_n(table, Values, 0u);
                    zeroed = true;
                }
                CountRows<T>(image, pieceTop(item), pieceTop(item + 1), table);
            }
            if (item < alongside.bands)
                (*alongside.band)(item);
        }
        if (zeroed) {
            ranges[taker] = CountedRange(table, Values);
            counted[taker] = 1;
        }
    };
    // As many takers as there are items, at most the frame's count of bands.
    PipelineStandIn::RunInBands(std::min(takers, items), countPieces);
    std::uint32_t* counts = nullptr;
    for (unsigned int taker = 0; taker < takers && !counts; ++taker)
        if (counted[taker])
            counts = tables.get() + Values * taker;
    if (!counts)
        return;
    std::size_t low = Values, high = 0;
    for (const auto& range : ranges) {
        low = std::min(low, range.first);
        high = std::max(high, range.second);
    }
    if (low > high)
        return;
    for (unsigned int taker = 0; taker < takers; ++taker) {
        const std::uint32_t* const table = tables.get() + Values * taker;
        if (!counted[taker] || table == counts)
            continue;
        for (std::size_t v = low; v <= high; ++v)
            counts[v] += table[v];
    }
    Accumulated a;
    for (std::size_t v = low; v <= high; ++v) {
        if (!counts[v])
            continue;
        const double value = static_cast<double>(v);
        a.minimum = std::min(a.minimum, value);
        a.maximum = std::max(a.maximum, value);
        a.sum += static_cast<Int128>(v) * counts[v];
        a.squares += static_cast<UInt128>(std::uint64_t(v) * v) * counts[v];
        a.count += counts[v];
    }
    SetIntegerStatistics(a.count, a.sum, a.squares, statistics);
    const Binning binning = Finish(a, true, bins, histogram, statistics);
    for (std::size_t v = low; v <= high; ++v)
        if (counts[v])
            histogram.bins[binning.Bin(double(v))] += counts[v];
}

// The finite values of rows [top, bottom) of pixels of type T: least, largest, count and sums
// (integers: the exact sum, and for up to 32 bits the exact sum of squares; floats: the plain
// sum, for the centre of the deviations). The row's width and strides are read once into locals.
// The pixels are taken in turn by four lanes, each with its own extremes and partial sums (added
// in lane order at the end), so that no comparison or addition waits for the one before.
template <class T>
Accumulated ScanRows(const Imaging::dynamic_image_ref& image, unsigned int top, unsigned int bottom) noexcept
{
    constexpr bool Integer = std::numeric_limits<T>::is_integer;
    constexpr bool Squares = Integer && sizeof(T) <= 4;
    const std::size_t width = image.size.width;
    const std::ptrdiff_t pixelStride = image.pixel_stride;
    // Compared as T (the conversion to double keeps the order).
    struct Lane {
        T least = std::numeric_limits<T>::max();
        T largest = std::numeric_limits<T>::lowest();
        std::conditional_t<Integer, Int128, double> sum = 0;
        UInt128 squares = 0;
        std::size_t count = 0;
        void Take(T v)
        {
            if constexpr (Integer) {
                least = v < least ? v : least;
                largest = v > largest ? v : largest;
                sum += static_cast<Int128>(v);
                if constexpr (Squares) {
                    // |v| < 2^32: the square fits 64 bits.
                    const std::int64_t w = static_cast<std::int64_t>(v);
                    const std::uint64_t m = static_cast<std::uint64_t>(w < 0 ? -w : w);
                    squares += m * m;
                }
                ++count;
            } else {
                const bool finite = std::isfinite(v);
                const T low = finite ? v : std::numeric_limits<T>::max();
                const T high = finite ? v : std::numeric_limits<T>::lowest();
                least = low < least ? low : least;
                largest = high > largest ? high : largest;
                sum += finite ? static_cast<double>(v) : 0.0;
                count += finite ? 1 : 0;
            }
        }
    };
    Lane l0, l1, l2, l3;
    const auto at = [pixelStride](const std::uint8_t* row, std::size_t x) {
        T v;
        std::memcpy(&v, row + pixelStride * std::ptrdiff_t(x), sizeof(T));
        return v;
    };
    for (unsigned int y = top; y < bottom; ++y) {
        const std::uint8_t* const row = image.PixelAddress(0, y);
        std::size_t x = 0;
        for (; x + 4 <= width; x += 4) {
            l0.Take(at(row, x));
            l1.Take(at(row, x + 1));
            l2.Take(at(row, x + 2));
            l3.Take(at(row, x + 3));
        }
        for (; x < width; ++x)
            l0.Take(at(row, x));
    }
    Accumulated a;
    if constexpr (Integer) {
        a.sum = (l0.sum + l1.sum) + (l2.sum + l3.sum);
        a.squares = (l0.squares + l1.squares) + (l2.squares + l3.squares);
    } else {
        a.floatSum = (l0.sum + l1.sum) + (l2.sum + l3.sum);
    }
    a.count = l0.count + l1.count + l2.count + l3.count;
    if (a.count) {
        const T least = std::min({l0.least, l1.least, l2.least, l3.least});
        const T largest = std::max({l0.largest, l1.largest, l2.largest, l3.largest});
        a.minimum = static_cast<double>(least);
        a.maximum = static_cast<double>(largest);
    }
    return a;
}

// Whether the second pass sums the deviations of T's values about a centre: floats and 64-bit
// integers (those of up to 32 bits have their exact sums from the first pass).
template <class T>
constexpr bool DeviatesInCount = !std::numeric_limits<T>::is_integer || sizeof(T) == 8;

// The deviation of a value from the centre: floats in doubles (doubles scaled), 64-bit integers
// exactly (128 bits) before the conversion to double.
template <class T>
inline double DeviationOf(T v, const Accumulated& centre) noexcept
{
    if constexpr (std::numeric_limits<T>::is_integer)
        return static_cast<double>(static_cast<Int128>(v) - centre.integerCenter);
    else if constexpr (sizeof(T) == sizeof(double))
        return centre.wideSpan ? v * centre.scale - centre.scaledCenter : (v - centre.center) * centre.scale;
    else
        return static_cast<double>(v) - centre.center;
}

// Adds x to the sum s with its rounding error into c (Neumaier's summation).
inline void AddCompensated(double& s, double& c, double x) noexcept
{
    const double t = s + x;
    c += std::abs(s) >= std::abs(x) ? (s - t) + x : (x - t) + s;
    s = t;
}

// Counts the finite values of rows [top, bottom) into the bins (`bins` entries), and, for the
// types that deviate in the count, sums their deviations about the centre of `sums` into it. Four
// tables, one per lane of pixels taken in turn and added at the end, keep one increment from
// waiting for the one before when neighbouring pixels fall into one bin. The bin of a value is
// Binning::Bin's, computed with the same operations in the same order (the position lies between
// 0 and about `bins`, where the conversion through a signed 64-bit integer gives Bin's bin).
template <class T, class Position>
void BinRows(const Imaging::dynamic_image_ref& image, unsigned int top, unsigned int bottom, std::size_t bins,
             Position position, std::uint32_t* counts, Accumulated& sums) noexcept
{
    const std::size_t width = image.size.width;
    const std::ptrdiff_t pixelStride = image.pixel_stride;
    const std::int64_t last = static_cast<std::int64_t>(bins) - 1;
    std::vector<std::uint32_t> tables(4 * bins, 0);
    std::uint32_t* const t0 = tables.data();
    std::uint32_t* const t1 = t0 + bins;
    std::uint32_t* const t2 = t1 + bins;
    std::uint32_t* const t3 = t2 + bins;
    const Accumulated centre = sums;
    double d1[4] = {0, 0, 0, 0}, d2[4] = {0, 0, 0, 0};
    const auto take = [&](const std::uint8_t* row, std::size_t x, std::uint32_t* table, int lane) {
        T v;
        std::memcpy(&v, row + pixelStride * std::ptrdiff_t(x), sizeof(T));
        if constexpr (!std::numeric_limits<T>::is_integer)
            if (!std::isfinite(v))
                return;
        ++table[std::min(static_cast<std::int64_t>(std::max(position(static_cast<double>(v)), 0.0)), last)];
        if constexpr (DeviatesInCount<T>) {
            const double d = DeviationOf(v, centre);
            d1[lane] += d;
            d2[lane] += d * d;
        }
    };
    for (unsigned int y = top; y < bottom; ++y) {
        const std::uint8_t* const row = image.PixelAddress(0, y);
        std::size_t x = 0;
        for (; x + 4 <= width; x += 4) {
            take(row, x, t0, 0);
            take(row, x + 1, t1, 1);
            take(row, x + 2, t2, 2);
            take(row, x + 3, t3, 3);
        }
        for (; x < width; ++x)
            take(row, x, t0, 0);
    }
    for (std::size_t b = 0; b < bins; ++b)
        counts[b] += t0[b] + t1[b] + t2[b] + t3[b];
    sums.deviations = (d1[0] + d1[1]) + (d1[2] + d1[3]);
    sums.squaredDeviations = (d2[0] + d2[1]) + (d2[2] + d2[3]);
}

template <class T>
void BinRows(const Imaging::dynamic_image_ref& image, unsigned int top, unsigned int bottom, const Binning& binning,
             std::uint32_t* counts, Accumulated& sums) noexcept
{
    if (std::isfinite(binning.high - binning.low)) {
        const double low = binning.low;
        const double scale = binning.scale;
        BinRows<T>(image, top, bottom, binning.bins, [low, scale](double v) { return (v - low) * scale; }, counts, sums);
    } else {
        // A span beyond the doubles (±1e308): in halves, as Binning::Bin computes it.
        const double halfLow = binning.low * 0.5;
        const double halfSpan = binning.high * 0.5 - binning.low * 0.5;
        const double bins = static_cast<double>(binning.bins);
        BinRows<T>(image, top, bottom, binning.bins,
                   [halfLow, halfSpan, bins](double v) { return (v * 0.5 - halfLow) / halfSpan * bins; }, counts, sums);
    }
}

// The deviations about the centre of `sums` of the finite values of rows [top, bottom), into it:
// the measure again of a frame whose first centre lay far from its mean.
template <class T>
void DeviationRows(const Imaging::dynamic_image_ref& image, unsigned int top, unsigned int bottom, Accumulated& sums) noexcept
{
    const std::size_t width = image.size.width;
    const std::ptrdiff_t pixelStride = image.pixel_stride;
    // Compensated: the frames measured again hold far outliers, whose deviations would take the
    // last digits of every small one added after them.
    double d1[4] = {0, 0, 0, 0}, d2[4] = {0, 0, 0, 0}, c1[4] = {0, 0, 0, 0}, c2[4] = {0, 0, 0, 0};
    const auto take = [&](const std::uint8_t* row, std::size_t x, int lane) {
        T v;
        std::memcpy(&v, row + pixelStride * std::ptrdiff_t(x), sizeof(T));
        if constexpr (!std::numeric_limits<T>::is_integer)
            if (!std::isfinite(v))
                return;
        const double d = DeviationOf(v, sums);
        AddCompensated(d1[lane], c1[lane], d);
        AddCompensated(d2[lane], c2[lane], d * d);
    };
    for (unsigned int y = top; y < bottom; ++y) {
        const std::uint8_t* const row = image.PixelAddress(0, y);
        std::size_t x = 0;
        for (; x + 4 <= width; x += 4) {
            take(row, x, 0);
            take(row, x + 1, 1);
            take(row, x + 2, 2);
            take(row, x + 3, 3);
        }
        for (; x < width; ++x)
            take(row, x, 0);
    }
    double s1 = 0, e1 = 0, s2 = 0, e2 = 0;
    for (int lane = 0; lane < 4; ++lane) {
        AddCompensated(s1, e1, d1[lane]);
        AddCompensated(s1, e1, c1[lane]);
        AddCompensated(s2, e2, d2[lane]);
        AddCompensated(s2, e2, c2[lane]);
    }
    sums.deviations = s1 + e1;
    sums.squaredDeviations = s2 + e2;
}

// All bits set in the lanes of eight floats that are finite (not NaN, not infinite).
__attribute__((target("avx2"), always_inline)) inline __m256 FiniteLanes(__m256 v)
{
    const __m256 absolute = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    return _mm256_cmp_ps(_mm256_and_ps(v, absolute), _mm256_set1_ps(std::numeric_limits<float>::infinity()), _CMP_LT_OQ);
}

// Rows of packed 32-bit floats on a processor with AVX2 (picked at run time): the same figures
// as the lanes above would give but for the order in which the sums are added (eight lanes, added
// in lane order at the end), and the same bins (every position computed in doubles with the same
// operations, clamped to [0, last] before the truncation, which gives Bin's bin).
__attribute__((target("avx2"))) Accumulated ScanPackedFloatRowsAvx2(const Imaging::dynamic_image_ref& image,
                                                                     unsigned int top, unsigned int bottom) noexcept
{
    // The extremes and the count of the finite values only: the sums are taken by the counting
    // pass, which converts every value to a double anyway.
    const std::size_t width = image.size.width;
    const __m256 most = _mm256_set1_ps(std::numeric_limits<float>::max());
    const __m256 lowest = _mm256_set1_ps(std::numeric_limits<float>::lowest());
    __m256 least = most, largest = lowest;
    std::size_t count = 0;
    float tailLeast = std::numeric_limits<float>::max(), tailLargest = std::numeric_limits<float>::lowest();
    for (unsigned int y = top; y < bottom; ++y) {
        const float* const row = reinterpret_cast<const float*>(image.PixelAddress(0, y));
        std::size_t x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m256 v = _mm256_loadu_ps(row + x);
            const __m256 finite = FiniteLanes(v);
            least = _mm256_min_ps(least, _mm256_blendv_ps(most, v, finite));
            largest = _mm256_max_ps(largest, _mm256_blendv_ps(lowest, v, finite));
            count += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned int>(_mm256_movemask_ps(finite))));
        }
        for (; x < width; ++x) {
            float v;
            std::memcpy(&v, row + x, sizeof v);
            if (!std::isfinite(v))
                continue;
            tailLeast = std::min(tailLeast, v);
            tailLargest = std::max(tailLargest, v);
            ++count;
        }
    }
    alignas(32) float lanesLeast[8], lanesLargest[8];
    _mm256_store_ps(lanesLeast, least);
    _mm256_store_ps(lanesLargest, largest);
    for (int lane = 0; lane < 8; ++lane) {
        tailLeast = std::min(tailLeast, lanesLeast[lane]);
        tailLargest = std::max(tailLargest, lanesLargest[lane]);
    }
    Accumulated a;
    a.count = count;
    if (count) {
        a.minimum = tailLeast;
        a.maximum = tailLargest;
    }
    return a;
}

// The positions of four doubles as Binning::Bin computes them: (v - low) * scale, or in halves
// for a span beyond the doubles.
struct PackedPositions {
    __m256d low, scale, half, halfLow, halfSpan, bins;
};

template <bool Halves>
__attribute__((target("avx2"), always_inline)) inline __m256d PackedPosition(const PackedPositions& p, __m256d v)
{
    if constexpr (Halves)
        return _mm256_mul_pd(_mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(v, p.half), p.halfLow), p.halfSpan), p.bins);
    return _mm256_mul_pd(_mm256_sub_pd(v, p.low), p.scale);
}

// The counting loop, for a span in halves or not, and for rows known to hold finite values only
// (every pixel of the frame is: the first pass counted them) or not. A finite value lies between
// the edges, so its position is not below 0 (v - low is not negative) and needs only the cap at
// the last bin; a value that is not finite goes to an entry of its own, which is not counted.
template <bool Halves, bool AllFinite>
__attribute__((target("avx2,fma"))) void CountPackedFloatRowsAvx2(const Imaging::dynamic_image_ref& image, unsigned int top,
                                                               unsigned int bottom, const PackedPositions& positions,
                                                               std::size_t bins, std::uint32_t* t, std::size_t stride,
                                                               double center, double& sum, double& squares) noexcept
{
    // sum and squares: of the deviations from the centre.
    const std::size_t width = image.size.width;
    const __m256d centre = _mm256_set1_pd(center);
    __m256d sum0 = _mm256_setzero_pd(), sum1 = _mm256_setzero_pd();
    __m256d squares0 = _mm256_setzero_pd(), squares1 = _mm256_setzero_pd();
    double tailSum = 0.0, tailSquares = 0.0;
    const __m256d zero = _mm256_setzero_pd();
    const __m256d last = _mm256_set1_pd(static_cast<double>(bins - 1));
    const __m128i skip = _mm_set1_epi32(static_cast<std::int32_t>(bins));
    const __m128i lanes0 = _mm_setr_epi32(0, static_cast<int>(stride), static_cast<int>(2 * stride), static_cast<int>(3 * stride));
    const __m128i lanes1 = _mm_add_epi32(lanes0, _mm_set1_epi32(static_cast<int>(4 * stride)));
    alignas(32) std::int32_t at[8];
    for (unsigned int y = top; y < bottom; ++y) {
        const float* const row = reinterpret_cast<const float*>(image.PixelAddress(0, y));
        std::size_t x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m256 v = _mm256_loadu_ps(row + x);
            __m256 finite = v, taken = v;
            if constexpr (!AllFinite) {
                finite = FiniteLanes(v);
                taken = _mm256_and_ps(v, finite);   // a value that is not finite adds 0
            }
            const __m256d d0 = _mm256_cvtps_pd(_mm256_castps256_ps128(taken));
            const __m256d d1 = _mm256_cvtps_pd(_mm256_extractf128_ps(taken, 1));
            __m256d e0 = _mm256_sub_pd(d0, centre), e1 = _mm256_sub_pd(d1, centre);
            if constexpr (!AllFinite) {   // a value that is not finite deviates by 0
                const __m128i f = _mm_castps_si128(_mm256_castps256_ps128(finite));
                const __m128i g = _mm_castps_si128(_mm256_extractf128_ps(finite, 1));
                e0 = _mm256_and_pd(e0, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(f)));
                e1 = _mm256_and_pd(e1, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(g)));
            }
            sum0 = _mm256_add_pd(sum0, e0);
            sum1 = _mm256_add_pd(sum1, e1);
            squares0 = _mm256_fmadd_pd(e0, e0, squares0);
            squares1 = _mm256_fmadd_pd(e1, e1, squares1);
            __m128i i0, i1;
            if constexpr (AllFinite) {
                i0 = _mm256_cvttpd_epi32(_mm256_min_pd(PackedPosition<Halves>(positions, d0), last));
                i1 = _mm256_cvttpd_epi32(_mm256_min_pd(PackedPosition<Halves>(positions, d1), last));
            } else {
                const __m256d p0 = _mm256_min_pd(_mm256_max_pd(PackedPosition<Halves>(positions, d0), zero), last);
                const __m256d p1 = _mm256_min_pd(_mm256_max_pd(PackedPosition<Halves>(positions, d1), zero), last);
                i0 = _mm_blendv_epi8(skip, _mm256_cvttpd_epi32(p0), _mm_castps_si128(_mm256_castps256_ps128(finite)));
                i1 = _mm_blendv_epi8(skip, _mm256_cvttpd_epi32(p1), _mm_castps_si128(_mm256_extractf128_ps(finite, 1)));
            }
            // Read back from memory: loads, not extractions, which would queue on one port.
            _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_set_m128i(_mm_add_epi32(i1, lanes1), _mm_add_epi32(i0, lanes0)));
            for (int lane = 0; lane < 8; ++lane)
                ++t[static_cast<std::uint32_t>(at[lane])];
        }
        for (; x < width; ++x) {
            float v;
            std::memcpy(&v, row + x, sizeof v);
            if (!std::isfinite(v))
                continue;
            const double e = double(v) - center;
            tailSum += e;
            tailSquares += e * e;
            alignas(32) double p[4];
            _mm256_store_pd(p, _mm256_min_pd(_mm256_max_pd(PackedPosition<Halves>(positions, _mm256_set1_pd(double(v))), zero), last));
            ++t[static_cast<std::size_t>(p[0])];
        }
    }
    alignas(32) double sums[8], squareSums[8];
    _mm256_store_pd(sums, sum0);
    _mm256_store_pd(sums + 4, sum1);
    _mm256_store_pd(squareSums, squares0);
    _mm256_store_pd(squareSums + 4, squares1);
    sum = tailSum;
    squares = tailSquares;
    for (int lane = 0; lane < 8; ++lane) {
        sum += sums[lane];
        squares += squareSums[lane];
    }
}

__attribute__((target("avx2,fma"))) void BinPackedFloatRowsAvx2(const Imaging::dynamic_image_ref& image, unsigned int top,
                                                             unsigned int bottom, const Binning& binning, bool allFinite,
                                                             std::uint32_t* counts, double center, double& sum,
                                                             double& squares) noexcept
{
    const std::size_t bins = binning.bins;
    PackedPositions positions;
    const bool halves = !std::isfinite(binning.high - binning.low);
    positions.low = _mm256_set1_pd(binning.low);
    positions.scale = _mm256_set1_pd(binning.scale);
    positions.half = _mm256_set1_pd(0.5);
    positions.halfLow = _mm256_set1_pd(binning.low * 0.5);
    positions.halfSpan = _mm256_set1_pd(binning.high * 0.5 - binning.low * 0.5);
    positions.bins = _mm256_set1_pd(static_cast<double>(bins));
    // One table per lane, and one more entry each for the lanes that are not finite.
    const std::size_t stride = bins + 1;
    std::vector<std::uint32_t> tables(8 * stride, 0);
    std::uint32_t* const t = tables.data();
    if (halves && allFinite)
        CountPackedFloatRowsAvx2<true, true>(image, top, bottom, positions, bins, t, stride, center, sum, squares);
    else if (halves)
        CountPackedFloatRowsAvx2<true, false>(image, top, bottom, positions, bins, t, stride, center, sum, squares);
    else if (allFinite)
        CountPackedFloatRowsAvx2<false, true>(image, top, bottom, positions, bins, t, stride, center, sum, squares);
    else
        CountPackedFloatRowsAvx2<false, false>(image, top, bottom, positions, bins, t, stride, center, sum, squares);
    for (std::size_t lane = 1; lane < 8; ++lane)
        for (std::size_t b = 0; b < bins; ++b)
            t[b] += t[lane * stride + b];
    for (std::size_t b = 0; b < bins; ++b)
        counts[b] += t[b];
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
}

// Packed float rows go to the AVX2 kernels where the processor has them.
template <class T>
bool PackedFloat(const Imaging::dynamic_image_ref& image)
{
    return std::is_same_v<T, float> && image.pixel_stride == std::ptrdiff_t(sizeof(float)) && HasAvx2();
}

template <class T>
Accumulated ScanBand(const Imaging::dynamic_image_ref& image, unsigned int top, unsigned int bottom)
{
    if (PackedFloat<T>(image))
        return ScanPackedFloatRowsAvx2(image, top, bottom);
    return ScanRows<T>(image, top, bottom);
}

template <class T>
void BinBand(const Imaging::dynamic_image_ref& image, unsigned int top, unsigned int bottom, const Binning& binning,
             bool allFinite, std::uint32_t* counts, Accumulated& sums)
{
    if (PackedFloat<T>(image))
        BinPackedFloatRowsAvx2(image, top, bottom, binning, allFinite, counts, sums.center, sums.deviations,
                               sums.squaredDeviations);
    else
        BinRows<T>(image, top, bottom, binning, counts, sums);
}

// The centre of a float frame's deviations, from its first pass: the mean of its plain sum where
// that pass took one and it is a finite value between the extremes, otherwise the middle of them.
double FloatCentre(const Accumulated& a, bool summed)
{
    const double mean = a.floatSum / static_cast<double>(a.count);
    if (summed && std::isfinite(mean) && mean >= a.minimum && mean <= a.maximum)
        return mean;
    return a.minimum * 0.5 + a.maximum * 0.5;
}

// Every other scalar type: one pass finds the range and sums, a second counts the bins (their
// edges come from the range) and, for floats and 64-bit integers, sums the deviations about a
// centre near the mean that the first pass gives (floats on the packed path: the middle of the
// range). A float frame whose centre lay more than a standard deviation from its mean (a few far
// outliers) has its deviations summed again about the mean, so that no square of the distance
// cancels against another. A large frame is scanned in bands of rows at once, in each pass, on
// the pipeline's kept helper threads; the bands' ranges, sums and counts are then added in band
// order, so a frame always gives the same figures, and the counts those of one pass. There are
// four bands for each thread that may take part (CountPieces), which the threads take one after
// the other until none is left: a thread that starts late leaves its share to the others. A frame
// for one thread is one band.
template <class T>
void HistogramByScan(const Imaging::dynamic_image_ref& image, unsigned int bins, Histogram& histogram,
                     Statistics& statistics)
{
    constexpr bool Integer = std::numeric_limits<T>::is_integer;
    const unsigned int takers = CountBands(image);
    const unsigned int bands = takers > 1 ? CountPieces(image, takers) : 1;
    const auto bandTop = [&](unsigned int band) {
        return static_cast<unsigned int>(std::uint64_t(image.size.height) * band / bands);
    };
    std::vector<Accumulated> parts(bands);
    PipelineStandIn::RunInBands(bands, [&](unsigned int band) { parts[band] = ScanBand<T>(image, bandTop(band), bandTop(band + 1)); });
    Accumulated a;
    for (const Accumulated& part : parts) {
        if (!part.count)
            continue;
        a.minimum = std::min(a.minimum, part.minimum);
        a.maximum = std::max(a.maximum, part.maximum);
        a.sum += part.sum;
        a.squares += part.squares;
        a.floatSum += part.floatSum;
        a.count += part.count;
    }
    if (a.count == 0)
        return;
    const Binning binning = Finish(a, Integer, bins, histogram, statistics);
    if constexpr (Integer && !DeviatesInCount<T>)
        SetIntegerStatistics(a.count, a.sum, a.squares, statistics);
    if constexpr (Integer)
        a.integerCenter = a.sum / static_cast<Int128>(a.count);
    else
        a.center = FloatCentre(a, !PackedFloat<T>(image));
    if constexpr (!Integer && sizeof(T) == sizeof(double))
        ChooseScale(a);
    const bool allFinite = a.count == std::size_t(image.size.width) * image.size.height;
    std::vector<std::uint32_t> counts(std::size_t(bins) * bands, 0);
    std::vector<Accumulated> sums(bands, a);
    PipelineStandIn::RunInBands(bands, [&](unsigned int band) {
        BinBand<T>(image, bandTop(band), bandTop(band + 1), binning, allFinite, counts.data() + std::size_t(bins) * band,
                   sums[band]);
    });
    for (unsigned int band = 0; band < bands; ++band)
        for (unsigned int b = 0; b < bins; ++b)
            histogram.bins[b] += counts[std::size_t(bins) * band + b];
    if constexpr (!DeviatesInCount<T>)
        return;
    const auto addDeviations = [&] {
        a.deviations = a.squaredDeviations = 0.0;
        for (const Accumulated& part : sums) {
            a.deviations += part.deviations;
            a.squaredDeviations += part.squaredDeviations;
        }
    };
    addDeviations();
    if constexpr (Integer) {
        // The mean exactly from the sum; the deviations' own mean is (sum - n centre) / n, below 1.
        const long double n = static_cast<long double>(a.count);
        const long double offset = static_cast<long double>(a.sum - a.integerCenter * static_cast<Int128>(a.count)) / n;
        statistics.mean = static_cast<double>(static_cast<long double>(a.sum) / n);
        const long double variance = static_cast<long double>(a.squaredDeviations) / n - offset * offset;
        statistics.standardDeviation = static_cast<double>(std::sqrt(std::max(0.0L, variance)));
    } else {
        SetDeviationStatistics(a, statistics);
        const double offset = a.deviations / static_cast<double>(a.count);
        const double deviation = statistics.standardDeviation;
        if (std::isfinite(offset) && std::isfinite(deviation) && std::abs(offset / a.scale) > deviation) {
            a.center = statistics.mean;
            if constexpr (sizeof(T) == sizeof(double))
                ChooseScale(a);
            for (Accumulated& part : sums)
                part = a;
            PipelineStandIn::RunInBands(bands, [&](unsigned int band) {
                DeviationRows<T>(image, bandTop(band), bandTop(band + 1), sums[band]);
            });
            addDeviations();
            SetDeviationStatistics(a, statistics);
        }
    }
}

// The luma of an 8-bit colour pixel, 0.2126 R + 0.7152 G + 0.0722 B, from integer weights so
// that a grey pixel (v, v, v) gives v exactly.
inline double Luma(unsigned int red, unsigned int green, unsigned int blue)
{
    return static_cast<double>(2126 * red + 7152 * green + 722 * blue) / 10000.0;
}

// A colour frame's histogram and statistics: those of its pixels' luma, binned as doubles.
template <bool BlueFirst>
void HistogramOfLuma(const Imaging::dynamic_image_ref& image, unsigned int bins, Histogram& histogram,
                     Statistics& statistics)
{
    const std::size_t width = image.size.width;
    std::vector<double> luma(width * image.size.height);
    for (unsigned int y = 0; y < image.size.height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = image.PixelAddress(static_cast<unsigned int>(x), y);
            luma[y * width + x] = BlueFirst ? Luma(p[2], p[1], p[0]) : Luma(p[0], p[1], p[2]);
        }
    Imaging::dynamic_image_ref values;
    values.pixel_type = Imaging::PixelType::Float64;
    values.size = image.size;
    values.pixel_stride = sizeof(double);
    values.row_stride = static_cast<std::ptrdiff_t>(sizeof(double) * width);
    values.data = luma.data();
    HistogramByScan<double>(values, bins, histogram, statistics);
}

} // namespace OpenGlFilterDetail

namespace OpenGlFilterDetail {

// ComputeHistogram, with `alongside.band(i)` called once for each i in [0, alongside.bands) by the
// threads of the count: for 8- and 16-bit unsigned frames in the count's own job, for the others
// in a job of their own after it. Returns when every band is done.
void ComputeHistogramAlongside(const Imaging::dynamic_image_ref& image, unsigned int bins, Histogram& histogram,
                               Statistics& statistics, const Alongside& alongside)
{
    bins = std::max(1u, bins);
    histogram.bins.assign(bins, 0);
    histogram.minimum = histogram.maximum = 0;
    statistics = Statistics{};
    const bool table = image.pixel_type == Imaging::PixelType::UInt8 || image.pixel_type == Imaging::PixelType::UInt16;
    if (image.size.width == 0 || image.size.height == 0 || !image.data || !table) {
        ComputeHistogram(image, bins, histogram, statistics);
        if (alongside.bands)
            PipelineStandIn::RunInBands(alongside.bands, *alongside.band);
        return;
    }
    if (image.pixel_type == Imaging::PixelType::UInt8)
        HistogramByTable<std::uint8_t>(image, bins, histogram, statistics, alongside);
    else
        HistogramByTable<std::uint16_t>(image, bins, histogram, statistics, alongside);
}

} // namespace OpenGlFilterDetail

void ComputeHistogram(const Imaging::dynamic_image_ref& image, unsigned int bins, Histogram& histogram,
                      Statistics& statistics)
{
    using namespace OpenGlFilterDetail;
    bins = std::max(1u, bins);
    histogram.bins.assign(bins, 0);
    histogram.minimum = histogram.maximum = 0;
    statistics = Statistics{};
    if (image.size.width == 0 || image.size.height == 0 || !image.data)
        return;
    switch (image.pixel_type) {
    case Imaging::PixelType::UInt8: return HistogramByTable<std::uint8_t>(image, bins, histogram, statistics, {});
    case Imaging::PixelType::UInt16: return HistogramByTable<std::uint16_t>(image, bins, histogram, statistics, {});
    case Imaging::PixelType::UInt32: return HistogramByScan<std::uint32_t>(image, bins, histogram, statistics);
    case Imaging::PixelType::UInt64: return HistogramByScan<std::uint64_t>(image, bins, histogram, statistics);
    case Imaging::PixelType::Int8: return HistogramByScan<std::int8_t>(image, bins, histogram, statistics);
    case Imaging::PixelType::Int16: return HistogramByScan<std::int16_t>(image, bins, histogram, statistics);
    case Imaging::PixelType::Int32: return HistogramByScan<std::int32_t>(image, bins, histogram, statistics);
    case Imaging::PixelType::Int64: return HistogramByScan<std::int64_t>(image, bins, histogram, statistics);
    case Imaging::PixelType::Float32: return HistogramByScan<float>(image, bins, histogram, statistics);
    case Imaging::PixelType::Float64: return HistogramByScan<double>(image, bins, histogram, statistics);
    case Imaging::PixelType::RGB24: return HistogramOfLuma<false>(image, bins, histogram, statistics);
    case Imaging::PixelType::BGR24: return HistogramOfLuma<true>(image, bins, histogram, statistics);
    default: throw std::invalid_argument("OpenGlFilter: the pixel type is neither scalar nor RGB or BGR colour");
    }
}

struct OpenGlFilter::Impl {
    ATL::CComPtr<Flumen::IPipelineInput> input;
    std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable drained;
    std::deque<PipelineStandIn::InputUpdate> queue;
    bool stopping = false;
    bool busy = false;
    std::uint64_t handled = 0;
    std::thread::id threadId;
    std::thread thread;

    std::atomic<unsigned int> histogramSize{256};
    std::atomic<int> complexConversion{ComplexModulus};
    // The last whole complex frame received (guarded by `mutex`): drawn again when the complex
    // conversion changes, so that a frame that is not followed by another (an opened image, a
    // stopped acquisition) shows the new conversion at once.
    std::optional<PipelineStandIn::InputUpdate> lastComplex;
    CopySlot copyHandler;   // guarded by `mutex`

    // The filter thread's own state.
    bool haveBuffer = false;
    Imaging::size_2d<unsigned int> bufferSize;
    Imaging::PixelType::type bufferType = Imaging::PixelType::UInt8;
    ATL::CComPtr<::MetadataLib::IMetadata> lastMetadata;
    std::vector<float> converted;           // complex frames as the real quantity chosen
    std::vector<std::uint8_t> colour;       // RGBA and BGRA frames as RGB
    std::wstring lastRefusal;               // the reason told last
    bool shownSinceRefusal = true;          // a frame was shown since it was told

    fastsignals::signal<void(const Imaging::size_2d<unsigned int>&, Imaging::PixelType::type)> bufferChanged;
    fastsignals::signal<void(const OpenGlImageData&)> imageData;
    fastsignals::signal<void(const ATL::CComPtr<::MetadataLib::IMetadata>&)> metadataChanged;
    fastsignals::signal<void(long, const std::wstring&)> refused;

    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            PipelineStandIn::InputUpdate update = std::move(queue.front());
            queue.pop_front();
            busy = true;
            lock.unlock();
            try {
                Handle(update);
            } catch (...) {
                // A receiver's failure drops nothing more: the next frame is handled as usual.
            }
            lock.lock();
            busy = false;
            ++handled;
            drained.notify_all();
        }
    }

    // On the filter's thread: the frame is not shown, and the listeners hear why, once while the
    // frames that follow are refused for the same reason.
    void Refuse(const PipelineStandIn::InputUpdate& update, const std::wstring& reason)
    {
        if (!shownSinceRefusal && reason == lastRefusal)
            return;
        shownSinceRefusal = false;
        lastRefusal = reason;
        refused(update.frameNumber, reason);
    }

    // RGBA and BGRA rows [0, rows) as packed RGB: the colours as they are, the alpha not shown.
    void ToRgb(Imaging::dynamic_image_ref& image, unsigned int rows, bool blueFirst)
    {
        const std::size_t width = image.size.width;
        colour.resize(width * image.size.height * 3);
        for (unsigned int y = 0; y < rows; ++y)
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint8_t* p = image.PixelAddress(static_cast<unsigned int>(x), y);
                std::uint8_t* out = colour.data() + (y * width + x) * 3;
                out[0] = blueFirst ? p[2] : p[0];
                out[1] = p[1];
                out[2] = blueFirst ? p[0] : p[2];
            }
        image.pixel_type = Imaging::PixelType::RGB24;
        image.offset = 0;
        image.pixel_stride = 3;
        image.row_stride = static_cast<std::ptrdiff_t>(3 * width);
        image.data = colour.data();
    }

    // Complex rows [0, rows) as the real quantity the complex conversion chooses, in 32-bit floats.
    void ToReal(Imaging::dynamic_image_ref& image, unsigned int rows, bool doubles)
    {
        const int conversion = complexConversion.load();
        converted.resize(std::size_t(image.size.width) * image.size.height);
        for (unsigned int y = 0; y < rows; ++y)
            for (unsigned int x = 0; x < image.size.width; ++x) {
                const std::uint8_t* p = image.PixelAddress(x, y);
                converted[std::size_t(y) * image.size.width + x] = doubles
                                                                       ? OpenGlFilterDetail::Convert<double>(p, conversion)
                                                                       : OpenGlFilterDetail::Convert<float>(p, conversion);
            }
        image.pixel_type = Imaging::PixelType::Float32;
        image.offset = 0;
        image.pixel_stride = sizeof(float);
        image.row_stride = static_cast<std::ptrdiff_t>(sizeof(float) * image.size.width);
        image.data = converted.data();
    }

    void Handle(const PipelineStandIn::InputUpdate& update)
    {
        if (!update.image)
            return;
        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        if (FAILED(PixelbankStandIn::ReadLayout(update.image, layout, &pixels)) || !pixels)
            return;
        namespace PixelTypes = PixelbankStandIn::PixelTypes;
        const auto code = PixelTypes::FromEncodingBits(layout.encoding, layout.bitsPerPixel);
        if (!code) {
            Refuse(update, L"The display cannot show " + PixelTypes::DescribePixels(layout.encoding, layout.bitsPerPixel) +
                               L": they are no pixel type of raw images.");
            return;
        }
        if (layout.encoding == 12 || layout.encoding == 17) {
            Refuse(update, L"The display cannot show " + PixelTypes::DescribePixels(layout.encoding, layout.bitsPerPixel) +
                               L": the number format of their two parts is not known, so neither their modulus nor their "
                               L"phase, real or imaginary part can be drawn.");
            return;
        }
        Imaging::dynamic_image_ref image;
        image.size = {static_cast<unsigned int>(layout.width), static_cast<unsigned int>(layout.height)};
        image.offset = static_cast<std::ptrdiff_t>(layout.dataOffset);
        image.pixel_stride = static_cast<std::ptrdiff_t>(layout.pixelStride);
        image.row_stride = static_cast<std::ptrdiff_t>(layout.rowStride);
        image.data = pixels;
        image.pixel_type = static_cast<Imaging::PixelType::type>(*code);
        // An update without a region covers the whole frame; a region is kept inside it.
        const long left = std::clamp<long>(update.left, 0, image.size.width);
        const long top = std::clamp<long>(update.top, 0, image.size.height);
        long width = update.width > 0 ? update.width : static_cast<long>(image.size.width);
        long height = update.height > 0 ? update.height : static_cast<long>(image.size.height);
        width = std::min<long>(width, image.size.width - left);
        height = std::min<long>(height, image.size.height - top);
        const Imaging::rectangle<unsigned int> region{static_cast<unsigned int>(left), static_cast<unsigned int>(top),
                                                      static_cast<unsigned int>(left + width),
                                                      static_cast<unsigned int>(top + height)};
        // A partial frame fills from the top: the rows below the update are not delivered yet (the
        // source may be writing them now), so only the rows down to the update are read.
        const unsigned int rows = update.partial ? region.bottom : image.size.height;
        OpenGlImageData data;
        data.metadata = update.metadata;
        data.region = region;
        data.frameNumber = update.frameNumber;
        data.endOfFrame = !update.partial;
        // 8- and 16-bit unsigned frames, whose histogram cannot fail, are copied by the copy
        // handler in the job of the count.
        const bool countedWithCopy = image.pixel_type == Imaging::PixelType::UInt8 || image.pixel_type == Imaging::PixelType::UInt16;
        CopySlot copy;
        if (countedWithCopy) {
            std::lock_guard lock(mutex);
            copy = copyHandler;
        }
        if (copy) {
            Shown(update, image);
            data.image = image;
            Imaging::dynamic_image_ref delivered = image;
            delivered.size.height = rows;
            bool counted = false;
            std::optional<std::string> countFailed;
            const auto count = [&](const OpenGlFilterDetail::Alongside& alongside) {
                counted = true;
                try {
                    OpenGlFilterDetail::ComputeHistogramAlongside(delivered, histogramSize.load(), data.histogram,
                                                                  data.statistics, alongside);
                } catch (const std::exception& error) {
                    countFailed = error.what();
                    throw;
                }
            };
            const BandRunner runner = [&](unsigned int bands, const std::function<void(unsigned int)>& band) {
                if (counted)   // a second copy in one update: on its own
                    PipelineStandIn::RunInBands(bands, band);
                else
                    count({bands, &band});
            };
            try {
                copy(data, runner);
                data.rowsCopied = true;
                if (!counted)
                    count({});
            } catch (const std::exception&) {
                if (!countFailed)
                    throw;   // the handler's own failure, as a listener's
                Refuse(update, L"The display could not show the frame: " + std::wstring(countFailed->begin(), countFailed->end()));
                return;
            }
            imageData(data);
            return;
        }
        try {
            switch (*code) {
            case Imaging::PixelType::ComplexFloat32: ToReal(image, rows, false); break;
            case Imaging::PixelType::ComplexFloat64: ToReal(image, rows, true); break;
            case 17: ToRgb(image, rows, false); break;   // RGBA
            case 19: ToRgb(image, rows, true); break;    // BGRA
            default: break;                              // scalar, RGB and BGR frames as they come
            }
            Imaging::dynamic_image_ref delivered = image;
            delivered.size.height = rows;
            ComputeHistogram(delivered, histogramSize.load(), data.histogram, data.statistics);
        } catch (const std::exception& error) {
            const std::string what = error.what();
            Refuse(update, L"The display could not show the frame: " + std::wstring(what.begin(), what.end()));
            return;
        }
        Shown(update, image);
        data.image = image;
        imageData(data);
    }

    // A frame to be shown: the buffer's size and type and the metadata announced where they change.
    void Shown(const PipelineStandIn::InputUpdate& update, const Imaging::dynamic_image_ref& image)
    {
        shownSinceRefusal = true;
        if (!haveBuffer || !(bufferSize == image.size) || bufferType != image.pixel_type) {
            haveBuffer = true;
            bufferSize = image.size;
            bufferType = image.pixel_type;
            bufferChanged(bufferSize, bufferType);
        }
        if (update.metadata != lastMetadata) {
            lastMetadata = update.metadata;
            metadataChanged(lastMetadata);
        }
    }
};

OpenGlFilter::OpenGlFilter() : m_impl(std::make_unique<Impl>())
{
    Impl* impl = m_impl.get();
    const HRESULT hr = PipelineStandIn::CreateInputEnd(
        [impl](const PipelineStandIn::InputUpdate& update) {
            const bool complex = !update.partial && OpenGlFilterDetail::IsComplex(update.image);
            std::lock_guard lock(impl->mutex);
            if (impl->stopping)
                return;
            if (!update.partial) {
                if (complex)
                    impl->lastComplex = update;
                else
                    impl->lastComplex.reset();
            }
            impl->queue.push_back(update);
            impl->changed.notify_one();
        },
        &impl->input, PipelineStandIn::OnLink::CurrentFrame);
    if (FAILED(hr))
        throw std::runtime_error("OpenGlFilter: the pipeline input could not be made");
    impl->thread = std::thread([impl] { impl->Run(); });
    impl->threadId = impl->thread.get_id();
}

OpenGlFilter::~OpenGlFilter()
{
    PipelineStandIn::CloseInputEnd(m_impl->input);
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
        m_impl->queue.clear();
        m_impl->changed.notify_all();
        m_impl->drained.notify_all();
    }
    if (m_impl->thread.get_id() == std::this_thread::get_id())
        m_impl->thread.detach();
    else if (m_impl->thread.joinable())
        m_impl->thread.join();
}

Flumen::IPipelineInput* OpenGlFilter::Input() const
{
    return m_impl->input;
}

void OpenGlFilter::SetHistogramSize(unsigned int bins)
{
    m_impl->histogramSize = std::max(1u, bins);
}

unsigned int OpenGlFilter::GetHistogramSize() const
{
    return m_impl->histogramSize;
}

void OpenGlFilter::SetComplexConversion(int code)
{
    if (code < ComplexReal || code > ComplexImaginary)
        throw std::invalid_argument("OpenGlFilter: unknown complex conversion");
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->complexConversion.exchange(code) == code || !m_impl->lastComplex || m_impl->stopping)
        return;
    // The last complex frame again, after what is queued, converted the new way.
    m_impl->queue.push_back(*m_impl->lastComplex);
    m_impl->changed.notify_one();
}

int OpenGlFilter::GetComplexConversion() const
{
    return m_impl->complexConversion;
}

fastsignals::connection OpenGlFilter::ConnectBufferChanged(BufferChangedSlot slot)
{
    return m_impl->bufferChanged.connect(std::move(slot));
}

fastsignals::connection OpenGlFilter::ConnectImageData(ImageDataSlot slot)
{
    return m_impl->imageData.connect(std::move(slot));
}

fastsignals::connection OpenGlFilter::ConnectMetadataChanged(MetadataChangedSlot slot)
{
    return m_impl->metadataChanged.connect(std::move(slot));
}

fastsignals::connection OpenGlFilter::ConnectRefused(RefusedSlot slot)
{
    return m_impl->refused.connect(std::move(slot));
}

void OpenGlFilter::SetCopyHandler(CopySlot handler)
{
    CopySlot old;
    std::lock_guard lock(m_impl->mutex);
    old = std::exchange(m_impl->copyHandler, std::move(handler));
}

void OpenGlFilter::Flush()
{
    if (std::this_thread::get_id() == m_impl->threadId)
        return;
    std::unique_lock lock(m_impl->mutex);
    const std::uint64_t target = m_impl->handled + m_impl->queue.size() + (m_impl->busy ? 1 : 0);
    m_impl->drained.wait(lock, [&] { return m_impl->stopping || m_impl->handled >= target; });
}

std::uint64_t OpenGlFilter::HandledUpdates() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->handled;
}

// ---- COM face ----------------------------------------------------------------------------------

namespace OpenGlFilterDetail {

// What CoCreateInstance(CLSID_OpenGlFilter) makes: the filter itself, with its COM face.
class OpenGlFilterObject : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                           public IOpenGlFilter,
                           public Qyr::ISupportCoClassCast,
                           public OpenGlFilter {
public:
    BEGIN_COM_MAP(OpenGlFilterObject)
        COM_INTERFACE_ENTRY(IOpenGlFilter)
        COM_INTERFACE_ENTRY(Qyr::ISupportCoClassCast)
    END_COM_MAP()

    HRESULT get_Input(Flumen::IPipelineInput** input) override
    {
        if (!input)
            return E_POINTER;
        *input = Input();
        if (*input)
            (*input)->AddRef();
        return S_OK;
    }
    HRESULT SetHistogramSize(ULONG bins) override
    {
        OpenGlFilter::SetHistogramSize(bins);
        return S_OK;
    }
    HRESULT SetComplexConversion(LONG code) override
    {
        if (code < ComplexReal || code > ComplexImaginary)
            return E_INVALIDARG;
        OpenGlFilter::SetComplexConversion(code);
        return S_OK;
    }
    HRESULT Flush() override
    {
        OpenGlFilter::Flush();
        return S_OK;
    }
};

HRESULT CreateOpenGlFilterObject(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    try {
        return Qyr::CreateComObjectEx<OpenGlFilterObject>()->QueryInterface(iid, object);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

struct OpenGlFilterClass {
    OpenGlFilterClass()
    {
        ComStandIn::ClassInfo info;
        info.clsid = CLSID_OpenGlFilter;
        info.create = &CreateOpenGlFilterObject;
        ComStandIn::RegisterComClass(std::move(info));
    }
} openGlFilterClass;

} // namespace OpenGlFilterDetail

} // namespace Qyr::Oskel::Filters
