#pragma once
// The raw-image library: an image description (format), a factory that makes images from a
// description, the image itself and the pixel-buffer objects that lock its pixels for reading or
// writing and hand out their address.
//
// The description, the image and the factory are dual interfaces of the type library Pixelbank
// 1.0; positions count from QueryInterface (0), so the first method after IDispatch is position 7.
// The pixel buffer derives from IUnknown alone.

#include <oaidl.h>
#include <winerror.h>

namespace Pixelbank {

// {5B0E7C41-2A96-4D3E-8F15-7C9A1E3D5B20} (our own: the library's id is not fixed elsewhere)
inline constexpr GUID LIBID_Pixelbank = {0x5B0E7C41, 0x2A96, 0x4D3E, {0x8F, 0x15, 0x7C, 0x9A, 0x1E, 0x3D, 0x5B, 0x20}};

// A lock request that conflicts with a lock the same thread already holds on the same image
// (a write while it reads or writes, a read while it writes). Waiting would never end, so the
// request fails at once.
inline constexpr HRESULT PIXELBANK_E_LOCKED_BY_THIS_THREAD = HRESULT_FROM_WIN32(1131);   // ERROR_POSSIBLE_DEADLOCK
// A lock request from another thread's conflicting lock did not clear within its time limit.
inline constexpr HRESULT PIXELBANK_E_LOCK_TIMEOUT = HRESULT_FROM_WIN32(1460);           // ERROR_TIMEOUT

// The seven values of an image, a getter then a setter each (positions 7 to 20), all 32-bit:
// width, height, bits per pixel, encoding (0 unsigned, 1 signed, 2 floating point, others complex
// and colour kinds), data offset (bytes from the pixel address to the first pixel), pixel stride
// and row stride (bytes; 0 means "packed", see the factory).
struct IRawImageFormat : IDispatch {
    QYR_COM_UUID(IRawImageFormat, "54AC22AF-27CC-4BE3-AA92-3CF5E1D27EE4");
    virtual HRESULT get_Width(LONG* value) = 0;
    virtual HRESULT put_Width(LONG value) = 0;
    virtual HRESULT get_Height(LONG* value) = 0;
    virtual HRESULT put_Height(LONG value) = 0;
    virtual HRESULT get_BitsPerPixel(LONG* value) = 0;
    virtual HRESULT put_BitsPerPixel(LONG value) = 0;
    virtual HRESULT get_Encoding(LONG* value) = 0;
    virtual HRESULT put_Encoding(LONG value) = 0;
    virtual HRESULT get_DataOffset(LONG* value) = 0;
    virtual HRESULT put_DataOffset(LONG value) = 0;
    virtual HRESULT get_PixelStride(LONG* value) = 0;
    virtual HRESULT put_PixelStride(LONG value) = 0;
    virtual HRESULT get_RowStride(LONG* value) = 0;
    virtual HRESULT put_RowStride(LONG value) = 0;
};

// A lock on an image's pixels, read or write, held while this object lives. It keeps the image
// (and so its memory) alive. May be released on any thread.
struct IRawImageBuffer : IUnknown {
    QYR_COM_UUID(IRawImageBuffer, "6E2A19C4-3B7D-4F08-9A15-2C4D6E8F0A31");
    // Position 3: the pixel address of a plane (only plane 0 exists; another gives null). No
    // HRESULT. The first pixel lies at this address plus the data offset; the address is aligned
    // to 64 bytes and the same for every lock of the image.
    virtual BYTE* GetPointer(LONG plane) = 0;
    // Position 4: the bytes from the pixel address to the end of the memory.
    virtual HRESULT get_Size(LONGLONG* bytes) = 0;
    // Position 5: 0 for a read lock, 1 for a write lock.
    virtual HRESULT get_Mode(LONG* mode) = 0;
};

struct IRawImage2 : IDispatch {
    QYR_COM_UUID(IRawImage2, "4D0A2A89-9600-4E65-9F1D-A6AA74568D04");
    // Position 7: a new description object with the image's values (changing it changes nothing).
    virtual HRESULT get_Format(IRawImageFormat** format) = 0;
    // Position 8: a read lock on a plane (0). Any number of read locks may be held at once, from
    // any threads. Waits while another thread holds a write lock, at most timeoutSeconds (below 0:
    // without limit; 0: not at all), then PIXELBANK_E_LOCK_TIMEOUT. A write lock of the calling
    // thread gives PIXELBANK_E_LOCKED_BY_THIS_THREAD at once.
    virtual HRESULT LockRead(LONG plane, double timeoutSeconds, IRawImageBuffer** buffer) = 0;
    // Position 9: the write lock on a plane (0): the only lock held while it lives. Waits for the
    // other threads' locks as LockRead does; any lock of the calling thread gives
    // PIXELBANK_E_LOCKED_BY_THIS_THREAD at once.
    virtual HRESULT LockWrite(LONG plane, double timeoutSeconds, IRawImageBuffer** buffer) = 0;
    // Position 10: the image's size as a QyrComTypesLib::ISize2DInt.
    virtual HRESULT get_Size(IUnknown** size) = 0;
    // Position 11: adds a sink told of every refresh of the pixels (flag: 1 to be told; kept for
    // the library's other kinds of notice). The image keeps a counted reference until the sink is
    // unregistered or the image goes. Images that cannot refresh answer E_NOTIMPL.
    virtual HRESULT RegisterEvents(struct IRawImageEvents* sink, LONG flag)
    {
        (void)sink;
        (void)flag;
        return E_NOTIMPL;
    }
    // Position 12: removes a sink (S_FALSE when it was not registered).
    virtual HRESULT UnregisterEvents(struct IRawImageEvents* sink)
    {
        (void)sink;
        return E_NOTIMPL;
    }
    // Position 13: said by the code that has refreshed the pixels: tells every registered sink, on
    // the calling thread, in registration order; answers the first failing sink's HRESULT.
    virtual HRESULT NotifyRefreshed() { return E_NOTIMPL; }
};

// The refresh notice of a raw image (registered with IRawImage2::RegisterEvents).
struct IRawImageEvents : IUnknown {
    QYR_COM_UUID(IRawImageEvents, "7E5B7C2A-3B1B-4D79-8B06-418D328A6EAE");
    // Position 3: the pixels were refreshed; the argument is the sink's registration flag.
    virtual HRESULT ImageRefreshed(LONG flag) = 0;
};

// Creation modes of IRawImageFactory::CreateImage.
enum RawImageCreationMode : LONG {
    // The library lays the pixels out: packed rows, data offset 0; the description's offset and
    // strides are ignored.
    RawImageCreatePacked = 1,
    // The description's data offset and strides are used as given; a stride left 0 is packed.
    RawImageCreateAsDescribed = 2,
};

struct IRawImageFactory : IDispatch {
    QYR_COM_UUID(IRawImageFactory, "B7BC66C3-FBB3-456D-AFA1-D185994211D0");
    // Position 7: a new image of the description, in a creation mode above. Pixels start zeroed.
    // Bits per pixel 1 to 128 (stored in (bits + 7) / 8 bytes); width and height above 0. Bad
    // values: E_INVALIDARG with error information.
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

// Reads every value of an image's description; E_POINTER for a null image. With `pixels`, also
// the pixel address, WITHOUT a lock: for the code that made the image and has not handed it out
// yet, or that only reads pixels nobody writes any more (the pipeline's frames).
HRESULT ReadLayout(Pixelbank::IRawImage2* image, RawImageLayout& layout, BYTE** pixels);
// A new zeroed image with packed rows.
HRESULT CreatePackedImage(LONG width, LONG height, LONG bitsPerPixel, LONG encoding, Pixelbank::IRawImage2** image);
// The same with the pixels left as the memory holds them (not zeroed): for a maker that writes
// every pixel before it hands the image out.
HRESULT CreatePackedImageToFill(LONG width, LONG height, LONG bitsPerPixel, LONG encoding, Pixelbank::IRawImage2** image);
// The packed strides of a width and bit depth: pixel stride (bits + 7) / 8, row stride that
// times the width.
RawImageLayout PackedLayout(LONG width, LONG height, LONG bitsPerPixel, LONG encoding);

} // namespace PixelbankStandIn
