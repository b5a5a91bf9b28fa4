/*
 * Copies an image of one of ten numeric pixel types into a packed, row-by-row buffer of floats.
 * ToFloatImage picks the matching Convert by pixel type, sizes the buffer and fills it; ViewOf
 * makes the reference it takes from a raw image, and View exposes the buffer with its strides.
 */
#include "Operations/FloatImage.h"

#include "Imaging/RawImages.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace FloatImageDetail {

template <typename T>
void Convert(const Imaging::dynamic_image_ref& image, FloatImage& result)
{
    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x) {
            T value;
            // Copying the bytes works for any alignment the source strides produce.
            std::memcpy(&value, image.PixelAddress(unsigned(x), unsigned(y)), sizeof(T));
            // With a width of 4, pixel x = 1, y = 2 lands at index 9. Large integers are rounded:
            // 16777217 becomes 16777216.
            result.pixels[std::size_t(y) * std::size_t(result.width) + std::size_t(x)] = static_cast<float>(value);
        }
}

} // namespace FloatImageDetail

Imaging::dynamic_image_ref ViewOf(const Imaging::raw_image& image)
{
    // The view borrows the image's data and must not outlive it.
    Imaging::dynamic_image_ref view;
    view.pixel_type = static_cast<Imaging::PixelType::type>(image.pixel_type);
    view.size = {unsigned(image.width), unsigned(image.height)};
    view.offset = std::ptrdiff_t(image.data_offset);
    view.pixel_stride = std::ptrdiff_t(image.pixel_stride);
    view.row_stride = std::ptrdiff_t(image.row_stride);
    view.data = image.data;
    return view;
}

Imaging::image_ref<float> FloatImage::View()
{
    Imaging::image_ref<float> view;
    view.width = width;
    view.height = height;
    // Points into pixels, so resizing that vector invalidates the view.
    view.data = pixels.data();
    view.stride_x = sizeof(float);
    // Strides count bytes: a width of 4 gives 16.
    view.stride_y = std::ptrdiff_t(width) * std::ptrdiff_t(sizeof(float));
    return view;
}

FloatImage ToFloatImage(const Imaging::dynamic_image_ref& image)
{
    using namespace FloatImageDetail;
    FloatImage result;
    result.width = int(image.size.width);
    result.height = int(image.size.height);
    // Chosen before the buffer is allocated, so an unsupported type throws first.
    void (*convert)(const Imaging::dynamic_image_ref&, FloatImage&) = nullptr;
    switch (int(image.pixel_type)) {
    case 0: convert = &Convert<std::uint8_t>; break;
    case 1: convert = &Convert<std::uint16_t>; break;
    case 2: convert = &Convert<std::uint32_t>; break;
    case 3: convert = &Convert<std::uint64_t>; break;
    case 4: convert = &Convert<std::int8_t>; break;
    case 5: convert = &Convert<std::int16_t>; break;
    case 6: convert = &Convert<std::int32_t>; break;
    case 7: convert = &Convert<std::int64_t>; break;
    case 8: convert = &Convert<float>; break;
    case 9: convert = &Convert<double>; break;
    default: throw std::runtime_error("SWITCH_IMAGING_PIXELENCODING: Format not supported");
    }
    result.pixels.assign(std::size_t(result.width) * std::size_t(result.height), 0.0f);
    convert(image, result);
    return result;
}

} // namespace Qyr::Oskel::DataModel
