// The dewarp component with its point and size value classes.
#include "pixelbank/Dewarp.h"
#include "PixelbankInternals.h"

#include "ComErrors/ExceptionTranslator.h"
#include "ComEvents/CComObjectEx.h"

#include <atlcom.h>
#include <atldispatch.h>
#include <comstandin.h>
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace PixelbankStandIn::dewarp {

// Undoes a perspective-like distortion of a grey image: the operation visits each output pixel,
// maps it back through an inverse model to a fractional input position and mixes the four
// neighbours there. The component is the entry point, creating points, sizes and operations and
// handing a new operation its current outside value. An operation keeps the parameters of its last
// accepted run, so a later point query uses the same geometry, while the two centres come from the
// caller each time. Formats are checked before pixels are touched, because the load and store
// helpers rely on it. The last function describes the interfaces for the type library.
HRESULT dewarpError(HRESULT hr, const wchar_t* text)
{
    return detail::PixelbankError(hr, text);
}

// IDispatchImpl answers GetIDsOfNames and Invoke from the type information of this library id and
// version 1.0, so calls by name depend on the descriptions built in DewarpTypes.
template <class Itf>
using DualBase = ATL::IDispatchImpl<Itf, &__uuidof(Itf), &Pixelbank::LIBID_Pixelbank, 1, 0>;

// A point starts at (0, 0). Its accessors are single comma expressions: the assignment runs first
// and S_OK is the result, while a null out pointer gives E_POINTER.
class CDewarpPoint : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public DualBase<Pixelbank::IDewarpPoint> {
public:
    BEGIN_COM_MAP(CDewarpPoint)
        COM_INTERFACE_ENTRY(Pixelbank::IDewarpPoint)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    double m_x = 0.0;
    double m_y = 0.0;

    HRESULT get_X(double* value) override { return value ? (*value = m_x, S_OK) : E_POINTER; }
    HRESULT put_X(double value) override { return m_x = value, S_OK; }
    HRESULT get_Y(double* value) override { return value ? (*value = m_y, S_OK) : E_POINTER; }
    HRESULT put_Y(double value) override { return m_y = value, S_OK; }
};

// Holds any LONG pair, negative ones included; the values are first judged in Dewarp, which
// compares them with the output image.
class CDewarpSize : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public DualBase<Pixelbank::IDewarpSize> {
public:
    BEGIN_COM_MAP(CDewarpSize)
        COM_INTERFACE_ENTRY(Pixelbank::IDewarpSize)
        COM_INTERFACE_ENTRY(IDispatch)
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
    // A 12-bit depth gives 16, while 8, 24 and 32 come back unchanged. Other encodings keep their
    // depth, so a 12-bit depth of encoding 2 stays 12 and is refused by both format checks.
    if ((l.encoding == 0 || l.encoding == 1) && l.bitsPerPixel > 8 && l.bitsPerPixel <= 16)
        return 16;
    return l.bitsPerPixel;
}

// One grey pixel as a double, and back with rounding and clamping to the target's range.
bool readablePixel(const RawImageLayout& l)
{
    // Wider than writablePixel: 32-bit integers and 64-bit floats can be read but not written.
    // Must hold before loadPixel is used, which returns 0.0 for a format it doesn't know.
    const LONG bits = storageBits(l);
    if (l.encoding == 0 || l.encoding == 1)
        return bits == 8 || bits == 16 || bits == 32;
    return l.encoding == 2 && (bits == 32 || bits == 64);
}

double loadPixel(const RawImageLayout& l, const BYTE* p)
{
    // The key is encoding times 100 plus storage bits: signed 12-bit gives 1 * 100 + 16 = 116.
    // Keys are unique only for checked formats, since encoding 0 with 108 bits would also give
    // 108, the key of signed 8-bit.
    switch (l.encoding * 100 + storageBits(l)) {
    case 8: return *p;
    // memcpy rather than a pointer cast, because offset and strides come from the image
    // description and need not align the pixel for its type.
    case 16: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 32: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    // The cast restores the sign: byte 200 becomes -56.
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
    // T is at most 16 bits wide here, so both limits are exact as doubles.
    const double lo = static_cast<double>(std::numeric_limits<T>::min());
    const double hi = static_cast<double>(std::numeric_limits<T>::max());
    // Clamping comes before the cast because converting a double outside T's range is undefined.
    // Halves round away from zero: 2.5 gives 3, and for uint8_t 300.4 gives 255 and -7 gives 0.
    const T v = static_cast<T>(std::clamp(std::round(value), lo, hi));
    std::memcpy(p, &v, sizeof v);
}

void storePixel(const RawImageLayout& l, double value, BYTE* p)
{
    // Same key as loadPixel, with cases for just the formats writablePixel accepts; another format
    // leaves the target bytes untouched. A 12-bit image clamps to its 16-bit storage, 0 to 65535.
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
    // Shared by Dewarp and IsOutputFormatSupported, so the answer given to a caller matches what a
    // run accepts. A new format needs a case in storePixel as well.
    const LONG bits = storageBits(l);
    return ((l.encoding == 0 || l.encoding == 1) && (bits == 8 || bits == 16)) || (l.encoding == 2 && bits == 32);
}

// The mapping with its sines and cosines worked out once, so a run doesn't repeat them per pixel.
// ModelOf fills it by position, so the order of the fields matters.
struct DewarpModel {
    double a, b, cosIn, sinIn, cosOut, sinOut, scaling;
    double inX, inY, outX, outY;

    // Output pixel -> input pixel; false when the point has no preimage.
    bool Invert(double ox, double oy, double& ix, double& iy) const
    {
        // The output centre is in unscaled units: with scaling 2 and outX 3, output column 10
        // gives 10 / 2 - 3 = 2. The scaling must not be 0, which both callers check beforehand.
        const double qx = ox / scaling - outX;
        const double qy = oy / scaling - outY;
        // Undo rotateOut.
        const double X = cosOut * qx + sinOut * qy;
        const double Y = -sinOut * qx + cosOut * qy;
        // The divisor shrinks as Y nears a, and the input position runs off to infinity; at Y
        // equal to a there is no preimage.
        const double d = a - Y;
        if (d == 0.0)
            return false;
        // With a = b = 100, no rotation and X = Y = 50, d is 50 and both u and w become 100, so
        // the point lies twice as far from the input centre. At Y = 0 the divisor is a, giving u =
        // 0 and w = X: that line keeps its scale.
        const double u = Y * b / d;
        const double w = X * a / d;
        // Undo rotateIn: u = cos·dy − sin·dx, w = sin·dy + cos·dx.
        const double dy = cosIn * u + sinIn * w;
        const double dx = -sinIn * u + cosIn * w;
        ix = inX + dx;
        iy = inY + dy;
        // Catches overflow from a tiny divisor and NaN from parameters that are not finite. A true
        // result may still lie outside the input image; the caller checks that.
        return std::isfinite(ix) && std::isfinite(iy);
    }
};

// Kept as one struct so that a whole set can be copied under the mutex and a reader never mixes
// two runs. Dewarp fills it by position, so the order of the fields matters.
struct DewarpParameters {
    double a = 1.0, b = 1.0, rotateIn = 0.0, rotateOut = 0.0, scaling = 1.0;
};

DewarpModel ModelOf(const DewarpParameters& p, Pixelbank::IDewarpPoint* inputCentre, Pixelbank::IDewarpPoint* outputCentre)
{
    // The angles are in radians, as std::cos and std::sin take them. The centres start at 0 and
    // are then read from the point objects, so a later change to a point doesn't affect this
    // model.
    DewarpModel model{p.a, p.b, std::cos(p.rotateIn), std::sin(p.rotateIn), std::cos(p.rotateOut), std::sin(p.rotateOut),
                      p.scaling, 0, 0, 0, 0};
    inputCentre->get_X(&model.inX);
    inputCentre->get_Y(&model.inY);
    outputCentre->get_X(&model.outX);
    outputCentre->get_Y(&model.outY);
    return model;
}

// Declared ahead because InputPoint uses it before its definition.
HRESULT CreatePointValue(double x, double y, Pixelbank::IDewarpPoint** point);

// One configured run of the dewarp. m_outsideValue is set while the object is being created and
// only read afterwards; m_parameters can change at any time and is copied under m_mutex.
class CDewarpOperation : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public DualBase<Pixelbank::IDewarpOperation> {
public:
    BEGIN_COM_MAP(CDewarpOperation)
        COM_INTERFACE_ENTRY(Pixelbank::IDewarpOperation)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    double m_outsideValue = 0.0;

    // These properties work on the same set that Dewarp replaces, so after a run they show that
    // run's values.
    QYR_PIXELBANK_GUARDED_PROPERTY(double, A, m_parameters.a)
    QYR_PIXELBANK_GUARDED_PROPERTY(double, B, m_parameters.b)
    QYR_PIXELBANK_GUARDED_PROPERTY(double, RotateIn, m_parameters.rotateIn)
    QYR_PIXELBANK_GUARDED_PROPERTY(double, RotateOut, m_parameters.rotateOut)
    QYR_PIXELBANK_GUARDED_PROPERTY(double, Scaling, m_parameters.scaling)

    HRESULT InputPoint(double x, double y, Pixelbank::IDewarpPoint* inputCentre, Pixelbank::IDewarpPoint* outputCentre,
                       Pixelbank::IDewarpPoint** inputPoint) override
    {
        if (!inputCentre || !outputCentre || !inputPoint)
            return E_POINTER;
        *inputPoint = nullptr;
        DewarpParameters parameters;
        {
            // The lock covers just the copy, so the calls into the caller's point objects in
            // ModelOf run without it.
            std::lock_guard lock(m_mutex);
            parameters = m_parameters;
        }
        if (parameters.scaling == 0.0)
            return dewarpError(E_INVALIDARG, L"The scaling is 0.");
        double ix = 0, iy = 0;
        // Uses the same Invert as Dewarp, so the point is where Dewarp samples for that output
        // pixel, given the same centres. It isn't limited to the input image and may have negative
        // coordinates.
        if (!ModelOf(parameters, inputCentre, outputCentre).Invert(x, y, ix, iy))
            return dewarpError(E_FAIL, L"The output point has no preimage in the camera frame.");
        return CreatePointValue(ix, iy, inputPoint);
    }

    HRESULT Dewarp(Pixelbank::IRawImage2* input, double a, double b, Pixelbank::IDewarpPoint* inputCentre, double rotateIn,
                   Pixelbank::IDewarpPoint* outputCentre, double rotateOut, double scaling, Pixelbank::IDewarpSize* size,
                   VARIANT interpolation, Pixelbank::IRawImage2* output, Pixelbank::IRawImage2** result) override
    {
        if (!input || !inputCentre || !outputCentre || !size || !output || !result)
            return E_POINTER;
        *result = nullptr;
        // The type must be exactly VT_I4; a VT_I2 or VT_EMPTY zero is refused, as nothing is
        // converted.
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
        // The size serves as a cross-check; the loops below run over the output image's own
        // dimensions.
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
        // A timeout below 0 waits without limit for other threads. Both buffers hold their locks
        // until the smart pointers go at return, so early exits release them too.
        hr = input->LockRead(0, -1.0, &inBuffer);
        if (FAILED(hr))
            return hr;
        // Passing the same image as input and output fails here with
        // PIXELBANK_E_LOCKED_BY_THIS_THREAD, since this thread already holds its read lock.
        hr = output->LockWrite(0, -1.0, &outBuffer);
        if (FAILED(hr))
            return hr;
        const BYTE* inPixels = inBuffer->GetPointer(0);
        BYTE* outPixels = outBuffer->GetPointer(0);
        const DewarpParameters parameters{a, b, rotateIn, rotateOut, scaling};
        {
            // Stored only after the checks and both locks have succeeded, so a refused call leaves
            // the earlier parameters for InputPoint.
            std::lock_guard lock(m_mutex);
            m_parameters = parameters;
        }
        const DewarpModel model = ModelOf(parameters, inputCentre, outputCentre);
        // The strides are 64-bit, so the offsets are computed in 64 bits even for large images.
        const auto inPixel = [&](LONG x, LONG y) {
            return loadPixel(in, inPixels + in.dataOffset + in.rowStride * y + in.pixelStride * x);
        };
        // Going from output to input gives every output pixel exactly one value, with no holes
        // where the mapping stretches.
        for (LONG oy = 0; oy < out.height; ++oy) {
            for (LONG ox = 0; ox < out.width; ++ox) {
                double value = m_outsideValue;
                double ix = 0, iy = 0;
                // The range check also protects the casts to LONG below, as Invert can return very
                // large values. The last column and row count as inside: in a 640 wide image ix =
                // 639 is sampled, 639.2 gets the outside value.
                if (model.Invert(ox, oy, ix, iy) && ix >= 0.0 && iy >= 0.0 && ix <= in.width - 1 && iy <= in.height - 1) {
                    const LONG x0 = static_cast<LONG>(std::floor(ix));
                    const LONG y0 = static_cast<LONG>(std::floor(iy));
                    // Keeps the right neighbour inside the image. At ix = width - 1 both columns
                    // coincide and fx is 0, so the pixel is taken as it is.
                    const LONG x1 = std::min<LONG>(x0 + 1, in.width - 1);
                    const LONG y1 = std::min<LONG>(y0 + 1, in.height - 1);
                    const double fx = ix - x0, fy = iy - y0;
                    // For ix = 2.25 and iy = 1.5, fx is 0.25 and fy 0.5, so columns 2 and 3 weigh
                    // 0.375 and 0.125 in each of rows 1 and 2.
                    value = (1 - fy) * ((1 - fx) * inPixel(x0, y0) + fx * inPixel(x1, y0)) +
                            fy * ((1 - fx) * inPixel(x0, y1) + fx * inPixel(x1, y1));
                }
                // Runs for outside pixels too, so nothing of the output's earlier content remains.
                // The outside value is rounded and clamped like a sample: -1 becomes 0 in an
                // unsigned image.
                storePixel(out, value, outPixels + out.dataOffset + out.rowStride * oy + out.pixelStride * ox);
            }
        }
        // The result is the output image itself, not a copy; the added reference belongs to the
        // caller.
        output->AddRef();
        *result = output;
        return S_OK;
    }

private:
    std::mutex m_mutex;
    DewarpParameters m_parameters;
};

HRESULT CreatePointValue(double x, double y, Pixelbank::IDewarpPoint** point)
{
    return detail::CreateInitialisedObject<CDewarpPoint>(
        [&](CDewarpPoint& object) {
            object.m_x = x;
            object.m_y = y;
        },
        point);
}

// The caller owns the string and frees it with SysFreeString.
HRESULT DewarpText(const wchar_t* text, BSTR* value)
{
    if (!value)
        return E_POINTER;
    *value = SysAllocString(text);
    return *value ? S_OK : E_OUTOFMEMORY;
}

class CDewarpComponent : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public DualBase<Pixelbank::IDewarpComponent> {
public:
    BEGIN_COM_MAP(CDewarpComponent)
        COM_INTERFACE_ENTRY(Pixelbank::IDewarpComponent)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT get_Name(BSTR* name) override { return DewarpText(L"Dewarp", name); }
    HRESULT get_Version(BSTR* version) override { return DewarpText(L"1.0", version); }
    HRESULT get_InterpolationCount(LONG* count) override { return count ? (*count = 1, S_OK) : E_POINTER; }
    HRESULT GetInterpolationName(LONG index, BSTR* name) override
    {
        // Cleared first so that a bad index leaves no stale pointer. With a bad index even a null
        // name gives E_INVALIDARG; with index 0 DewarpText answers E_POINTER.
        if (name)
            *name = nullptr;
        if (index != 0)
            return dewarpError(E_INVALIDARG, L"The dewarp component offers interpolation 0 (bilinear) only.");
        return DewarpText(L"Bilinear", name);
    }
    HRESULT IsOutputFormatSupported(LONG encoding, LONG bitsPerPixel, VARIANT_BOOL* supported) override
    {
        if (!supported)
            return E_POINTER;
        // The check reads just encoding and depth, so the rest of the layout can stay 0. An
        // unsupported pair is an answer, not a failure: encoding 2 with 64 bits gives
        // VARIANT_FALSE and S_OK.
        RawImageLayout layout;
        layout.encoding = encoding;
        layout.bitsPerPixel = bitsPerPixel;
        *supported = writablePixel(layout) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT CreatePoint(double x, double y, Pixelbank::IDewarpPoint** point) override { return CreatePointValue(x, y, point); }
    HRESULT CreateSize(LONG width, LONG height, Pixelbank::IDewarpSize** size) override
    {
        return detail::CreateInitialisedObject<CDewarpSize>(
            [&](CDewarpSize& object) {
                object.m_width = width;
                object.m_height = height;
            },
            size);
    }
    HRESULT get_OutsideValue(double* value) override
    {
        if (!value)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *value = m_outsideValue;
        return S_OK;
    }
    HRESULT put_OutsideValue(double value) override
    {
        if (!std::isfinite(value))
            return dewarpError(E_INVALIDARG, L"The outside value is not finite.");
        std::lock_guard lock(m_mutex);
        m_outsideValue = value;
        return S_OK;
    }
    // Creates a new operation with default parameters on each call, so a client must keep the one
    // it configured. The outside value is copied now; a later put_OutsideValue affects only
    // operations fetched after it.
    HRESULT get_Operation(Pixelbank::IDewarpOperation** operation) override
    {
        double outside = 0.0;
        {
            std::lock_guard lock(m_mutex);
            outside = m_outsideValue;
        }
        return detail::CreateInitialisedObject<CDewarpOperation>([&](CDewarpOperation& object) { object.m_outsideValue = outside; },
                                                                 operation);
    }

private:
    std::mutex m_mutex;
    double m_outsideValue = 0.0;
};

} // namespace PixelbankStandIn::dewarp

namespace PixelbankStandIn::detail {

HRESULT CreateDewarpComponentObject(REFIID iid, void** ppv)
{
    return CreatePixelbankObject<dewarp::CDewarpComponent>(iid, ppv);
}
// A point made this way starts at (0, 0) and is filled through its setters, unlike one from
// CreatePoint.
HRESULT CreateDewarpPointObject(REFIID iid, void** ppv)
{
    return CreatePixelbankObject<dewarp::CDewarpPoint>(iid, ppv);
}
HRESULT CreateDewarpSizeObject(REFIID iid, void** ppv)
{
    return CreatePixelbankObject<dewarp::CDewarpSize>(iid, ppv);
}

} // namespace PixelbankStandIn::detail

std::vector<ComStandIn::TypeDescription> PixelbankStandIn::detail::DewarpTypes()
{
    using namespace ComStandIn;
    std::vector<TypeDescription> types;
    // The getter and setter of a property share one member id and differ in the kind of call.
    const auto valuePair = [](const wchar_t* first, const wchar_t* second, VARTYPE type) {
        return std::vector<FuncSpec>{PropGet(1, first, type), PropPut(1, first, type), PropGet(2, second, type),
                                     PropPut(2, second, type)};
    };
    types.push_back(DualInterface(__uuidof(Pixelbank::IDewarpPoint), L"IDewarpPoint", valuePair(L"X", L"Y", VT_R8)));
    types.push_back(DualInterface(__uuidof(Pixelbank::IDewarpSize), L"IDewarpSize", valuePair(L"Width", L"Height", VT_I4)));
    std::vector<FuncSpec> operation;
    // The five properties take ids 1 to 5 in list order, which leaves 6 for Dewarp and 7 for
    // InputPoint. Inserting a name moves the ids after it, and with them callers that bind by id.
    MEMBERID id = 1;
    for (const wchar_t* name : {L"A", L"B", L"RotateIn", L"RotateOut", L"Scaling"}) {
        operation.push_back(PropGet(id, name, VT_R8));
        operation.push_back(PropPut(id, name, VT_R8));
        ++id;
    }
    operation.push_back(Method(id++, L"Dewarp",
                               {In(L"input", PtrTo(L"IRawImage2")), In(L"a", VT_R8), In(L"b", VT_R8), In(L"inputCentre", PtrTo(L"IDewarpPoint")),
                                In(L"rotateIn", VT_R8), In(L"outputCentre", PtrTo(L"IDewarpPoint")), In(L"rotateOut", VT_R8),
                                In(L"scaling", VT_R8), In(L"size", PtrTo(L"IDewarpSize")), In(L"interpolation", VT_VARIANT),
                                In(L"output", PtrTo(L"IRawImage2")), RetVal(L"result", PtrTo(L"IRawImage2"))}));
    operation.push_back(Method(id, L"InputPoint",
                               {In(L"x", VT_R8), In(L"y", VT_R8), In(L"inputCentre", PtrTo(L"IDewarpPoint")),
                                In(L"outputCentre", PtrTo(L"IDewarpPoint")), RetVal(L"inputPoint", PtrTo(L"IDewarpPoint"))}));
    types.push_back(DualInterface(__uuidof(Pixelbank::IDewarpOperation), L"IDewarpOperation", operation));
    // The ids are written out here; the getter and setter of OutsideValue share 8.
    types.push_back(DualInterface(
        __uuidof(Pixelbank::IDewarpComponent), L"IDewarpComponent",
        {PropGet(1, L"Name", VT_BSTR), PropGet(2, L"Version", VT_BSTR), PropGet(3, L"InterpolationCount", VT_I4),
         Method(4, L"GetInterpolationName", {In(L"index", VT_I4), RetVal(L"name", VT_BSTR)}),
         Method(5, L"IsOutputFormatSupported", {In(L"encoding", VT_I4), In(L"bitsPerPixel", VT_I4), RetVal(L"supported", VT_BOOL)}),
         Method(6, L"CreatePoint", {In(L"x", VT_R8), In(L"y", VT_R8), RetVal(L"point", PtrTo(L"IDewarpPoint"))}),
         Method(7, L"CreateSize", {In(L"width", VT_I4), In(L"height", VT_I4), RetVal(L"size", PtrTo(L"IDewarpSize"))}),
         PropGet(8, L"OutsideValue", VT_R8), PropPut(8, L"OutsideValue", VT_R8), PropGet(9, L"Operation", PtrTo(L"IDewarpOperation"))}));
    return types;
}
