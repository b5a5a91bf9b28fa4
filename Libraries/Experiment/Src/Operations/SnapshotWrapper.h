#pragma once
// SnapshotWrapper: a last-value tap on the pipeline. It links the snapshot (retained-data) filter
// to a source and reads back the last image, its metadata or the last spectrum that passed, as COM
// objects or as the model's value types. Takes no lock: what it returns is what the filter held at
// the moment of the call.

#include "ExperimentExport.h"

#include "Imaging/RawImages.h"
#include "Metadata/Metadata.h"
#include "Pipeline/PipelineInterfaces.h"
#include "spectrum/SpectrumRef.h"

#include <atlbase.h>

#include <memory>

namespace Conduvia {
struct IRetainedDataFilter;
}
namespace Pixelbank {
struct IRawImage2;
}
namespace MetadataLib {
struct IMetadata;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT SnapshotWrapper
{
public:
    // HResultException "CoCreateInstance({class id})" when the filter cannot be made.
    SnapshotWrapper();
    ~SnapshotWrapper();
    SnapshotWrapper(const SnapshotWrapper&) = delete;
    SnapshotWrapper& operator=(const SnapshotWrapper&) = delete;

    std::shared_ptr<Pipeline::ISink> Input() const;
    // Links the filter to the source (the source is not kept).
    void Connect(std::shared_ptr<Pipeline::ISource> source) const;
    // Null before any image.
    ATL::CComPtr<Pixelbank::IRawImage2> GetComImage() const;
    // Empty when the filter holds no metadata.
    ATL::CComPtr<::MetadataLib::IMetadata> GetComImageMetadata() const;
    // std::invalid_argument "null IRawImage2" before any image.
    Qyr::Imaging::raw_image GetImage() const;
    Qyr::MetadataLib::Metadata GetImageMetadata() const;
    // Only two-byte values are taken: another encoding raises std::runtime_error
    // "spectrum::get_spectrum_data(): invalid typecast" (one without a size "SWITCH_SPECTRUMENCODING:
    // Encoding not implemented"). std::invalid_argument "null ISpectrum" before any spectrum.
    Qyr::Imaging::Spectrum::StlSpectrum GetSpectrum() const;

    Conduvia::IRetainedDataFilter* GetFilter() const;

private:
    std::unique_ptr<ATL::CComPtr<Conduvia::IRetainedDataFilter>> m_filter;
};

} // namespace Qyr::Oskel::DataModel
