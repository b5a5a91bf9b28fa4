// Pixel access for the geometry filters.
#include "PixelAccess.h"

#include "PipelineRuntime.h"

#include "pixelbank/PixelTypes.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace PipelineStandIn::detail {

ScalarKind ScalarKindOf(LONG encoding, LONG bits)
{
    // A camera's 9- to 15-bit depths are stored in 16 bits (the raw images' table gives them the
    // 16-bit code).
    const LONG stored = (encoding == 0 || encoding == 1) && bits > 8 && bits < 16 ? 16 : bits;
    switch (encoding) {
    case 0:
        return stored == 8 ? ScalarKind::U8 : stored == 16 ? ScalarKind::U16 : stored == 32 ? ScalarKind::U32 : stored == 64 ? ScalarKind::U64 : ScalarKind::None;
    case 1:
        return stored == 8 ? ScalarKind::I8 : stored == 16 ? ScalarKind::I16 : stored == 32 ? ScalarKind::I32 : stored == 64 ? ScalarKind::I64 : ScalarKind::None;
    case 2:
        return bits == 32 ? ScalarKind::F32 : bits == 64 ? ScalarKind::F64 : ScalarKind::None;
    default:
        return ScalarKind::None;
    }
}

namespace {

// Sets the error information and, when asked, hands its text out.
HRESULT PixelError(HRESULT hr, const std::wstring& text, std::wstring* why)
{
    if (why)
        *why = text;
    return PipelineError(hr, text.c_str());
}

} // namespace

HRESULT OpenPixelBytes(Pixelbank::IRawImage2* image, PixelView& view, std::wstring* why)
{
    if (!image)
        return PixelError(E_POINTER, L"null IRawImage2", why);
    BYTE* base = nullptr;
    HRESULT hr = PixelbankStandIn::ReadLayout(image, view.layout, &base);
    if (FAILED(hr))
        return hr;
    const LONG encoding = view.layout.encoding, bits = view.layout.bitsPerPixel;
    if (!PixelbankStandIn::PixelTypes::FromEncodingBits(encoding, bits))
        return PixelError(E_INVALIDARG, L"Unsupported pixel type: " + DescribePixels(encoding, bits) + L" are no pixel type of raw images.",
                          why);
    view.components = 1;
    view.kind = ScalarKindOf(encoding, bits);
    if (view.kind == ScalarKind::None) {
        if (encoding == 10) {
            view.kind = bits == 64 ? ScalarKind::F32 : ScalarKind::F64;
            view.components = 2;
        } else if (encoding == 3 || encoding == 5) {
            view.kind = ScalarKind::U8;
            view.components = 3;
        } else if (encoding == 4 || encoding == 13) {
            view.kind = ScalarKind::U8;
            view.components = 4;
        } else {
            view.components = 2;   // the complex encodings 12 and 17: two components of no known format
        }
    }
    if (!base)
        return PixelError(E_POINTER, L"The image has no pixel memory.", why);
    view.pixels = base + view.layout.dataOffset;
    view.pixelBytes = (bits + 7) / 8;
    view.componentBytes = view.pixelBytes / view.components;
    return S_OK;
}

HRESULT OpenComponents(Pixelbank::IRawImage2* image, PixelView& view, std::wstring* why)
{
    const HRESULT hr = OpenPixelBytes(image, view, why);
    if (SUCCEEDED(hr) && !view.numeric())
        return PixelError(E_INVALIDARG,
                          L"Unsupported pixel type: " + DescribePixels(view.layout.encoding, view.layout.bitsPerPixel) +
                              L" hold two components of a number format that is not known here.",
                          why);
    return hr;
}

HRESULT OpenPixels(Pixelbank::IRawImage2* image, PixelView& view, std::wstring* why)
{
    const HRESULT hr = OpenComponents(image, view, why);
    if (SUCCEEDED(hr) && view.components != 1)
        return PixelError(E_INVALIDARG,
                          L"Unsupported pixel type: " + DescribePixels(view.layout.encoding, view.layout.bitsPerPixel) +
                              L" are not real numbers; only scalar pixels are handled.",
                          why);
    return hr;
}

