// The simulator's 16-bit images and pixel operations. Compiled with -ffp-contract=off: the single
// precision steps of the warp decide its edge pixels.
#include "Simulator/Models/SimulatorImage.h"
#include "Simulator/Models/SimulatorMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Qyr::Tem::Kelvo::Simulator {

namespace ImageDetail {

// A pixel value truncated toward zero and kept to its low 16 bits; NaN and values beyond the
// integer range give 0.
std::uint16_t Truncated16(double value)
{
    if (!(std::fabs(value) < 9.2e18))
        return 0;
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(value));
}

unsigned char* Bytes(const ImageView& view) { return reinterpret_cast<unsigned char*>(view.data); }

// The lowest address of a view's four corners, and the offset of its first pixel from it.
unsigned char* Lowest(const ImageView& view, std::ptrdiff_t& offset)
{
    offset = 0;
    if (view.width > 0 && view.stride_x < 0)
        offset -= (view.width - 1) * view.stride_x;
    if (view.height > 0 && view.stride_y < 0)
        offset -= (view.height - 1) * view.stride_y;
    return Bytes(view) - offset;
}

void RequireCovers(const ImageView& source, const ImageView& target)
{
    if (source.width < target.width || source.height < target.height)
        throw std::invalid_argument("source image smaller than target image");
}

// The source index of an index k outside 0 .. n-1, or -1 for the fill value.
std::int64_t Expand(std::int64_t k, std::int64_t n, int expansion)
{
    if (k >= 0 && k < n)
        return k;
    switch (expansion) {
    case Clamp:
        return k < 0 ? 0 : n - 1;
    case Mirror: {
        const std::int64_t m = ((k % (2 * n)) + 2 * n) % (2 * n);
        return m < n ? m : 2 * n - 1 - m;
    }
    case Wrap:
        return ((k % n) + n) % n;
    default:
        return -1;
    }
}

// The nearest-pixel warp with a constant fill, row by row. The source position of a target pixel
// is what the general loop below computes, ((m0·x' + m1·y') + m2) in double rounded to float with
// x' = x + 0.5 in float; m0·x' and m3·x' come from tables made once, m1·y' and m4·y' once per row,
// and a row's positions are formed in one loop the compiler can vectorise. Its floor lies in
// [0, n) exactly when the float position lies in [0, n) (NaN does not), and is then its
// truncation.
void WarpNearestConstant(const ImageView& source, const AffineMatrix& inverse, std::uint16_t fill, const ImageView& target)
{
    const std::size_t columns = target.width > 0 ? static_cast<std::size_t>(target.width) : 0;
    std::vector<double> tu(columns), tv(columns);
    for (std::size_t x = 0; x < columns; ++x) {
        const double px = static_cast<double>(static_cast<float>(x) + 0.5f);
        tu[x] = inverse[0] * px;
        tv[x] = inverse[3] * px;
    }
    std::vector<float> u(columns), v(columns);
    const double width = source.width, height = source.height;
    const auto* base = reinterpret_cast<const unsigned char*>(source.data);
    for (std::int32_t y = 0; y < target.height; ++y) {
        const double py = static_cast<double>(static_cast<float>(y) + 0.5f);
        const double ru = inverse[1] * py, rv = inverse[4] * py;
        const double cu = inverse[2], cv = inverse[5];
        for (std::size_t x = 0; x < columns; ++x) {
            u[x] = static_cast<float>((tu[x] + ru) + cu);
            v[x] = static_cast<float>((tv[x] + rv) + cv);
        }
        for (std::size_t x = 0; x < columns; ++x) {
            const float a = u[x], b = v[x];
            std::uint16_t value = fill;
            if (a >= 0.0f && static_cast<double>(a) < width && b >= 0.0f && static_cast<double>(b) < height)
                std::memcpy(&value,
                            base + static_cast<std::int64_t>(a) * source.stride_x + static_cast<std::int64_t>(b) * source.stride_y,
                            sizeof value);
            target.at(static_cast<std::ptrdiff_t>(x), y) = value;
        }
    }
}

} // namespace ImageDetail

