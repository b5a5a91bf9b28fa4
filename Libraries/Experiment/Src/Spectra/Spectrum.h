#pragma once
// One spectrum of an experiment: its channel values in a buffer of its own, its acquisition
// metadata, and two optional links to the acquisition (the Filters library's EDS spectrum store
// and the pipeline's EELS spectrum storage). Made from one of the two, it reads that source's
// current spectrum and metadata once; afterwards the links are only kept, handed out and
// announced. The spectrum reports no modification to the experiment.

#include "Data/Data.h"
#include "ExperimentExport.h"
#include "Metadata/Metadata.h"
#include "spectrum/SpectrumRef.h"

#include <fastsignals/signal.h>

#include <cstdint>

namespace Qyr::Oskel::Filters {
class ISpectrumData;
}
namespace Qyr::Oskel::Pipeline {
class ISpectrumDataStorage;
}

namespace Qyr::Oskel::DataModel {

class ISpectrumOutput;

class EXPERIMENT_EXPORT Spectrum : public Data {
public:
    // No channels, a default record.
    explicit Spectrum(Experiment& experiment);
    // `channelCount` float channels, a default record.
    Spectrum(Experiment& experiment, int channelCount);
    // Reads the store's current EDS spectrum and its metadata (HResultException when a COM call
    // fails, Qyr::enum_cast_exception for an encoding outside 0 to 4).
    Spectrum(Experiment& experiment, Filters::ISpectrumData* sink);
    // Reads the storage's current EELS spectrum and completes its metadata (std::bad_variant_access
    // for a calibration that is not linear).
    Spectrum(Experiment& experiment, Pipeline::ISpectrumDataStorage* storage);
    ~Spectrum() override;

    Imaging::Spectrum::spectrum_ref& GetData() { return m_data; }
    // Replaces the calibration and acquisition info; nothing fires.
    void SetInfo(const Imaging::Spectrum::spectrum_info& info);
    const MetadataLib::Metadata& GetMetadata() const { return m_metadata; }
    void SetMetadata(const MetadataLib::Metadata& metadata);

    Filters::ISpectrumData* GetSpectrumDataStorageSink() const { return m_sink; }
    // Stores the link and fires the sink-changed signal, also when it is unchanged.
    void SetSpectrumDataStorageSink(Filters::ISpectrumData* sink);
    Pipeline::ISpectrumDataStorage* GetSpectrumDataStorage() const { return m_storage; }
    // Stores the link and fires the storage-changed signal, also when it is unchanged.
    void SetSpectrumDataStorage(Pipeline::ISpectrumDataStorage* storage);
    // Announces new data of an output; re-publishes only.
    void NotifySpectrumDataChanged(ISpectrumOutput* output);

    fastsignals::connection ConnectSpectrumStorageSinkChangedSignal(fastsignals::function<void()> slot);
    fastsignals::connection ConnectSpectrumDataStorageChangedSignal(fastsignals::function<void()> slot);
    fastsignals::connection ConnectSpectrumDataChangedSignal(fastsignals::function<void(ISpectrumOutput* const&)> slot);

private:
    static Imaging::Spectrum::SpectrumHeader InitializeHeader(std::uint64_t channelCount);
    void ReadEdsData(Filters::ISpectrumData* sink);
    void ReadEelsData(Pipeline::ISpectrumDataStorage* storage);

    Filters::ISpectrumData* m_sink = nullptr;
    Pipeline::ISpectrumDataStorage* m_storage = nullptr;
    fastsignals::signal<void()> m_sinkChanged;
    fastsignals::signal<void()> m_storageChanged;
    fastsignals::signal<void(ISpectrumOutput* const&)> m_dataChanged;
    Imaging::Spectrum::StlSpectrum m_data;
    MetadataLib::Metadata m_metadata;
};

} // namespace Qyr::Oskel::DataModel
