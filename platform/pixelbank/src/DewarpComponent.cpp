// The dewarp component with its point and size value classes.
#include "pixelbank/Dewarp.h"
#include "PixelbankInternals.h"

#include "ComErrors/ExceptionTranslator.h"
#include "ComEvents/CComObjectEx.h"

#include <atlcom.h>
#include <comstandin.h>
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace PixelbankStandIn::dewarp {

HRESULT dewarpError(HRESULT hr, const wchar_t* text)
{
    return detail::PixelbankError(hr, text);
}

class CDewarpPoint : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public Pixelbank::IDewarpPoint {
public:
    BEGIN_COM_MAP(CDewarpPoint)
        COM_INTERFACE_ENTRY(Pixelbank::IDewarpPoint)
    END_COM_MAP()

    double m_x = 0.0;
    double m_y = 0.0;

    HRESULT get_X(double* value) override { return value ? (*value = m_x, S_OK) : E_POINTER; }
    HRESULT put_X(double value) override { return m_x = value, S_OK; }
    HRESULT get_Y(double* value) override { return value ? (*value = m_y, S_OK) : E_POINTER; }
    HRESULT put_Y(double value) override { return m_y = value, S_OK; }
};

class CDewarpSize : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public Pixelbank::IDewarpSize {
public:
    BEGIN_COM_MAP(CDewarpSize)
        COM_INTERFACE_ENTRY(Pixelbank::IDewarpSize)
    END_COM_MAP()

    LONG m_width = 0;
    LONG m_height = 0;

    HRESULT get_Width(LONG* value) override { return value ? (*value = m_width, S_OK) : E_POINTER; }
    HRESULT put_Width(LONG value) override { return m_width = value, S_OK; }
    HRESULT get_Height(LONG* value) override { return value ? (*value = m_height, S_OK) : E_POINTER; }
    HRESULT put_Height(LONG value) override { return m_height = value, S_OK; }
};

// The bits a pixel occupies: integer depths of 9 to 16 bits (12-bit camera frames) are stored in
// 16 bits.
LONG storageBits(const RawImageLayout& l)
{
    if ((l.encoding == 0 || l.encoding == 1) && l.bitsPerPixel > 8 && l.bitsPerPixel <= 16)
        return 16;
    return l.bitsPerPixel;
}

// One grey pixel as a double, and back with rounding and clamping to the target's range.
bool readablePixel(const RawImageLayout& l)
{
    const LONG bits = storageBits(l);
    if (l.encoding == 0 || l.encoding == 1)
        return bits == 8 || bits == 16 || bits == 32;
    return l.encoding == 2 && (bits == 32 || bits == 64);
}

double loadPixel(const RawImageLayout& l, const BYTE* p)
{
    switch (l.encoding * 100 + storageBits(l)) {
    case 8: return *p;
    case 16: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 32: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    case 108: return static_cast<int8_t>(*p);
    case 116: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case 132: { int32_t v; std::memcpy(&v, p, 4); return v; }
    case 232: { float v; std::memcpy(&v, p, 4); return v; }
    case 264: { double v; std::memcpy(&v, p, 8); return v; }
    default: return 0.0;
    }
}

template <class T>
void storeInteger(double value, BYTE* p)
{
    const double lo = static_cast<double>(std::numeric_limits<T>::min());
    const double hi = static_cast<double>(std::numeric_limits<T>::max());
    const T v = static_cast<T>(std::clamp(std::round(value), lo, hi));
    std::memcpy(p, &v, sizeof v);
}

void storePixel(const RawImageLayout& l, double value, BYTE* p)
{
    switch (l.encoding * 100 + storageBits(l)) {
    case 8: storeInteger<uint8_t>(value, p); break;
    case 16: storeInteger<uint16_t>(value, p); break;
    case 108: storeInteger<int8_t>(value, p); break;
    case 116: storeInteger<int16_t>(value, p); break;
    case 232: { const float v = static_cast<float>(value); std::memcpy(p, &v, 4); break; }
    default: break;
    }
}

bool writablePixel(const RawImageLayout& l)
{
    const LONG bits = storageBits(l);
    return ((l.encoding == 0 || l.encoding == 1) && (bits == 8 || bits == 16)) || (l.encoding == 2 && bits == 32);
}

struct DewarpModel {
    double a, b, cosIn, sinIn, cosOut, sinOut, scaling;
    double inX, inY, outX, outY;

    // Output pixel -> input pixel; false when the point has no preimage.
    bool Invert(double ox, double oy, double& ix, double& iy) const
    {
        const double qx = ox / scaling - outX;
        const double qy = oy / scaling - outY;
        // Undo rotateOut.
        const double X = cosOut * qx + sinOut * qy;
        const double Y = -sinOut * qx + cosOut * qy;
        const double d = a - Y;
        if (d == 0.0)
            return false;
        const double u = Y * b / d;
        const double w = X * a / d;
        // Undo rotateIn: u = cos·dy − sin·dx, w = sin·dy + cos·dx.
        const double dy = cosIn * u + sinIn * w;
        const double dx = -sinIn * u + cosIn * w;
        ix = inX + dx;
        iy = inY + dy;
        return std::isfinite(ix) && std::isfinite(iy);
    }
};

class CDewarpOperation : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public Pixelbank::IDewarpOperation {
public:
    BEGIN_COM_MAP(CDewarpOperation)
        COM_INTERFACE_ENTRY(Pixelbank::IDewarpOperation)
    END_COM_MAP()

    HRESULT Dewarp(Pixelbank::IRawImage2* input, double a, double b, Pixelbank::IDewarpPoint* inputCentre, double rotateIn,
                   Pixelbank::IDewarpPoint* outputCentre, double rotateOut, double scaling, Pixelbank::IDewarpSize* size,
                   VARIANT interpolation, Pixelbank::IRawImage2* output, Pixelbank::IRawImage2** result) override
    {
        if (!input || !inputCentre || !outputCentre || !size || !output || !result)
            return E_POINTER;
        *result = nullptr;
        if (interpolation.vt != VT_I4 || interpolation.lVal != 0)
            return dewarpError(E_INVALIDARG, L"Only bilinear interpolation (VT_I4 0) is offered.");
        if (scaling == 0.0 || !std::isfinite(scaling) || !std::isfinite(a) || !std::isfinite(b))
            return dewarpError(E_INVALIDARG, L"The dewarp parameters are not finite.");
        RawImageLayout in, out;
        HRESULT hr = ReadLayout(input, in, nullptr);
        if (FAILED(hr))
            return hr;
        hr = ReadLayout(output, out, nullptr);
        if (FAILED(hr))
            return hr;
        LONG width = 0, height = 0;
        size->get_Width(&width);
        size->get_Height(&height);
        if (width != out.width || height != out.height)
            return dewarpError(E_INVALIDARG, L"The output image does not have the requested size.");
        if (!readablePixel(in))
            return dewarpError(E_INVALIDARG, L"The input image is not a grey image of a supported format.");
        if (!writablePixel(out))
            return dewarpError(E_INVALIDARG, L"The output image must hold 8- or 16-bit integers or 32-bit floats.");
        // The input is read under a read lock and the output written under a write lock.
        ATL::CComPtr<Pixelbank::IRawImageBuffer> inBuffer, outBuffer;
        hr = input->LockRead(0, -1.0, &inBuffer);
        if (FAILED(hr))
            return hr;
        hr = output->LockWrite(0, -1.0, &outBuffer);
        if (FAILED(hr))
            return hr;
        const BYTE* inPixels = inBuffer->GetPointer(0);
        BYTE* outPixels = outBuffer->GetPointer(0);
        DewarpModel model{a, b, std::cos(rotateIn), std::sin(rotateIn), std::cos(rotateOut), std::sin(rotateOut), scaling,
                          0, 0, 0, 0};
        inputCentre->get_X(&model.inX);
        inputCentre->get_Y(&model.inY);
        outputCentre->get_X(&model.outX);
        outputCentre->get_Y(&model.outY);
        const auto inPixel = [&](LONG x, LONG y) {
            return loadPixel(in, inPixels + in.dataOffset + in.rowStride * y + in.pixelStride * x);
        };
        for (LONG oy = 0; oy < out.height; ++oy) {
            for (LONG ox = 0; ox < out.width; ++ox) {
                double value = 0.0;
                double ix = 0, iy = 0;
                if (model.Invert(ox, oy, ix, iy) && ix >= 0.0 && iy >= 0.0 && ix <= in.width - 1 && iy <= in.height - 1) {
                    const LONG x0 = static_cast<LONG>(std::floor(ix));
                    const LONG y0 = static_cast<LONG>(std::floor(iy));
                    const LONG x1 = std::min<LONG>(x0 + 1, in.width - 1);
                    const LONG y1 = std::min<LONG>(y0 + 1, in.height - 1);
                    const double fx = ix - x0, fy = iy - y0;
                    value = (1 - fy) * ((1 - fx) * inPixel(x0, y0) + fx * inPixel(x1, y0)) +
                            fy * ((1 - fx) * inPixel(x0, y1) + fx * inPixel(x1, y1));
                }
                storePixel(out, value, outPixels + out.dataOffset + out.rowStride * oy + out.pixelStride * ox);
            }
        }
        output->AddRef();
        *result = output;
        return S_OK;
    }
};

class CDewarpComponent : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public Pixelbank::IDewarpComponent {
public:
    BEGIN_COM_MAP(CDewarpComponent)
        COM_INTERFACE_ENTRY(Pixelbank::IDewarpComponent)
    END_COM_MAP()

    HRESULT get_Operation(Pixelbank::IDewarpOperation** operation) override
    {
        if (!operation)
            return E_POINTER;
        auto object = Qyr::CreateComObjectEx<CDewarpOperation>();
        return object->QueryInterface(__uuidof(Pixelbank::IDewarpOperation), reinterpret_cast<void**>(operation));
    }
};

} // namespace PixelbankStandIn::dewarp

namespace PixelbankStandIn::detail {

HRESULT CreateDewarpComponentObject(REFIID iid, void** ppv)
{
    return CreatePixelbankObject<dewarp::CDewarpComponent>(iid, ppv);
}
HRESULT CreateDewarpPointObject(REFIID iid, void** ppv)
{
    return CreatePixelbankObject<dewarp::CDewarpPoint>(iid, ppv);
}
HRESULT CreateDewarpSizeObject(REFIID iid, void** ppv)
{
    return CreatePixelbankObject<dewarp::CDewarpSize>(iid, ppv);
}

} // namespace PixelbankStandIn::detail
