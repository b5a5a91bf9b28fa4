#pragma once
// The pixel-type codes 0-19 of raw images and the (encoding, bits per pixel) pairs they stand for:
// one table for every caller that turns a raw image's description into a pixel type or back.
// Header-only (target platform_pixelbank_headers).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace PixelbankStandIn::PixelTypes {

struct Row {
    std::int32_t encoding;
    std::int32_t bits;   // the storage bits; codes 1 and 5 also take 9 to 15 bits
};

// Code i is kRows[i]. Encodings: 0 unsigned, 1 signed, 2 floating point, the others complex and
// colour kinds of the raw-image library.
inline constexpr Row kRows[20] = {
    {0, 8},   {0, 16},  {0, 32},  {0, 64},  {1, 8},   {1, 16},   {1, 32},   {1, 64},   {2, 32},  {2, 64},
    {10, 64}, {12, 64}, {17, 64}, {10, 128}, {12, 128}, {17, 128}, {3, 24}, {4, 32}, {5, 24}, {13, 32},
};

inline constexpr int kCount = 20;

// The code of a pair, or nothing for a pair outside the table. Integer encodings (0 and 1) take
// every depth from 9 to 16 bits as their 16-bit code. The pair itself is compared, so no depth
// aliases another row (264 bits are not 8).
constexpr std::optional<int> FromEncodingBits(std::int32_t encoding, std::int32_t bits)
{
    if ((encoding == 0 || encoding == 1) && bits >= 9 && bits <= 16)
        return encoding == 0 ? 1 : 5;
    for (int code = 0; code < kCount; ++code)
        if (kRows[code].encoding == encoding && kRows[code].bits == bits)
            return code;
    return std::nullopt;
}

// The row of a code, or nothing for a code outside 0-19.
constexpr std::optional<Row> RowOf(int code)
{
    if (code < 0 || code >= kCount)
        return std::nullopt;
    return kRows[code];
}

// What the pixels of an encoding and depth are, for messages a user reads: "unsigned 12-bit
// integers", "complex pixels of two 32-bit floats", "complex pixels of encoding 12 (64 bits)",
// "RGB colour pixels (8 bits a channel)", "pixels of encoding 0 with 24 bits" (a pair outside the
// table).
inline std::wstring DescribePixels(std::int32_t encoding, std::int32_t bits)
{
    const std::wstring b = std::to_wstring(bits);
    switch (encoding) {
    case 0: return L"unsigned " + b + L"-bit integers";
    case 1: return L"signed " + b + L"-bit integers";
    case 2: return b + L"-bit floats";
    case 10:
        if (bits == 64 || bits == 128)
            return L"complex pixels of two " + std::to_wstring(bits / 2) + L"-bit floats";
        break;
    case 12:
    case 17:
        if (bits == 64 || bits == 128)
            return L"complex pixels of encoding " + std::to_wstring(encoding) + L" (" + b + L" bits)";
        break;
    case 3:
        if (bits == 24)
            return L"RGB colour pixels (8 bits a channel)";
        break;
    case 4:
        if (bits == 32)
            return L"RGBA colour pixels (8 bits a channel)";
        break;
    case 5:
        if (bits == 24)
            return L"BGR colour pixels (8 bits a channel)";
        break;
    case 13:
        if (bits == 32)
            return L"BGRA colour pixels (8 bits a channel)";
        break;
    default: break;
    }
    return L"pixels of encoding " + std::to_wstring(encoding) + L" with " + b + L" bits";
}

} // namespace PixelbankStandIn::PixelTypes

// The raw images' encoding of a pixel-type code; codes outside 0-19 raise std::invalid_argument
// "GetRawImageEncoding: unknown pixel_type".
inline std::int32_t GetRawImageEncoding(int pixelType)
{
    const auto row = PixelbankStandIn::PixelTypes::RowOf(pixelType);
    if (!row)
        throw std::invalid_argument("GetRawImageEncoding: unknown pixel_type");
    return row->encoding;
}

// The bits per pixel of a pixel-type code; codes outside 0-19 raise std::invalid_argument
// "GetRawImageBits: unknown pixel_type".
inline std::int32_t GetRawImageBits(int pixelType)
{
    const auto row = PixelbankStandIn::PixelTypes::RowOf(pixelType);
    if (!row)
        throw std::invalid_argument("GetRawImageBits: unknown pixel_type");
    return row->bits;
}

// The encoding of a pixel-type code (as GetRawImageEncoding).
inline std::int32_t EncodingOfPixelType(int pixelType) { return GetRawImageEncoding(pixelType); }

// The pixel-type code of a raw image's encoding and bits per pixel; a pair outside the table
// raises std::invalid_argument "Unsupported RawImage encoding/bits".
inline int PixelTypeFromEncoding(std::int32_t encoding, std::int32_t bits)
{
    const auto code = PixelbankStandIn::PixelTypes::FromEncodingBits(encoding, bits);
    if (!code)
        throw std::invalid_argument("Unsupported RawImage encoding/bits");
    return *code;
}
