#include "PixelSpectrumImage.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Qyr::Imaging::Spectrum::SpectrumImaging {

PixelSpectrumImageHeader PixelSpectrumImageBase::GetHeader() const
{
    std::shared_lock lock(m_lock);
    return m_header;
}

void PixelSpectrumImageBase::SetSpectrumInfo(const spectrum_info& info)
{
    std::unique_lock lock(m_lock);
    m_header.info = info;
}

PixelSpectrumImage<float>::PixelSpectrumImage(const PixelSpectrumImageHeader& header) : PixelSpectrumImageBase(header)
{
    if (header.size.width < 0 || header.size.height < 0 || header.bin_count < 0)
        throw std::invalid_argument("PixelSpectrumImage: negative size or channel count");
    if (header.encoding != Float32)
        throw std::invalid_argument("PixelSpectrumImage: float image with encoding " + std::to_string(header.encoding));
    const auto count = static_cast<std::size_t>(header.size.width) * static_cast<std::size_t>(header.size.height);
    m_pixels.assign(count, std::vector<float>(static_cast<std::size_t>(header.bin_count), 0.0f));
}

std::size_t PixelSpectrumImage<float>::PixelIndex(const coordinate<int>& position) const
{
    if (position.x < 0 || position.y < 0 || position.x >= m_header.size.width || position.y >= m_header.size.height)
        throw std::out_of_range("PixelSpectrumImage: pixel (" + std::to_string(position.x) + ", " +
                                std::to_string(position.y) + ") outside the image");
    return static_cast<std::size_t>(position.y) * static_cast<std::size_t>(m_header.size.width) +
           static_cast<std::size_t>(position.x);
}

void PixelSpectrumImage<float>::SetPixel(const coordinate<int>& position, const spectrum_ref& spectrum)
{
    if (spectrum.bin_count != m_header.bin_count)
        throw std::runtime_error("BinCount mismatch.");
    if (spectrum.encoding != m_header.encoding)
        throw std::runtime_error("Encoding mismatch.");
    const auto values = spectrum.get_spectrum_data<float>();
    // A writer excludes the readers: a live acquisition fills pixels while maps are computed.
    std::unique_lock lock(m_lock);
    auto& pixel = m_pixels.at(PixelIndex(position));
    std::copy(values.begin(), values.end(), pixel.begin());
}

StlSpectrum PixelSpectrumImage<float>::GetPixel(const coordinate<int>& position) const
{
    std::shared_lock lock(m_lock);
    const auto& pixel = m_pixels.at(PixelIndex(position));
    StlSpectrum spectrum(Float32, m_header.bin_count, m_header.info);
    if (!pixel.empty())
        std::memcpy(spectrum.data, pixel.data(), pixel.size() * sizeof(float));
    return spectrum;
}

} // namespace Qyr::Imaging::Spectrum::SpectrumImaging
