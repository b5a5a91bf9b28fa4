// An image file as the raw-image library's image-file factory opens it (ImageHelper::LoadRawImage
// and ReadImageFromFile): Open, then the image, its description and its pixels under a read lock.
// Inputs that begin with the raw files' magic are written as ".qri", all others as ".tif". The
// factory reports through HRESULTs only: a damaged file is E_FAIL (E_OUTOFMEMORY when memory runs
// out) with no object handed out; anything else, and any description that does not fit the pixel
// memory, is a finding.

#include "FuzzSupport.h"

#include <pixelbank/ImageFiles.h>

#include <atlbase.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstring>

namespace ImageFileFuzz {

Pixelbank::IImageFileFactory* Factory()
{
    static Pixelbank::IImageFileFactory* const factory = [] {
        Pixelbank::IImageFileFactory* created = nullptr;
        if (FAILED(CoCreateInstance(Pixelbank::CLSID_ImageFileFactory, nullptr, CLSCTX_ALL, __uuidof(Pixelbank::IImageFileFactory),
                                    reinterpret_cast<void**>(&created))) ||
            !created)
            std::abort();
        return created;   // kept for the life of the process
    }();
    return factory;
}

struct Path {
    BSTR text;
    explicit Path(const std::filesystem::path& path) : text(SysAllocString(path.wstring().c_str())) {}
    ~Path() { SysFreeString(text); }
};

void ReadImage(Pixelbank::IImageFile* file)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    if (FAILED(file->get_Image(&image)) || !image)
        std::abort();
    ATL::CComPtr<Pixelbank::IRawImageFormat> format;
    if (FAILED(image->get_Format(&format)))
        std::abort();
    LONG width = 0, height = 0, bits = 0, offset = 0, pixelStride = 0, rowStride = 0;
    format->get_Width(&width);
    format->get_Height(&height);
    format->get_BitsPerPixel(&bits);
    format->get_DataOffset(&offset);
    format->get_PixelStride(&pixelStride);
    format->get_RowStride(&rowStride);
    ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
    if (FAILED(image->LockRead(0, 1.0, &buffer)))
        std::abort();
    LONGLONG size = 0;
    buffer->get_Size(&size);
    const BYTE* pixels = buffer->GetPointer(0);
    // The description must fit the memory: every byte of every pixel is read.
    const LONGLONG pixelBytes = (bits + 7) / 8;
    if (width <= 0 || height <= 0 || pixelStride < pixelBytes ||
        offset + LONGLONG(rowStride) * (height - 1) + LONGLONG(pixelStride) * (width - 1) + pixelBytes > size)
        std::abort();
    unsigned sum = 0;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            for (LONGLONG b = 0; b < pixelBytes; ++b)
                sum += pixels[offset + LONGLONG(rowStride) * y + LONGLONG(pixelStride) * x + b];
    [[maybe_unused]] static volatile unsigned sink;
    sink = sum;
    if (FAILED(file->Close()))
        std::abort();
}

} // namespace ImageFileFuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path tiff = FuzzSupport::ScratchFolder() / "input.tif";
    static const std::filesystem::path raw = FuzzSupport::ScratchFolder() / "input.qri";
    const bool isRaw = size >= 8 && std::memcmp(data, "QYRRAW1\0", 8) == 0;
    const std::filesystem::path& file = isRaw ? raw : tiff;
    FuzzSupport::WriteInput(file, data, size);
    ATL::CComPtr<Pixelbank::IImageFile> opened;
    const HRESULT hr = ImageFileFuzz::Factory()->Open(ImageFileFuzz::Path(file).text, 0, &opened);
    if (FAILED(hr)) {
        if ((hr != E_FAIL && hr != E_OUTOFMEMORY) || opened)
            std::abort();
        return 0;
    }
    if (!opened)
        std::abort();
    ImageFileFuzz::ReadImage(opened);
    return 0;
}
