#pragma once
// Reading and writing the scalar pixels of raw images as doubles, for the geometry filters.

#include "pixelbank/Pixelbank.h"

#include <cstdint>
#include <vector>

namespace PipelineStandIn::detail {

// The scalar pixel kinds: encoding 0 unsigned, 1 signed (8, 16, 32, 64 bits), 2 floating point
// (32, 64 bits). Anything else is not scalar.
enum class ScalarKind { U8, U16, U32, U64, I8, I16, I32, I64, F32, F64, None };

ScalarKind ScalarKindOf(LONG encoding, LONG bits);

struct PixelView {
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;   // first pixel (data offset applied)
    ScalarKind kind = ScalarKind::None;

    BYTE* at(LONG x, LONG y) const { return pixels + y * layout.rowStride + x * layout.pixelStride; }
};

// Reads an image's layout and pixels; a failed HRESULT (with error information) for a null or
// non-scalar image.
HRESULT OpenPixels(Pixelbank::IRawImage2* image, PixelView& view);
// A new packed, zeroed image of the same kind.
HRESULT NewImageLike(const PixelView& like, LONG width, LONG height, Pixelbank::IRawImage2** image, PixelView& view);

double ReadPixel(const PixelView& view, LONG x, LONG y);
// Rounds to nearest and clamps to the type's range for integers.
void WritePixel(const PixelView& view, LONG x, LONG y, double value);

// The whole image as doubles, row by row.
std::vector<double> ReadAll(const PixelView& view);
void WriteAll(const PixelView& view, const std::vector<double>& values);

} // namespace PipelineStandIn::detail
