#pragma once
// SpectrumInputBlocklet: feeds single spectra that the data model computes into the acquisition
// pipeline behind a pipeline source of its own, so that a spectrum output behind that source
// receives them as it receives acquired spectra. Move-only; used on the experiment's worker.

#include "ExperimentExport.h"

#include "Metadata/Metadata.h"
#include "spectrum/SpectrumRef.h"

#include <atlbase.h>

#include <memory>

namespace Flumen {
struct IPipelineSource;
}
namespace Conduvia {
struct ISpectrumDataFilter;
}
namespace Chromaline {
struct ISpectrum;
struct ISpectrumInfo;
} // namespace Chromaline

namespace Qyr::Oskel::Pipeline {
class ISource;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT SpectrumInputBlocklet
{
public:
    // Creates the pipeline source (HResultException when that fails).
    SpectrumInputBlocklet();
    SpectrumInputBlocklet(SpectrumInputBlocklet&& other) noexcept;
    SpectrumInputBlocklet& operator=(SpectrumInputBlocklet&& other) noexcept;
    SpectrumInputBlocklet(const SpectrumInputBlocklet&) = delete;
    SpectrumInputBlocklet& operator=(const SpectrumInputBlocklet&) = delete;
    // Releases the buffer, the data filter, then the source.
    ~SpectrumInputBlocklet();

    // A new wrapper over the source (one more reference); it keeps the source alive.
    std::shared_ptr<Pipeline::ISource> GetSource();

    // Puts the spectrum, its header (first write only) and the metadata into the pipeline and
    // announces new data. The first write fixes the buffer's encoding and bin count; a later
    // spectrum of another encoding or with more channels is refused with std::invalid_argument
    // before anything is sent. A first write that fails leaves no filter or buffer behind, so the
    // next write starts over.
    void WriteData(const Imaging::Spectrum::spectrum_ref& spectrum, const MetadataLib::Metadata& metadata);

    // The steps of WriteData after the first-write set-up.
    void UpdateSpectrum(const Imaging::Spectrum::spectrum_ref& spectrum);
    void UpdateMetadata(const MetadataLib::Metadata& metadata);
    void NotifyDataChanged();

    // A COM spectrum info carrying the header: what reading the header back returns.
    static ATL::CComPtr<Chromaline::ISpectrumInfo> ToComSpectrumInfo(const Imaging::Spectrum::spectrum_info& info);

private:
    ATL::CComPtr<Flumen::IPipelineSource> m_source;
    ATL::CComPtr<Conduvia::ISpectrumDataFilter> m_dataFilter;
    ATL::CComPtr<Chromaline::ISpectrum> m_spectrumBuffer;
};

} // namespace Qyr::Oskel::DataModel
