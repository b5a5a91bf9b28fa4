/*
 * Derives a texture's byte layout, transfer types and value range from its size and the
 * FormatTable row of its internal format. The constructor that takes a format rejects those
 * without a row, and a default descriptor uses format 0, which has one, so the later Info look-ups
 * succeed. StrideY builds on StrideX, and RowAlignment on StrideY.
 */
#include "OpenGL/Descriptor.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace Qyr::Oskel::GL {

namespace {

struct FormatInfo {
    const char* name;
    unsigned int channels;
    // Bits per channel, not per pixel: RGB8 has 8 here but takes 3 bytes per pixel.
    unsigned int bits;
    bool swizzle;
    bool isSigned;
    // False for the 32-bit float rows; IsFloatingpoint is its negation.
    bool normalized;
    // Must itself be a key of FormatTable, since CreateFrameBufferDescriptor passes it to the
    // checking constructor. It differs from the row's key for the signed formats: R8_SNORM renders
    // to R8.
    int renderFormat;
    // Rank used by Max; the higher one wins.
    int precedence;
};

const std::map<int, FormatInfo> FormatTable = {
    {0, {"NONE", 0, 0, false, false, true, 0, 0}},
    {GL_R8, {"R8", 1, 8, true, false, true, GL_R8, 2}},
    {GL_R8_SNORM, {"R8_SNORM", 1, 8, true, true, true, GL_R8, 3}},
    {GL_R16, {"R16", 1, 16, true, false, true, GL_R16, 5}},
    {GL_R16_SNORM, {"R16_SNORM", 1, 16, true, true, true, GL_R16, 6}},
    {GL_R32F, {"R32F", 1, 32, true, true, false, GL_R32F, 10}},
    {GL_RGB8, {"RGB8", 3, 8, false, false, true, GL_RGB8, 12}},
    {GL_RGB16, {"RGB16", 3, 16, false, false, true, GL_RGB16, 13}},
    {GL_RGBA8, {"RGBA8", 4, 8, false, false, true, GL_RGBA8, 15}},
    {GL_RGBA16, {"RGBA16", 4, 16, false, false, true, GL_RGBA16, 16}},
    {GL_RG32F, {"GL_RG32F", 2, 32, false, true, false, GL_RG32F, 17}},
    {GL_RGB32F, {"GL_RGB32F", 3, 32, false, true, false, GL_RGB32F, 18}},
};

const FormatInfo& Info(int format)
{
    return FormatTable.at(format);   // std::out_of_range for a format outside the table
}

} // namespace

Descriptor::Descriptor(const Imaging::size_2d<unsigned int>& size, int format, ColorSpace colorSpace)
    : m_size(size), m_format(format), m_colorSpace(colorSpace)
{
    if (FormatTable.count(format) == 0)
        throw std::invalid_argument("Texture format not supported");
}

bool Descriptor::operator==(const Descriptor& other) const
{
    return m_size.width == other.m_size.width && m_size.height == other.m_size.height && m_format == other.m_format;
}

bool Descriptor::operator!=(const Descriptor& other) const
{
    return !(*this == other);
}

bool Descriptor::IsEmpty() const
{
    return m_size.width == 0 || m_size.height == 0 || m_format == 0;
}

unsigned int Descriptor::GetChannels() const
{
    return Info(m_format).channels;
}

unsigned int Descriptor::StrideX() const
{
    const auto& info = Info(m_format);
    // Rounds each channel up to whole bytes: RGB16 gives (16 + 7) / 8 = 2, times 3 channels = 6.
    return (info.bits + 7) / 8 * info.channels;
}

unsigned int Descriptor::StrideY() const
{
    return StrideX() * m_size.width;
}

std::size_t Descriptor::ByteSize() const
{
    // The cast comes first so that the product is formed in size_t: 40000 x 40000 in RGBA8 is
    // 6,400,000,000 bytes, too many for 32 bits.
    return std::size_t(StrideX()) * m_size.width * m_size.height;
}

unsigned int Descriptor::RowAlignment() const
{
    // Picks the largest alignment that divides the row, so tightly packed rows need no padding:
    // RGB8 at width 4 has 12 bytes and gives 4, width 6 has 18 and gives 2, width 5 has 15 and
    // gives 1.
    const unsigned int row = StrideY();
    for (unsigned int alignment : {8u, 4u, 2u})
        if (row % alignment == 0)
            return alignment;
    return 1;
}

bool Descriptor::RequiresSwizzling() const
{
    return Info(m_format).swizzle;
}

bool Descriptor::IsFloatingpoint() const
{
    return !Info(m_format).normalized;
}

Imaging::range<double> Descriptor::IntensityRange() const
{
    const auto& info = Info(m_format);
    // Format 0 counts as normalized but has no bits, so it shares the 0 to 1 range of the float
    // formats.
    if (!info.normalized || info.bits == 0)
        return {0.0, 1.0};
    if (info.isSigned) {
        const double half = std::ldexp(1.0, static_cast<int>(info.bits) - 1);
        return {-half, half - 1.0};
    }
    return {0.0, std::ldexp(1.0, static_cast<int>(info.bits)) - 1.0};
}

unsigned int Descriptor::SuggestedChannelType() const
{
    const auto& info = Info(m_format);
    // Float formats must leave before the switch, where their 32 bits would select GL_INT. Format
    // 0 falls through to the throw.
    if (!info.normalized)
        return GL_FLOAT;
    switch (info.bits) {
    case 8: return info.isSigned ? GL_BYTE : GL_UNSIGNED_BYTE;
    case 16: return info.isSigned ? GL_SHORT : GL_UNSIGNED_SHORT;
    case 32: return info.isSigned ? GL_INT : GL_UNSIGNED_INT;
    default: throw std::runtime_error("Unsupported texture format bit depth");
    }
}

unsigned int Descriptor::SuggestedPixelFormat() const
{
    const auto it = FormatTable.find(m_format);
    switch (it == FormatTable.end() ? 0u : it->second.channels) {
    case 1: return GL_RED;
    case 2: return GL_RG;
    case 3: return GL_RGB;
    case 4: return GL_RGBA;
    default: throw std::runtime_error("Unsupported texture format channel count");
    }
}

std::string Descriptor::FormatDescription() const
{
    return Info(m_format).name;
}

Descriptor Descriptor::CreateFrameBufferDescriptor() const
{
    return Descriptor(m_size, Info(m_format).renderFormat, ColorSpace::Default);
}

Descriptor Descriptor::Max(const Descriptor& other) const
{
    // Format and each dimension are chosen separately, so the result may equal neither input: 100
    // x 50 R8 with 80 x 200 RGB8 gives 100 x 200 RGB8.
    const int format = Info(other.m_format).precedence > Info(m_format).precedence ? other.m_format : m_format;
    return Descriptor({std::max(m_size.width, other.m_size.width), std::max(m_size.height, other.m_size.height)},
                      format, ColorSpace::Default);
}

} // namespace Qyr::Oskel::GL
