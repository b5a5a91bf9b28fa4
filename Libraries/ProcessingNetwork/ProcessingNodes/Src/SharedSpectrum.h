#pragma once
// SharedSpectrum: a spectrum that owns its samples and shows them as a spectrum_ref. Copies copy
// the bytes and point the copy's view at its own bytes; moves hand the bytes over.

#include "ExperimentExport.h"

#include "spectrum/SpectrumRef.h"

#include <cstdint>
#include <vector>

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT SharedSpectrum
{
public:
    // Empty: encoding 0, no channels, default spectrum_info.
    SharedSpectrum();
    // An owning copy of the referenced samples and info. The encoding must be 0 to 4
    // (std::runtime_error "SWITCH_SPECTRUMENCODING: Encoding not implemented" otherwise).
    explicit SharedSpectrum(const Imaging::Spectrum::spectrum_ref& spectrum);

    SharedSpectrum(const SharedSpectrum& other);
    SharedSpectrum& operator=(const SharedSpectrum& other);
    // The moved-from spectrum is left empty (no channels, same info).
    SharedSpectrum(SharedSpectrum&& other) noexcept;
    SharedSpectrum& operator=(SharedSpectrum&& other) noexcept;
    ~SharedSpectrum();

    // The view over the owned samples; valid as long as this spectrum is neither changed nor gone.
    const Imaging::Spectrum::spectrum_ref& GetSpectrumRef() const { return m_view; }
    operator const Imaging::Spectrum::spectrum_ref&() const { return m_view; }

    const std::vector<std::uint8_t>& GetStorage() const { return m_storage; }

private:
    void PointViewAtStorage();

    std::vector<std::uint8_t> m_storage;
    Imaging::Spectrum::spectrum_ref m_view;
};

} // namespace Qyr::Oskel::DataProcessing
