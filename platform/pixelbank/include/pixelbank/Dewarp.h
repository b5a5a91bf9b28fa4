#pragma once
// The imaging library's dewarp component: resamples a viewing-screen camera frame onto the
// square grid of the screen plane. The model (all lengths in input pixels): a camera point p is
// taken relative to the input centre and turned by rotateIn into (u, w) (u along the rows);
// X = w·b / (b + u), Y = u·a / (b + u); the screen point (X, Y) is turned by rotateOut, the
// output centre added, and the sum multiplied by scaling. The operation inverts this in closed
// form for every output pixel and interpolates the input bilinearly; pixels that map outside
// the input take the component's outside value (0 unless set).

#include "pixelbank/Pixelbank.h"

#include <oaidl.h>

namespace Pixelbank {

// The dewarp interfaces are dual interfaces of the type library Pixelbank 1.0; positions count
// from QueryInterface (0), so the first own method is position 7.

// A point in pixels: 7 get_X, 8 put_X, 9 get_Y, 10 put_Y.
struct IDewarpPoint : IDispatch {
    QYR_COM_UUID(IDewarpPoint, "DD93DF21-7691-49D5-B7CF-0422DDEFFF1E");
    virtual HRESULT get_X(double* value) = 0;
    virtual HRESULT put_X(double value) = 0;
    virtual HRESULT get_Y(double* value) = 0;
    virtual HRESULT put_Y(double value) = 0;
};

// A size in pixels: 7 get_Width, 8 put_Width, 9 get_Height, 10 put_Height.
struct IDewarpSize : IDispatch {
    QYR_COM_UUID(IDewarpSize, "0D551B9B-9BE0-4189-B20E-B6B84D8BFA29");
    virtual HRESULT get_Width(LONG* value) = 0;
    virtual HRESULT put_Width(LONG value) = 0;
    virtual HRESULT get_Height(LONG* value) = 0;
    virtual HRESULT put_Height(LONG value) = 0;
};

// One dewarp operation. Its model parameters (positions 7 to 16, a getter then a setter each:
// a, b, rotateIn, rotateOut, scaling; new operations start with a = b = scaling = 1 and no
// rotation) are the ones `Dewarp` used last, or the ones set; `InputPoint` maps with them.
struct IDewarpOperation : IDispatch {
    QYR_COM_UUID(IDewarpOperation, "7A3F0E52-1C94-4B8D-A6E0-35D2F18C4B07");
    virtual HRESULT get_A(double* value) = 0;
    virtual HRESULT put_A(double value) = 0;
    virtual HRESULT get_B(double* value) = 0;
    virtual HRESULT put_B(double value) = 0;
    virtual HRESULT get_RotateIn(double* value) = 0;
    virtual HRESULT put_RotateIn(double value) = 0;
    virtual HRESULT get_RotateOut(double* value) = 0;
    virtual HRESULT put_RotateOut(double value) = 0;
    virtual HRESULT get_Scaling(double* value) = 0;
    virtual HRESULT put_Scaling(double value) = 0;
    // Position 17: takes a, b, rotateIn, rotateOut and scaling as its parameters, then fills
    // `output` (its size must be `size`; 8- or 16-bit integer or 32-bit float grey) from `input`
    // and hands it back in `result`. `interpolation` VT_I4 0 is bilinear (the only one).
    virtual HRESULT Dewarp(IRawImage2* input, double a, double b, IDewarpPoint* inputCentre, double rotateIn,
                           IDewarpPoint* outputCentre, double rotateOut, double scaling, IDewarpSize* size,
                           VARIANT interpolation, IRawImage2* output, IRawImage2** result) = 0;
    // Position 18: the input pixel that the output pixel (x, y) is taken from, with the current
    // parameters and the centres given; E_FAIL when the point has no preimage.
    virtual HRESULT InputPoint(double x, double y, IDewarpPoint* inputCentre, IDewarpPoint* outputCentre,
                               IDewarpPoint** inputPoint) = 0;
};

// The component: what it offers (7 to 11), value objects (12, 13), the value of output pixels
// without a preimage (14, 15; 0 at first, handed to the operations made after it is set) and the
// operation (16).
struct IDewarpComponent : IDispatch {
    QYR_COM_UUID(IDewarpComponent, "B72212E6-F212-428C-855E-570D0A6C1305");
    virtual HRESULT get_Name(BSTR* name) = 0;              // "Dewarp"
    virtual HRESULT get_Version(BSTR* version) = 0;        // "1.0"
    virtual HRESULT get_InterpolationCount(LONG* count) = 0;
    // The name of interpolation `index` (0: "Bilinear"); another index is E_INVALIDARG.
    virtual HRESULT GetInterpolationName(LONG index, BSTR* name) = 0;
    // Whether the operation writes output images of this encoding and bit count.
    virtual HRESULT IsOutputFormatSupported(LONG encoding, LONG bitsPerPixel, VARIANT_BOOL* supported) = 0;
    virtual HRESULT CreatePoint(double x, double y, IDewarpPoint** point) = 0;
    virtual HRESULT CreateSize(LONG width, LONG height, IDewarpSize** size) = 0;
    virtual HRESULT get_OutsideValue(double* value) = 0;
    virtual HRESULT put_OutsideValue(double value) = 0;
    // Position 16: a new dewarp operation.
    virtual HRESULT get_Operation(IDewarpOperation** operation) = 0;
};

// {2ABDAC8B-B157-4AAE-8A79-0CE548A5C780}
inline constexpr CLSID CLSID_DewarpComponent = {0x2ABDAC8B, 0xB157, 0x4AAE, {0x8A, 0x79, 0x0C, 0xE5, 0x48, 0xA5, 0xC7, 0x80}};
// {F69ACA0E-05F9-4AE7-A485-CDC64B23336D}
inline constexpr CLSID CLSID_DewarpPoint = {0xF69ACA0E, 0x05F9, 0x4AE7, {0xA4, 0x85, 0xCD, 0xC6, 0x4B, 0x23, 0x33, 0x6D}};
// {2B35BF49-D68C-4B0C-AE00-79E33A8C5DD0}
inline constexpr CLSID CLSID_DewarpSize = {0x2B35BF49, 0xD68C, 0x4B0C, {0xAE, 0x00, 0x79, 0xE3, 0x3A, 0x8C, 0x5D, 0xD0}};

} // namespace Pixelbank
