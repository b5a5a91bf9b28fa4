// Image block means on OpenCV core.
#include "energy-filter/ImageBlockMeans.h"

#include <Qyr/Prismo/Tasks/TaskState.h>

#include <cstring>
#include <string>
#include <type_traits>

namespace Qyr::Prismo::Tasks::EnergyFilter {

namespace ImageBlockMeansDetail {

// The matrix element of a pixel type: its own where OpenCV has one, double otherwise.
template <class T>
constexpr bool HasNativeElement = !(std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>);

// 16-bit pixels keep their type, while std::uint32_t pixels become doubles. A double holds every
// 32-bit value exactly, but 64-bit integers beyond 2^53 may be rounded.
template <class T>
using Element = std::conditional_t<HasNativeElement<T>, T, double>;

} // namespace ImageBlockMeansDetail

template <class T>
cv::Mat ImageToMatrix(const Qyr::Prismo::Unmanaged::MicroscopeImage& image)
{
    using E = ImageBlockMeansDetail::Element<T>;
    // A negative height or width counts as 0, so the loops copy nothing and the matrix is empty.
    const std::int32_t rows = image.Height() > 0 ? image.Height() : 0;
    const std::int32_t columns = image.Width() > 0 ? image.Width() : 0;
    cv::Mat matrix(rows, columns, cv::DataType<E>::type);
    for (std::int32_t y = 0; y < rows; ++y) {
        auto* row = matrix.ptr<E>(y);
        for (std::int32_t x = 0; x < columns; ++x) {
            T pixel;
            // The address is asked for pixel by pixel, so no line layout is assumed here, and
            // memcpy reads the value without requiring the alignment of T.
            std::memcpy(&pixel, image.PixelAddress(x, y), sizeof pixel);
            row[x] = static_cast<E>(pixel);
        }
    }
    return matrix;
}

// The template body lives in this file, so other source files can link only against the pixel
// types instantiated here. A further type needs a line here and, to be reached from
// ImageToBlockMeans, a case in its switch.
template cv::Mat ImageToMatrix<std::uint8_t>(const Qyr::Prismo::Unmanaged::MicroscopeImage&);
template cv::Mat ImageToMatrix<std::uint16_t>(const Qyr::Prismo::Unmanaged::MicroscopeImage&);
template cv::Mat ImageToMatrix<std::uint32_t>(const Qyr::Prismo::Unmanaged::MicroscopeImage&);
template cv::Mat ImageToMatrix<std::uint64_t>(const Qyr::Prismo::Unmanaged::MicroscopeImage&);
template cv::Mat ImageToMatrix<std::int8_t>(const Qyr::Prismo::Unmanaged::MicroscopeImage&);
template cv::Mat ImageToMatrix<std::int16_t>(const Qyr::Prismo::Unmanaged::MicroscopeImage&);
template cv::Mat ImageToMatrix<std::int32_t>(const Qyr::Prismo::Unmanaged::MicroscopeImage&);
template cv::Mat ImageToMatrix<std::int64_t>(const Qyr::Prismo::Unmanaged::MicroscopeImage&);
template cv::Mat ImageToMatrix<float>(const Qyr::Prismo::Unmanaged::MicroscopeImage&);
template cv::Mat ImageToMatrix<double>(const Qyr::Prismo::Unmanaged::MicroscopeImage&);

cv::Mat ImageToBlockMeans(Qyr::Prismo::Unmanaged::MicroscopeImage image, std::int32_t gridSize)
{
    cv::Mat matrix;
    const auto code = static_cast<int>(image.GetPixelType());
    // Each case must name the C++ type whose size and format match the pixel type of that code,
    // since ImageToMatrix reads raw bytes as that type.
    switch (code) {
    case 0: matrix = ImageToMatrix<std::uint8_t>(image); break;
    case 1: matrix = ImageToMatrix<std::uint16_t>(image); break;
    case 2: matrix = ImageToMatrix<std::uint32_t>(image); break;
    case 3: matrix = ImageToMatrix<std::uint64_t>(image); break;
    case 4: matrix = ImageToMatrix<std::int8_t>(image); break;
    case 5: matrix = ImageToMatrix<std::int16_t>(image); break;
    case 6: matrix = ImageToMatrix<std::int32_t>(image); break;
    case 7: matrix = ImageToMatrix<std::int64_t>(image); break;
    case 8: matrix = ImageToMatrix<float>(image); break;
    case 9: matrix = ImageToMatrix<double>(image); break;
    default:
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException("Pixel type is not supported: " + std::to_string(code));
    }
    // Tested after the conversion, so an unsupported pixel type is refused even when the grid size
    // is 0.
    if (gridSize <= 0)
        return cv::Mat(0, 0, CV_64F);
    const int rows = matrix.rows;
    const int columns = matrix.cols;
    // An image 4 wide and 3 high takes a grid size of 3 but refuses 4. An empty image is refused
    // for every positive grid size.
    if (gridSize > rows || gridSize > columns)
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException(
            "Grid size " + std::to_string(gridSize) + " exceeds the image size " + std::to_string(columns) + " x " +
            std::to_string(rows) + ": blocks would cover no pixel.");
    cv::Mat means(gridSize, gridSize, CV_64F);
    const float n = static_cast<float>(gridSize);
    // Multiplying before dividing spreads the remainder over the blocks: size 10 in 3 blocks gives
    // the bounds 0, 3, 6 and 10, so widths of 3, 3 and 4. Neighbouring blocks share a bound, which
    // leaves no gap or overlap. While block * size stays within 2^24 the product is exact and the
    // last bound equals size.
    const auto bound = [n](int block, int size) {
        return static_cast<int>(static_cast<float>(block) * static_cast<float>(size) / n);
    };
    for (int bx = 0; bx < gridSize; ++bx) {
        const int x0 = bound(bx, columns);
        const int x1 = bound(bx + 1, columns);
        for (int by = 0; by < gridSize; ++by) {
            const int y0 = bound(by, rows);
            const int y1 = bound(by + 1, rows);
            // In exact arithmetic a grid no larger than the image gives each block at least one
            // pixel; this catches bounds that meet after single-precision rounding.
            if (x1 <= x0 || y1 <= y0)
                throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException(
                    "Grid size " + std::to_string(gridSize) + " leaves a block without pixels in the image of size " +
                    std::to_string(columns) + " x " + std::to_string(rows) + ".");
            // The ranges exclude their end, and the submatrix is a view, so no pixels are copied.
            // Element 0 of the result is the mean of the single channel.
            means.at<double>(by, bx) = cv::mean(matrix(cv::Range(y0, y1), cv::Range(x0, x1)))[0];
        }
    }
    return means;
}

} // namespace Qyr::Prismo::Tasks::EnergyFilter
