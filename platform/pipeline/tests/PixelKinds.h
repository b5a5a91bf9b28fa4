#pragma once
// Every pixel type the data model carries, written and read here on their own terms (not through
// the filters' pixel access): integers of 8 to 64 bits and the 12- and 14-bit depths a camera
// delivers (stored in 16 bits), floats, complex pixels of each encoding, colour pixels. Each
// component of a numeric kind holds a linear function of the pixel's position, so that a bilinear
// turn, a 2 x 2 binning and a Fourier transform have a truth worked out here.
#include "PipelineTestSupport.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

namespace PipelineTests::PixelKinds {

// How one component is stored. Opaque components (complex encodings 12 and 17) have no number
// format anyone here knows: only their bytes are compared.
enum class Store { U8, U16, U32, U64, I8, I16, I32, I64, F32, F64, Opaque };

struct Kind {
    const char* name;
    LONG encoding, bits;
    int components;
    Store store;
    // Component k at (x, y): base + k * step + ax * x + ay * y (numeric kinds only).
    double base, step, ax, ay;
    // What a message refusing these pixels says of them.
    const wchar_t* named;
    bool numeric() const { return store != Store::Opaque; }
    bool integer() const { return store != Store::F32 && store != Store::F64 && store != Store::Opaque; }
    bool scalar() const { return components == 1; }
    int componentBytes() const { return (bits + 7) / 8 / components; }
    double Value(double x, double y, int k) const { return base + k * step + ax * x + ay * y; }
};

// The values stay inside each type's range on frames up to 16 x 16 (and past 255 for the 12- and
// 14-bit depths, so that their second byte is read).
inline const std::vector<Kind>& AllKinds()
{
    static const std::vector<Kind> kinds = {
        {"unsigned 8-bit", 0, 8, 1, Store::U8, 20, 0, 7, 5, L"unsigned 8-bit"},
        {"unsigned 12-bit", 0, 12, 1, Store::U16, 3000, 0, 37, 23, L"unsigned 12-bit"},
        {"unsigned 14-bit", 0, 14, 1, Store::U16, 12000, 0, 150, 90, L"unsigned 14-bit"},
        {"unsigned 16-bit", 0, 16, 1, Store::U16, 40000, 0, 900, 700, L"unsigned 16-bit"},
        {"unsigned 32-bit", 0, 32, 1, Store::U32, 3.0e9, 0, 1.0e7, 7.0e6, L"unsigned 32-bit"},
        {"unsigned 64-bit", 0, 64, 1, Store::U64, 4.0e12, 0, 3.0e10, 2.0e10, L"unsigned 64-bit"},
        {"signed 8-bit", 1, 8, 1, Store::I8, -60, 0, 5, 4, L"signed 8-bit"},
        {"signed 12-bit", 1, 12, 1, Store::I16, -1900, 0, 110, 90, L"signed 12-bit"},
        {"signed 16-bit", 1, 16, 1, Store::I16, -20000, 0, 1500, 1100, L"signed 16-bit"},
        {"signed 32-bit", 1, 32, 1, Store::I32, -1.5e9, 0, 9.0e7, 6.0e7, L"signed 32-bit"},
        {"signed 64-bit", 1, 64, 1, Store::I64, -5.0e12, 0, 3.0e11, 2.0e11, L"signed 64-bit"},
        {"32-bit float", 2, 32, 1, Store::F32, 1.5, 0, 0.25, -0.125, L"32-bit float"},
        {"64-bit float", 2, 64, 1, Store::F64, -2.5, 0, 0.375, 0.0625, L"64-bit float"},
        {"complex of two 32-bit floats", 10, 64, 2, Store::F32, 3, -7, 0.5, -0.75, L"two 32-bit floats"},
        {"complex of two 64-bit floats", 10, 128, 2, Store::F64, -4, 9, 0.625, 0.25, L"two 64-bit floats"},
        {"complex encoding 12, 64 bits", 12, 64, 2, Store::Opaque, 0, 0, 0, 0, L"encoding 12 (64 bits)"},
        {"complex encoding 17, 64 bits", 17, 64, 2, Store::Opaque, 0, 0, 0, 0, L"encoding 17 (64 bits)"},
        {"complex encoding 12, 128 bits", 12, 128, 2, Store::Opaque, 0, 0, 0, 0, L"encoding 12 (128 bits)"},
        {"complex encoding 17, 128 bits", 17, 128, 2, Store::Opaque, 0, 0, 0, 0, L"encoding 17 (128 bits)"},
        {"RGB, 8 bits each", 3, 24, 3, Store::U8, 30, 40, 4, 3, L"RGB colour"},
        {"RGBA, 8 bits each", 4, 32, 4, Store::U8, 30, 40, 4, 3, L"RGBA colour"},
        {"BGR, 8 bits each", 5, 24, 3, Store::U8, 30, 40, 4, 3, L"BGR colour"},
        {"BGRA, 8 bits each", 13, 32, 4, Store::U8, 30, 40, 4, 3, L"BGRA colour"},
    };
    return kinds;
}

template <typename T>
double LoadAs(const BYTE* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<double>(v);
}

template <typename T>
void StoreAs(BYTE* p, double value)
{
    const T v = static_cast<T>(value);
    std::memcpy(p, &v, sizeof v);
}

inline double LoadComponent(Store store, const BYTE* p)
{
    switch (store) {
    case Store::U8: return LoadAs<uint8_t>(p);
    case Store::U16: return LoadAs<uint16_t>(p);
    case Store::U32: return LoadAs<uint32_t>(p);
    case Store::U64: return LoadAs<uint64_t>(p);
    case Store::I8: return LoadAs<int8_t>(p);
    case Store::I16: return LoadAs<int16_t>(p);
    case Store::I32: return LoadAs<int32_t>(p);
    case Store::I64: return LoadAs<int64_t>(p);
    case Store::F32: return LoadAs<float>(p);
    case Store::F64: return LoadAs<double>(p);
    case Store::Opaque: break;
    }
    ADD_FAILURE() << "an opaque component has no value";
    return 0;
}

inline void StoreComponent(Store store, BYTE* p, double value)
{
    switch (store) {
    case Store::U8: StoreAs<uint8_t>(p, std::round(value)); break;
    case Store::U16: StoreAs<uint16_t>(p, std::round(value)); break;
    case Store::U32: StoreAs<uint32_t>(p, std::round(value)); break;
    case Store::U64: StoreAs<uint64_t>(p, std::round(value)); break;
    case Store::I8: StoreAs<int8_t>(p, std::round(value)); break;
    case Store::I16: StoreAs<int16_t>(p, std::round(value)); break;
    case Store::I32: StoreAs<int32_t>(p, std::round(value)); break;
    case Store::I64: StoreAs<int64_t>(p, std::round(value)); break;
    case Store::F32: StoreAs<float>(p, value); break;
    case Store::F64: StoreAs<double>(p, value); break;
    case Store::Opaque: ADD_FAILURE() << "an opaque component takes no value"; break;
    }
}

// The pixel bytes of (x, y) in a packed image.
inline const BYTE* PixelAt(Pixelbank::IRawImage2* image, LONG x, LONG y)
{
    PixelbankStandIn::RawImageLayout l;
    BYTE* p = nullptr;
    PixelbankStandIn::ReadLayout(image, l, &p);
    return p + l.dataOffset + y * l.rowStride + x * l.pixelStride;
}

// A packed image of the kind: numeric components hold the kind's linear function of the
// position (integers rounded), opaque pixels a byte pattern unique to the pixel.
inline ATL::CComPtr<Pixelbank::IRawImage2> MakeImage(const Kind& kind, LONG width, LONG height)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, kind.bits, kind.encoding, &image), S_OK);
    if (!image)
        return image;
    const int bytes = kind.componentBytes();
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            BYTE* p = const_cast<BYTE*>(PixelAt(image, x, y));
            for (int k = 0; k < kind.components; ++k) {
                if (kind.numeric()) {
                    StoreComponent(kind.store, p + k * bytes, kind.Value(x, y, k));
                } else {
                    for (int b = 0; b < bytes; ++b)
                        p[k * bytes + b] = static_cast<BYTE>((x * 31 + y * 17 + k * 7 + b * 3 + 1) & 0xFF);
                }
            }
        }
    return image;
}

