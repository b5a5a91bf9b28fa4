/*
 * Locates single spectra inside a series, implements the spectrum that owns its buffer, and
 * converts values to double. StlSpectrum keeps its inherited data pointer equal to m_values.get(),
 * so every copy or move has to set it again after the base part is transferred.
 */
#include "SpectrumRef.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Qyr::Imaging::Spectrum {

void ThrowSpectrumTypecast()
{
    throw std::runtime_error("spectrum::get_spectrum_data(): invalid typecast");
}

spectrum_ref spectrum_profile_ref::spectrum(int index, const spectrum_info& info) const
{
    if (index < 0 || index >= spectrum_count)
        throw std::out_of_range("spectrum_profile_ref::spectrum: index " + std::to_string(index) +
                                " outside 0 to " + std::to_string(spectrum_count));
    // Byte offset, computed in 64 bits: index 3 with 1024 bins of UInt16 gives 3 * 1024 * 2 =
    // 6144.
    const auto offset = static_cast<std::int64_t>(index) * bin_count * static_cast<std::int64_t>(EncodingSize(encoding));
    return {static_cast<unsigned char*>(data) + offset, encoding, bin_count, info};
}

StlSpectrum::StlSpectrum(const SpectrumHeader& header) : StlSpectrum(header.encoding, header.bin_count, header.info) {}

StlSpectrum::StlSpectrum(int encodingCode, std::int64_t binCount, const spectrum_info& spectrumInfo)
{
    if (binCount < 0)
        throw std::invalid_argument("StlSpectrum: negative bin count");
    encoding = encodingCode;
    bin_count = binCount;
    info = spectrumInfo;
    // ByteSize reads encoding and bin_count, so both must be set before this line. The trailing
    // parentheses zero the values.
    m_values.reset(new unsigned char[ByteSize()]());   // checks the encoding first
    data = m_values.get();
}

std::size_t StlSpectrum::ByteSize() const
{
    return static_cast<std::size_t>(bin_count) * EncodingSize(encoding);
}

StlSpectrum::StlSpectrum(const StlSpectrum& other) : spectrum_ref(other)
{
    if (other.m_values) {
        m_values.reset(new unsigned char[other.ByteSize()]);
        std::memcpy(m_values.get(), other.m_values.get(), other.ByteSize());
    }
    // The base copy brought in the other object's address; this replaces it with the own buffer,
    // or null if there was none.
    data = m_values.get();
}

StlSpectrum& StlSpectrum::operator=(const StlSpectrum& other)
{
    if (this != &other)
        *this = StlSpectrum(other);
    return *this;
}

StlSpectrum::StlSpectrum(StlSpectrum&& other) noexcept
    : spectrum_ref(std::move(other)), m_values(std::move(other.m_values))
{
    // Moving the base part copies the raw pointer, so the source is emptied below to keep it from
    // referring to a buffer it no longer owns.
    data = m_values.get();
    other.data = nullptr;
    other.bin_count = 0;
}

StlSpectrum& StlSpectrum::operator=(StlSpectrum&& other) noexcept
{
    if (this != &other) {
        static_cast<spectrum_ref&>(*this) = std::move(other);
        m_values = std::move(other.m_values);
        data = m_values.get();
        other.data = nullptr;
        other.bin_count = 0;
    }
    return *this;
}

std::vector<double> SpectrumToDoubleVector(const spectrum_ref& spectrum)
{
    return DispatchEncoding(spectrum.encoding, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // A negative bin count is treated as zero and gives an empty vector.
        std::vector<double> values(static_cast<std::size_t>(std::max<std::int64_t>(0, spectrum.bin_count)));
        if (!values.empty())
            ConvertValues(static_cast<const T*>(spectrum.data), values.data(), values.size());
        return values;
    });
}

} // namespace Qyr::Imaging::Spectrum
