#pragma once
// References to single spectra: spectrum_ref (untyped, with its calibration), the typed
// spectrum_data_ref it yields after the encoding check, spectrum_profile_ref (a series of
// spectra of equal length in one block) and StlSpectrum, a spectrum that owns its values.

#include "SpectrumEncoding.h"
#include "SpectrumRecords.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Qyr::Imaging::Spectrum {

// Raises std::runtime_error "spectrum::get_spectrum_data(): invalid typecast".
[[noreturn]] void ThrowSpectrumTypecast();

// Typed values of one spectrum, owned elsewhere.
template <class T>
struct spectrum_data_ref {
    T* data = nullptr;
    std::int64_t bin_count = 0;

    T& operator[](std::int64_t bin) const { return data[bin]; }
    T* begin() const { return data; }
    T* end() const { return data + bin_count; }
};

struct spectrum_ref {
    void* data = nullptr;
    std::int32_t encoding = UInt8;
    std::int64_t bin_count = 0;
    spectrum_info info;

    // The values as T, after checking that T is the type of `encoding`.
    template <class T>
    spectrum_data_ref<T> get_spectrum_data() const
    {
        if (encoding != EncodingOf<T>)
            ThrowSpectrumTypecast();
        return {static_cast<T*>(data), bin_count};
    }
};

// A series of spectra of `bin_count` values each, spectrum i starting at value i * bin_count.
struct spectrum_profile_ref {
    void* data = nullptr;
    std::int32_t bin_count = 0;
    std::int32_t spectrum_count = 0;
    std::int32_t encoding = Float32;

    // Spectrum `index` of the series; std::out_of_range outside 0 to spectrum_count - 1.
    spectrum_ref spectrum(int index, const spectrum_info& info) const;
};

// A spectrum that owns its values (zero at first) and is a spectrum_ref over them.
class StlSpectrum : public spectrum_ref {
public:
    StlSpectrum() = default;
    explicit StlSpectrum(const SpectrumHeader& header);
    StlSpectrum(int encoding, std::int64_t binCount, const spectrum_info& info);
    StlSpectrum(const StlSpectrum& other);
    StlSpectrum& operator=(const StlSpectrum& other);
    StlSpectrum(StlSpectrum&& other) noexcept;
    StlSpectrum& operator=(StlSpectrum&& other) noexcept;
    ~StlSpectrum() = default;

    std::size_t ByteSize() const;

private:
    std::unique_ptr<unsigned char[]> m_values;
};

// The spectrum's bin_count values as doubles, converted by ConvertValue from the type of its
// encoding; "SWITCH_SPECTRUMENCODING: Encoding not implemented" for an encoding outside 0 to 4.
std::vector<double> SpectrumToDoubleVector(const spectrum_ref& spectrum);

} // namespace Qyr::Imaging::Spectrum
