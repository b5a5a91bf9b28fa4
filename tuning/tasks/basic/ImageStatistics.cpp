// Image statistics, thresholds, the image mean and NormalizeImage: one typed pass per element
// type, selected by the image's pixel-type code.
#include "Qyr/Prismo/Tasks/Basic/ImageStatistics.h"

#include <stdexcept>
#include <string>
#include <type_traits>

namespace Qyr::Prismo::Tasks::Basic {

namespace imagestatistics {

using Qyr::Prismo::Unmanaged::MicroscopeImage;
using Qyr::Prismo::Unmanaged::RawImage;

// Calls f(T{}) with the element type of codes 0-9; false for any other code.
template <class F>
bool VisitElementType(int code, F&& f)
{
    // The argument is a zero whose value is ignored; callers take only its type with decltype.
    // Their generic lambdas are compiled for all ten types, whatever code arrives at run time, so
    // a body that does not suit a type has to shut it out with if constexpr.
    switch (code) {
    case 0: f(std::uint8_t{}); return true;
    case 1: f(std::uint16_t{}); return true;
    case 2: f(std::uint32_t{}); return true;
    case 3: f(std::uint64_t{}); return true;
    case 4: f(std::int8_t{}); return true;
    case 5: f(std::int16_t{}); return true;
    case 6: f(std::int32_t{}); return true;
    case 7: f(std::int64_t{}); return true;
    case 8: f(float{}); return true;
    case 9: f(double{}); return true;
    default: return false;
    }
}

// The element value of a threshold argument: NaN refused, saturated to the type's range.
template <class T>
T ToElement(double value)
{
    // This test must come first: NaN passes through std::clamp unchanged, and converting it to an
    // integer is undefined.
    if (std::isnan(value))
        throw std::invalid_argument("ApplyThreshold: a threshold or value is not a number");
    if constexpr (std::is_same_v<T, double>) {
        return value;
    } else if constexpr (std::is_same_v<T, float>) {
        // Infinity stays infinity instead of being clamped to the largest float, so an infinite
        // threshold still lies beyond all finite pixels.
        if (std::isinf(value))
            return static_cast<float>(value);
        return static_cast<float>(std::clamp(value, static_cast<double>(std::numeric_limits<float>::lowest()),
                                             static_cast<double>(std::numeric_limits<float>::max())));
    } else {
        // Drops the fraction, then saturates. For std::uint8_t, 300.7 becomes 300 and then 255,
        // and -3.5 becomes -3 and then 0. The limits must be exact in a double for the cast back
        // to be valid, which holds for integers up to 32 bits.
        const double truncated = std::trunc(value);
        return static_cast<T>(std::clamp(truncated, static_cast<double>(std::numeric_limits<T>::lowest()),
                                         static_cast<double>(std::numeric_limits<T>::max())));
    }
}

// 8- and 16-bit images: each row summed exactly in 64-bit integers (squares of 16-bit values
// stay below 2^32), extremes in the element type, then added to the record.
template <class T>
void AddRows(const Qyr::Imaging::ImageView<T>& view, ImageStatistics& statistics)
{
    for (std::int32_t y = 0; y < view.height; ++y) {
        const T* row = view.Row(y);
        // A row cannot overflow these: the width is below 2^32 and a square is below 2^32, so the
        // squares add up to less than 2^64.
        std::int64_t sum = 0;
        std::uint64_t squares = 0;
        // The extremes start reversed, so the first pixel of the row replaces both.
        T low = std::numeric_limits<T>::max(), high = std::numeric_limits<T>::lowest();
        if (view.pixelStride == static_cast<std::int64_t>(sizeof(T))) {
            for (std::uint32_t x = 0; x < view.width; ++x) {
                const T v = row[x];
                sum += v;
                // Widened before multiplying, because two std::uint16_t values are promoted to
                // int, and 65535 * 65535 does not fit there.
                squares += static_cast<std::uint64_t>(static_cast<std::int64_t>(v) * v);
                low = v < low ? v : low;
                high = v > high ? v : high;
            }
        } else {
            for (std::uint32_t x = 0; x < view.width; ++x) {
                // The const_cast only matches the parameter type of At; the pixel is read, not
                // written.
                const T v = Qyr::Imaging::ImageView<T>::At(const_cast<T*>(row), x, view.pixelStride);
                sum += v;
                squares += static_cast<std::uint64_t>(static_cast<std::int64_t>(v) * v);
                low = v < low ? v : low;
                high = v > high ? v : high;
            }
        }
        // Conversion to double happens once per row. With 4096 pixels of 16 bits the squares stay
        // below 2^44, which a double still holds exactly.
        statistics.AddMany(view.width, static_cast<double>(sum), static_cast<double>(squares), static_cast<double>(low),
                           static_cast<double>(high));
    }
}

} // namespace imagestatistics

ImageStatistics CalculateImageStatistics(const imagestatistics::MicroscopeImage& image)
{
    const auto part = image.GetRawImage();
    ImageStatistics statistics;
    statistics.Reset();
    const int code = static_cast<int>(part.pixelType);
    const bool known = imagestatistics::VisitElementType(code, [&](auto element) {
        using T = decltype(element);
        const auto view = MakeImageView<T>(part);
        // Wider types go pixel by pixel in double: two squares of the largest std::uint32_t would
        // already overflow the 64-bit row sum.
        if constexpr (sizeof(T) <= 2 && std::is_integral_v<T>)
            imagestatistics::AddRows(view, statistics);
        else
            view.ForEach([&](T& v) { statistics.Add(static_cast<double>(v)); });
    });
    if (!known)
        throw std::runtime_error("Cannot calculate image statistics. Image pixel type '" + std::to_string(code) +
                                 "' is not supported.");
    return statistics;
}

// Returns true only if the image was changed. With mean 100, standard deviation 10 and factor 5
// the limit is 150: a maximum of 140 leaves the image alone, while a maximum of 4000 leads to
// ApplyThreshold with 150 as high threshold and 100 as its value.
bool ThresholdImage(imagestatistics::MicroscopeImage& image, double factor)
{
    const ImageStatistics statistics = CalculateImageStatistics(image);
    const double mean = statistics.GetMean();
    const double limit = statistics.GetStandardDeviation() * factor + mean;
    // Written as a negation so that a NaN limit or maximum also ends here, before ToElement would
    // refuse it.
    if (!(statistics.GetMaximum() > limit))
        return false;
    // The minimum serves as both low threshold and low value, so the low side changes no pixel.
    ApplyThreshold(image, statistics.GetMinimum(), statistics.GetMinimum(), limit, mean);
    return true;
}

void ApplyThreshold(imagestatistics::MicroscopeImage& image, double thresholdLow, double valueLow, double thresholdHigh,
                    double valueHigh)
{
    const auto part = image.GetRawImage();
    const int code = static_cast<int>(part.pixelType);
    bool handled = false;
    // Codes 3 and 7 are the 64-bit integers. They must be stopped here as well as by the if
    // constexpr inside: VisitElementType returns true after calling an empty body, and the image
    // would count as handled.
    if (code != 3 && code != 7)
        handled = imagestatistics::VisitElementType(code, [&](auto element) {
            using T = decltype(element);
            if constexpr (sizeof(T) < 8 || std::is_floating_point_v<T>) {
                using imagestatistics::ToElement;
                // All four conversions come before the first pixel is touched, so a NaN argument
                // throws and leaves the image as it was. Integer images get truncated values: a
                // limit of 150.7 works as 150.
                const T low = ToElement<T>(thresholdLow);
                const T lowValue = ToElement<T>(valueLow);
                const T high = ToElement<T>(thresholdHigh);
                const T highValue = ToElement<T>(valueHigh);
                const auto view = MakeImageView<T>(part);
                // Source and destination are the same view, so the image is changed in place.
                Qyr::Imaging::Threshold(view, view, low, lowValue, high, highValue);
            }
        });
    if (!handled)
        throw std::runtime_error("Cannot determine image threshold. Image pixel type '" + std::to_string(code) +
                                 "' is not supported.");
}

double GetImageMean(const imagestatistics::MicroscopeImage& image)
{
    const auto part = image.GetRawImage();
    const int code = static_cast<int>(part.pixelType);
    double sum = 0.0;
    bool handled = false;
    if (code != 3 && code != 7)
        handled = imagestatistics::VisitElementType(code, [&](auto element) {
            using T = decltype(element);
            MakeImageView<T>(part).ForEach([&](T& v) { sum += static_cast<double>(v); });
        });
    if (!handled)
        throw std::invalid_argument("Mean: unsupported pixel type");
    // This view serves only to count pixels, so its element type need not match the image. Without
    // pixels the result is 0.0 / 0.0, a NaN, not an exception.
    const std::uint64_t count = MakeImageView<std::uint8_t>(part).PixelCount();
    return sum / static_cast<double>(count);
}

void NormalizeImage(const imagestatistics::MicroscopeImage& source, const imagestatistics::RawImage& destination,
                    double lowFraction, double highFraction)
{
    const auto part = source.GetRawImage();
    const int code = static_cast<int>(part.pixelType);
    bool handled = false;
    // Shuts out the 8-byte types, codes 3, 7 and 9, matching the sizeof test below; the two
    // conditions must be changed together.
    if (code != 3 && code != 7 && code != 9)
        handled = imagestatistics::VisitElementType(code, [&](auto element) {
            using T = decltype(element);
            // Both views use the source's element type, so the caller must supply a destination
            // with the same pixel type.
            if constexpr (sizeof(T) <= 4)
                Qyr::Imaging::ContrastStretch(MakeImageView<T>(part), MakeImageView<T>(destination), lowFraction,
                                              highFraction);
        });
    if (!handled)
        throw std::runtime_error("Cannot normalize image. Image pixel type " + std::to_string(code) + " is not supported.");
}

} // namespace Qyr::Prismo::Tasks::Basic
