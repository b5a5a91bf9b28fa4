#pragma once
// Measurements of camera frames: running pixel statistics, the statistics and the mean of a whole
// image, an in-place two-sided threshold, the outlier suppression built from both, and the
// contrast stretch of an image by its pixel-type code. Stateless; unsupported pixel types raise.

#include "Qyr/Imaging/ImageProcessing.h"
#include "Qyr/Prismo/Unmanaged/MicroscopeImage.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace Qyr::Prismo::Tasks::Basic {

class ImageStatistics {
public:
    void Reset()
    {
        m_count = 0;
        m_sum = 0.0;
        m_sumOfSquares = 0.0;
        m_minimum = std::numeric_limits<double>::max();
        m_maximum = std::numeric_limits<double>::lowest();
    }
    void Add(double value)
    {
        ++m_count;
        m_sum += value;
        m_sumOfSquares += value * value;
        if (value > m_maximum)
            m_maximum = value;
        if (value < m_minimum)
            m_minimum = value;
    }
    // Adds `count` values at once, given their sum, sum of squares and extremes (what Add would
    // have made of them one by one, up to rounding).
    void AddMany(std::uint32_t count, double sum, double sumOfSquares, double minimum, double maximum)
    {
        if (count == 0)
            return;
        m_count += count;
        m_sum += sum;
        m_sumOfSquares += sumOfSquares;
        if (maximum > m_maximum)
            m_maximum = maximum;
        if (minimum < m_minimum)
            m_minimum = minimum;
    }
    double GetMinimum() const { return m_minimum; }
    double GetMaximum() const { return m_maximum; }
    // NaN without values.
    double GetMean() const { return m_sum / m_count; }
    // The population deviation (no sample-size correction); NaN without values.
    double GetStandardDeviation() const
    {
        const double mean = GetMean();
        return std::sqrt(m_sumOfSquares / m_count - mean * mean);
    }
    std::uint32_t GetCount() const { return m_count; }

private:
    std::uint32_t m_count = 0;
    double m_sum = 0.0;
    double m_sumOfSquares = 0.0;
    double m_minimum = std::numeric_limits<double>::max();
    double m_maximum = std::numeric_limits<double>::lowest();
};

// Every pixel added in row order (codes 0-9); other codes raise std::runtime_error "Cannot
// calculate image statistics. Image pixel type '<code>' is not supported.".
ImageStatistics CalculateImageStatistics(const Qyr::Prismo::Unmanaged::MicroscopeImage& image);

// Replaces every pixel above deviation * factor + mean by the mean (converted as ApplyThreshold
// does); true when it did, false when no pixel lies above that limit (or it is NaN).
bool ThresholdImage(Qyr::Prismo::Unmanaged::MicroscopeImage& image, double factor);

// In place: below thresholdLow valueLow, otherwise above thresholdHigh valueHigh. Codes 0, 1, 2,
// 4, 5, 6, 8, 9; others raise std::runtime_error "Cannot determine image threshold. Image pixel
// type '<code>' is not supported.". The four values are converted to the element type with
// saturation (integers truncated toward zero, then clamped to the type's range; floats rounded to
// nearest, finite values beyond the float range clamped); a NaN raises std::invalid_argument.
void ApplyThreshold(Qyr::Prismo::Unmanaged::MicroscopeImage& image, double thresholdLow, double valueLow, double thresholdHigh,
                    double valueHigh);

// The mean pixel value (NaN without pixels); codes 0, 1, 2, 4, 5, 6, 8, 9, others raise
// std::invalid_argument "Mean: unsupported pixel type". The pixel count is formed in 64 bits.
double GetImageMean(const Qyr::Prismo::Unmanaged::MicroscopeImage& image);

// Contrast-stretches the source into `destination` (same size, the source's element type) by the
// source's code: 0, 1, 2, 4, 5, 6 and 8; others raise std::runtime_error "Cannot normalize image.
// Image pixel type <code> is not supported.".
void NormalizeImage(const Qyr::Prismo::Unmanaged::MicroscopeImage& source, const Qyr::Prismo::Unmanaged::RawImage& destination,
                    double lowFraction, double highFraction);

// A typed view of an image part (data + offset, its strides); the element type is the caller's.
template <class T>
Qyr::Imaging::ImageView<T> MakeImageView(const Qyr::Prismo::Unmanaged::RawImage& image)
{
    Qyr::Imaging::ImageView<T> view;
    view.width = image.width > 0 ? static_cast<std::uint32_t>(image.width) : 0;
    view.height = image.height;
    view.data = reinterpret_cast<T*>(const_cast<std::uint8_t*>(image.data) + image.offset);
    view.pixelStride = image.pixelStride;
    view.rowStride = image.lineStride;
    return view;
}

} // namespace Qyr::Prismo::Tasks::Basic
