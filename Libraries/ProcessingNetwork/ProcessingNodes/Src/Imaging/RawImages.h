#pragma once
// Images of the pipeline's raw-image library, created here and viewed as raw_image: pixels the
// processing code reads and writes in place. A raw_image keeps the COM image and its pixel-data
// object (a lock on the pixels) alive while it, or a copy, exists.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <atlbase.h>

#include <cstdint>

namespace Pixelbank {
struct IRawImage2;
struct IRawImageBuffer;
struct IRawImageFormat;
} // namespace Pixelbank

namespace Qyr::Imaging {

struct raw_image {
    int pixel_type = 0;
    int width = 0;
    int height = 0;
    std::int64_t data_offset = 0;
    std::int64_t pixel_stride = 0;
    std::int64_t row_stride = 0;
    void* data = nullptr;
    ATL::CComPtr<Pixelbank::IRawImage2> com_image;
    ATL::CComPtr<Pixelbank::IRawImageBuffer> com_data;

    // The first pixel: data plus data offset.
    void* first_pixel() const { return static_cast<unsigned char*>(data) + data_offset; }
};

} // namespace Qyr::Imaging

namespace Qyr::Oskel::DataProcessing {

// A new zeroed image of the size and pixel type with packed pixels, locked for writing while the
// result lives. Pixel types outside 0 to 19: std::invalid_argument "GetRawImageBits: unknown
// pixel_type" before anything is created; "null IRawImage2" when the library gives no image.
EXPERIMENT_EXPORT Imaging::raw_image CreateRawImage(const Imaging::size_2d<int>& size, int pixelType);
// The view of a COM image through its pixel-data object.
EXPERIMENT_EXPORT Imaging::raw_image FromComRawImage(Pixelbank::IRawImage2* image, Pixelbank::IRawImageBuffer* data);
// A description with the values given, set in the library's order.
EXPERIMENT_EXPORT ATL::CComPtr<Pixelbank::IRawImageFormat> CreateRawImageDescription(int width, int height, int dataOffset,
                                                                                     int pixelStride, int rowStride,
                                                                                     int pixelType);
// A new image of 32-bit float pixels, laid out by the library.
EXPERIMENT_EXPORT ATL::CComPtr<Pixelbank::IRawImage2> CreateComFloatImage(const Imaging::size_2d<int>& size);

} // namespace Qyr::Oskel::DataProcessing
