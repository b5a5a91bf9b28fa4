/*
 * Finds the pixel deepest inside the bright area of a diffraction image. The image maximum times a
 * fraction gives a threshold, which splits the image into zeros and one large value. A squared
 * distance transform then turns each bright pixel's value into its distance from the nearest zero,
 * and the largest result is the centre. The steps hand data on through two working images that
 * live for one call, so nothing is kept between calls.
 */
#include "Imaging/DiffractionPatternCenter.h"

#include "Imaging/RawImages.h"

#include <pixelbank/Pixelbank.h>

#include "ippi.h"
#include "spectrum/IppStatus.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Qyr::Imaging {

namespace CentreDetail {

float* PixelOf(const image_ref<float>& image, std::ptrdiff_t x, std::ptrdiff_t y)
{
    return &image.at(x, y);
}

// The IPP calls take an int row step and expect adjacent floats within a row. Bottom-up images
// (negative row step) and images with gaps between pixels therefore take the loops instead.
bool PrimitiveLayout(const image_ref<float>& image)
{
    return image.stride_x == std::ptrdiff_t(sizeof(float)) && image.stride_y > 0 &&
           image.stride_y <= std::numeric_limits<int>::max();
}

// One line of n values read with a byte step: the lower envelope of the parabolas
// (q - p)² + f(p), written back to the same line. Positions are full-width indices.
void TransformLine(unsigned char* first, std::ptrdiff_t step, std::size_t n, std::vector<double>& f,
                   std::vector<std::size_t>& v, std::vector<double>& z)
{
    // Without this return, the writes to v[0] and z[1] below would fall outside the vectors.
    if (n == 0)
        return;
    // The line is overwritten in the last loop while later positions still need the old values, so
    // f keeps a copy. z has one entry more than v because each parabola k is lowest between z[k]
    // and z[k + 1].
    f.resize(n);
    v.resize(n);
    z.resize(n + 1);
    for (std::size_t q = 0; q < n; ++q)
        f[q] = double(*reinterpret_cast<float*>(first + step * std::ptrdiff_t(q)));
    std::size_t k = 0;
    v[0] = 0;
    z[0] = -1e10;
    z[1] = 1e10;
    // The position where the parabolas rooted at q and p meet. Callers pass q > p, so the divisor
    // is never zero.
    const auto intersection = [&](std::size_t q, std::size_t p) {
        const double dq = double(q), dp = double(p);
        return ((f[q] + dq * dq) - (f[p] + dp * dp)) / (2.0 * dq - 2.0 * dp);
    };
    for (std::size_t q = 1; q < n; ++q) {
        double s = intersection(q, v[k]);
        // The newest parabola hides the previous one when it meets it at or before the point where
        // that one began. For values 0, 100, 100, position 1 begins at 50.5. Position 2 meets it
        // at 1.5, so position 1 is dropped and position 2 begins at 104 / 4 = 26. The k > 0 test
        // keeps the first entry from being popped.
        while (s <= z[k] && k > 0) {
            --k;
            s = intersection(q, v[k]);
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = 1e10;
    }
    k = 0;
    for (std::size_t q = 0; q < n; ++q) {
        // k only moves forward, which keeps the whole line linear in n. The 1e10 after the last
        // parabola stops the scan. The values 0, 100, 100 become 0, 1, 4.
        while (z[k + 1] < double(q))
            ++k;
        const double d = double(q) - double(v[k]);
        *reinterpret_cast<float*>(first + step * std::ptrdiff_t(q)) = float(d * d + f[v[k]]);
    }
}

} // namespace CentreDetail

std::pair<double, double> MinMax(const image_ref<float>& image, const rectangle<int>& region)
{
    // For a width of 100, -1 gives 100 and -2 gives 99. Left and top are used as they are.
    const int right = region.right < 0 ? image.width + 1 + region.right : region.right;
    const int bottom = region.bottom < 0 ? image.height + 1 + region.bottom : region.bottom;
    const IppiSize size{right - region.left, bottom - region.top};
    // A pixel address is formed only for a region with pixels in an image with data.
    const float* first = image.data && size.width > 0 && size.height > 0
                             ? CentreDetail::PixelOf(image, region.left, region.top)
                             : image.data;
    Ipp32f low = 0, high = 0;
    IppStatus status = ippStsNoErr;
    // Null images and empty regions go to the primitive as well, so that its status raises the
    // error. The loop below reads *first at once and needs at least one pixel.
    if (CentreDetail::PrimitiveLayout(image) || !first || size.width <= 0 || size.height <= 0) {
        status = ippiMinMax_32f_C1R(first, int(image.stride_y), size, &low, &high);
    } else {
        // A layout the primitive cannot walk: the same result by a loop.
        low = high = *first;
        for (int y = region.top; y < bottom; ++y)
            for (int x = region.left; x < right; ++x) {
                const float value = image.at(x, y);
                low = value < low ? value : low;
                high = value > high ? value : high;
            }
    }
    if (status != ippStsNoErr)
        throw std::runtime_error("MinMax<float>: IPP error " + std::to_string(status));
    return {low, high};
}

void Threshold(const image_ref<float>& source, const image_ref<float>& destination, float lowThreshold,
               float lowValue, float highThreshold, float highValue)
{
    const bool sameLayout = source.width == destination.width && source.height == destination.height &&
                            source.stride_x == destination.stride_x && source.stride_y == destination.stride_y;
    // With crossed thresholds the loop's order decides: for low 10 and high 5, the value 7 becomes
    // lowValue because the low test comes first.
    if (lowThreshold <= highThreshold && sameLayout && CentreDetail::PrimitiveLayout(source)) {
        CheckIppStatus(ippiThreshold_LTValGTVal_32f_C1R(source.data, int(source.stride_y), destination.data,
                                                        int(destination.stride_y), {source.width, source.height},
                                                        lowThreshold, lowValue, highThreshold, highValue));
        return;
    }
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            const float value = source.at(x, y);
            destination.at(x, y) = value < lowThreshold ? lowValue : (value > highThreshold ? highValue : value);
        }
}

