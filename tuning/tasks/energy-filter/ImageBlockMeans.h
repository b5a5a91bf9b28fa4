#pragma once
// A camera image reduced to a small square matrix of block means, the form in which the
// integrated-filter zero-loss-peak search compares images with its threshold.

#include <Qyr/Prismo/Unmanaged/MicroscopeImage.h>

#include <opencv2/core.hpp>

#include <cstdint>

namespace Qyr::Prismo::Tasks::EnergyFilter {

// The full image as a matrix (height rows, width columns) of the element type matching the pixel
// type T; each pixel is copied unchanged. Unsigned 32-bit and both 64-bit integer pixels have no
// matrix element type: their matrix holds doubles converted from the pixels.
template <class T>
cv::Mat ImageToMatrix(const Qyr::Prismo::Unmanaged::MicroscopeImage& image);

// The gridSize x gridSize matrix of doubles whose element (row by, column bx) is the mean of
// block (bx, by); block bounds are computed in single precision and truncated toward zero.
// A gridSize of 0 or less gives an empty matrix. TaskFailedException: a pixel-type code outside
// 0 to 9 ("Pixel type is not supported: <code>"), or a grid with more blocks per side than the
// image has pixels per line or lines (blocks without a pixel).
cv::Mat ImageToBlockMeans(Qyr::Prismo::Unmanaged::MicroscopeImage image, std::int32_t gridSize);

} // namespace Qyr::Prismo::Tasks::EnergyFilter
