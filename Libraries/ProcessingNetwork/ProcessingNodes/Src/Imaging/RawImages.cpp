/*
 * Builds raw images through COM objects and turns them into raw_image views whose layout is read
 * back from the library's own format object. CreateRawImage resolves the pixel type, describes a
 * packed layout, has the factory create the image, locks it for writing and hands image and lock
 * to FromComRawImage. CreateComFloatImage takes a shorter path: it sets no strides and returns the
 * bare COM image, unlocked.
 */
#include "Imaging/RawImages.h"

#include "CheckedCoCreateInstance.h"
#include "Image/Image.h"

#include "ComErrors/HResultException.h"
#include "pixelbank/Pixelbank.h"

#include <stdexcept>

namespace Qyr::Oskel::DataProcessing {

namespace RawImageDetail {

// Stops only negative numbers; numbers that are too large pass through the cast and are left to
// the DataModel::Image lookups that receive the result.
Imaging::PixelType::type AsPixelType(int pixelType)
{
    if (pixelType < 0)
        throw std::invalid_argument("GetRawImageBits: unknown pixel_type");
    return static_cast<Imaging::PixelType::type>(pixelType);
}

} // namespace RawImageDetail

ATL::CComPtr<Pixelbank::IRawImageFormat> CreateRawImageDescription(int width, int height, int dataOffset, int pixelStride,
                                                                   int rowStride, int pixelType)
{
    // The type is resolved before the COM object is created, so an unknown pixel type fails with
    // nothing to undo.
    const auto type = RawImageDetail::AsPixelType(pixelType);
    const int bits = DataModel::Image::GetRawImageBits(type);
    const int encoding = DataModel::Image::GetRawImageEncoding(type);
    auto format = CheckedCoCreateInstance<Pixelbank::IRawImageFormat>(Pixelbank::CLSID_RawImageFormat);
    ThrowIfFailed(format->put_Width(width));
    ThrowIfFailed(format->put_Height(height));
    ThrowIfFailed(format->put_BitsPerPixel(bits));
    ThrowIfFailed(format->put_Encoding(encoding));
    ThrowIfFailed(format->put_DataOffset(dataOffset));
    ThrowIfFailed(format->put_PixelStride(pixelStride));
    ThrowIfFailed(format->put_RowStride(rowStride));
    return format;
}

Imaging::raw_image CreateRawImage(const Imaging::size_2d<int>& size, int pixelType)
{
    const int bits = DataModel::Image::GetRawImageBits(RawImageDetail::AsPixelType(pixelType));
    // Rounds up to whole bytes: 8 bits give 15 / 8 = 1, 12 bits give 19 / 8 = 2, 32 bits give 39 /
    // 8 = 4.
    const int bytesPerPixel = (bits + 7) / 8;
    auto factory = CheckedCoCreateInstance<Pixelbank::IRawImageFactory>(Pixelbank::CLSID_RawImageFactory);
    // Rows follow each other without padding: a width of 100 at 2 bytes per pixel gives a row
    // stride of 200.
    auto format = CreateRawImageDescription(size.width, size.height, 0, bytesPerPixel, bytesPerPixel * size.width, pixelType);
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    ThrowIfFailed(factory->CreateImage(format, Pixelbank::RawImageCreateAsDescribed, &image));
    if (!image)
        throw std::invalid_argument("null IRawImage2");
    ATL::CComPtr<Pixelbank::IRawImageBuffer> data;
    ThrowIfFailed(image->LockWrite(0, -1.0, &data));
    return FromComRawImage(image, data);
}

Imaging::raw_image FromComRawImage(Pixelbank::IRawImage2* image, Pixelbank::IRawImageBuffer* data)
{
    if (!image || !data)
        throw HResultException(E_POINTER, "null raw image or pixel data");
    Imaging::raw_image result;
    // Stored without the data offset, which first_pixel() adds; adding it here as well would count
    // it twice.
    result.data = data->GetPointer(0);
    ATL::CComPtr<Pixelbank::IRawImageFormat> format;
    ThrowIfFailed(image->get_Format(&format));
    LONG rowStride = 0, pixelStride = 0, dataOffset = 0, height = 0, width = 0, encoding = 0, bits = 0;
    ThrowIfFailed(format->get_RowStride(&rowStride));
    ThrowIfFailed(format->get_PixelStride(&pixelStride));
    ThrowIfFailed(format->get_DataOffset(&dataOffset));
    ThrowIfFailed(format->get_Height(&height));
    ThrowIfFailed(format->get_Width(&width));
    ThrowIfFailed(format->get_Encoding(&encoding));
    ThrowIfFailed(format->get_BitsPerPixel(&bits));
    // Runs the mapping of CreateRawImageDescription backwards: the type number is derived from
    // encoding and bit depth together.
    result.pixel_type = DataModel::Image::PixelTypeFromEncoding(encoding, bits);
    result.width = width;
    result.height = height;
    result.data_offset = dataOffset;
    result.pixel_stride = pixelStride;
    result.row_stride = rowStride;
    // These two members take references of their own, so the caller may release its pointers after
    // the return while result.data remains backed by the buffer object.
    result.com_image = image;
    result.com_data = data;
    return result;
}

ATL::CComPtr<Pixelbank::IRawImage2> CreateComFloatImage(const Imaging::size_2d<int>& size)
{
    auto format = CheckedCoCreateInstance<Pixelbank::IRawImageFormat>(Pixelbank::CLSID_RawImageFormat);
    ThrowIfFailed(format->put_Width(size.width));
    ThrowIfFailed(format->put_Height(size.height));
    ThrowIfFailed(format->put_Encoding(2));
    ThrowIfFailed(format->put_BitsPerPixel(32));
    ThrowIfFailed(format->put_DataOffset(0));
    auto factory = CheckedCoCreateInstance<Pixelbank::IRawImageFactory>(Pixelbank::CLSID_RawImageFactory);
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    ThrowIfFailed(factory->CreateImage(format, Pixelbank::RawImageCreatePacked, &image));
    if (!image)
        throw std::invalid_argument("null IRawImage2");
    return image;
}

} // namespace Qyr::Oskel::DataProcessing
