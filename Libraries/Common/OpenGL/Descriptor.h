#pragma once
// What a texture is: its size and internal format, and everything derived from the format
// (channels, bytes, row alignment, client-side pixel format and channel type, intensity range,
// whether a single channel is shown as grey). Plain value type.

#include "CommonExport.h"
#include "DisplayBuffers/ImagingTypes.h"

#include <string>

namespace Qyr::Oskel::GL {

// Stored and handed back, never interpreted by the OpenGL layer.
enum class ColorSpace : int { Default = 0 };

class COMMON_EXPORT Descriptor {
public:
    Descriptor() = default;
    // Throws std::invalid_argument "Texture format not supported" for a format outside the table.
    Descriptor(const Imaging::size_2d<unsigned int>& size, int format, ColorSpace colorSpace);

    // Width, height and format; the colour space is not compared.
    bool operator==(const Descriptor& other) const;
    bool operator!=(const Descriptor& other) const;

    const Imaging::size_2d<unsigned int>& GetSize() const { return m_size; }
    int GetFormat() const { return m_format; }
    ColorSpace GetColorSpace() const { return m_colorSpace; }
    bool IsEmpty() const;

    unsigned int GetChannels() const;
    unsigned int StrideX() const;          // bytes per pixel
    unsigned int StrideY() const;          // bytes per row
    std::size_t ByteSize() const;
    unsigned int RowAlignment() const;     // 8, 4, 2 or 1
    bool RequiresSwizzling() const;
    bool IsFloatingpoint() const;
    // The values a texel can hold: (0, 2^bits - 1) unsigned, (-2^(bits-1), 2^(bits-1) - 1) signed,
    // (0, 1) floating point.
    Imaging::range<double> IntensityRange() const;
    unsigned int SuggestedChannelType() const;
    unsigned int SuggestedPixelFormat() const;
    std::string FormatDescription() const;
    Descriptor CreateFrameBufferDescriptor() const;
    Descriptor Max(const Descriptor& other) const;

private:
    Imaging::size_2d<unsigned int> m_size;
    int m_format = 0;
    ColorSpace m_colorSpace = ColorSpace::Default;
};

} // namespace Qyr::Oskel::GL
