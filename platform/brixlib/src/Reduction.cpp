// Mask-weighted sums of spectrum images and spectrum profiles along a line.
#include "BrixLib/Reduction.h"

#include "thread/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <cmath>
#include <cstdint>
#include <cstring>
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

const SpectrumProfileMask& SpectrumProfileMask::compute(const range<coordinate<double>>& line, double width)
{
    const coordinate<double> from{line.begin.x * size.width, line.begin.y * size.height};
    const coordinate<double> to{line.end.x * size.width, line.end.y * size.height};
    compute(from, to, width, size);
    return *this;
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

namespace detail {

// Mirror without repeating the edge pixel: -1 -> 1, n -> n - 2; a single pixel mirrors to itself.
inline int Reflect101(int i, int n)
{
    if (n == 1)
        return 0;
    while (i < 0 || i >= n)
        i = i < 0 ? -i : 2 * n - 2 - i;
    return i;
}

// Loads channels [first, first + count) of image row y as floats, pixel-major (the channels of a
// pixel adjacent).
template <class T>
void LoadRow(const Spectrum::dynamic_spectrum_image_ref& in, int y, int first, int count, float* row)
{
    // The pixels' runs of channels lie a spectrum apart, too far for the processor to fetch the
    // next one ahead by itself: it is asked to, two pixels ahead.
    constexpr int Ahead = 2;
    const std::int64_t runBytes = static_cast<std::int64_t>(count) * in.stride_bin;
    for (int x = 0; x < in.width; ++x) {
        if (x + Ahead < in.width) {
            const unsigned char* next = in.pixel_address(x + Ahead, y) + static_cast<std::int64_t>(first) * in.stride_bin;
            for (std::int64_t offset = 0; offset < runBytes; offset += 64)
                __builtin_prefetch(next + offset);
        }
        const unsigned char* px = in.pixel_address(x, y) + static_cast<std::int64_t>(first) * in.stride_bin;
        float* dst = row + static_cast<std::int64_t>(x) * count;
        if (in.stride_bin == static_cast<std::int64_t>(sizeof(T))) {
            const T* values = reinterpret_cast<const T*>(px);
            for (int b = 0; b < count; ++b)
                dst[b] = static_cast<float>(values[b]);
        } else {
            for (int b = 0; b < count; ++b)
                dst[b] = static_cast<float>(*reinterpret_cast<const T*>(px + b * in.stride_bin));
        }
    }
}

void LoadRow(const Spectrum::dynamic_spectrum_image_ref& in, int y, int first, int count, float* row)
{
    switch (in.encoding) {
    case Spectrum::UInt8: return LoadRow<std::uint8_t>(in, y, first, count, row);
    case Spectrum::UInt16: return LoadRow<std::uint16_t>(in, y, first, count, row);
    case Spectrum::UInt32: return LoadRow<std::uint32_t>(in, y, first, count, row);
    case Spectrum::Float32: return LoadRow<float>(in, y, first, count, row);
    case Spectrum::Float64: return LoadRow<double>(in, y, first, count, row);
    default: throw std::invalid_argument("Spectrum image reduction: unknown spectrum encoding.");
    }
}

// Channels per item: long enough runs of each pixel's spectrum to read the source at speed, short
// enough for the x-smoothed rows an item keeps (one per kernel weight) to stay in the cache.
constexpr int ChannelChunk = 256;

// The weighted sums run as AVX2 code where the processor has it (chosen once, at load time);
// sanitizer builds keep one plain form.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define QYR_CONVOLVE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QYR_CONVOLVE_CLONES
#endif

// Eight floats as one value: the compiler's vector type, a whole register with AVX2 and two
// without.
typedef float ConvolveVector __attribute__((vector_size(32)));

// out[b] = sum over k of w[k] * in[k][b], for b below count, then divided by `divisor` or else
// times `multiplier` (both 1 for a whole kernel). The sums of a block of 64 channels stay in
// registers, so each input value is read once.
QYR_CONVOLVE_CLONES
void ConvolveWeightedSum(float* __restrict out, const float* const* in, const float* weights, int taps, int count,
                         float multiplier, float divisor)
{
    constexpr int Lanes = 8, Block = 64, Vectors = Block / Lanes;
    int first = 0;
    for (; first + Block <= count; first += Block) {
        ConvolveVector sum[Vectors];
        for (int j = 0; j < Vectors; ++j) {
            ConvolveVector v;
            std::memcpy(&v, in[0] + first + j * Lanes, sizeof v);
            sum[j] = weights[0] * v;
        }
        for (int k = 1; k < taps; ++k) {
            const float w = weights[k];
            const float* source = in[k] + first;
            for (int j = 0; j < Vectors; ++j) {
                ConvolveVector v;
                std::memcpy(&v, source + j * Lanes, sizeof v);
                sum[j] += w * v;
            }
        }
        for (int j = 0; j < Vectors; ++j) {
            ConvolveVector v = sum[j];
            if (divisor != 1.0f)
                v = v / divisor;
            else if (multiplier != 1.0f)
                v = v * multiplier;
            std::memcpy(out + first + j * Lanes, &v, sizeof v);
        }
    }
    if (first == count)
        return;
    float sum[Block];
    const int rest = count - first;
    for (int b = 0; b < rest; ++b)
        sum[b] = weights[0] * in[0][first + b];
    for (int k = 1; k < taps; ++k) {
        const float w = weights[k];
        const float* source = in[k] + first;
        for (int b = 0; b < rest; ++b)
            sum[b] += w * source[b];
    }
    for (int b = 0; b < rest; ++b)
        out[first + b] = divisor != 1.0f ? sum[b] / divisor : multiplier != 1.0f ? sum[b] * multiplier : sum[b];
}

// The one implementation behind both forms. The pool's items are blocks of 64 channels of a band
// of output rows. An item smooths the image rows it needs along x (one spectrum block at a time)
// into a ring of 2h + 1 rows, computing each row once, and sums the ring's rows along y into the
// output. Beyond the border the image is mirrored (reflect 101), or with `truncate` the kernel
// is cut and renormalised by the weights it kept.
void SeparableConvolve(Thread::ThreadPool* pool, const Spectrum::dynamic_spectrum_image_ref& in, const std::vector<float>& kernel,
                       const Spectrum::spectrum_image_data<float>& out, bool truncate)
{
    if (kernel.empty() || kernel.size() % 2 == 0)
        throw std::invalid_argument("SpatialConvolveSpectrumImage: the kernel must have an odd number of weights.");
    if (out.width != in.width || out.height != in.height || out.bin_count != in.bin_count || !out.data)
        throw std::invalid_argument("SpatialConvolveSpectrumImage: the output differs in size from the input.");
    if (in.width <= 0 || in.height <= 0 || in.bin_count <= 0)
        return;
    const int half = static_cast<int>(kernel.size() / 2);
    const int taps = static_cast<int>(kernel.size());
    const int width = in.width, height = in.height, bins = in.bin_count;
    const int threads = pool ? std::max(1, pool->GetNumberOfThreads()) : 1;
    const int chunks = (bins + ChannelChunk - 1) / ChannelChunk;
    // As few bands as keep every thread busy: each band recomputes h rows on both sides.
    const int bands = std::min(height, std::max(1, (4 * threads + chunks - 1) / chunks));
    const int band = (height + bands - 1) / bands;
    const bool floatTarget = out.stride_bin == static_cast<std::int64_t>(sizeof(float));

    // The taps of position i along an axis of length n: row or column indices and their weights,
    // with the sum of the weights of a cut kernel (1 for a whole one), which renormalises it.
    struct Taps {
        std::vector<int> index;
        std::vector<float> weight;
        int count = 0;
        float used = 1.0f;
    };
    const auto tapsAt = [&](int i, int n) {
        Taps t;
        t.index.resize(static_cast<std::size_t>(taps));
        t.weight.resize(static_cast<std::size_t>(taps));
        float used = 0.0f;
        for (int k = -half; k <= half; ++k) {
            int j = i + k;
            if (truncate) {
                if (j < 0 || j >= n)
                    continue;
            } else {
                j = Reflect101(j, n);
            }
            t.index[static_cast<std::size_t>(t.count)] = j;
            t.weight[static_cast<std::size_t>(t.count)] = kernel[static_cast<std::size_t>(k + half)];
            used += t.weight[static_cast<std::size_t>(t.count)];
            ++t.count;
        }
        if (truncate && used != 0.0f)
            t.used = used;
        return t;
    };
    std::vector<Taps> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[static_cast<std::size_t>(x)] = tapsAt(x, width);

    auto work = [&](int item, int) {
        const int chunk = item % chunks;
        const int first = chunk * ChannelChunk, count = std::min(ChannelChunk, bins - first);
        const std::int64_t rowLength = static_cast<std::int64_t>(width) * count;
        const int y0 = item / chunks * band, y1 = std::min(height, y0 + band);
        // Kept by the thread from run to run: fresh pages cost more than the work on some machines.
        thread_local std::vector<float> ring, source, result;
        thread_local std::vector<int> slotRow;
        thread_local std::vector<const float*> pixels, rows;
        ring.resize(static_cast<std::size_t>(taps * rowLength));
        pixels.resize(static_cast<std::size_t>(taps));
        rows.resize(static_cast<std::size_t>(taps));
        source.resize(static_cast<std::size_t>(rowLength));
        result.resize(static_cast<std::size_t>(count));
        slotRow.assign(static_cast<std::size_t>(taps), -1);
        // The rows a single output row needs are at most 2h + 1 apart, so row r's slot r mod
        // (2h + 1) is never taken by another row of the same output row.
        const auto smoothedRow = [&](int r) -> const float* {
            const int slot = r % taps;
            float* target = ring.data() + slot * rowLength;
            if (slotRow[static_cast<std::size_t>(slot)] == r)
                return target;
            // The row's channel block is first copied together: read in place, the blocks of
            // neighbouring pixels lie a whole spectrum apart and compete for the same cache sets.
            LoadRow(in, r, first, count, source.data());
            const float* base = source.data();
            for (int x = 0; x < width; ++x) {
                const Taps& t = columns[static_cast<std::size_t>(x)];
                for (int k = 0; k < t.count; ++k)
                    pixels[static_cast<std::size_t>(k)] = base + static_cast<std::int64_t>(t.index[static_cast<std::size_t>(k)]) * count;
                ConvolveWeightedSum(target + static_cast<std::int64_t>(x) * count, pixels.data(), t.weight.data(), t.count,
                                    count, 1.0f, t.used);
            }
            slotRow[static_cast<std::size_t>(slot)] = r;
            return target;
        };
        for (int y = y0; y < y1; ++y) {
            const Taps t = tapsAt(y, height);
            const float scale = 1.0f / t.used;
            for (int k = 0; k < t.count; ++k)
                rows[static_cast<std::size_t>(k)] = smoothedRow(t.index[static_cast<std::size_t>(k)]);
            for (int x = 0; x < width; ++x) {
                const std::int64_t offset = static_cast<std::int64_t>(x) * count;
                for (int k = 0; k < t.count; ++k)
                    pixels[static_cast<std::size_t>(k)] = rows[static_cast<std::size_t>(k)] + offset;
                if (floatTarget) {
                    ConvolveWeightedSum(&out.at(x, y, first), pixels.data(), t.weight.data(), t.count, count, scale, 1.0f);
                } else {
                    ConvolveWeightedSum(result.data(), pixels.data(), t.weight.data(), t.count, count, scale, 1.0f);
                    for (int b = 0; b < count; ++b)
                        out.at(x, y, first + b) = result[static_cast<std::size_t>(b)];
                }
            }
        }
    };
    const int items = bands * chunks;
    if (pool)
        pool->parallel({0, items}, work);
    else
        for (int item = 0; item < items; ++item)
            work(item, 0);
}

#undef QYR_CONVOLVE_CLONES

} // namespace detail

void SpatialConvolveSpectrumImage(Thread::ThreadPool* pool, const Spectrum::dynamic_spectrum_image_ref& in,
                                  const Spectrum::spectrum_image_data<float>& out, int radius)
{
    if (radius < 0)
        throw std::invalid_argument("SpatialConvolveSpectrumImage: the radius must not be negative.");
    detail::SeparableConvolve(pool, in, std::vector<float>(static_cast<std::size_t>(2 * radius + 1), 1.0f), out, true);
}

void SpatialConvolveSpectrumImage(Thread::ThreadPool* pool, Spectrum::SpectrumImageView* in, const std::vector<float>& kernel,
                                  Spectrum::SpectrumImageView* out)
{
    if (!in || !out)
        throw std::invalid_argument("SpatialConvolveSpectrumImage: a view is null.");
    const auto size = in->GetSize();
    const int bins = in->GetBinCount();
    if (out->GetSize() != size || out->GetBinCount() != bins)
        throw std::invalid_argument("SpatialConvolveSpectrumImage: the output differs in size from the input.");
    const Spectrum::dynamic_spectrum_image_ref source = in->GetSlice({0, 0, size.width, size.height}, {0, bins}, nullptr);
    // A contiguous float destination is written in place (its slice is a reference into it);
    // there a stopped run leaves the bands that ran. Any other destination gets the whole result
    // through SetSlice, or nothing.
    if (auto* contiguous = dynamic_cast<Spectrum::ContiguousSpectrumImageView*>(out);
        contiguous && contiguous->GetEncoding() == Spectrum::Float32) {
        const auto direct = contiguous->GetSlice({0, 0, size.width, size.height}, {0, bins}, nullptr);
        detail::SeparableConvolve(pool, source, kernel, direct.get_spectrum_image_data<float>(), false);
        return;
    }
    const std::size_t values = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) *
                               static_cast<std::size_t>(bins);
    auto memory = std::make_shared<Spectrum::UniqueArrayRef<float>>(values);
    Spectrum::layout_2d layout{size.width, size.height, static_cast<std::int64_t>(bins) * 4,
                               static_cast<std::int64_t>(bins) * 4 * size.width};
    Spectrum::dynamic_spectrum_image_ref result(memory->get(), Spectrum::Float32, bins, layout, source.info);
    result.owner = memory;
    auto target = result.get_spectrum_image_data<float>();
    if (pool) {
        // Counts the items that ran, so that a run the reporter stopped writes nothing; the pool's
        // own reporter still sees every item.
        class CountingPool final : public Thread::ThreadPool {
        public:
            explicit CountingPool(Thread::ThreadPool& inner) : m_inner(inner) {}
            int GetNumberOfThreads() override { return m_inner.GetNumberOfThreads(); }
            int GetThreadIndex() override { return m_inner.GetThreadIndex(); }
            void parallel(range<int> items, std::function<void(int, int)> work) override
            {
                m_total += items.end - items.begin;
                m_inner.parallel(items, [&](int item, int thread) {
                    work(item, thread);
                    ++m_done;
                });
            }
            bool Complete() const { return m_done.load() == m_total; }

        private:
            Thread::ThreadPool& m_inner;
            std::atomic<int> m_done{0};
            int m_total = 0;
        } counting(*pool);
        detail::SeparableConvolve(&counting, source, kernel, target, false);
        if (!counting.Complete())
            return;   // stopped by the reporter: the destination keeps what it had
    } else {
        detail::SeparableConvolve(nullptr, source, kernel, target, false);
    }
    out->SetSlice({0, 0, size.width, size.height}, {0, bins}, result);
}

