#pragma once
// How each pixel type of the imaging enumeration reaches a texture: the bytes of one pixel, the
// texture format the display buffers ask for, and the pixel transfer of the type as it stands.
// Types whose pixels are wider than the texture's texels (32- and 64-bit integers, doubles,
// complex doubles) and blue-green-red pixels are converted to the texel layout on the way.

#include "CommonExport.h"
#include "DisplayBuffers/ImagingTypes.h"

#include <cstddef>
#include <cstdint>

namespace Qyr::Oskel::Types {

struct PixelFormat {
    unsigned int bytes;          // of one pixel of the image
    int textureFormat;           // internal format of the texture
    unsigned int uploadFormat;   // transfer format and type of the pixels as they stand
    unsigned int uploadType;
    bool converted;              // texels are computed from the pixels (not a plain copy)
};

// Throws std::runtime_error "SWITCH_PIXELENCODING_WITHCOMPLEX: Format not supported" for a type
// the display buffers do not take.
COMMON_EXPORT const PixelFormat& GetPixelFormat(Imaging::PixelType::type type);

// Writes `count` texels of the type's texture format from pixels `pixelStride` bytes apart.
COMMON_EXPORT void ConvertPixels(Imaging::PixelType::type type, const std::uint8_t* pixels, std::ptrdiff_t pixelStride,
                                 std::uint8_t* texels, std::size_t count);

} // namespace Qyr::Oskel::Types
