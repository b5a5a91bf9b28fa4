#include "Operations/CopyImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace Qyr::Imaging {

namespace CopyImageDetail {

// A pixel copied as one unit of N bytes.
template <std::size_t N>
struct Element {
    unsigned char bytes[N];
};

std::uint8_t* PixelAt(const dynamic_image_ref& view, std::ptrdiff_t x, std::ptrdiff_t y)
{
    return static_cast<std::uint8_t*>(view.data) + view.offset + view.pixel_stride * x + view.row_stride * y;
}

template <std::size_t N>
void CopyPixels(const dynamic_image_ref& source, const dynamic_image_ref& target, std::ptrdiff_t width,
                std::ptrdiff_t height)
{
    for (std::ptrdiff_t y = 0; y < height; ++y) {
        const std::uint8_t* in = PixelAt(source, 0, y);
        std::uint8_t* out = PixelAt(target, 0, y);
        for (std::ptrdiff_t x = 0; x < width; ++x) {
            std::memcpy(out, in, N);
            in += source.pixel_stride;
            out += target.pixel_stride;
        }
    }
}

// Rows as blocks when both views have the same column step of one element (its sign included),
// otherwise pixel by pixel.
template <std::size_t N>
void CopyDirect(const dynamic_image_ref& source, const dynamic_image_ref& target, std::ptrdiff_t width,
                std::ptrdiff_t height)
{
    const std::ptrdiff_t step = source.pixel_stride;
    if (step == target.pixel_stride && std::abs(step) == std::ptrdiff_t(N)) {
        if (width == 0)
            return;
        const std::ptrdiff_t first = step < 0 ? width - 1 : 0;
        const std::size_t bytes = std::size_t(width) * N;
        for (std::ptrdiff_t y = 0; y < height; ++y)
            std::memcpy(PixelAt(target, first, y), PixelAt(source, first, y), bytes);
        return;
    }
    CopyPixels<N>(source, target, width, height);
}

// Copies the pixels of columns [x0, x1) and rows [y0, y1) of a tile into the row-major buffer
// (w elements a row), reading along the source's columns.
template <std::size_t N>
void GatherColumns(const dynamic_image_ref& source, const rectangle<int>& tile, Element<N>* buffer, std::ptrdiff_t w,
                   std::ptrdiff_t x0, std::ptrdiff_t x1, std::ptrdiff_t y0, std::ptrdiff_t y1)
{
    // In blocks of Block x Block pixels, so that the lines read from the source and those
    // written into the buffer both stay in the first-level cache.
    constexpr std::ptrdiff_t Block = 16;
    for (std::ptrdiff_t bx = x0; bx < x1; bx += Block) {
        const std::ptrdiff_t ex = std::min(x1, bx + Block);
        for (std::ptrdiff_t by = y0; by < y1; by += Block) {
            const std::ptrdiff_t ey = std::min(y1, by + Block);
            for (std::ptrdiff_t x = bx; x < ex; ++x) {
                const std::uint8_t* in = PixelAt(source, tile.left + x, tile.top + by);
                Element<N>* out = buffer + by * w + x;
                for (std::ptrdiff_t y = by; y < ey; ++y) {
                    std::memcpy(out, in, N);
                    in += source.row_stride;
                    out += w;
                }
            }
        }
    }
}

#if defined(__SSE2__)
// Eight lines of eight 16-bit elements, `inStep` bytes apart, written as their transpose: line j
// of the result, at out + j * outStep, holds element j of every input line.
inline void Transpose8x8(const std::uint8_t* in, std::ptrdiff_t inStep, std::uint8_t* out, std::ptrdiff_t outStep)
{
    const auto load = [&](int i) {
        // The same place of the columns two transposes to the right, into the second-level cache:
        // a tile's columns are 512 bytes long, too short for the processor to see them coming,
        // and lines of columns a multiple of 4 KiB apart all fall into one set of the first-level
        // cache, whose ways the lines being transposed fill already.
        _mm_prefetch(reinterpret_cast<const char*>(in + (i + 16) * inStep), _MM_HINT_T1);
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * inStep));
    };
    const __m128i r0 = load(0), r1 = load(1), r2 = load(2), r3 = load(3);
    const __m128i r4 = load(4), r5 = load(5), r6 = load(6), r7 = load(7);
    const __m128i t0 = _mm_unpacklo_epi16(r0, r1), t1 = _mm_unpackhi_epi16(r0, r1);
    const __m128i t2 = _mm_unpacklo_epi16(r2, r3), t3 = _mm_unpackhi_epi16(r2, r3);
    const __m128i t4 = _mm_unpacklo_epi16(r4, r5), t5 = _mm_unpackhi_epi16(r4, r5);
    const __m128i t6 = _mm_unpacklo_epi16(r6, r7), t7 = _mm_unpackhi_epi16(r6, r7);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
    const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
    const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
    const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
    const auto store = [&](int j, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j * outStep), v); };
    store(0, _mm_unpacklo_epi64(u0, u4));
    store(1, _mm_unpackhi_epi64(u0, u4));
    store(2, _mm_unpacklo_epi64(u1, u5));
    store(3, _mm_unpackhi_epi64(u1, u5));
    store(4, _mm_unpacklo_epi64(u2, u6));
    store(5, _mm_unpackhi_epi64(u2, u6));
    store(6, _mm_unpacklo_epi64(u3, u7));
    store(7, _mm_unpackhi_epi64(u3, u7));
}
#endif

