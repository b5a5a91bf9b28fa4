// The lock on a raw image's pixels.
#include "Simulator/Models/RawImageAccess.h"

#include "ComErrors/ComHelpers.h"
#include "ComErrors/HResultException.h"

#include <pixelbank/PixelTypes.h>
#include <pixelbank/Pixelbank.h>

#include <stdexcept>

namespace Qyr::Tem::Kelvo::Simulator {

// Turns a raw image's format description into a first-pixel pointer and two byte steps, while a
// COM lock keeps the memory valid. The constructor reads the format, fills in packed steps, takes
// the lock and stores the layout only after checking that the pixels fit in the locked bytes. The
// accessors do no bounds checks of their own, so callers keep x and y within the size and drop any
// view before this object is destroyed.
RawImageAccess::RawImageAccess(Pixelbank::IRawImage2* image, bool write) : m_image(image)
{
    if (!image)
        throw std::invalid_argument("null IRawImage2");
    ATL::CComPtr<Pixelbank::IRawImageFormat> format;
    Qyr::ThrowIfFailed(image->get_Format(&format));
    LONG width = 0, height = 0, bits = 0, encoding = 0, offset = 0, pixelStep = 0, rowStep = 0;
    Qyr::ThrowIfFailed(format->get_Width(&width));
    Qyr::ThrowIfFailed(format->get_Height(&height));
    Qyr::ThrowIfFailed(format->get_BitsPerPixel(&bits));
    Qyr::ThrowIfFailed(format->get_Encoding(&encoding));
    Qyr::ThrowIfFailed(format->get_DataOffset(&offset));
    Qyr::ThrowIfFailed(format->get_PixelStride(&pixelStep));
    Qyr::ThrowIfFailed(format->get_RowStride(&rowStep));
    // Resolved before the steps, because the packed default and the bounds check both take the
    // pixel's bit depth from it.
    m_pixelType = PixelTypeFromEncoding(encoding, bits);
    if (width < 0 || height < 0)
        throw std::invalid_argument("RawImage size is negative");
    // 0 means packed.
    if (pixelStep == 0)
        pixelStep = (GetRawImageBits(m_pixelType) + 7) / 8;
    if (rowStep == 0)
        rowStep = pixelStep * width;
    // If a later check throws, m_lock is already a constructed member, so its destructor still
    // releases the lock.
    Qyr::ThrowIfFailed(write ? image->LockWrite(0, -1.0, &m_lock) : image->LockRead(0, -1.0, &m_lock));
    BYTE* pixels = m_lock->GetPointer(0);
    if (!pixels)
        throw std::invalid_argument("RawImage has no pixels");
    LONGLONG size = 0;
    Qyr::ThrowIfFailed(m_lock->get_Size(&size));
    // Every pixel of the view must lie inside the locked memory.
    const std::ptrdiff_t bytes = (GetRawImageBits(m_pixelType) + 7) / 8;
    if (width > 0 && height > 0) {
        const std::ptrdiff_t last = offset + static_cast<std::ptrdiff_t>(width - 1) * pixelStep + static_cast<std::ptrdiff_t>(height - 1) * rowStep;
        // Steps may be negative, as in a bottom-up image: 100 x 100 bytes with offset 9900 and row
        // step -100 reach from 0 to 9999, which just fits a size of 10000.
        const std::ptrdiff_t lowest = offset + std::min<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(width - 1) * pixelStep) +
                                      std::min<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(height - 1) * rowStep);
        const std::ptrdiff_t highest = std::max(last, offset + std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(width - 1) * pixelStep) +
                                                          std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(height - 1) * rowStep));
        if (lowest < 0 || highest + bytes > size)
            throw std::invalid_argument("RawImage layout lies outside its pixels");
    }
    m_width = width;
    m_height = height;
    m_first = pixels + offset;
    m_pixelStep = pixelStep;
    m_rowStep = rowStep;
}

// Defined here because the header only forward-declares the COM interfaces, and releasing the
// pointers needs their full types. Members go in reverse order, so the lock is released before the
// image.
RawImageAccess::~RawImageAccess() = default;

ImageView RawImageAccess::View16() const
{
    if (m_pixelType != 1 && m_pixelType != 5)
        throw std::invalid_argument("RawImage is not a 16-bit image");
    return ImageView{m_width, m_height, reinterpret_cast<std::uint16_t*>(m_first), m_pixelStep, m_rowStep};
}

} // namespace Qyr::Tem::Kelvo::Simulator