SimulatorImage::SimulatorImage(std::int32_t width, std::int32_t height, std::uint16_t fill)
{
    if (width < 0 || height < 0)
        throw std::invalid_argument("image size must not be negative");
    m_width = width;
    m_height = height;
    m_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
}

ImageView SimulatorImage::View()
{
    return ImageView{m_width, m_height, m_pixels.data(), 2, 2 * static_cast<std::ptrdiff_t>(m_width)};
}

ImageView SimulatorImage::View() const
{
    return ImageView{m_width, m_height, m_pixels.data(), 2, 2 * static_cast<std::ptrdiff_t>(m_width)};
}

void CopyImage(const ImageView& source, const ImageView& target)
{
    if (target.width != source.width)
        throw std::invalid_argument("target width and source width not identical");
    if (target.height != source.height)
        throw std::invalid_argument("target height and source height notidentical");
    if (source.width <= 0 || source.height <= 0)
        return;
    std::ptrdiff_t sourceOffset = 0, targetOffset = 0;
    unsigned char* sourceLowest = ImageDetail::Lowest(source, sourceOffset);
    unsigned char* targetLowest = ImageDetail::Lowest(target, targetOffset);
    const auto width = static_cast<std::size_t>(source.width);
    const auto height = static_cast<std::size_t>(source.height);
    if (std::abs(source.stride_x) < std::abs(source.stride_y) || (source.width < 409 && source.height < 409))
        CopyImageRows(width, height, targetLowest + targetOffset, target.stride_x, target.stride_y, sourceLowest + sourceOffset,
                      source.stride_x, source.stride_y);
    else
        ProcessImageTiles(width, height, targetLowest, target.stride_x, target.stride_y, targetOffset, sourceLowest, source.stride_x,
                          source.stride_y, sourceOffset);
}

void BinImage(const ImageView& source, int n, const ImageView& target)
{
    if (n < 1)
        throw std::invalid_argument("binning factor must be at least 1");
    const std::int32_t blockRows = std::min((source.height - source.height % n) / n, target.height);
    const std::int32_t blockColumns = std::min((source.width - source.width % n) / n, target.width);
    const double weight = 1.0 / (static_cast<double>(n) * static_cast<double>(n));
    for (std::int32_t i = 0; i < blockRows; ++i)
        for (std::int32_t j = 0; j < blockColumns; ++j) {
            std::uint64_t sum = 0;
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    sum += source.at(static_cast<std::ptrdiff_t>(j) * n + c, static_cast<std::ptrdiff_t>(i) * n + r);
            target.at(j, i) = ImageDetail::Truncated16(static_cast<double>(sum) * weight);
        }
}

void ScaleImage(const ImageView& source, double factor, const ImageView& target)
{
    ImageDetail::RequireCovers(source, target);
    for (std::int32_t y = 0; y < target.height; ++y)
        for (std::int32_t x = 0; x < target.width; ++x)
            target.at(x, y) = ImageDetail::Truncated16(static_cast<double>(source.at(x, y)) * factor);
}

void MultiplyImage(const ImageView& first, const ImageView& second, const ImageView& target)
{
    ImageDetail::RequireCovers(first, target);
    ImageDetail::RequireCovers(second, target);
    for (std::int32_t y = 0; y < target.height; ++y)
        for (std::int32_t x = 0; x < target.width; ++x)
            target.at(x, y) = static_cast<std::uint16_t>(static_cast<std::uint32_t>(first.at(x, y)) * second.at(x, y));
}

SimulatorImage RotateImage(const SimulatorImage& image, double angle, std::uint16_t fill)
{
    if (angle == 0.0)
        return image;
    const double w = image.Width(), h = image.Height();
    const double c = std::cos(angle), s = std::sin(angle);
    const AffineMatrix forward{c, s, w / 2 - c * w / 2 - s * h / 2, -s, c, h / 2 + s * w / 2 - c * h / 2};
    SimulatorImage rotated(image.Width(), image.Height());
    WarpAffine(image.View(), forward, fill, Nearest, Constant, rotated.View());
    return rotated;
}

