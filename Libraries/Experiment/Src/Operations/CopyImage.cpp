#include "Operations/CopyImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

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
        // In blocks of Block × Block pixels, so that the lines read from the source and those
        // written into the buffer both stay in the first-level cache.
        constexpr std::ptrdiff_t Block = 16;
        for (std::ptrdiff_t x0 = 0; x0 < w; x0 += Block) {
            const std::ptrdiff_t x1 = std::min(w, x0 + Block);
            for (std::ptrdiff_t y0 = 0; y0 < h; y0 += Block) {
                const std::ptrdiff_t y1 = std::min(h, y0 + Block);
                for (std::ptrdiff_t x = x0; x < x1; ++x) {
                    const std::uint8_t* in = PixelAt(source, tile.left + x, tile.top + y0);
                    Element<N>* out = buffer.get() + y0 * w + x;
                    for (std::ptrdiff_t y = y0; y < y1; ++y) {
                        std::memcpy(out, in, N);
                        in += source.row_stride;
                        out += w;
                    }
                }
            }
        }
        dynamic_image_ref from;
        from.pixel_type = source.pixel_type;
        from.size = {unsigned(w), unsigned(h)};
        from.data = buffer.get();
        from.pixel_stride = std::ptrdiff_t(N);
        from.row_stride = w * std::ptrdiff_t(N);
        dynamic_image_ref to = target;
        to.offset = target.offset + target.pixel_stride * tile.left + target.row_stride * tile.top;
        CopyDirect<N>(from, to, w, h);
    }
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
