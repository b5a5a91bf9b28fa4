#pragma once
// One camera image as the tasks receive it: a view onto the pixel bytes of the pipeline's raw
// image (kept alive through COM references, never copied) and the image's metadata record.
//
// The pixel at column x and row y starts at data + offset + y * lineStride + x * pixelStride.

#include "Gantry/GantryExport.h"
#include "Qyr/Prismo/Unmanaged/ImageMetadata.h"

#include <ImagingTypes/ImagingTypes.h>

#include <cstdint>

namespace Pixelbank {
struct IRawImage2;
struct IRawImageFormat;
struct IRawImageBuffer;
} // namespace Pixelbank

namespace Qyr::Prismo::Unmanaged {

// The image part: the pixel description, the pixel view and one reference each to the raw image
// and its pixel buffer (a read lock). Copies take a reference of their own; a null one is skipped.
struct GANTRY_EXPORT RawImage {
    RawImage() = default;
    RawImage(const RawImage& other);
    RawImage& operator=(const RawImage& other);
    ~RawImage();

    // Holds `image` and `pixels` with one new reference each, dropping what it held before.
    void Hold(Pixelbank::IRawImage2* image, Pixelbank::IRawImageBuffer* pixels);

    Qyr::Imaging::PixelType::type pixelType = Qyr::Imaging::PixelType::UInt8;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t offset = 0;
    std::int64_t pixelStride = 0;
    std::int64_t lineStride = 0;
    const std::uint8_t* data = nullptr;
    Pixelbank::IRawImage2* rawImage = nullptr;
    Pixelbank::IRawImageBuffer* buffer = nullptr;
};

class GANTRY_EXPORT MicroscopeImage {
public:
    MicroscopeImage() = default;
    // Copies both: one more reference each to the raw image and the buffer, the record member by
    // member (the detector records are shared).
    MicroscopeImage(const RawImage& image, const ImageMetadata& metadata);
    MicroscopeImage(const MicroscopeImage& other) = default;
    MicroscopeImage& operator=(const MicroscopeImage& other);
    // The metadata goes first, then the buffer, then the raw image.
    ~MicroscopeImage();

    RawImage GetRawImage() const { return m_image; }
    ImageMetadata GetMetadata() const { return m_metadata; }
    Qyr::Imaging::PixelType::type GetPixelType() const { return m_image.pixelType; }

    // The pixel view (the same fields GetRawImage copies), without taking references.
    std::int32_t Width() const { return m_image.width; }
    std::int32_t Height() const { return m_image.height; }
    const std::uint8_t* PixelAddress(std::int32_t x, std::int32_t y) const
    {
        return m_image.data + m_image.offset + y * m_image.lineStride + x * m_image.pixelStride;
    }

private:
    RawImage m_image;
    ImageMetadata m_metadata;
};

// The image part of a raw image: a read lock (plane 0, 1 second) on its pixels and its
// description. A null image raises std::invalid_argument "null IRawImage2"; a failed COM call
// HResultException; an unknown pixel type std::invalid_argument. No reference is kept on failure.
GANTRY_EXPORT RawImage FromRawImage(Pixelbank::IRawImage2* image);
// Fills every header field from pixelType to data from a description and the pixel address.
GANTRY_EXPORT void ReadImageHeader(Pixelbank::IRawImageFormat* format, const std::uint8_t* data, RawImage& header);
// The pixel-type code of a description's (encoding, bits per pixel); a pair outside the table
// raises std::invalid_argument "Unsupported RawImage encoding/bits".
GANTRY_EXPORT Qyr::Imaging::PixelType::type PixelTypeFromFormat(Pixelbank::IRawImageFormat* format);

} // namespace Qyr::Prismo::Unmanaged