// Component k of pixel (x, y) as the test wrote or the filter made it.
inline double ComponentOf(const Kind& kind, Pixelbank::IRawImage2* image, LONG x, LONG y, int k)
{
    return LoadComponent(kind.store, PixelAt(image, x, y) + k * kind.componentBytes());
}

inline bool SameBytes(const Kind& kind, Pixelbank::IRawImage2* a, LONG ax, LONG ay, Pixelbank::IRawImage2* b, LONG bx, LONG by)
{
    return std::memcmp(PixelAt(a, ax, ay), PixelAt(b, bx, by), static_cast<size_t>((kind.bits + 7) / 8)) == 0;
}

// The values of a scalar numeric image as doubles, row by row.
inline std::vector<double> ScalarValues(const Kind& kind, Pixelbank::IRawImage2* image, LONG width, LONG height)
{
    std::vector<double> out;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            out.push_back(ComponentOf(kind, image, x, y, 0));
    return out;
}

// The folded transform of a width x height frame of values, by the definition: element (kx, ky)
// is the sum over the pixels of f(x, y) e^{-2 pi i (kx x / width + ky y / height)}, kx from 0 to
// width / 2.
inline std::vector<std::complex<double>> FoldedDft(const std::vector<double>& f, LONG width, LONG height)
{
    const LONG folded = width / 2 + 1;
    std::vector<std::complex<double>> out(static_cast<size_t>(folded) * height);
    const double pi = std::acos(-1.0);
    for (LONG ky = 0; ky < height; ++ky)
        for (LONG kx = 0; kx < folded; ++kx) {
            std::complex<double> sum = 0;
            for (LONG y = 0; y < height; ++y)
                for (LONG x = 0; x < width; ++x)
                    sum += f[static_cast<size_t>(y) * width + x] *
                           std::polar(1.0, -2 * pi * (static_cast<double>(kx) * x / width + static_cast<double>(ky) * y / height));
            out[static_cast<size_t>(ky) * folded + kx] = sum;
        }
    return out;
}

// The reasons a filter gave for the frames it refused (its refusal events, DISPID 0
// FrameRefused(frame number, reason)), after the frames were flushed through it.
inline std::vector<std::wstring> Reasons(RecordingSink& sink)
{
    std::vector<std::wstring> reasons;
    for (const auto& call : sink.Calls(0)) {
        EXPECT_EQ(call.args.size(), 2u);
        if (call.args.size() == 2 && call.args[1].vt == VT_BSTR && call.args[1].bstrVal)
            reasons.emplace_back(call.args[1].bstrVal);
    }
    return reasons;
}

// One refusal whose reason names the kind's pixels.
inline void ExpectRefusalNaming(RecordingSink& sink, const Kind& kind)
{
    const auto reasons = Reasons(sink);
    ASSERT_EQ(reasons.size(), 1u) << "the refusal is told once";
    EXPECT_NE(reasons[0].find(kind.named), std::wstring::npos) << "the reason names the pixels: " << std::string(reasons[0].begin(), reasons[0].end());
}

} // namespace PipelineTests::PixelKinds
