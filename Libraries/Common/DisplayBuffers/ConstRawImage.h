#pragma once
// An image read by the raw-image library, with the two COM references that keep its pixels:
// the image itself and the locked pixel buffer that gave the pixel address. The address is valid
// while the object lives; destroying it releases both references (the buffer first, ending the
// lock). Kept apart from ImagingTypes.h because it carries the COM interface declarations (whoever
// includes it links platform_pixelbank_headers).

#include "DisplayBuffers/ImagingTypes.h"

#include <atlbase.h>
#include <pixelbank/Pixelbank.h>

#include <cstdint>

namespace Qyr::Imaging {

struct const_raw_image {
    PixelType::type pixel_type = PixelType::UInt8;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Bytes from `data` to the first pixel, from one pixel to the next and from one row to the
    // next (the library's 32-bit values, widened).
    std::int64_t offset = 0;
    std::int64_t pixel_stride = 0;
    std::int64_t row_stride = 0;
    const void* data = nullptr;
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;

    const_raw_image() = default;
    const_raw_image(const const_raw_image&) = delete;
    const_raw_image& operator=(const const_raw_image&) = delete;
    ~const_raw_image()
    {
        buffer.Release();
        image.Release();
    }

    // A view of the pixels for the writers and display code (valid while this object lives).
    dynamic_image_ref View() const
    {
        dynamic_image_ref view;
        view.pixel_type = pixel_type;
        view.size = {static_cast<unsigned int>(width), static_cast<unsigned int>(height)};
        view.offset = static_cast<std::ptrdiff_t>(offset);
        view.pixel_stride = static_cast<std::ptrdiff_t>(pixel_stride);
        view.row_stride = static_cast<std::ptrdiff_t>(row_stride);
        view.data = const_cast<void*>(data);
        return view;
    }
};

} // namespace Qyr::Imaging
