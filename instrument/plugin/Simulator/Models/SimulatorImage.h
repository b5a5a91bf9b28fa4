#pragma once
// The simulator's 16-bit images and their pixel operations: copying between views (also binned),
// scaling, multiplying, rotating about the centre, the affine warp and pixel counting.

#include <ImagingTypes/ImagingTypes.h>

#include <array>
#include <cstdint>
#include <vector>

namespace Qyr::Tem::Kelvo::Simulator {

using ImageView = Qyr::Imaging::image_ref<std::uint16_t>;

// An image of unsigned 16-bit pixels, packed row by row.
class SimulatorImage {
public:
    SimulatorImage() = default;
    // Refuses negative sizes (std::invalid_argument).
    SimulatorImage(std::int32_t width, std::int32_t height, std::uint16_t fill = 0);

    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    bool Empty() const { return m_width == 0 || m_height == 0; }
    ImageView View();
    ImageView View() const;   // for reading
    std::uint16_t At(std::int32_t x, std::int32_t y) const { return m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x)]; }
    const std::vector<std::uint16_t>& Pixels() const { return m_pixels; }

private:
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    mutable std::vector<std::uint16_t> m_pixels;
};

// Row by row: m00, m01, m02, m10, m11, m12; (x, y) -> (m00 x + m01 y + m02, m10 x + m11 y + m12).
using AffineMatrix = std::array<double, 6>;

enum InterpolationMethod : int { Nearest = 0, Bilinear = 1 };
enum ExpansionMethod : int { Constant = 0, Clamp = 1, Mirror = 2, Wrap = 3 };
// Flags of CountPixels; 0 counts the pixels that differ from the threshold.
enum PixelComparison : int { Equal = 1, Below = 2, Above = 4 };

// std::invalid_argument when the sizes differ (width first).
void CopyImage(const ImageView& source, const ImageView& target);
// n x n block averages; blocks beyond the target, and the source's remainder rows and columns,
// are ignored.
void BinImage(const ImageView& source, int n, const ImageView& target);
// Over the target's size; the target may be the source. The source must cover the target.
void ScaleImage(const ImageView& source, double factor, const ImageView& target);
void MultiplyImage(const ImageView& first, const ImageView& second, const ImageView& target);
// Rotation about the centre (nearest pixel, constant fill); exactly 0 gives a copy.
SimulatorImage RotateImage(const SimulatorImage& image, double angle, std::uint16_t fill);
// Fills the whole target from the source through the inverse of `forward`.
void WarpAffine(const ImageView& source, const AffineMatrix& forward, std::uint16_t fill, int interpolation, int expansion,
                const ImageView& target);
// std::overflow_error "matrix inverse does not exist" for a zero determinant.
AffineMatrix InvertAffine(const AffineMatrix& m);
int CountPixels(const ImageView& view, double threshold, int flags);

} // namespace Qyr::Tem::Kelvo::Simulator