// One row of `bytes` bytes from the tile buffer into the target. The target's rows are written
// with streaming stores that do not first read the target's lines into the cache (as large
// memcpy calls do): the target is far larger than the caches and is not read here again.
inline void StoreRow(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes)
{
#if defined(__SSE2__)
    const std::size_t head = std::min(bytes, (16 - reinterpret_cast<std::uintptr_t>(out) % 16) % 16);
    std::memcpy(out, in, head);
    std::size_t i = head;
    for (; i + 16 <= bytes; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    std::memcpy(out + i, in + i, bytes - i);
#else
    std::memcpy(out, in, bytes);
#endif
}

// A tile of a column-major source: read along the source's columns into a row-major buffer, then
// copied into the target row by row.
template <std::size_t N>
void CopyTiled(const dynamic_image_ref& source, const dynamic_image_ref& target, const CopyPlan& plan)
{
    std::size_t largest = 0;
    for (const rectangle<int>& tile : plan.tiles)
        largest = std::max(largest, std::size_t(tile.right - tile.left) * std::size_t(tile.bottom - tile.top));
    // Freed on every path, also when a copy throws.
    std::unique_ptr<Element<N>[]> buffer(new Element<N>[largest]());
    for (const rectangle<int>& tile : plan.tiles) {
        const std::ptrdiff_t w = tile.right - tile.left;
        const std::ptrdiff_t h = tile.bottom - tile.top;
        std::ptrdiff_t w8 = 0, h8 = 0;   // the part copied in 8 x 8 transposes
#if defined(__SSE2__)
        if constexpr (N == 2) {
            if (source.row_stride == 2) {   // the source's columns are contiguous
                w8 = w & ~std::ptrdiff_t(7);
                h8 = h & ~std::ptrdiff_t(7);
                const std::ptrdiff_t outStep = w * 2;
                for (std::ptrdiff_t x = 0; x < w8; x += 8)
                    for (std::ptrdiff_t y = 0; y < h8; y += 8)
                        Transpose8x8(PixelAt(source, tile.left + x, tile.top + y), source.pixel_stride,
                                     reinterpret_cast<std::uint8_t*>(buffer.get() + y * w + x), outStep);
            }
        }
#endif
        GatherColumns<N>(source, tile, buffer.get(), w, 0, w8, h8, h);   // the rows below the transposes
        GatherColumns<N>(source, tile, buffer.get(), w, w8, w, 0, h);    // the columns right of them
        dynamic_image_ref from;
        from.pixel_type = source.pixel_type;
        from.size = {unsigned(w), unsigned(h)};
        from.data = buffer.get();
        from.pixel_stride = std::ptrdiff_t(N);
        from.row_stride = w * std::ptrdiff_t(N);
        dynamic_image_ref to = target;
        to.offset = target.offset + target.pixel_stride * tile.left + target.row_stride * tile.top;
        if (target.pixel_stride == std::ptrdiff_t(N)) {
            // The direct copy's block per row (both column steps are the element's size).
            for (std::ptrdiff_t y = 0; y < h; ++y)
                StoreRow(PixelAt(to, 0, y), reinterpret_cast<const std::uint8_t*>(buffer.get() + y * w), std::size_t(w) * N);
        } else {
            CopyDirect<N>(from, to, w, h);
        }
    }
#if defined(__SSE2__)
    _mm_sfence();   // the streaming stores are seen by every thread before the copy returns
#endif
}

template <std::size_t N>
void CopyWith(const dynamic_image_ref& source, const dynamic_image_ref& target)
{
    const CopyPlan plan = PlanImageCopy(source);
    if (plan.tiled)
        CopyTiled<N>(source, target, plan);
    else
        CopyDirect<N>(source, target, std::ptrdiff_t(source.size.width), std::ptrdiff_t(source.size.height));
}

} // namespace CopyImageDetail

