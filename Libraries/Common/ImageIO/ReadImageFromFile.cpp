// Reading image files through the raw-image library's image-file factory.
#include "ImageIO/ReadImageFromFile.h"

#include "DisplayBuffers/ConstRawImage.h"
#include "Strings/StringConversion.h"

#include <ComErrors/ComHelpers.h>
#include <ComErrors/HResultException.h>
#include <pixelbank/ImageFiles.h>

#include <atlbase.h>
#include <objbase.h>
#include <oleauto.h>

#include <stdexcept>

namespace Qyr::Oskel::ImageIO {

namespace imagereading {

// Frees the path string on every path out of the open call.
struct PathString {
    BSTR text;
    explicit PathString(const std::wstring& path) : text(SysAllocStringLen(path.data(), static_cast<UINT>(path.size())))
    {
        if (!text)
            ATL::AtlThrow(E_OUTOFMEMORY);
    }
    ~PathString() { SysFreeString(text); }
    PathString(const PathString&) = delete;
    PathString& operator=(const PathString&) = delete;
};

} // namespace imagereading

Imaging::PixelType::type RawImageEncodingToPixelType(std::int32_t encoding, std::int32_t bitsPerPixel)
{
    // Bit depths 9 to 16 count as 16-bit. The pair is compared as a pair: a key such as
    // bits + 256 x encoding would let an out-of-range pair (encoding -1, 264 bits) pass as another.
    const std::int32_t bits = bitsPerPixel >= 9 && bitsPerPixel <= 16 ? 16 : bitsPerPixel;
    struct Row {
        std::int32_t encoding, bits;
        int code;
    };
    static constexpr Row table[] = {
        {0, 8, 0},    {0, 16, 1},    {0, 32, 2},   {0, 64, 3},    {1, 8, 4},    {1, 16, 5},    {1, 32, 6},
        {1, 64, 7},   {2, 32, 8},    {2, 64, 9},   {3, 24, 16},   {4, 32, 17},  {5, 24, 18},   {10, 64, 10},
        {10, 128, 13}, {12, 64, 11}, {12, 128, 14}, {13, 32, 19}, {17, 64, 12}, {17, 128, 15},
    };
    for (const Row& row : table)
        if (row.encoding == encoding && row.bits == bits)
            return static_cast<Imaging::PixelType::type>(row.code);
    throw std::invalid_argument("Unsupported RawImage encoding/bits");
}

std::unique_ptr<Imaging::const_raw_image> ReadImageFromFile(const std::wstring& path)
{
    ATL::CComPtr<Pixelbank::IImageFileFactory> factory;
    ThrowIfFailed(CoCreateInstance(Pixelbank::CLSID_ImageFileFactory, nullptr, CLSCTX_ALL, __uuidof(Pixelbank::IImageFileFactory),
                                   reinterpret_cast<void**>(&factory)),
                  L"CoCreateInstance(" + GuidToWString(Pixelbank::CLSID_ImageFileFactory) + L")");
    if (!factory)
        throw std::runtime_error("ReadImageFromFile: failed to create Imaging::RawImage::Com::ImageFileFactory");

    ATL::CComPtr<Pixelbank::IImageFile> file;
    {
        imagereading::PathString name(path);
        ThrowIfFailed(factory->Open(name.text, 0, &file));
    }
    if (!file)
        throw std::runtime_error("ReadImageFromFile: failed to open file -" + Conversion::String::ToUtf8(path));

    auto result = std::make_unique<Imaging::const_raw_image>();
    ThrowIfFailed(file->get_Image(&result->image));
    if (!result->image)
        throw std::runtime_error("ReadImageFromFile: failed to obtain image from the file -" + Conversion::String::ToUtf8(path));
    ThrowIfFailed(result->image->LockRead(0, 1.0, &result->buffer));
    result->data = result->buffer->GetPointer(0);

    ATL::CComPtr<Pixelbank::IRawImageFormat> format;
    ThrowIfFailed(result->image->get_Format(&format));
    LONG width = 0, height = 0, bits = 0, encoding = 0, offset = 0, pixelStride = 0, rowStride = 0;
    ThrowIfFailed(format->get_Width(&width));
    ThrowIfFailed(format->get_Height(&height));
    ThrowIfFailed(format->get_BitsPerPixel(&bits));
    ThrowIfFailed(format->get_Encoding(&encoding));
    ThrowIfFailed(format->get_DataOffset(&offset));
    ThrowIfFailed(format->get_PixelStride(&pixelStride));
    ThrowIfFailed(format->get_RowStride(&rowStride));
    result->width = width;
    result->height = height;
    result->offset = offset;
    result->pixel_stride = pixelStride;
    result->row_stride = rowStride;
    result->pixel_type = RawImageEncodingToPixelType(encoding, bits);
    return result;
}

} // namespace Qyr::Oskel::ImageIO
