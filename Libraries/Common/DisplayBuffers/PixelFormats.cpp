/*
 * Maps each pixel type to its row in a table of OpenGL formats and turns runs of image pixels into
 * tightly packed texels. GetPixelFormat is the gate: it rejects types without a usable row, and
 * ConvertPixels calls it first. The row's converted flag then decides between a plain copy and a
 * switch that computes each texel. Table and switch have to agree, since a row marked converted
 * needs its own case, and that case must write as many bytes per texel as the row's texture format
 * holds. The table is constant, so nothing is shared between calls.
 */
#include "DisplayBuffers/PixelFormats.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Qyr::Oskel::Types {

using namespace Imaging;

namespace {

// Indexed directly by the enumeration's value, so the order of the rows matters. A row with 0
// bytes marks a value that is not supported.
const PixelFormat Formats[] = {
    /* 0 UInt8   */ {1, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false},
    /* 1 UInt16  */ {2, GL_R16, GL_RED, GL_UNSIGNED_SHORT, false},
    /* 2 UInt32  */ {4, GL_R16, GL_RED, GL_UNSIGNED_INT, true},
    /* 3 UInt64  */ {8, GL_R16, GL_RED, GL_UNSIGNED_INT64_ARB, true},
    /* 4 Int8    */ {1, GL_R8_SNORM, GL_RED, GL_BYTE, false},
    /* 5 Int16   */ {2, GL_R16_SNORM, GL_RED, GL_SHORT, false},
    /* 6 Int32   */ {4, GL_R16_SNORM, GL_RED, GL_INT, true},
    /* 7 Int64   */ {8, GL_R16_SNORM, GL_RED, GL_INT64_ARB, true},
    /* 8 Float32 */ {4, GL_R32F, GL_RED, GL_FLOAT, false},
    /* 9 Float64 */ {8, GL_R32F, GL_RED, GL_DOUBLE, true},
    /* 10 complex of floats */ {8, GL_RG32F, GL_RG, GL_FLOAT, false},
    /* 11 */ {0, 0, 0, 0, false},
    /* 12 */ {0, 0, 0, 0, false},
    /* 13 complex of doubles */ {16, GL_RG32F, GL_RG, GL_DOUBLE, true},
    /* 14 */ {0, 0, 0, 0, false},
    /* 15 */ {0, 0, 0, 0, false},
    /* 16 RGB24 */ {3, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, false},
    /* 17 */ {0, 0, 0, 0, false},
    /* 18 BGR24 */ {3, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, true},
};

// Copies through memcpy because strides can be arbitrary and a pixel may lie at an address not
// aligned for T; dereferencing a cast pointer there would be undefined behaviour.
template <class T>
T Load(const std::uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T>
void Store(std::uint8_t* p, T value)
{
    std::memcpy(p, &value, sizeof value);
}

// Unsigned normalised narrowing as OpenGL does it: v / (2^n - 1) * 65535, rounded to nearest.
// 2^32 - 1 and 2^64 - 1 are exact multiples of 65535.
std::uint16_t NarrowUnsigned(std::uint64_t value, std::uint64_t divisor)
{
    // Integer division keeps 64-bit values exact. For 32 bits, 2147483648 / 65537 gives 32767 with
    // remainder 32769; that is at least 65537 - 32769 = 32768, so the result rounds up to 32768.
    // The largest input divides without remainder, so the sum never exceeds 65535.
    const std::uint64_t quotient = value / divisor;
    const std::uint64_t remainder = value % divisor;
    return static_cast<std::uint16_t>(quotient + (remainder >= divisor - remainder ? 1 : 0));
}

// Signed normalised narrowing as OpenGL does it: max(v / (2^(n-1) - 1), -1) * 32767, rounded.
std::int16_t NarrowSigned(double value, double maximum)
{
    // The clamp matters for the lowest integer only: -2147483648 / 2147483647 lies just below -1
    // and becomes -32767, so -32768 is never produced.
    return static_cast<std::int16_t>(std::lround(std::max(value / maximum, -1.0) * 32767.0));
}

} // namespace

const PixelFormat& GetPixelFormat(PixelType::type type)
{
    const auto index = static_cast<int>(type);
    // The range test comes first, so that an unknown value never indexes the table.
    if (index < 0 || index >= static_cast<int>(std::size(Formats)) || Formats[index].bytes == 0)
        throw std::runtime_error("SWITCH_PIXELENCODING_WITHCOMPLEX: Format not supported");
    return Formats[index];
}

void ConvertPixels(PixelType::type type, const std::uint8_t* pixels, std::ptrdiff_t pixelStride, std::uint8_t* texels,
                   std::size_t count)
{
    const auto& format = GetPixelFormat(type);
    if (!format.converted) {
        // Packed pixels go in one block. With a wider stride, such as RGB24 pixels 4 bytes apart,
        // the loop below copies 3 bytes and skips the fourth.
        if (pixelStride == static_cast<std::ptrdiff_t>(format.bytes)) {
            std::memcpy(texels, pixels, count * format.bytes);
            return;
        }
        for (std::size_t i = 0; i < count; ++i, pixels += pixelStride, texels += format.bytes)
            std::memcpy(texels, pixels, format.bytes);
        return;
    }
    switch (type) {
    case PixelType::UInt32:
        for (std::size_t i = 0; i < count; ++i, pixels += pixelStride, texels += 2)
            Store(texels, NarrowUnsigned(Load<std::uint32_t>(pixels), 65537u));
        break;
    case PixelType::UInt64:
        for (std::size_t i = 0; i < count; ++i, pixels += pixelStride, texels += 2)
            Store(texels, NarrowUnsigned(Load<std::uint64_t>(pixels), 0x0001000100010001ULL));
        break;
    case PixelType::Int32:
        for (std::size_t i = 0; i < count; ++i, pixels += pixelStride, texels += 2)
            Store(texels, NarrowSigned(Load<std::int32_t>(pixels), 2147483647.0));
        break;
    case PixelType::Int64:
        for (std::size_t i = 0; i < count; ++i, pixels += pixelStride, texels += 2)
            Store(texels, NarrowSigned(static_cast<double>(Load<std::int64_t>(pixels)), 9223372036854775807.0));
        break;
    case PixelType::Float64:
        for (std::size_t i = 0; i < count; ++i, pixels += pixelStride, texels += 4)
            Store(texels, static_cast<float>(Load<double>(pixels)));
        break;
    case PixelType::ComplexFloat64:
        // Two doubles at bytes 0 and 8 of the pixel become two floats at bytes 0 and 4 of the
        // texel.
        for (std::size_t i = 0; i < count; ++i, pixels += pixelStride, texels += 8) {
            Store(texels, static_cast<float>(Load<double>(pixels)));
            Store(texels + 4, static_cast<float>(Load<double>(pixels + 8)));
        }
        break;
    case PixelType::BGR24:
        for (std::size_t i = 0; i < count; ++i, pixels += pixelStride, texels += 3) {
            texels[0] = pixels[2];
            texels[1] = pixels[1];
            texels[2] = pixels[0];
        }
        break;
    // Reached only by a type whose row is marked converted but which has no case above;
    // unsupported types have already thrown in GetPixelFormat.
    default:
        throw std::runtime_error("SWITCH_PIXELENCODING_WITHCOMPLEX: Format not supported");
    }
}

} // namespace Qyr::Oskel::Types
