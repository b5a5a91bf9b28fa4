#pragma once
// A lock on a raw image's pixels as a view: pixel type, width, height, first pixel and steps. It
// holds the raw image and its lock until destroyed. COM calls: use it on the worker apartment.

#include "Simulator/Models/SimulatorImage.h"

#include <atlbase.h>

#include <cstdint>

namespace Pixelbank {
struct IRawImage2;
struct IRawImageBuffer;
}

namespace Qyr::Tem::Kelvo::Simulator {

class RawImageAccess {
public:
    // A read lock, or with `write` the write lock. A null image raises std::invalid_argument
    // "null IRawImage2"; failing calls raise Qyr::HResultException; an encoding and depth outside
    // the pixel-type table raise "Unsupported RawImage encoding/bits".
    RawImageAccess(Pixelbank::IRawImage2* image, bool write);
    RawImageAccess(const RawImageAccess&) = delete;
    RawImageAccess& operator=(const RawImageAccess&) = delete;
    ~RawImageAccess();

    int PixelType() const { return m_pixelType; }
    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    unsigned char* Data() const { return m_first; }
    std::ptrdiff_t PixelStep() const { return m_pixelStep; }
    std::ptrdiff_t RowStep() const { return m_rowStep; }
    // The 16-bit view (pixel type 1 or 5); another type raises std::invalid_argument.
    ImageView View16() const;
    // An 8-bit pixel (pixel type 0 or 4).
    std::uint8_t Byte(std::int32_t x, std::int32_t y) const { return m_first[x * m_pixelStep + y * m_rowStep]; }

private:
    ATL::CComPtr<Pixelbank::IRawImage2> m_image;
    ATL::CComPtr<Pixelbank::IRawImageBuffer> m_lock;
    int m_pixelType = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    unsigned char* m_first = nullptr;
    std::ptrdiff_t m_pixelStep = 0;
    std::ptrdiff_t m_rowStep = 0;
};

} // namespace Qyr::Tem::Kelvo::Simulator
