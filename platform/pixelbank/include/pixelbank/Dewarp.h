#pragma once
// The imaging library's dewarp component: resamples a viewing-screen camera frame onto the
// square grid of the screen plane. The model (all lengths in input pixels): a camera point p is
// taken relative to the input centre and turned by rotateIn into (u, w) (u along the rows);
// X = w·b / (b + u), Y = u·a / (b + u); the screen point (X, Y) is turned by rotateOut, the
// output centre added, and the sum multiplied by scaling. The operation inverts this in closed
// form for every output pixel and interpolates the input bilinearly; pixels that map outside
// the input are 0.

#include "pixelbank/Pixelbank.h"

#include <oaidl.h>

namespace Pixelbank {

struct IDewarpPoint : IUnknown {
    QYR_COM_UUID(IDewarpPoint, "DD93DF21-7691-49D5-B7CF-0422DDEFFF1E");
    virtual HRESULT get_X(double* value) = 0;
    virtual HRESULT put_X(double value) = 0;
    virtual HRESULT get_Y(double* value) = 0;
    virtual HRESULT put_Y(double value) = 0;
};

struct IDewarpSize : IUnknown {
    QYR_COM_UUID(IDewarpSize, "0D551B9B-9BE0-4189-B20E-B6B84D8BFA29");
    virtual HRESULT get_Width(LONG* value) = 0;
    virtual HRESULT put_Width(LONG value) = 0;
    virtual HRESULT get_Height(LONG* value) = 0;
    virtual HRESULT put_Height(LONG value) = 0;
};

struct IDewarpOperation : IUnknown {
    QYR_COM_UUID(IDewarpOperation, "7A3F0E52-1C94-4B8D-A6E0-35D2F18C4B07");
    // Fills `output` (its size must be `size`; 8- or 16-bit integer or 32-bit float grey) from
    // `input` and hands it back in `result`. `interpolation` VT_I4 0 is bilinear (the only one).
    virtual HRESULT Dewarp(IRawImage2* input, double a, double b, IDewarpPoint* inputCentre, double rotateIn,
                           IDewarpPoint* outputCentre, double rotateOut, double scaling, IDewarpSize* size,
                           VARIANT interpolation, IRawImage2* output, IRawImage2** result) = 0;
};

struct IDewarpComponent : IUnknown {
    QYR_COM_UUID(IDewarpComponent, "B72212E6-F212-428C-855E-570D0A6C1305");
    virtual HRESULT get_Operation(IDewarpOperation** operation) = 0;
};

// {2ABDAC8B-B157-4AAE-8A79-0CE548A5C780}
inline constexpr CLSID CLSID_DewarpComponent = {0x2ABDAC8B, 0xB157, 0x4AAE, {0x8A, 0x79, 0x0C, 0xE5, 0x48, 0xA5, 0xC7, 0x80}};
// {F69ACA0E-05F9-4AE7-A485-CDC64B23336D}
inline constexpr CLSID CLSID_DewarpPoint = {0xF69ACA0E, 0x05F9, 0x4AE7, {0xA4, 0x85, 0xCD, 0xC6, 0x4B, 0x23, 0x33, 0x6D}};
// {2B35BF49-D68C-4B0C-AE00-79E33A8C5DD0}
inline constexpr CLSID CLSID_DewarpSize = {0x2B35BF49, 0xD68C, 0x4B0C, {0xAE, 0x00, 0x79, 0xE3, 0x3A, 0x8C, 0x5D, 0xD0}};

} // namespace Pixelbank
