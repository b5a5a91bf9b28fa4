// Pixel access for the geometry filters.
#include "PixelAccess.h"

#include "PipelineRuntime.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace PipelineStandIn::detail {

ScalarKind ScalarKindOf(LONG encoding, LONG bits)
{
    switch (encoding) {
    case 0:
        return bits == 8 ? ScalarKind::U8 : bits == 16 ? ScalarKind::U16 : bits == 32 ? ScalarKind::U32 : bits == 64 ? ScalarKind::U64 : ScalarKind::None;
    case 1:
        return bits == 8 ? ScalarKind::I8 : bits == 16 ? ScalarKind::I16 : bits == 32 ? ScalarKind::I32 : bits == 64 ? ScalarKind::I64 : ScalarKind::None;
    case 2:
        return bits == 32 ? ScalarKind::F32 : bits == 64 ? ScalarKind::F64 : ScalarKind::None;
    default:
        return ScalarKind::None;
    }
}

HRESULT OpenPixels(Pixelbank::IRawImage2* image, PixelView& view)
{
    const HRESULT hr = OpenComponents(image, view);
    if (SUCCEEDED(hr) && view.components != 1)
        return PipelineError(E_INVALIDARG, L"Unsupported pixel type: only scalar pixels are handled.");
    return hr;
}

HRESULT OpenComponents(Pixelbank::IRawImage2* image, PixelView& view)
{
    if (!image)
        return PipelineError(E_POINTER, L"null IRawImage2");
    BYTE* base = nullptr;
    HRESULT hr = PixelbankStandIn::ReadLayout(image, view.layout, &base);
    if (FAILED(hr))
        return hr;
    const LONG encoding = view.layout.encoding, bits = view.layout.bitsPerPixel;
    view.components = 1;
    view.kind = ScalarKindOf(encoding, bits);
    if (view.kind == ScalarKind::None) {
        if (encoding == 10 && (bits == 64 || bits == 128)) {
            view.kind = bits == 64 ? ScalarKind::F32 : ScalarKind::F64;
            view.components = 2;
        } else if ((encoding == 3 || encoding == 5) && bits == 24) {
            view.kind = ScalarKind::U8;
            view.components = 3;
        } else if ((encoding == 4 || encoding == 13) && bits == 32) {
            view.kind = ScalarKind::U8;
            view.components = 4;
        } else {
            const std::wstring text = L"Unsupported pixel type: encoding " + std::to_wstring(encoding) + L" of " +
                                      std::to_wstring(bits) + L" bits cannot be resampled.";
            return PipelineError(E_INVALIDARG, text.c_str());
        }
    }
    if (!base)
        return PipelineError(E_POINTER, L"The image has no pixel memory.");
    view.pixels = base + view.layout.dataOffset;
    view.componentBytes = bits / 8 / view.components;
    return S_OK;
}

HRESULT NewImageLike(const PixelView& like, LONG width, LONG height, Pixelbank::IRawImage2** image, PixelView& view)
{
    HRESULT hr = PixelbankStandIn::CreatePackedImage(width, height, like.layout.bitsPerPixel, like.layout.encoding, image);
    if (FAILED(hr))
        return hr;
    return like.components > 1 ? OpenComponents(*image, view) : OpenPixels(*image, view);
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