void SpectrumProfile(Thread::ThreadPool* pool, Spectrum::SpectrumImageView& view, const SpectrumProfileMask& mask,
                     const Spectrum::spectrum_profile_ref& profile)
{
    const size_2d<int> size = view.GetSize();
    const int bins = view.GetBinCount();
    if (profile.encoding != Spectrum::Float32 || profile.bin_count != bins || profile.spectrum_count != mask.points ||
        (mask.points > 0 && bins > 0 && profile.data == nullptr))
        throw std::invalid_argument("SpectrumProfile: the profile does not match the mask and the spectrum image.");
    rectangle<int> box{size.width, size.height, 0, 0};
    for (const auto& e : mask.entries) {
        if (e.x < 0 || e.y < 0 || e.x >= size.width || e.y >= size.height || e.point < 0 || e.point >= mask.points)
            throw std::invalid_argument("SpectrumProfile: the mask reaches outside the spectrum image.");
        box.left = std::min(box.left, e.x);
        box.top = std::min(box.top, e.y);
        box.right = std::max(box.right, e.x + 1);
        box.bottom = std::max(box.bottom, e.y + 1);
    }
    float* counts = static_cast<float*>(profile.data);
    if (counts)
        std::fill(counts, counts + static_cast<std::size_t>(mask.points) * static_cast<std::size_t>(bins), 0.0f);
    if (mask.entries.empty() || bins == 0)
        return;
    const Spectrum::dynamic_spectrum_image_ref slice = view.GetSlice(box, {0, bins}, nullptr);
    std::vector<std::vector<const SpectrumProfileMask::Entry*>> byPoint(static_cast<std::size_t>(mask.points));
    for (const auto& e : mask.entries)
        byPoint[static_cast<std::size_t>(e.point)].push_back(&e);
    auto point = [&](int p, int) {
        float* out = counts + static_cast<std::size_t>(p) * static_cast<std::size_t>(bins);
        for (const auto* e : byPoint[static_cast<std::size_t>(p)]) {
            const unsigned char* px = slice.pixel_address(e->x - box.left, e->y - box.top);
            for (int b = 0; b < bins; ++b)
                out[b] += static_cast<float>(e->weight * detail::ReductionValueAt(slice, px + b * slice.stride_bin));
        }
    };
    if (pool)
        pool->parallel({0, mask.points}, point);
    else
        for (int p = 0; p < mask.points; ++p)
            point(p, 0);
}

