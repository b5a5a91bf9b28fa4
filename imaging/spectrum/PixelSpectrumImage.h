#pragma once
// A spectrum image that keeps one sample vector per pixel, pixel (x, y) at index y * width + x.
// Pixels are written and read under the image's reader-writer lock held in shared mode, so
// different pixels can be filled side by side; a header change takes it exclusively.

#include "SpectrumRecords.h"
#include "SpectrumRef.h"

#include <memory>
#include <shared_mutex>
#include <vector>

namespace Qyr::Imaging::Spectrum::SpectrumImaging {

// The geometry and calibration a pixel spectrum image is built from.
struct PixelSpectrumImageHeader {
    std::int32_t bin_count = 0;
    std::int32_t encoding = Float32;
    spectrum_info info;
    size_2d<std::int32_t> size;
};

class PixelSpectrumImageBase {
public:
    explicit PixelSpectrumImageBase(const PixelSpectrumImageHeader& header) : m_header(header) {}
    virtual ~PixelSpectrumImageBase() = default;
    PixelSpectrumImageBase(const PixelSpectrumImageBase&) = delete;
    PixelSpectrumImageBase& operator=(const PixelSpectrumImageBase&) = delete;

    // Copies the spectrum's samples into the pixel. std::runtime_error "BinCount mismatch." or
    // "Encoding mismatch." when the spectrum does not fit the image, std::out_of_range for a
    // pixel outside the image.
    virtual void SetPixel(const coordinate<int>& position, const spectrum_ref& spectrum) = 0;
    // A copy of the pixel's samples with the image's calibration.
    virtual StlSpectrum GetPixel(const coordinate<int>& position) const = 0;

    PixelSpectrumImageHeader GetHeader() const;
    void SetSpectrumInfo(const spectrum_info& info);
    size_2d<std::int32_t> GetSize() const { return m_header.size; }
    std::int32_t GetBinCount() const { return m_header.bin_count; }

protected:
    mutable std::shared_mutex m_lock;
    PixelSpectrumImageHeader m_header;
};

template <class T>
class PixelSpectrumImage;

// The float image of EELS spectrum imaging.
template <>
class PixelSpectrumImage<float> final : public PixelSpectrumImageBase {
public:
    // width x height pixels of bin_count zeros. std::invalid_argument for negative sizes or an
    // encoding other than Float32.
    explicit PixelSpectrumImage(const PixelSpectrumImageHeader& header);

    void SetPixel(const coordinate<int>& position, const spectrum_ref& spectrum) override;
    StlSpectrum GetPixel(const coordinate<int>& position) const override;

private:
    std::size_t PixelIndex(const coordinate<int>& position) const;

    std::vector<std::vector<float>> m_pixels;
};

} // namespace Qyr::Imaging::Spectrum::SpectrumImaging
