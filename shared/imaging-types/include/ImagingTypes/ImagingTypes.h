#pragma once
// The imaging value types that travel between image producers, the display buffers, the OpenGL
// layer and the spectrum library: sizes, rectangles, ranges, points, the pixel element
// enumeration and a non-owning image view. Plain aggregates, header only.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace Qyr::Imaging {

template <class T>
struct size_2d {
    T width{};
    T height{};
    friend bool operator==(const size_2d&, const size_2d&) = default;
};

// Right and bottom are exclusive: (0, 0, 4, 3) covers four columns and three rows.
template <class T>
struct rectangle {
    T left{};
    T top{};
    T right{};
    T bottom{};
    friend bool operator==(const rectangle&, const rectangle&) = default;
};

// Two bounds under two spellings: display code speaks of `minimum` and `maximum` (an intensity
// range, both ends meant), spectrum code of `begin` and `end` (a half-open range of bins). Each
// pair names the same two values: `begin` is `minimum`, `end` is `maximum`, so range<int>{5, 9}
// has begin 5 and end 9 whichever spelling reads it.
template <class T>
struct range {
    union {
        T minimum{};
        T begin;
    };
    union {
        T maximum{};
        T end;
    };
    friend bool operator==(const range& a, const range& b) { return a.minimum == b.minimum && a.maximum == b.maximum; }
};

// A two-dimensional affine transform as the server's matrix objects list it, M11 to M23: the
// first row (m11, m12 and the x translation m13), then the second (m21, m22, m23); a new one is
// the identity 1, 0, 0, 0, 1, 0.
struct transform {
    double m11 = 1;
    double m12 = 0;
    double m13 = 0;
    double m21 = 0;
    double m22 = 1;
    double m23 = 0;
    friend bool operator==(const transform&, const transform&) = default;
};

// A point: x along the columns, y along the rows.
template <class T>
struct coordinate {
    T x{};
    T y{};
    friend bool operator==(const coordinate&, const coordinate&) = default;
};

// Equal within a relative tolerance: exact equality always holds; near zero (either value 0, or a
// difference below the smallest normal double) the difference is compared with tolerance times
// that smallest normal, otherwise the difference relative to |a| + |b|.
inline bool AlmostEqual(double a, double b, double tolerance)
{
    if (a == b)
        return true;
    constexpr double smallestNormal = std::numeric_limits<double>::min();
    const double d = std::fabs(a - b);
    if (a == 0.0 || b == 0.0 || d < smallestNormal)
        return d < tolerance * smallestNormal;
    return d / std::min(std::fabs(a) + std::fabs(b), std::numeric_limits<double>::max()) < tolerance;
}

namespace PixelType {
// The element of one pixel. Values without a name (11, 12, 14, 15, 17) exist in the imaging
// enumeration but have no display form.
enum type : int {
    UInt8 = 0,
    UInt16 = 1,
    UInt32 = 2,
    UInt64 = 3,
    Int8 = 4,
    Int16 = 5,
    Int32 = 6,
    Int64 = 7,
    Float32 = 8,
    Float64 = 9,
    ComplexFloat32 = 10,   // two 32-bit floats: real, imaginary
    ComplexFloat64 = 13,   // two 64-bit floats: real, imaginary
    RGB24 = 16,            // red, green, blue, 8 bits each
    BGR24 = 18,            // blue, green, red, 8 bits each
};
} // namespace PixelType

// A view of pixels owned elsewhere. Pixel (x, y) starts at
// data + offset + pixel_stride * x + row_stride * y.
struct dynamic_image_ref {
    PixelType::type pixel_type = PixelType::UInt8;
    size_2d<unsigned int> size;
    std::ptrdiff_t offset = 0;
    std::ptrdiff_t pixel_stride = 0;
    std::ptrdiff_t row_stride = 0;
    void* data = nullptr;

    const std::uint8_t* PixelAddress(unsigned int x, unsigned int y) const
    {
        return static_cast<const std::uint8_t*>(data) + offset + pixel_stride * std::ptrdiff_t(x) +
               row_stride * std::ptrdiff_t(y);
    }
};

// A typed view of pixels owned elsewhere: width, height, the first pixel and byte strides.
template <class T>
struct image_ref {
    std::int32_t width = 0;
    std::int32_t height = 0;
    T* data = nullptr;
    std::ptrdiff_t stride_x = sizeof(T);
    std::ptrdiff_t stride_y = 0;

    T& at(std::ptrdiff_t x, std::ptrdiff_t y) const
    {
        return *reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(data) + x * stride_x + y * stride_y);
    }
};

} // namespace Qyr::Imaging