// Squared distances add up per axis, so two one-dimensional passes suffice. For a zero 3 columns
// and 4 rows away, the row pass leaves 9 in the zero's row and the column pass adds 16, giving 25.
void DistanceTransform(const image_ref<float>& source, const image_ref<float>& destination)
{
    if (source.width != destination.width || source.height != destination.height)
        throw std::invalid_argument("DistanceTransform: source and destination differ in size");
    // Scratch space shared by every line, so that it is not allocated anew per row and column.
    std::vector<double> f;
    std::vector<std::size_t> v;
    std::vector<double> z;
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            destination.at(x, y) = source.at(x, y);
    for (int y = 0; y < destination.height; ++y)
        CentreDetail::TransformLine(reinterpret_cast<unsigned char*>(&destination.at(0, y)), destination.stride_x,
                                    std::size_t(destination.width), f, v, z);
    for (int x = 0; x < destination.width; ++x)
        CentreDetail::TransformLine(reinterpret_cast<unsigned char*>(&destination.at(x, 0)), destination.stride_y,
                                    std::size_t(destination.height), f, v, z);
}

void ForEachCoordinate(const size_2d<int>& size, const std::function<void(const coordinate<int>&)>& function)
{
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            function({x, y});
}

coordinate<float> FindDiffractionPatternCenter(const image_ref<float>& image, int /*radius*/, float fraction)
{
    // Runs before the working images are created, so an empty or null image throws here.
    const double high = MinMax(image).second;
    const size_2d<int> size{image.width, image.height};
    // The view borrows the pixels and must not outlive its raw_image. The strides come from the
    // raw image, since they may differ from the source's.
    const auto view = [&size](const raw_image& raw) {
        image_ref<float> ref;
        ref.width = size.width;
        ref.height = size.height;
        ref.data = static_cast<float*>(raw.first_pixel());
        ref.stride_x = raw.pixel_stride;
        ref.stride_y = raw.row_stride;
        return ref;
    };
    // Working images of the raw-image library, released on every path with the raw_image.
    const raw_image thresholded = Oskel::DataProcessing::CreateRawImage(size, 8);
    const raw_image distances = Oskel::DataProcessing::CreateRawImage(size, 8);
    const float threshold = fraction * float(high);
    // Larger than any squared distance in the image, so a single dark pixel determines every
    // bright one. For 512 × 512 it is 524288, while opposite corners are 522242 apart.
    const float inside = float(size.width) * float(size.width) + float(size.height) * float(size.height);
    Threshold(image, view(thresholded), threshold, 0.0f, threshold, inside);
    const image_ref<float> transformed = view(distances);
    DistanceTransform(view(thresholded), transformed);
    float best = 0.0f;
    coordinate<int> where{0, 0};
    ForEachCoordinate(size, [&](const coordinate<int>& at) {
        const float value = transformed.at(at.x, at.y);
        // The strict comparison keeps the first of equal maxima.
        if (value > best) {
            best = value;
            where = at;
        }
    });
    return {float(where.x) + 0.5f, float(where.y) + 0.5f};
}

} // namespace Qyr::Imaging
