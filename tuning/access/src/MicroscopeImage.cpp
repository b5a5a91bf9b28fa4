// The microscope image and the conversion of the pipeline's raw images into its image part.
#include "Qyr/Prismo/Unmanaged/MicroscopeImage.h"

#include "ComErrors/ComCallHelpers.h"
#include "ComErrors/HResultException.h"

#include <pixelbank/PixelTypes.h>
#include <pixelbank/Pixelbank.h>

#include <atlbase.h>

#include <stdexcept>

namespace Qyr::Tem::Kelvo::Types {

// Wraps a COM raw image in a RawImage that addresses the pixels in place, and pairs that with
// metadata in a MicroscopeImage. FromRawImage locks the image for reading, lets ReadImageHeader
// fill in geometry and pixel type, and finishes with Hold, which gives the part references of its
// own. From then on the copy, assignment and destructor of RawImage keep the counts balanced, so a
// copy shares the pixels instead of duplicating them. The data pointer comes from the buffer and
// depends on the buffer reference held beside it.
Detector::~Detector() = default;
ImagingDetector::~ImagingDetector() = default;
AnalyticalDetector::~AnalyticalDetector() = default;
ScanningDetector::~ScanningDetector() = default;

} // namespace Qyr::Tem::Kelvo::Types

namespace Qyr::Prismo::Unmanaged {

namespace ImageReferences {

// Points `slot` at `target` with a reference of its own; a slot already pointing there is left
// alone, so self-assignment changes no count.
template <typename I>
void Repoint(I*& slot, I* target)
{
    // A slot must hold null or a counted reference. The target is counted before the old object is
    // released, because that release may destroy the old object and with it the last other
    // reference to the target.
    if (slot == target)
        return;
    if (target != nullptr)
        target->AddRef();
    I* old = slot;
    slot = target;
    if (old != nullptr)
        old->Release();
}

} // namespace ImageReferences

RawImage::RawImage(const RawImage& other)
    : pixelType(other.pixelType),
      width(other.width),
      height(other.height),
      offset(other.offset),
      pixelStride(other.pixelStride),
      lineStride(other.lineStride),
      data(other.data),
      rawImage(other.rawImage),
      buffer(other.buffer)
{
    // The initialisers copied bare pointers, so the counts are raised here to match the two
    // releases in the destructor. Either pointer may be null, as in a part that Hold has not
    // filled yet.
    if (rawImage != nullptr)
        rawImage->AddRef();
    if (buffer != nullptr)
        buffer->AddRef();
}

RawImage& RawImage::operator=(const RawImage& other)
{
    pixelType = other.pixelType;
    width = other.width;
    height = other.height;
    offset = other.offset;
    pixelStride = other.pixelStride;
    lineStride = other.lineStride;
    data = other.data;
    // The plain fields need no care on self-assignment, but the two references do: they go through
    // Repoint so that the old ones are released and the new ones counted.
    ImageReferences::Repoint(rawImage, other.rawImage);
    ImageReferences::Repoint(buffer, other.buffer);
    return *this;
}

RawImage::~RawImage()
{
    // The buffer was obtained from the raw image, so it is let go first, while this part still
    // keeps the image alive.
    if (buffer != nullptr)
        buffer->Release();
    if (rawImage != nullptr)
        rawImage->Release();
}

void RawImage::Hold(Pixelbank::IRawImage2* image, Pixelbank::IRawImageBuffer* pixels)
{
    ImageReferences::Repoint(rawImage, image);
    ImageReferences::Repoint(buffer, pixels);
}

MicroscopeImage::MicroscopeImage(const RawImage& image, const ImageMetadata& metadata)
    : m_image(image), m_metadata(metadata)
{
}

MicroscopeImage& MicroscopeImage::operator=(const MicroscopeImage& other)
{
    m_image = other.m_image;
    m_metadata = other.m_metadata;
    return *this;
}

// Members go in reverse order: the metadata, then the image part (buffer, then raw image).
MicroscopeImage::~MicroscopeImage() = default;

Qyr::Imaging::PixelType::type PixelTypeFromFormat(Pixelbank::IRawImageFormat* format)
{
    using Qyr::Tem::Kelvo::CallComMethod;
    LONG bits = 0;
    LONG encoding = 0;
    CallComMethod(format, &Pixelbank::IRawImageFormat::get_BitsPerPixel, &bits);
    CallComMethod(format, &Pixelbank::IRawImageFormat::get_Encoding, &encoding);
    // The pair itself is looked up, so no depth can alias another row.
    const auto code = PixelbankStandIn::PixelTypes::FromEncodingBits(encoding, bits);
    // An encoding and depth without a row in the table are refused here, before a caller has
    // changed its header.
    if (!code)
        throw std::invalid_argument("Unsupported RawImage encoding/bits");
    return static_cast<Qyr::Imaging::PixelType::type>(*code);
}

void ReadImageHeader(Pixelbank::IRawImageFormat* format, const std::uint8_t* data, RawImage& header)
{
    using Qyr::Tem::Kelvo::CallComMethod;
    LONG lineStride = 0;
    LONG pixelStride = 0;
    LONG offset = 0;
    LONG height = 0;
    LONG width = 0;
    CallComMethod(format, &Pixelbank::IRawImageFormat::get_RowStride, &lineStride);
    CallComMethod(format, &Pixelbank::IRawImageFormat::get_PixelStride, &pixelStride);
    CallComMethod(format, &Pixelbank::IRawImageFormat::get_DataOffset, &offset);
    CallComMethod(format, &Pixelbank::IRawImageFormat::get_Height, &height);
    CallComMethod(format, &Pixelbank::IRawImageFormat::get_Width, &width);
    // The pixel type is resolved before the first write to the header, so an unsupported format
    // throws and leaves the header as it was.
    const auto pixelType = PixelTypeFromFormat(format);
    header.pixelType = pixelType;
    header.width = width;
    header.height = height;
    header.offset = static_cast<std::int64_t>(offset);
    header.pixelStride = static_cast<std::int64_t>(pixelStride);
    header.lineStride = static_cast<std::int64_t>(lineStride);
    // The pointer is borrowed: no reference is taken here, and the caller has to follow up with
    // Hold.
    header.data = data;
}

RawImage FromRawImage(Pixelbank::IRawImage2* image)
{
    using Qyr::Tem::Kelvo::CallComMethod;
    if (image == nullptr)
        throw std::invalid_argument("null IRawImage2");
    // The smart pointer owns the buffer until the end of the function, so an exception on the way
    // to Hold still releases it.
    ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
    CallComMethod(image, &Pixelbank::IRawImage2::LockRead, 0, 1.0, &buffer.p);
    ATL::CComPtr<Pixelbank::IRawImageFormat> format;
    CallComMethod(image, &Pixelbank::IRawImage2::get_Format, &format.p);
    const std::uint8_t* data = buffer->GetPointer(0);
    RawImage part;
    ReadImageHeader(format, data, part);
    format.Release();
    // Hold adds references of the part's own. The smart pointer then drops its buffer reference on
    // return, and the caller's reference to the image is left untouched.
    part.Hold(image, buffer);
    return part;
}

} // namespace Qyr::Prismo::Unmanaged
