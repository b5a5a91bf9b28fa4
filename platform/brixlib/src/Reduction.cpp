// Mask-weighted sums of spectrum images and spectrum profiles along a line.
#include "BrixLib/Reduction.h"

#include "thread/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <stdexcept>

namespace Qyr::Imaging::Brix {

template <class T>
SpectrumReducerTyped<T>::SpectrumReducerTyped(Thread::ThreadPool* p) : pool(p)
{
}

template <class T>
void SpectrumReducerTyped<T>::Reduce(const Spectrum::spectrum_image_data<T>& cube, const float* mask, std::vector<double>& sum) const
{
    if (!cube.data || cube.width <= 0 || cube.height <= 0 || cube.bin_count <= 0)
        throw std::invalid_argument("SpectrumReducerTyped: the spectrum image has no pixels or no bins.");
    const auto bins = static_cast<std::size_t>(cube.bin_count);
    const int slots = pool ? pool->GetNumberOfThreads() + 1 : 1;
    std::vector<std::vector<double>> partial(static_cast<std::size_t>(slots));
    const bool contiguous = cube.stride_bin == static_cast<std::int64_t>(sizeof(T));
    auto row = [&](int y, int thread) {
        auto& acc = partial[static_cast<std::size_t>(thread < 0 || thread >= slots - 1 ? slots - 1 : thread)];
        if (acc.empty())
            acc.assign(bins, 0.0);
        double* out = acc.data();
        for (int x = 0; x < cube.width; ++x) {
            const float w = mask ? mask[static_cast<std::size_t>(y) * cube.width + x] : 1.0f;
            if (w == 0.0f)
                continue;
            const T* p = cube.pixel(x, y);
            if (contiguous) {
                if (w == 1.0f)
                    for (std::size_t b = 0; b < bins; ++b)
                        out[b] += static_cast<double>(p[b]);
                else
                    for (std::size_t b = 0; b < bins; ++b)
                        out[b] += static_cast<double>(w) * static_cast<double>(p[b]);
            } else {
                for (std::size_t b = 0; b < bins; ++b)
                    out[b] += static_cast<double>(w) * static_cast<double>(cube.at(x, y, static_cast<std::int64_t>(b)));
            }
        }
    };
    if (pool)
        pool->parallel({0, cube.height}, row);
    else
        for (int y = 0; y < cube.height; ++y)
            row(y, 0);
    sum.assign(bins, 0.0);
    for (const auto& acc : partial)
        for (std::size_t b = 0; b < acc.size(); ++b)
            sum[b] += acc[b];
}

template <class T>
void SpectrumReducerTyped<T>::Accumulate(Thread::ThreadPool* pool, const Spectrum::SpectrumImaging::PixelSpectrumImageBase& image,
                                         const rectangle<int>& area, const image_ref<float>& mask,
                                         Spectrum::spectrum_data_ref<float> sum)
{
    const auto size = image.GetSize();
    if (area.left < 0 || area.top < 0 || area.right > size.width || area.bottom > size.height || area.left > area.right ||
        area.top > area.bottom)
        throw std::runtime_error("SpectrumReducerTyped: the rectangle lies outside the spectrum image.");
    if (!mask.data || mask.width < size.width || mask.height < size.height)
        throw std::runtime_error("SpectrumReducerTyped: the mask is smaller than the spectrum image.");
    const auto bins = static_cast<std::size_t>(std::max(0, image.GetBinCount()));
    if (static_cast<std::size_t>(std::max<std::int64_t>(0, sum.bin_count)) < bins)
        throw std::runtime_error("SpectrumReducerTyped: the sum is shorter than the pixels' spectra.");
    const int slots = pool ? pool->GetNumberOfThreads() + 1 : 1;
    std::vector<std::vector<double>> partial(static_cast<std::size_t>(slots));
    auto row = [&](int y, int thread) {
        auto& acc = partial[static_cast<std::size_t>(thread < 0 || thread >= slots - 1 ? slots - 1 : thread)];
        if (acc.empty())
            acc.assign(bins, 0.0);
        for (int x = area.left; x < area.right; ++x) {
            const float w = mask.at(x, y);
            if (w == 0.0f)
                continue;
            const Spectrum::StlSpectrum pixel = image.GetPixel({x, y});
            if (pixel.encoding != Spectrum::EncodingOf<T>)
                throw std::runtime_error("SpectrumReducerTyped: the pixels hold another sample type.");
            const auto values = pixel.get_spectrum_data<T>();
            const auto n = std::min(bins, static_cast<std::size_t>(values.bin_count));
            for (std::size_t b = 0; b < n; ++b)
                acc[b] += static_cast<double>(w) * static_cast<double>(values[static_cast<std::int64_t>(b)]);
        }
    };
    if (pool)
        pool->parallel({area.top, area.bottom}, row);
    else
        for (int y = area.top; y < area.bottom; ++y)
            row(y, 0);
    for (const auto& acc : partial)
        for (std::size_t b = 0; b < acc.size(); ++b)
            sum[static_cast<std::int64_t>(b)] += static_cast<float>(acc[b]);
}

template class SpectrumReducerTyped<std::uint8_t>;
template class SpectrumReducerTyped<std::uint16_t>;
template class SpectrumReducerTyped<std::uint32_t>;
template class SpectrumReducerTyped<float>;
template class SpectrumReducerTyped<double>;

void SpectrumProfileMask::compute(const coordinate<double>& from, const coordinate<double>& to, double width,
                                  const size_2d<int>& size)
{
    entries.clear();
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    points = static_cast<int>(std::floor(length)) + 1;
    const double ux = length > 0 ? dx / length : 1.0, uy = length > 0 ? dy / length : 0.0;
    const double half = std::max(width, 1.0) / 2.0;
    for (int p = 0; p < points; ++p) {
        const double cx = from.x + ux * p, cy = from.y + uy * p;
        const double reach = half + 1.0;
        std::vector<Entry> mine;
        for (int y = static_cast<int>(std::floor(cy - reach)); y <= static_cast<int>(std::ceil(cy + reach)); ++y)
            for (int x = static_cast<int>(std::floor(cx - reach)); x <= static_cast<int>(std::ceil(cx + reach)); ++x) {
                if (x < 0 || y < 0 || x >= size.width || y >= size.height)
                    continue;
                const double px = x + 0.5 - cx, py = y + 0.5 - cy;
                const double along = px * ux + py * uy, across = -px * uy + py * ux;
                if (std::abs(along) <= 0.5 && std::abs(across) <= half + 1e-9) {
                    // Pixels on the boundary along the line are shared by two points.
                    const float w = std::abs(std::abs(along) - 0.5) < 1e-9 ? 0.5f : 1.0f;
                    mine.push_back({p, x, y, w});
                }
            }
        float total = 0;
        for (const auto& e : mine)
            total += e.weight;
        for (auto& e : mine) {
            e.weight /= total;
            entries.push_back(e);
        }
    }
}

namespace detail {

double ReductionValueAt(const Spectrum::dynamic_spectrum_image_ref& cube, const unsigned char* v)
{
    switch (cube.encoding) {
    case Spectrum::UInt8: return *v;
    case Spectrum::UInt16: return *reinterpret_cast<const std::uint16_t*>(v);
    case Spectrum::UInt32: return *reinterpret_cast<const std::uint32_t*>(v);
    case Spectrum::Float32: return *reinterpret_cast<const float*>(v);
    case Spectrum::Float64: return *reinterpret_cast<const double*>(v);
    default: throw std::invalid_argument("Spectrum image reduction: unknown spectrum encoding.");
    }
}

} // namespace detail

void SpatialConvolveSpectrumImage(Thread::ThreadPool* pool, const Spectrum::dynamic_spectrum_image_ref& in,
                                  const Spectrum::spectrum_image_data<float>& out, int radius)
{
    if (radius < 0)
        throw std::invalid_argument("SpatialConvolveSpectrumImage: the radius must not be negative.");
    if (out.width != in.width || out.height != in.height || out.bin_count != in.bin_count || !out.data)
        throw std::invalid_argument("SpatialConvolveSpectrumImage: the output differs in size from the input.");
    detail::ReductionValueAt(in, static_cast<const unsigned char*>(in.data));   // checks the encoding once
    auto row = [&](int y, int) {
        std::vector<double> acc(static_cast<std::size_t>(in.bin_count));
        for (int x = 0; x < in.width; ++x) {
            std::fill(acc.begin(), acc.end(), 0.0);
            int count = 0;
            for (int v = std::max(0, y - radius); v <= std::min(in.height - 1, y + radius); ++v)
                for (int u = std::max(0, x - radius); u <= std::min(in.width - 1, x + radius); ++u) {
                    const unsigned char* px = in.pixel_address(u, v);
                    for (int b = 0; b < in.bin_count; ++b)
                        acc[static_cast<std::size_t>(b)] += detail::ReductionValueAt(in, px + b * in.stride_bin);
                    ++count;
                }
            for (int b = 0; b < in.bin_count; ++b)
                out.at(x, y, b) = static_cast<float>(acc[static_cast<std::size_t>(b)] / count);
        }
    };
    if (pool)
        pool->parallel({0, in.height}, row);
    else
        for (int y = 0; y < in.height; ++y)
            row(y, 0);
}

SpectrumProfile SpatialConvolveSpectrumProfileData(Thread::ThreadPool* pool, const Spectrum::dynamic_spectrum_image_ref& cube,
                                                   const SpectrumProfileMask& mask)
{
    SpectrumProfile profile;
    profile.points = mask.points;
    profile.bins = cube.bin_count;
    profile.data.assign(static_cast<std::size_t>(mask.points) * cube.bin_count, 0.0f);
    std::vector<std::vector<const SpectrumProfileMask::Entry*>> byPoint(static_cast<std::size_t>(mask.points));
    for (const auto& e : mask.entries) {
        if (e.x < 0 || e.y < 0 || e.x >= cube.width || e.y >= cube.height || e.point < 0 || e.point >= mask.points)
            throw std::invalid_argument("SpatialConvolveSpectrumProfileData: the mask reaches outside the spectrum image.");
        byPoint[static_cast<std::size_t>(e.point)].push_back(&e);
    }
    auto point = [&](int p, int) {
        float* out = profile.data.data() + static_cast<std::size_t>(p) * cube.bin_count;
        for (const auto* e : byPoint[static_cast<std::size_t>(p)]) {
            const unsigned char* px = cube.pixel_address(e->x, e->y);
            for (int b = 0; b < cube.bin_count; ++b) {
                const unsigned char* v = px + b * cube.stride_bin;
                const double value = detail::ReductionValueAt(cube, v);
                out[b] += static_cast<float>(e->weight * value);
            }
        }
    };
    if (pool)
        pool->parallel({0, mask.points}, point);
    else
        for (int p = 0; p < mask.points; ++p)
            point(p, 0);
    return profile;
}

} // namespace Qyr::Imaging::Brix