HRESULT NewImageLike(const PixelView& like, LONG width, LONG height, Pixelbank::IRawImage2** image, PixelView& view)
{
    HRESULT hr = PixelbankStandIn::CreatePackedImage(width, height, like.layout.bitsPerPixel, like.layout.encoding, image);
    if (FAILED(hr))
        return hr;
    return OpenPixelBytes(*image, view);
}

void CopyPixel(const PixelView& from, LONG fromX, LONG fromY, const PixelView& to, LONG x, LONG y)
{
    std::memcpy(to.at(x, y), from.at(fromX, fromY), static_cast<size_t>(from.pixelBytes));
}

namespace {
template <typename T>
T loadPixel(const BYTE* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void storePixel(BYTE* p, double value)
{
    T v;
    if constexpr (std::is_floating_point_v<T>) {
        v = static_cast<T>(value);
    } else {
        if (!(value == value))
            value = 0;
        const double lo = static_cast<double>(std::numeric_limits<T>::lowest());
        const double hi = static_cast<double>(std::numeric_limits<T>::max());
        value = std::nearbyint(value);
        if (value <= lo)
            v = std::numeric_limits<T>::lowest();
        else if (value >= hi)
            v = std::numeric_limits<T>::max();
        else
            v = static_cast<T>(value);
    }
    std::memcpy(p, &v, sizeof v);
}
} // namespace

double ReadPixel(const PixelView& view, LONG x, LONG y, int component)
{
    const BYTE* p = view.at(x, y) + component * view.componentBytes;
    switch (view.kind) {
    case ScalarKind::U8: return loadPixel<uint8_t>(p);
    case ScalarKind::U16: return loadPixel<uint16_t>(p);
    case ScalarKind::U32: return loadPixel<uint32_t>(p);
    case ScalarKind::U64: return static_cast<double>(loadPixel<uint64_t>(p));
    case ScalarKind::I8: return loadPixel<int8_t>(p);
    case ScalarKind::I16: return loadPixel<int16_t>(p);
    case ScalarKind::I32: return loadPixel<int32_t>(p);
    case ScalarKind::I64: return static_cast<double>(loadPixel<int64_t>(p));
    case ScalarKind::F32: return loadPixel<float>(p);
    case ScalarKind::F64: return loadPixel<double>(p);
    default: return 0;
    }
}

void WritePixel(const PixelView& view, LONG x, LONG y, double value, int component)
{
    BYTE* p = view.at(x, y) + component * view.componentBytes;
    switch (view.kind) {
    case ScalarKind::U8: storePixel<uint8_t>(p, value); break;
    case ScalarKind::U16: storePixel<uint16_t>(p, value); break;
    case ScalarKind::U32: storePixel<uint32_t>(p, value); break;
    case ScalarKind::U64: storePixel<uint64_t>(p, value); break;
    case ScalarKind::I8: storePixel<int8_t>(p, value); break;
    case ScalarKind::I16: storePixel<int16_t>(p, value); break;
    case ScalarKind::I32: storePixel<int32_t>(p, value); break;
    case ScalarKind::I64: storePixel<int64_t>(p, value); break;
    case ScalarKind::F32: storePixel<float>(p, value); break;
    case ScalarKind::F64: storePixel<double>(p, value); break;
    default: break;
    }
}

std::vector<double> ReadAll(const PixelView& view, int component)
{
    std::vector<double> out(static_cast<size_t>(view.layout.width) * static_cast<size_t>(view.layout.height));
    size_t i = 0;
    for (LONG y = 0; y < view.layout.height; ++y)
        for (LONG x = 0; x < view.layout.width; ++x)
            out[i++] = ReadPixel(view, x, y, component);
    return out;
}

void WriteAll(const PixelView& view, const std::vector<double>& values, int component)
{
    size_t i = 0;
    for (LONG y = 0; y < view.layout.height; ++y)
        for (LONG x = 0; x < view.layout.width; ++x)
            WritePixel(view, x, y, values[i++], component);
}

} // namespace PipelineStandIn::detail
