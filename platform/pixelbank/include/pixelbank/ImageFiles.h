#pragma once
// The raw-image library's image files: the image-file factory opens a file into an image-file
// object, whose image is an IRawImage2 holding the file's pixels. Read: TIFF (through libtiff;
// one grey channel of 8-, 16- or 32-bit integers, signed or not, or 32-bit floating point) and
// the library's own raw files (".qri", see README.md).

#include "pixelbank/Pixelbank.h"

#include <string>

namespace Pixelbank {

struct IImageFile : IUnknown {
    QYR_COM_UUID(IImageFile, "5C1E7A20-8F4B-4D36-9E21-0B7F3C6A9D14");
    // The image read from the file (the same object on every call).
    virtual HRESULT get_Image(IRawImage2** image) = 0;
    // Ends the use of the file: the image stays valid, the object gives no further image.
    virtual HRESULT Close() = 0;
};

struct IImageFileFactory : IUnknown {
    QYR_COM_UUID(IImageFileFactory, "E8E9EBB8-481E-4177-95CB-6983FEDB9D79");
    // Opens `path` (mode 0: read). A null path is E_INVALIDARG; a missing file
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); an unreadable or unsupported file E_FAIL. Each
    // failure sets error information naming the file.
    virtual HRESULT Open(BSTR path, LONG mode, IImageFile** file) = 0;
};

// {D0F235AF-3285-4AFB-A30B-2C890F4F97DF}
inline constexpr CLSID CLSID_ImageFileFactory = {0xD0F235AF, 0x3285, 0x4AFB, {0xA3, 0x0B, 0x2C, 0x89, 0x0F, 0x4F, 0x97, 0xDF}};

} // namespace Pixelbank

namespace PixelbankStandIn {

// Writes an image as a grey TIFF (8-, 16-, 32-bit integers or 32-bit float; other formats:
// E_INVALIDARG) or, for a path ending in ".qri", as the library's raw file (any format). Paths
// are UTF-8.
HRESULT SaveImageFile(Pixelbank::IRawImage2* image, const std::string& path);

} // namespace PixelbankStandIn
