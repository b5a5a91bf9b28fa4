#pragma once
// Reading and writing the pixels of raw images as doubles, for the geometry filters: scalar
// pixels, and pixels of several components of one scalar kind (complex: real and imaginary part;
// colour: one byte per channel), each component resampled on its own. Every pixel type of the
// raw images' table can also be opened for moving whole pixels (a cut, a quarter turn, a turn to
// the nearest pixel), also those whose components have no number format known here (the complex
// encodings 12 and 17).

#include "pixelbank/Pixelbank.h"
#include "pixelbank/PixelTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace PipelineStandIn::detail {

// The scalar pixel kinds: encoding 0 unsigned, 1 signed (8, 16, 32, 64 bits; the depths 9 to 15
// bits of a camera are stored in 16), 2 floating point (32, 64 bits). Anything else is not
// scalar.
enum class ScalarKind { U8, U16, U32, U64, I8, I16, I32, I64, F32, F64, None };

ScalarKind ScalarKindOf(LONG encoding, LONG bits);

struct PixelView {
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;   // first pixel (data offset applied)
    ScalarKind kind = ScalarKind::None;   // of each component; None: no number format (OpenPixelBytes only)
    int components = 1;
    LONG componentBytes = 0;
    LONG pixelBytes = 0;      // the bytes a pixel holds (12 bits take 2)

    BYTE* at(LONG x, LONG y) const { return pixels + y * layout.rowStride + x * layout.pixelStride; }
    bool numeric() const { return kind != ScalarKind::None; }
};

// What the pixels of an encoding and depth are, for messages a user reads (the raw images' table's
// names: "unsigned 12-bit integers", "complex pixels of encoding 12 (64 bits)", ...).
using PixelbankStandIn::PixelTypes::DescribePixels;

// Reads an image's layout and pixels; a failed HRESULT (with error information) for a null or
// non-scalar image. `why`, when given, receives the error's text.
HRESULT OpenPixels(Pixelbank::IRawImage2* image, PixelView& view, std::wstring* why = nullptr);
// The same for every pixel type whose components a geometry filter can resample: the scalar
// types, complex pixels (encoding 10, two 32- or 64-bit floats) and colour pixels of one byte
// per channel (encodings 3 and 5 with three channels, 4 and 13 with four). Other types fail with
// error information naming them.
HRESULT OpenComponents(Pixelbank::IRawImage2* image, PixelView& view, std::wstring* why = nullptr);
// Every pixel type of the raw images' table, for moving whole pixels: the types above, and the
// complex encodings 12 and 17 (64 and 128 bits), whose components have no number format here
// (kind None). A pair outside the table fails with error information.
HRESULT OpenPixelBytes(Pixelbank::IRawImage2* image, PixelView& view, std::wstring* why = nullptr);
// A new packed, zeroed image of the same kind (and depth).
HRESULT NewImageLike(const PixelView& like, LONG width, LONG height, Pixelbank::IRawImage2** image, PixelView& view);

double ReadPixel(const PixelView& view, LONG x, LONG y, int component = 0);
// Rounds to nearest and clamps to the type's range for integers.
void WritePixel(const PixelView& view, LONG x, LONG y, double value, int component = 0);
// Copies pixel (fromX, fromY) of `from` to (x, y) of `to`, of the same type, byte for byte.
void CopyPixel(const PixelView& from, LONG fromX, LONG fromY, const PixelView& to, LONG x, LONG y);

// One component of the whole image as doubles, row by row.
std::vector<double> ReadAll(const PixelView& view, int component = 0);
void WriteAll(const PixelView& view, const std::vector<double>& values, int component = 0);

} // namespace PipelineStandIn::detail