AffineMatrix InvertAffine(const AffineMatrix& m)
{
    const double det = m[0] * m[4] - m[1] * m[3];
    if (det == 0.0)
        throw std::overflow_error("matrix inverse does not exist");
    return AffineMatrix{m[4] / det,
                        -m[1] / det,
                        (m[5] * m[1] - m[2] * m[4]) / det,
                        -m[3] / det,
                        m[0] / det,
                        (m[2] * m[3] - m[5] * m[0]) / det};
}

void WarpAffine(const ImageView& source, const AffineMatrix& forward, std::uint16_t fill, int interpolation, int expansion,
                const ImageView& target)
{
    if (expansion < Constant || expansion > Wrap)
        throw std::invalid_argument("Unknown expansionMethod");
    if (interpolation != Nearest && interpolation != Bilinear)
        throw std::invalid_argument("Unknown interpolationMethod");
    const AffineMatrix inverse = InvertAffine(forward);
    if (interpolation == Nearest && expansion == Constant) {
        ImageDetail::WarpNearestConstant(source, inverse, fill, target);
        return;
    }
    const std::int64_t width = source.width, height = source.height;
    const auto pixel = [&](std::int64_t column, std::int64_t row) -> std::uint16_t {
        if (width <= 0 || height <= 0)
            return fill;
        const std::int64_t x = ImageDetail::Expand(column, width, expansion);
        const std::int64_t y = ImageDetail::Expand(row, height, expansion);
        if (x < 0 || y < 0)
            return fill;
        return source.at(x, y);
    };
    // floor of a single-precision position, kept within the 64-bit range the expansion takes.
    const auto index = [](float value) -> std::int64_t {
        if (!(std::fabs(value) < 4.0e18f))
            return std::numeric_limits<std::int64_t>::min() / 4;
        return static_cast<std::int64_t>(std::floor(value));
    };
    for (std::int32_t y = 0; y < target.height; ++y) {
        const float cy = static_cast<float>(y) + 0.5f;
        for (std::int32_t x = 0; x < target.width; ++x) {
            const float cx = static_cast<float>(x) + 0.5f;
            const double px = static_cast<double>(cx), py = static_cast<double>(cy);
            const auto u = static_cast<float>(inverse[0] * px + inverse[1] * py + inverse[2]);
            const auto v = static_cast<float>(inverse[3] * px + inverse[4] * py + inverse[5]);
            if (interpolation == Nearest) {
                target.at(x, y) = pixel(index(u), index(v));
                continue;
            }
            const float us = u - 0.5f, vs = v - 0.5f;
            const std::int64_t x0 = index(us), y0 = index(vs);
            const float fx = us - static_cast<float>(x0), fy = vs - static_cast<float>(y0);
            const float value = static_cast<float>(pixel(x0 + 1, y0)) * (fx * (1.0f - fy)) +
                                static_cast<float>(pixel(x0, y0)) * ((1.0f - fx) * (1.0f - fy)) +
                                static_cast<float>(pixel(x0, y0 + 1)) * ((1.0f - fx) * fy) +
                                static_cast<float>(pixel(x0 + 1, y0 + 1)) * (fx * fy);
            target.at(x, y) = ImageDetail::Truncated16(static_cast<double>(value));
        }
    }
}

int CountPixels(const ImageView& view, double threshold, int flags)
{
    std::int64_t equal = 0, below = 0, above = 0;
    for (std::int32_t y = 0; y < view.height; ++y)
        for (std::int32_t x = 0; x < view.width; ++x) {
            const double value = view.at(x, y);
            if (value < threshold)
                ++below;
            else if (value > threshold)
                ++above;
            else
                ++equal;
        }
    std::int64_t count = 0;
    if (flags == 0)
        count = static_cast<std::int64_t>(view.width) * view.height - equal;
    if (flags & Below)
        count += below;
    if (flags & Equal)
        count += equal;
    if (flags & Above)
        count += above;
    return static_cast<int>(count);
}

} // namespace Qyr::Tem::Kelvo::Simulator
