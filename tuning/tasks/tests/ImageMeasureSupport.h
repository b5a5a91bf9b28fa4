#pragma once
// Images over plain memory for the image-measure tests: a MicroscopeImage whose header points at
// a buffer the test owns (no raw-image objects behind it).

#include "Qyr/Prismo/Unmanaged/MicroscopeImage.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace ImageMeasureSupport {

// Pixels of one element type, stored packed unless the caller lays them out otherwise.
struct Frame {
    std::vector<std::uint8_t> bytes;
    Qyr::Prismo::Unmanaged::MicroscopeImage image;
};

inline Qyr::Prismo::Unmanaged::MicroscopeImage ImageOver(int code, std::int32_t width, std::int32_t height, const void* data,
                                                         std::int64_t offset, std::int64_t pixelStride, std::int64_t lineStride)
{
    Qyr::Prismo::Unmanaged::RawImage header;
    header.pixelType = static_cast<Qyr::Imaging::PixelType::type>(code);
    header.width = width;
    header.height = height;
    header.offset = offset;
    header.pixelStride = pixelStride;
    header.lineStride = lineStride;
    header.data = static_cast<const std::uint8_t*>(data);
    return Qyr::Prismo::Unmanaged::MicroscopeImage(header, Qyr::Prismo::Unmanaged::ImageMetadata{});
}

// A packed frame of `code` (element T) holding `values` row after row.
template <class T>
Frame PackedFrame(int code, std::int32_t width, std::int32_t height, const std::vector<T>& values)
{
    Frame frame;
    frame.bytes.resize(values.size() * sizeof(T));
    if (!values.empty())
        std::memcpy(frame.bytes.data(), values.data(), frame.bytes.size());
    frame.image = ImageOver(code, width, height, frame.bytes.data(), 0, sizeof(T), static_cast<std::int64_t>(width) * sizeof(T));
    return frame;
}

template <class T>
T PixelOf(const Qyr::Prismo::Unmanaged::MicroscopeImage& image, std::int32_t x, std::int32_t y)
{
    T value;
    std::memcpy(&value, image.PixelAddress(x, y), sizeof value);
    return value;
}

} // namespace ImageMeasureSupport
