#pragma once
// Typed, non-owning image views and the pixel operations the tuning tasks apply to camera frames:
// a two-sided threshold (IPP for unsigned 8-bit and 32-bit float views of a plain layout), a
// histogram-based contrast stretch, the search for histogram bounds and the IPP status check.
//
// Pixel (x, y) of a view lies at data + y * rowStride + x * pixelStride (strides in bytes, either
// may be negative). Every pass visits rows 0 .. height - 1 and in each row columns 0 .. width - 1.

#include <ippcore.h>
#include <ippi.h>
#include <spectrum/IppStatus.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace Qyr::Imaging {

template <class T>
struct ImageView {
    std::uint32_t width = 0;
    std::int32_t height = 0;
    T* data = nullptr;
    std::int64_t pixelStride = static_cast<std::int64_t>(sizeof(T));
    std::int64_t rowStride = 0;

    T* Row(std::int32_t y) const
    {
        return reinterpret_cast<T*>(reinterpret_cast<std::uint8_t*>(data) + static_cast<std::int64_t>(y) * rowStride);
    }
    static T& At(T* row, std::uint32_t x, std::int64_t pixelStride)
    {
        return *reinterpret_cast<T*>(reinterpret_cast<std::uint8_t*>(row) + static_cast<std::int64_t>(x) * pixelStride);
    }
    T& operator()(std::uint32_t x, std::int32_t y) const { return At(Row(y), x, pixelStride); }
    std::uint64_t PixelCount() const { return height > 0 ? static_cast<std::uint64_t>(width) * static_cast<std::uint32_t>(height) : 0; }

    // Calls f(pixel&) for every pixel in row order; plain row pointers when the pixels touch.
    template <class F>
    void ForEach(F&& f) const
    {
        for (std::int32_t y = 0; y < height; ++y) {
            T* row = Row(y);
            if (pixelStride == static_cast<std::int64_t>(sizeof(T))) {
                for (std::uint32_t x = 0; x < width; ++x)
                    f(row[x]);
            } else {
                for (std::uint32_t x = 0; x < width; ++x)
                    f(At(row, x, pixelStride));
            }
        }
    }
};

template <class T>
bool SameLayout(const ImageView<T>& a, const ImageView<T>& b)
{
    return a.width == b.width && a.height == b.height && a.pixelStride == b.pixelStride && a.rowStride == b.rowStride;
}

// CheckIppStatus (spectrum/IppStatus.h, the imaging library's one check): a status of 0 returns;
// every other one raises std::runtime_error "Ipp error <status> (<IPP's text for it>)".

// Walks the histogram for the bins holding the lowFraction and highFraction quantiles of
// pixelCount values; true when lowerBin < upperBin. Fractions outside 0 <= low <= high <= 1 (NaN
// included), a count of 0, an empty histogram or a histogram holding fewer values than the walk
// needs give false after at most one pass over the bins.
bool FindHistogramBounds(const std::vector<std::uint32_t>& histogram, std::uint32_t pixelCount, double lowFraction,
                         double highFraction, std::uint32_t& lowerBin, std::uint32_t& upperBin);

namespace detail {

// The view handed to IPP whole: one row at least, pixels touching, rows not overlapping, a step
// that fits IPP's int. Other layouts (strided pixels, negative or short row strides) take the loop.
template <class T>
bool IppLayout(const ImageView<T>& view)
{
    return view.width > 0 && view.height > 0 && view.pixelStride == static_cast<std::int64_t>(sizeof(T)) &&
           view.rowStride >= static_cast<std::int64_t>(view.width) * static_cast<std::int64_t>(sizeof(T)) &&
           view.rowStride <= std::numeric_limits<int>::max();
}

template <class T>
void ThresholdLoop(const ImageView<T>& source, const ImageView<T>& destination, T thresholdLow, T valueLow, T thresholdHigh,
                   T valueHigh)
{
    const bool packed = source.pixelStride == static_cast<std::int64_t>(sizeof(T)) &&
                        destination.pixelStride == static_cast<std::int64_t>(sizeof(T));
    for (std::int32_t y = 0; y < source.height; ++y) {
        T* in = source.Row(y);
        T* out = destination.Row(y);
        if (packed) {
            for (std::uint32_t x = 0; x < source.width; ++x) {
                const T v = in[x];
                out[x] = v < thresholdLow ? valueLow : (v > thresholdHigh ? valueHigh : v);
            }
            continue;
        }
        for (std::uint32_t x = 0; x < source.width; ++x) {
            const T v = ImageView<T>::At(in, x, source.pixelStride);
            ImageView<T>::At(out, x, destination.pixelStride) = v < thresholdLow ? valueLow : (v > thresholdHigh ? valueHigh : v);
        }
    }
}

} // namespace detail

