#include "Pipeline/BufferSpectrum.h"

#include <cstring>
#include <stdexcept>

namespace Qyr::Oskel::Pipeline {

Imaging::Spectrum::StlSpectrum MakeStlSpectrum(const Buffer& buffer, const Imaging::Spectrum::spectrum_info& info)
{
    const int encoding = ToSpectrumEncoding(buffer.encoding);
    Imaging::Spectrum::StlSpectrum spectrum(encoding, buffer.count, info);
    const std::size_t bytes = spectrum.ByteSize();
    if (bytes > 0) {
        if (!buffer.data || buffer.storage.size() < bytes)
            throw std::runtime_error("BufferRef::get_typed_ref(): invalid typecast");
        std::memcpy(spectrum.data, buffer.data, bytes);
    }
    return spectrum;
}

} // namespace Qyr::Oskel::Pipeline
