#pragma once
// The raw-image library's image files: the image-file factory opens a file into an image-file
// object, whose image is an IRawImage2 holding the file's pixels. Read: TIFF (through libtiff;
// one grey channel of 8-, 16- or 32-bit integers, signed or not, or 32-bit floating point, and
// 8-bit RGB) and the library's own raw files (".qri", see README.md).
//
// Both interfaces are dual interfaces of the type library Pixelbank 1.0; positions count from
// QueryInterface (0), so the first own method is position 7.

#include "pixelbank/Pixelbank.h"

#include <string>

namespace Pixelbank {

struct IImageFile : IDispatch {
    QYR_COM_UUID(IImageFile, "5C1E7A20-8F4B-4D36-9E21-0B7F3C6A9D14");
    // Position 7: the path the file was opened with.
    virtual HRESULT get_Path(BSTR* path) = 0;
    // Position 8: the kind of file: "TIFF" or "QRI".
    virtual HRESULT get_FileType(BSTR* type) = 0;
    // Position 9: the images the file holds (a TIFF's directories; 1 for a raw file). The image
    // read is the first.
    virtual HRESULT get_ImageCount(LONG* count) = 0;
    // Position 10: the image read from the file (the same object on every call).
    virtual HRESULT get_Image(IRawImage2** image) = 0;
    // Position 11: ends the use of the file: the image stays valid, the object gives no further
    // image (E_UNEXPECTED).
    virtual HRESULT Close() = 0;
};

// A file being written: one image, written by WriteImage and put in place by Finish. The pixels
// are encoded at WriteImage (under a read lock of the image); Finish writes them under a
// temporary name beside the target and renames that over the target (Win32Save::SafeSave), so a
// failed write leaves no partial file and an earlier file under the name as it was; a target this
// process may not write is refused. The format follows from the target's extension (see
// README.md).
struct IImageFileWriter : IDispatch {
    QYR_COM_UUID(IImageFileWriter, "8A3F5D21-6C4E-4B9A-B7D2-1E0F9C8A6B53");
    // Position 7: the target path.
    virtual HRESULT get_Path(BSTR* path) = 0;
    // Position 8: the format: "TIFF", "MRC", "RAW", "PNG", "JPG" or "BMP".
    virtual HRESULT get_FileType(BSTR* type) = 0;
    // Position 9: puts the file in place. E_UNEXPECTED without an image or after Finish; E_FAIL
    // (with error information) when the file cannot be written.
    virtual HRESULT Finish() = 0;
    // Position 10: the images written so far (0 or 1).
    virtual HRESULT get_ImageCount(LONG* count) = 0;
    // Position 11: encodes `image` for the file. E_POINTER for a null image, E_INVALIDARG (with
    // error information) for a pixel format the file cannot hold, E_UNEXPECTED for a second image
    // or after Finish; a lock that cannot be taken gives the lock's HRESULT.
    virtual HRESULT WriteImage(IRawImage2* image) = 0;
};

struct IImageFileFactory : IDispatch {
    QYR_COM_UUID(IImageFileFactory, "E8E9EBB8-481E-4177-95CB-6983FEDB9D79");
    // Position 7: opens `path` (mode 0: read). A null path is E_INVALIDARG; a missing file
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); an unreadable or unsupported file E_FAIL; a file
    // whose pixels would not fit in memory E_OUTOFMEMORY. Each failure sets error information
    // naming the file.
    virtual HRESULT Open(BSTR path, LONG mode, IImageFile** file) = 0;
    // Position 8: a writer for `path` (flags 1: write). A null or empty path or other flags are
    // E_INVALIDARG; an extension other than tiff, mrc, raw, png, jpg or bmp (any case) E_INVALIDARG;
    // a missing folder HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND). Each with error information.
    virtual HRESULT Create(BSTR path, LONG flags, IImageFileWriter** writer) = 0;
};

// {D0F235AF-3285-4AFB-A30B-2C890F4F97DF}
inline constexpr CLSID CLSID_ImageFileFactory = {0xD0F235AF, 0x3285, 0x4AFB, {0xA3, 0x0B, 0x2C, 0x89, 0x0F, 0x4F, 0x97, 0xDF}};

} // namespace Pixelbank

namespace PixelbankStandIn {

// Writes an image as a TIFF (grey 8-, 16-, 32-bit integers or 32-bit float, or 8-bit RGB of
// encoding 3; other formats: E_INVALIDARG) or, for a path ending in ".qri", as the library's raw
// file (any format). Paths are UTF-8. Saved beside the name and put in place whole: a failure
// (with error information naming the file and the system's reason) leaves an earlier file under
// the name as it was; a file this process may not write is refused.
HRESULT SaveImageFile(Pixelbank::IRawImage2* image, const std::string& path);

// Test controls of the image-file factory, process-wide, for tests of the callers. Each call
// replaces the earlier setting; ImageFileTestControls::Reset() (and the scope below) restores the
// factory's own behaviour.
struct ImageFileTestControls {
    enum class NullResult { None, Open, Image };

    // Images opened from now on describe themselves with this encoding and bit count (their
    // pixels and strides stay those of the file); encoding -1 ends it.
    static void ReportFormat(LONG encoding, LONG bitsPerPixel);
    // Open succeeds and hands out no image-file object, or get_Image succeeds and hands out no
    // image.
    static void SucceedWithNull(NullResult which);
    // Removes (false) or restores (true) the class registration of the image-file factory.
    static void SetFactoryRegistered(bool registered);
    static void Reset();
};

// Restores the factory's own behaviour when it ends.
class ScopedImageFileTestControls {
public:
    ScopedImageFileTestControls() = default;
    ~ScopedImageFileTestControls() { ImageFileTestControls::Reset(); }
    ScopedImageFileTestControls(const ScopedImageFileTestControls&) = delete;
    ScopedImageFileTestControls& operator=(const ScopedImageFileTestControls&) = delete;
};

} // namespace PixelbankStandIn
