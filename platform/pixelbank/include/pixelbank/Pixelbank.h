#pragma once
// The raw-image library: an image description (format), a factory that makes images from a
// description, the image itself and its pixel-data object that hands out the pixel memory.
// Interfaces derive from IUnknown; their methods follow in the order listed.

#include <unknwn.h>
#include <wtypes.h>

namespace Pixelbank {

// Width, height, bits per pixel, encoding (0 unsigned, 1 signed, 2 floating point, others for
// complex and colour kinds), data offset, pixel stride and row stride (bytes); a getter then a
// setter each.
struct IRawImageFormat : IUnknown {
    QYR_COM_UUID(IRawImageFormat, "54AC22AF-27CC-4BE3-AA92-3CF5E1D27EE4");
    virtual HRESULT get_Width(LONG* value) = 0;
    virtual HRESULT put_Width(LONG value) = 0;
    virtual HRESULT get_Height(LONG* value) = 0;
    virtual HRESULT put_Height(LONG value) = 0;
    virtual HRESULT get_BitsPerPixel(LONG* value) = 0;
    virtual HRESULT put_BitsPerPixel(LONG value) = 0;
    virtual HRESULT get_Encoding(LONG* value) = 0;
    virtual HRESULT put_Encoding(LONG value) = 0;
    virtual HRESULT get_DataOffset(LONGLONG* value) = 0;
    virtual HRESULT put_DataOffset(LONGLONG value) = 0;
    virtual HRESULT get_PixelStride(LONGLONG* value) = 0;
    virtual HRESULT put_PixelStride(LONGLONG value) = 0;
    virtual HRESULT get_RowStride(LONGLONG* value) = 0;
    virtual HRESULT put_RowStride(LONGLONG value) = 0;
};

// The pixel memory of one image; the pointer stays valid while the object lives.
struct IRawImageData : IUnknown {
    QYR_COM_UUID(IRawImageData, "6E2A19C4-3B7D-4F08-9A15-2C4D6E8F0A31");
    // Buffer 0 is the only buffer; another index is E_INVALIDARG.
    virtual HRESULT GetPointer(LONG buffer, BYTE** data) = 0;
    virtual HRESULT get_Size(LONGLONG* bytes) = 0;
};

struct IRawImage2 : IUnknown {
    QYR_COM_UUID(IRawImage2, "4D0A2A89-9600-4E65-9F1D-A6AA74568D04");
    // A new description object with the image's values.
    virtual HRESULT get_Format(IRawImageFormat** format) = 0;
    // The image's size as a QyrComTypesLib::ISize2DInt.
    virtual HRESULT get_Size(IUnknown** size) = 0;
    virtual HRESULT get_Data(IRawImageData** data) = 0;
};

struct IRawImageFactory : IUnknown {
    QYR_COM_UUID(IRawImageFactory, "B7BC66C3-FBB3-456D-AFA1-D185994211D0");
    // Mode 1 picks packed strides when the description leaves them 0; mode 2 takes them as
    // given. The pixels start zeroed.
    virtual HRESULT CreateImage(IRawImageFormat* format, LONG mode, IRawImage2** image) = 0;
};

// {C2BD2814-53E6-4F41-9624-60E6722C55CD}
inline constexpr CLSID CLSID_RawImageFormat = {0xC2BD2814, 0x53E6, 0x4F41, {0x96, 0x24, 0x60, 0xE6, 0x72, 0x2C, 0x55, 0xCD}};
// {7320FCC9-89F2-4086-AAA3-71D047541C23}
inline constexpr CLSID CLSID_RawImageFactory = {0x7320FCC9, 0x89F2, 0x4086, {0xAA, 0xA3, 0x71, 0xD0, 0x47, 0x54, 0x1C, 0x23}};

} // namespace Pixelbank

namespace PixelbankStandIn {

// Plain values of a description, for code that builds images directly.
struct RawImageLayout {
    LONG width = 0;
    LONG height = 0;
    LONG bitsPerPixel = 0;
    LONG encoding = 0;
    LONGLONG dataOffset = 0;
    LONGLONG pixelStride = 0;
    LONGLONG rowStride = 0;
};

// Reads every value of an image's description; E_POINTER for a null image.
HRESULT ReadLayout(Pixelbank::IRawImage2* image, RawImageLayout& layout, BYTE** pixels);
// A new zeroed image with packed rows.
HRESULT CreatePackedImage(LONG width, LONG height, LONG bitsPerPixel, LONG encoding, Pixelbank::IRawImage2** image);

} // namespace PixelbankStandIn
