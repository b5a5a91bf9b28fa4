/*
 * Declares size, range and rectangle interfaces for COM value objects, with the class ids by which
 * such objects are created. A caller reads a component through a pointer argument and gets success
 * or failure as the HRESULT. The order of the virtual methods is the binary contract, so members
 * can't be reordered or inserted without breaking callers already built. MetadataLib/ComTypes.h
 * defines several of the same names in the same namespace, so a source file can include just one
 * of the two headers.
 */
#pragma once
// The common COM value objects: sizes, ranges and rectangles. Dual interfaces; one
// getter-setter pair per component, in component order.

#include <oaidl.h>

namespace QyrComTypesLib {

// {6A0C2F11-5D3E-4B7A-9C21-0E4F6A8B1C01}: ours, the library's LIBID.
inline constexpr GUID LIBID_QyrComTypesLib = {0x6A0C2F11, 0x5D3E, 0x4B7A, {0x9C, 0x21, 0x0E, 0x4F, 0x6A, 0x8B, 0x1C, 0x01}};

struct ISize2DInt : IDispatch {
    QYR_COM_UUID(ISize2DInt, "0C0C290F-E05C-49D1-BF0C-FDB2C033BAA6");
    virtual HRESULT get_Width(LONG* value) = 0;
    virtual HRESULT put_Width(LONG value) = 0;
    virtual HRESULT get_Height(LONG* value) = 0;
    virtual HRESULT put_Height(LONG value) = 0;
};

// The bounds are named by position alone; the interface doesn't say whether the second is an end
// or a count.
struct IRangeInt : IDispatch {
    QYR_COM_UUID(IRangeInt, "3B8E6D21-7A4C-4E95-8F13-5D2C7B9A0E42");
    virtual HRESULT get_First(LONG* value) = 0;
    virtual HRESULT put_First(LONG value) = 0;
    virtual HRESULT get_Second(LONG* value) = 0;
    virtual HRESULT put_Second(LONG value) = 0;
};

// Left, top, width, height.
struct IRectangleInt : IDispatch {
    QYR_COM_UUID(IRectangleInt, "5DD217C2-7390-47C4-96A8-0E64F264FA18");
    virtual HRESULT get_Left(LONG* value) = 0;
    virtual HRESULT put_Left(LONG value) = 0;
    virtual HRESULT get_Top(LONG* value) = 0;
    virtual HRESULT put_Top(LONG value) = 0;
    // Width and height are extents, not edges: left 10 and width 30 put the right edge at 40.
    virtual HRESULT get_Width(LONG* value) = 0;
    virtual HRESULT put_Width(LONG value) = 0;
    virtual HRESULT get_Height(LONG* value) = 0;
    virtual HRESULT put_Height(LONG value) = 0;
};

// Left, top, width, height as doubles.
struct IRectangleFloat : IDispatch {
    QYR_COM_UUID(IRectangleFloat, "073BB467-C2B2-462C-BBF5-BC710977EB92");
    virtual HRESULT get_Left(double* value) = 0;
    virtual HRESULT put_Left(double value) = 0;
    virtual HRESULT get_Top(double* value) = 0;
    virtual HRESULT put_Top(double value) = 0;
    // Extents may be fractions too: left 0.25 and width 0.5 put the right edge at 0.75.
    virtual HRESULT get_Width(double* value) = 0;
    virtual HRESULT put_Width(double value) = 0;
    virtual HRESULT get_Height(double* value) = 0;
    virtual HRESULT put_Height(double value) = 0;
};

// {CF088B0B-1867-4C53-8DAF-6BA0268CDFBC}
inline constexpr CLSID CLSID_Size2DInt = {0xCF088B0B, 0x1867, 0x4C53, {0x8D, 0xAF, 0x6B, 0xA0, 0x26, 0x8C, 0xDF, 0xBC}};
// {A6F675B0-803F-40AE-A4E3-60D89F92B5DF}
inline constexpr CLSID CLSID_RectangleInt = {0xA6F675B0, 0x803F, 0x40AE, {0xA4, 0xE3, 0x60, 0xD8, 0x9F, 0x92, 0xB5, 0xDF}};
// {7C501DC9-328E-4F3B-AAC8-543D91709D67}
inline constexpr CLSID CLSID_RectangleFloat = {0x7C501DC9, 0x328E, 0x4F3B, {0xAA, 0xC8, 0x54, 0x3D, 0x91, 0x70, 0x9D, 0x67}};
// {3B8E6D22-7A4C-4E95-8F13-5D2C7B9A0E42}: ours.
inline constexpr CLSID CLSID_RangeInt = {0x3B8E6D22, 0x7A4C, 0x4E95, {0x8F, 0x13, 0x5D, 0x2C, 0x7B, 0x9A, 0x0E, 0x42}};

} // namespace QyrComTypesLib
