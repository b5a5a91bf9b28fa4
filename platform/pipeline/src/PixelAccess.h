#pragma once
// Reading and writing the pixels of raw images as doubles, for the geometry filters: scalar
// pixels, and pixels of several components of one scalar kind (complex: real and imaginary part;
// colour: one byte per channel), each component resampled on its own.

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
    ScalarKind kind = ScalarKind::None;   // of each component
    int components = 1;
    LONG componentBytes = 0;

    BYTE* at(LONG x, LONG y) const { return pixels + y * layout.rowStride + x * layout.pixelStride; }
};

// Reads an image's layout and pixels; a failed HRESULT (with error information) for a null or
// non-scalar image.
HRESULT OpenPixels(Pixelbank::IRawImage2* image, PixelView& view);
// The same for every pixel type whose components a geometry filter can resample: the scalar
// types, complex pixels (encoding 10, two 32- or 64-bit floats) and colour pixels of one byte
// per channel (encodings 3 and 5 with three channels, 4 and 13 with four). Other types fail with
// error information naming the encoding.
HRESULT OpenComponents(Pixelbank::IRawImage2* image, PixelView& view);
// A new packed, zeroed image of the same kind.
HRESULT NewImageLike(const PixelView& like, LONG width, LONG height, Pixelbank::IRawImage2** image, PixelView& view);

double ReadPixel(const PixelView& view, LONG x, LONG y, int component = 0);
// Rounds to nearest and clamps to the type's range for integers.
void WritePixel(const PixelView& view, LONG x, LONG y, double value, int component = 0);

// One component of the whole image as doubles, row by row.
std::vector<double> ReadAll(const PixelView& view, int component = 0);
void WriteAll(const PixelView& view, const std::vector<double>& values, int component = 0);

} // namespace PipelineStandIn::detail