// Every source pixel below thresholdLow becomes valueLow, otherwise above thresholdHigh
// valueHigh, otherwise it is copied; written to the same position of the destination (which may
// be the source). Compared in T.
template <class T>
void Threshold(const ImageView<T>& source, const ImageView<T>& destination, T thresholdLow, T valueLow, T thresholdHigh, T valueHigh)
{
    if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, float>) {
        if (thresholdHigh >= thresholdLow && SameLayout(source, destination) && detail::IppLayout(source)) {
            const IppiSize size{static_cast<int>(source.width), static_cast<int>(source.height)};
            const int step = static_cast<int>(source.rowStride);
            if constexpr (std::is_same_v<T, std::uint8_t>)
                CheckIppStatus(ippiThreshold_LTValGTVal_8u_C1R(source.data, step, destination.data, step, size, thresholdLow,
                                                               valueLow, thresholdHigh, valueHigh));
            else
                CheckIppStatus(ippiThreshold_LTValGTVal_32f_C1R(source.data, step, destination.data, step, size,
                                                                thresholdLow, valueLow, thresholdHigh, valueHigh));
            return;
        }
    }
    detail::ThresholdLoop(source, destination, thresholdLow, valueLow, thresholdHigh, valueHigh);
}

namespace detail {

// (v - lower) * scale + offset into the destination; integers clamped and truncated toward zero.
template <class T>
void MapLinear(const ImageView<T>& source, const ImageView<T>& destination, double lower, double scale, double offset)
{
    for (std::int32_t y = 0; y < source.height; ++y) {
        T* in = source.Row(y);
        T* out = destination.Row(y);
        for (std::uint32_t x = 0; x < source.width; ++x) {
            const double v = (static_cast<double>(ImageView<T>::At(in, x, source.pixelStride)) - lower) * scale + offset;
            T& target = ImageView<T>::At(out, x, destination.pixelStride);
            if constexpr (std::is_floating_point_v<T>) {
                target = static_cast<T>(v);
            } else {
                constexpr double lo = static_cast<double>(std::numeric_limits<T>::lowest());
                constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
                target = static_cast<T>(std::isnan(v) ? lo : std::clamp(v, lo, hi));
            }
        }
    }
}

// The same mapping for 8- and 16-bit types through a table of every value's result.
template <class T>
void MapLinearByTable(const ImageView<T>& source, const ImageView<T>& destination, double lower, double scale, double offset)
{
    constexpr std::int64_t typeMin = std::numeric_limits<T>::lowest();
    constexpr std::size_t values = std::size_t{1} << (8 * sizeof(T));
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::lowest());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    std::vector<T> table(values);
    for (std::size_t i = 0; i < values; ++i) {
        const double v = (static_cast<double>(static_cast<std::int64_t>(i) + typeMin) - lower) * scale + offset;
        table[i] = static_cast<T>(std::isnan(v) ? lo : std::clamp(v, lo, hi));
    }
    const bool packed = source.pixelStride == static_cast<std::int64_t>(sizeof(T)) &&
                        destination.pixelStride == static_cast<std::int64_t>(sizeof(T));
    for (std::int32_t y = 0; y < source.height; ++y) {
        T* in = source.Row(y);
        T* out = destination.Row(y);
        if (packed) {
            for (std::uint32_t x = 0; x < source.width; ++x)
                out[x] = table[static_cast<std::size_t>(static_cast<std::int64_t>(in[x]) - typeMin)];
            continue;
        }
        for (std::uint32_t x = 0; x < source.width; ++x)
            ImageView<T>::At(out, x, destination.pixelStride) =
                table[static_cast<std::size_t>(static_cast<std::int64_t>(ImageView<T>::At(in, x, source.pixelStride)) - typeMin)];
    }
}

} // namespace detail