int PixelElementSize(int pixelType)
{
    switch (pixelType) {
    case 0: case 4: return 1;
    case 1: case 5: return 2;
    case 16: case 18: return 3;
    case 2: case 6: case 8: case 17: case 19: return 4;
    case 3: case 7: case 9: case 10: case 11: case 12: return 8;
    case 13: case 14: case 15: return 16;
    default: return 0;
    }
}

CopyPlan PlanImageCopy(const dynamic_image_ref& source)
{
    CopyPlan plan;
    const int width = int(source.size.width);
    const int height = int(source.size.height);
    const bool rowMajor = std::abs(source.pixel_stride) < std::abs(source.row_stride);
    if (rowMajor || (width < 409 && height < 409))
        return plan;
    plan.tiled = true;
    const int bands = std::max(2, height / 256);
    const int blocks = std::max(2, width / 256);
    const int bandHeight = height / bands;
    const int blockWidth = width / blocks;
    for (int b = 0; b < bands; ++b) {
        const int top = b * bandHeight;
        const int bottom = b + 1 == bands ? height : top + bandHeight;
        for (int k = 0; k < blocks; ++k) {
            const int left = k * blockWidth;
            const int right = k + 1 == blocks ? width : left + blockWidth;
            plan.tiles.push_back({left, top, right, bottom});
        }
    }
    return plan;
}

void CopyImage(const dynamic_image_ref& source, const dynamic_image_ref& target, CopyHeightWording wording)
{
    using namespace CopyImageDetail;
    if (target.pixel_type != source.pixel_type)
        throw std::invalid_argument("target pixel_type and source pixel_type not identical");
    if (target.size.width != source.size.width)
        throw std::invalid_argument("target width and source width not identical");
    if (target.size.height != source.size.height)
        throw std::invalid_argument(wording == CopyHeightWording::Joined
                                        ? "target height and source height notidentical"
                                        : "target height and source height not identical");
    switch (PixelElementSize(int(source.pixel_type))) {
    case 1: return CopyWith<1>(source, target);
    case 2: return CopyWith<2>(source, target);
    case 3: return CopyWith<3>(source, target);
    case 4: return CopyWith<4>(source, target);
    case 8: return CopyWith<8>(source, target);
    case 16: return CopyWith<16>(source, target);
    default: throw std::invalid_argument("Unsupported pixel_type");
    }
}

} // namespace Qyr::Imaging
