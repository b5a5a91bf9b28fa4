/*
 * Averages an image's intensity by distance from a centre, over the full circle or over a sector
 * that starts at the ray towards the end point. The public functions check the arguments and pick
 * the instantiation for the pixel type, which then visits each pixel once. A pixel's value is
 * shared between the two bins around its distance, and sums and weights are collected separately.
 * Their quotient is the profile, cut to the requested length.
 */
#include "Imaging/RadialIntensityProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

namespace Qyr::Imaging {

namespace RadialProfileDetail {

constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;

// A smooth step that falls from 1 at t = 0 through 0.5 at 0.5 to 0 at |t| = 1. Its values at t and
// 1 - t add up to 1, so a pixel split between two bins keeps its full weight. Beyond |t| = 1 the
// polynomial leaves this range, and callers must clamp it.
float BinWeight(float t)
{
    const float u = std::fabs(t) - 0.5f;
    const float u2 = u * u;
    return ((1.6757059f * u2 + 0.64455533f) * u2 - 1.2658705f) * u + 0.5f;
}

// The distance in pixels to the ray's line, its sign telling the side. A point behind the ray gets
// 10, far outside the half-pixel band in which edges are blended.
float SignedRayDistance(float dx, float dy, float cos, float sin)
{
    if ((cos > 0 && dx < 0) || (cos < 0 && dx > 0) || (sin > 0 && dy < 0) || (sin < 0 && dy > 0))
        return 10.0f;
    return dx * sin - dy * cos;
}

// atan2 returns angles down to -π, so a negative start is moved up a full turn to match the pixel
// angles in operator(). The sines and cosines do not change with that turn.
SectorWeight::SectorWeight(float start, float angle)
    : m_start(start < 0 ? start + TwoPi : start), m_angle(angle), m_cos0(std::cos(start)), m_sin0(std::sin(start)),
      m_cos1(std::cos(start + angle)), m_sin1(std::sin(start + angle))
{
}

float SectorWeight::operator()(float dx, float dy) const
{
    const float e = SignedRayDistance(dx, dy, m_cos0, m_sin0);
    const float f = SignedRayDistance(dx, dy, m_cos1, m_sin1);
    // Softens the sector's edges. With a start angle of 0, a point at dy = 0.25 has e = -0.25 and
    // a first factor of about 0.80, and one at dy = -0.25 about 0.20. The value 10 of a point
    // behind a ray clamps to a factor of 1.
    if ((e > -0.5f && e < 0.5f) || (f > -0.5f && f < 0.5f))
        return std::clamp(BinWeight(e + 0.5f), 0.0f, 1.0f) * std::clamp(BinWeight(f - 0.5f), 0.0f, 1.0f);
    float p = std::atan2(dy, dx);
    if (p < 0)
        p += TwoPi;
    if (m_angle >= 0) {
        const float end = m_start + m_angle;
        // The sector may run past a full turn. With start 350° and angle 20° the end is 370°, so a
        // pixel at 5° has to count as 365° to be found inside.
        if (end > TwoPi && p < m_start)
            p += TwoPi;
        return m_start < p && p < end ? 1.0f : 0.0f;
    }
    // The mirrored case for a negative angle: with start 10° and angle -20°, a pixel at 355°
    // becomes -5° and lies between -10° and 10°.
    if (p > m_start)
        p -= TwoPi;
    return m_start + m_angle < p && p < m_start ? 1.0f : 0.0f;
}

// Copying the bytes works for any alignment of the pixel. Integers above 2^24 may be rounded by
// the conversion to float.
template <typename T>
float ReadElement(const std::uint8_t* at)
{
    T value;
    __builtin_memcpy(&value, at, sizeof(T));
    return static_cast<float>(value);
}

// Bins beyond this many would not describe an image: the centre or end point lies far outside.
constexpr double MaximumBins = double(1u << 26);

template <typename T>
std::vector<double> Profile(const dynamic_image_ref& image, const coordinate<float>& centre,
                            const coordinate<float>& end, float angle, const size_2d<float>& pixel)
{
    const int width = int(image.size.width);
    const int height = int(image.size.height);
    if (width < 3 || height < 3)
        return {};
    // Coinciding points give no direction or length, so the image's own centre is used, with half
    // the shorter side as length. A 100 × 80 image with pixels one bin wide and high yields 40
    // values.
    const bool imageCentre = (centre.x == 0 && centre.y == 0 && end.x == 0 && end.y == 0) ||
                             (centre.x == end.x && centre.y == end.y);
    // Offsets in pixels, measured in bins: a pixel is pixel.width bins wide, pixel.height high.
    const float sx = pixel.width, sy = pixel.height;
    const auto distance = [sx, sy](float ax, float ay, float bx, float by) {
        const float dx = (ax - bx) * sx, dy = (ay - by) * sy;
        return std::sqrt(dx * dx + dy * dy);
    };
    const double length = imageCentre ? std::ceil(std::min(width * double(sx), height * double(sy)) * 0.5)
                                      : std::ceil(double(distance(centre.x, centre.y, end.x, end.y)));
    // For a width of 100 this is 50.5, which gives column 50 an offset dx of exactly 0.
    const float px = imageCentre ? float(width) * 0.5f + 0.5f : centre.x;
    const float py = imageCentre ? float(height) * 0.5f + 0.5f : centre.y;
    double farthest = std::ceil(double(distance(centre.x, centre.y, end.x, end.y)));
    const float corners[4][2] = {{0, 0}, {float(width), 0}, {0, float(height)}, {float(width), float(height)}};
    for (const auto& corner : corners)
        farthest = std::max(farthest, std::ceil(double(distance(centre.x, centre.y, corner[0], corner[1]))));
    // Tested on doubles, before the conversion to an integer and the allocations that depend on
    // it.
    if (farthest + 1 > MaximumBins || length > MaximumBins)
        throw std::invalid_argument("RadialIntensityProfile: centre or end point too far from the image");
    // A distance rounded up to farthest is itself an index, hence the extra bin. Taking the
    // maximum with length keeps the final loop inside the arrays.
    const std::size_t bins = std::size_t(std::max(farthest + 1, length));
    std::vector<float> sums(bins, 0.0f);
    std::vector<float> weights(bins, 0.0f);

    float sector = angle * std::numbers::pi_v<float> / 180.0f;
    // An angle of 0 or of more than one turn either way, such as 400°, selects the full circle.
    if (sector == 0 || sector < -TwoPi || sector > TwoPi)
        sector = TwoPi;
    const bool fullCircle = sector == TwoPi;
    const SectorWeight sectorWeight(std::atan2(end.y - py, end.x - px), fullCircle ? 0.0f : sector);

    for (int row = 0; row < height; ++row) {
        const std::uint8_t* line = image.PixelAddress(0, unsigned(row));
        const float dy = float(row) + 0.5f - py;
        const float along = dy * sy;
        for (int col = 0; col < width; ++col) {
            const float dx = float(col) + 0.5f - px;
            const float across = dx * sx;
            const float d = std::sqrt(across * across + along * along);
            // Bin i stands for distance i. A pixel at 2.25 gives about 0.20 of its weight to bin 3
            // and 0.80 to bin 2. One at distance 0 falls wholly into bin 0, which has no lower
            // neighbour.
            const float k = std::ceil(d);
            const std::size_t bin = std::size_t(k);
            if (bin >= bins)
                continue;
            const float w = BinWeight(k - d);
            // The sector is tested on plain pixel offsets, the same units as its start angle. The
            // bin scale affects distances only.
            const float g = fullCircle ? 1.0f : sectorWeight(dx, dy);
            const float value = ReadElement<T>(line + image.pixel_stride * col);
            sums[bin] += value * w * g;
            weights[bin] += w * g;
            if (bin > 0) {
                sums[bin - 1] += value * (1 - w) * g;
                weights[bin - 1] += (1 - w) * g;
            }
        }
    }
    // A bin that received no weight becomes 0 / 1 = 0 instead of NaN.
    for (float& weight : weights)
        if (weight == 0.0f)
            weight = 1.0f;
    std::vector<double> result(static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = double(sums[i] / weights[i]);
    return result;
}

} // namespace RadialProfileDetail

std::vector<double> RadialIntensityProfile(const dynamic_image_ref& image, const coordinate<float>& centre,
                                           const coordinate<float>& end, float angle)
{
    // One bin per pixel in both directions.
    return RadialIntensityProfile(image, centre, end, angle, size_2d<float>{1.0f, 1.0f});
}

std::vector<double> RadialIntensityProfile(const dynamic_image_ref& image, const coordinate<float>& centre,
                                           const coordinate<float>& end, float angle, const size_2d<float>& pixel)
{
    using namespace RadialProfileDetail;
    using Function = std::vector<double> (*)(const dynamic_image_ref&, const coordinate<float>&,
                                             const coordinate<float>&, float, const size_2d<float>&);
    // Choosing the instantiation once keeps the type switch out of the pixel loop. An unsupported
    // type throws before the other arguments are checked.
    Function profile = nullptr;
    switch (int(image.pixel_type)) {
    case 0: profile = &Profile<std::uint8_t>; break;
    case 1: profile = &Profile<std::uint16_t>; break;
    case 2: profile = &Profile<std::uint32_t>; break;
    case 3: profile = &Profile<std::uint64_t>; break;
    case 4: profile = &Profile<std::int8_t>; break;
    case 5: profile = &Profile<std::int16_t>; break;
    case 6: profile = &Profile<std::int32_t>; break;
    case 7: profile = &Profile<std::int64_t>; break;
    case 8: profile = &Profile<float>; break;
    case 9: profile = &Profile<double>; break;
    default: throw std::runtime_error("RadialIntensityProfile: Format not supported");
    }
    // A NaN or infinite value would make the bin index undefined.
    for (float value : {centre.x, centre.y, end.x, end.y, angle})
        if (!std::isfinite(value))
            throw std::invalid_argument("RadialIntensityProfile: centre, end point and angle must be finite");
    for (float extent : {pixel.width, pixel.height})
        if (!std::isfinite(extent) || !(extent > 0.0f))
            throw std::invalid_argument("RadialIntensityProfile: a pixel's width and height in bins must be positive");
    return profile(image, centre, end, angle, pixel);
}

} // namespace Qyr::Imaging