// Linear stretch of the source into the destination (same element type and size): the lower
// bound found in the source's histogram goes to the type's lowest value (0 for floats), the upper
// one to its highest (1 for floats). Without bounds (a constant image) lower 0 and scale 1.
template <class T>
void ContrastStretch(const ImageView<T>& source, const ImageView<T>& destination, double lowFraction, double highFraction)
{
    static_assert(sizeof(T) <= 4 || std::is_same_v<T, double>, "no 64-bit integer stretch");
    const std::uint64_t count64 = source.PixelCount();
    const std::uint32_t pixelCount = count64 > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(count64);
    std::uint32_t lowerBin = 0, upperBin = 0;
    if constexpr (sizeof(T) <= 2 && std::is_integral_v<T>) {
        // One bin per value, the lowest value in bin 0.
        constexpr std::int64_t typeMin = std::numeric_limits<T>::lowest();
        constexpr double span = static_cast<double>(std::numeric_limits<T>::max()) - static_cast<double>(typeMin);
        std::vector<std::uint32_t> histogram(std::size_t{1} << (8 * sizeof(T)), 0);
        source.ForEach([&](T& v) { ++histogram[static_cast<std::size_t>(static_cast<std::int64_t>(v) - typeMin)]; });
        double lower = 0, scale = 1;
        if (FindHistogramBounds(histogram, pixelCount, lowFraction, highFraction, lowerBin, upperBin)) {
            lower = static_cast<double>(static_cast<std::int64_t>(lowerBin) + typeMin);
            scale = span / static_cast<double>(upperBin - lowerBin);
        }
        detail::MapLinearByTable(source, destination, lower, scale, static_cast<double>(typeMin));
    } else {
        if (count64 == 0)
            return;
        // Extremes, then at most 65536 bins over [min, max] (floats at least 1024).
        T lo = source(0, 0), hi = source(0, 0);
        source.ForEach([&](T& v) {
            if (v < lo)
                lo = v;
            if (v > hi)
                hi = v;
        });
        std::size_t bins = 0;
        double m = 1;
        if constexpr (std::is_integral_v<T>) {
            // The range is formed in 64 bits: an image spanning all 2^32 values has range 2^32,
            // and m = 65536 / 2^32 maps its largest offset (2^32 - 1) to bin 65535.
            const std::uint64_t range = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - static_cast<std::int64_t>(lo)) + 1;
            if (range <= 65536) {
                bins = static_cast<std::size_t>(range);
            } else {
                bins = 65536;
                m = 65536.0 / static_cast<double>(range);
            }
        } else {
            const double difference = static_cast<double>(hi) - static_cast<double>(lo);
            const double range = std::trunc(difference + 1);
            if (range <= 65536) {
                bins = static_cast<std::size_t>(range >= 1 ? range : 1);
            } else {
                bins = 65536;
                m = 65536.0 / range;
            }
            if (bins < 1024) {
                bins = 1024;
                m = 1023.0 / difference;
            }
        }
        std::vector<std::uint32_t> histogram(bins, 0);
        const double last = static_cast<double>(bins - 1);
        const double minimum = static_cast<double>(lo);
        source.ForEach([&](T& v) {
            const double p = (static_cast<double>(v) - minimum) * m;
            std::size_t bin;
            if (p < 0)
                bin = 0;
            else if (!(p < last))   // NaN and everything from the last bin on
                bin = bins - 1;
            else
                bin = static_cast<std::size_t>(p);
            ++histogram[bin];
        });
        double lower = 0, scale = 1;
        if (FindHistogramBounds(histogram, pixelCount, lowFraction, highFraction, lowerBin, upperBin)) {
            if constexpr (std::is_integral_v<T>) {
                const std::int64_t low = static_cast<std::int64_t>(lo) + static_cast<std::int64_t>(std::floor(lowerBin / m));
                const std::int64_t high = static_cast<std::int64_t>(lo) + static_cast<std::int64_t>(std::floor(upperBin / m));
                const auto difference = static_cast<std::uint32_t>(high - low);
                lower = static_cast<double>(low);
                scale = static_cast<double>(difference == 0 ? 0xFFFFFFFFu : 0xFFFFFFFFu / difference);
            } else {
                const T low = static_cast<T>(minimum + lowerBin / m);
                const T high = static_cast<T>(minimum + upperBin / m);
                lower = static_cast<double>(low);
                scale = 1.0 / (static_cast<double>(high) - static_cast<double>(low));
            }
        }
        const double offset = std::is_integral_v<T> ? static_cast<double>(std::numeric_limits<T>::lowest()) : 0.0;
        detail::MapLinear(source, destination, lower, scale, offset);
    }
}

} // namespace Qyr::Imaging
