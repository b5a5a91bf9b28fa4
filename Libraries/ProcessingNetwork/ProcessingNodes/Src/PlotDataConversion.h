#pragma once
// Typed filling of plot data: a display plot from a spectrum of one of the five spectrum encodings
// (plain, or computing the data rectangle), and a profile's y values from pattern samples with the
// gaps of invalid samples bridged linearly. One instance per element type; the presenters pick the
// instance by the data's encoding or format.

#include "Widgets/PlotSeries.h"
#include "spectrum/SpectrumRef.h"

#include <QPointF>
#include <QRectF>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Qyr::Oskel::DataProcessing {

// Fills the plot with the spectrum's samples times the factor, 0 for channels whose energy
// (offset + i * dispersion, summed channel by channel) lies below the begin energy, and sets the
// given data rectangle. The x axis is set first; then std::runtime_error
// "spectrum::get_spectrum_data(): invalid typecast" when the encoding is not T's. An empty
// spectrum leaves the values and the rectangle as they were.
template <typename T>
void FillSpectrumPlot(const Imaging::Spectrum::spectrum_ref& spectrum, Widgets::DisplayPlot& plot, double beginEnergy,
                      const QRectF& rectangle, double factor)
{
    const double offset = spectrum.info.offset;
    const double dispersion = spectrum.info.dispersion;
    plot.SetX(offset, dispersion);
    const auto samples = spectrum.get_spectrum_data<T>();
    if (samples.bin_count == 0)
        return;
    auto& y = plot.Y();
    y.resize(static_cast<std::size_t>(samples.bin_count));
    double energy = offset;
    for (std::int64_t i = 0; i < samples.bin_count; ++i, energy += dispersion)
        y[static_cast<std::size_t>(i)] = beginEnergy <= energy ? static_cast<double>(samples[i]) * factor : 0.0;
    plot.SetDataRectangle(rectangle);
}

// Fills the plot as above and returns the data rectangle it sets: from (left, smallest value) to
// (count * dispersion + offset, largest value), where the values below the begin energy do not
// count, the smallest starts at 0 and the largest at 1, and left is the offset when the whole axis
// is asked for or the offset is positive, else 0. The values are resized before the encoding is
// checked; an empty spectrum gives (0, 0, -1, -1) and leaves the plot's rectangle alone.
template <typename T>
QRectF FillSpectrumPlotWithBounds(const Imaging::Spectrum::spectrum_ref& spectrum, double beginEnergy,
                                  Widgets::DisplayPlot& plot, double factor, bool wholeAxis)
{
    const double offset = spectrum.info.offset;
    const double dispersion = spectrum.info.dispersion;
    plot.SetX(offset, dispersion);
    auto& y = plot.Y();
    y.resize(static_cast<std::size_t>(spectrum.bin_count > 0 ? spectrum.bin_count : 0));
    const auto samples = spectrum.get_spectrum_data<T>();
    if (samples.bin_count == 0)
        return QRectF(0.0, 0.0, -1.0, -1.0);
    double low = 0.0;
    double high = 1.0;
    double energy = offset;
    for (std::int64_t i = 0; i < samples.bin_count; ++i, energy += dispersion) {
        double value = 0.0;
        if (beginEnergy <= energy) {
            value = static_cast<double>(samples[i]) * factor;
            low = value < low ? value : low;
            high = value > high ? value : high;
        }
        y[static_cast<std::size_t>(i)] = value;
    }
    const double left = wholeAxis || offset > 0.0 ? offset : 0.0;
    const QRectF rectangle(QPointF(left, low),
                           QPointF(static_cast<double>(samples.bin_count) * dispersion + offset, high));
    plot.SetDataRectangle(rectangle);
    return rectangle;
}

// The largest float below infinity that still counts as a sample (bit pattern 0x7EFFFFFF); larger
// values mark missing samples, as NaN does.
inline constexpr float kLargestValidPatternSample = 1.7014117e38f;

// Copies `count` pattern samples of type T into the target as doubles, each with every digit it
// has (a 32-bit integer or a double is not narrowed to a float). A sample is valid when, as a
// float, it is not NaN and lies below kLargestValidPatternSample; invalid samples between two
// valid ones are interpolated linearly, invalid samples before the first or after the last valid
// one stay 0.
template <typename T>
void FillPatternValues(const T* samples, std::size_t count, std::vector<double>& target)
{
    target.resize(count);
    bool seenValid = false;
    std::size_t last = 0;
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < count; ++i) {
        target[i] = 0.0;
        const float v = static_cast<float>(samples[i]);
        if (!std::isnan(v) && v < kLargestValidPatternSample) {
            const double value = static_cast<double>(samples[i]);
            if (!pending.empty()) {
                const double from = target[last];
                const double slope = (value - from) / static_cast<double>(i - last);
                for (std::size_t k : pending)
                    target[k] = from + slope * static_cast<double>(k - last);
                pending.clear();
            }
            target[i] = value;
            last = i;
            seenValid = true;
        } else if (seenValid) {
            pending.push_back(i);
        }
    }
}

} // namespace Qyr::Oskel::DataProcessing
