#pragma once
// Reading image files of every kind the raw-image library opens (through its image-file factory,
// reached with CoCreateInstance; Common never links the library), and the mapping of the
// library's encodings and bit depths to the pixel-type code.

#include "CommonExport.h"
#include "DisplayBuffers/ImagingTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Qyr::Imaging {
struct const_raw_image;
}

namespace Qyr::Oskel::ImageIO {

// The pixel-type code of an encoding and bit count (bit depths 9 to 16 count as 16-bit); any
// pair outside the table is std::invalid_argument "Unsupported RawImage encoding/bits".
COMMON_EXPORT Imaging::PixelType::type RawImageEncodingToPixelType(std::int32_t encoding, std::int32_t bitsPerPixel);

// Opens `path` and returns its pixels, kept alive by the result (never null). The calling thread
// must have COM initialised. A failed COM call is Qyr::HResultException with its HRESULT (the
// factory's creation with the text "CoCreateInstance({D0F235AF-3285-4AFB-A30B-2C890F4F97DF})");
// an object that comes back null is std::runtime_error; an encoding outside the table
// std::invalid_argument. Every COM object taken is released on every path.
COMMON_EXPORT std::unique_ptr<Imaging::const_raw_image> ReadImageFromFile(const std::wstring& path);

} // namespace Qyr::Oskel::ImageIO