void SpatialConvolveSpectrumProfileData(const Spectrum::spectrum_profile_ref& source, const std::vector<float>& kernel,
                                        const Spectrum::spectrum_profile_ref& target)
{
    if (kernel.empty() || kernel.size() % 2 == 0)
        throw std::invalid_argument("SpatialConvolveSpectrumProfileData: the kernel must have an odd length.");
    if (source.encoding != Spectrum::Float32 || target.encoding != Spectrum::Float32 ||
        source.bin_count != target.bin_count || source.spectrum_count != target.spectrum_count)
        throw std::invalid_argument("SpatialConvolveSpectrumProfileData: the profiles differ in size or type.");
    const int points = source.spectrum_count;
    const int bins = source.bin_count;
    if (points <= 0 || bins <= 0)
        return;
    const float* in = static_cast<const float*>(source.data);
    float* out = static_cast<float*>(target.data);
    const int half = static_cast<int>(kernel.size() / 2);
    for (int p = 0; p < points; ++p) {
        float* dst = out + static_cast<std::size_t>(p) * bins;
        std::fill(dst, dst + bins, 0.0f);
        for (int k = -half; k <= half; ++k) {
            const float w = kernel[static_cast<std::size_t>(k + half)];
            const float* src = in + static_cast<std::size_t>(detail::Reflect101(p + k, points)) * bins;
            for (int b = 0; b < bins; ++b)
                dst[b] += w * src[b];
        }
    }
}

} // namespace Qyr::Imaging::Brix
