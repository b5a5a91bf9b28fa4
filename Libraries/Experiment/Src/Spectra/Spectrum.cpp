/*
 * Fills a spectrum from an EDS or EELS source and tells listeners about link and data changes.
 * Each source constructor stores its link, makes a placeholder buffer and then runs its read
 * method, which loads the metadata first because the calibration of the final buffer is derived
 * from it. The setters and signals that follow never read a source again. Both links are plain
 * pointers that are not deleted here.
 */
#include "Spectra/Spectrum.h"

#include "ComErrors/HResultException.h"
#include "MetadataCom/MetadataConversion.h"
#include "Pipeline/BufferSpectrum.h"
#include "Pipeline/PipelineEnds.h"
#include "Spectra/ComSpectrumRef.h"
#include "SpectralHelpers.h"
#include "chromaline/Chromaline.h"
#include "filters/SpectrumData.h"

#include <cstring>
#include <variant>

namespace Qyr::Oskel::DataModel {

namespace SpectrumDetail {

Imaging::Spectrum::StlSpectrum CopyOf(const Imaging::Spectrum::spectrum_ref& source,
                                      const Imaging::Spectrum::spectrum_info& info)
{
    // Encoding and channel count come from the source, so both buffers have the same byte size;
    // only the calibration comes from the caller.
    Imaging::Spectrum::StlSpectrum copy(source.encoding, source.bin_count, info);
    // An empty spectrum may have null data, which memcpy must not be given even for zero bytes.
    if (copy.ByteSize() > 0)
        std::memcpy(copy.data, source.data, copy.ByteSize());
    return copy;
}

// The first analytical detector named exactly "GatanEels", or null.
MetadataLib::AnalyticalDetector* EelsSpectrometer(MetadataLib::Metadata& metadata)
{
    for (auto& detector : metadata.Detectors) {
        // The cast gives null for other detector types. The pointer returned below belongs to the
        // metadata's detector and is valid only as long as that lives.
        auto* analytical = dynamic_cast<MetadataLib::AnalyticalDetector*>(detector.get());
        if (analytical && analytical->DetectorName == "GatanEels")
            return analytical;
    }
    return nullptr;
}

// Fills a gap only: a recorded value stays, even a recorded 0.
void Complete(std::optional<double>& value, double fallback)
{
    if (!value)
        value = fallback;
}

} // namespace SpectrumDetail

Spectrum::Spectrum(Experiment& experiment) : Data(experiment), m_data(InitializeHeader(0)) {}

// A negative count is clamped before the unsigned cast, so -5 gives an empty spectrum.
Spectrum::Spectrum(Experiment& experiment, int channelCount)
    : Data(experiment), m_data(InitializeHeader(static_cast<std::uint64_t>(channelCount < 0 ? 0 : channelCount)))
{
}

Spectrum::Spectrum(Experiment& experiment, Filters::ISpectrumData* sink) : Data(experiment), m_sink(sink)
{
    // This Float32 buffer is only a starting state; ReadEdsData replaces it with a copy in the
    // source's own encoding.
    m_data = Imaging::Spectrum::StlSpectrum(InitializeHeader(static_cast<std::uint64_t>(sink->GetChannelCount())));
    ReadEdsData(sink);
}

Spectrum::Spectrum(Experiment& experiment, Pipeline::ISpectrumDataStorage* storage)
    : Data(experiment), m_storage(storage)
{
    m_data = Imaging::Spectrum::StlSpectrum(InitializeHeader(static_cast<std::uint64_t>(storage->GetChannelCount())));
    ReadEelsData(storage);
}

Spectrum::~Spectrum() = default;

Imaging::Spectrum::SpectrumHeader Spectrum::InitializeHeader(std::uint64_t channelCount)
{
    Imaging::Spectrum::SpectrumHeader header;
    header.size = {0, 0};
    header.bin_count = static_cast<std::int32_t>(channelCount);
    header.encoding = Imaging::Spectrum::Float32;
    header.dimensionality = -1;
    return header;
}

void Spectrum::ReadEdsData(Filters::ISpectrumData* sink)
{
    const Filters::SpectrumDataFrame current = sink->GetCurrentData();
    m_metadata = current.metadata ? MetadataLib::Com::Conversion::FromComMetadata(current.metadata) : MetadataLib::Metadata();
    const int channelCount = sink->GetChannelCount();

    Imaging::Spectrum::spectrum_info info;
    for (const auto& detector : m_metadata.Detectors) {
        const auto* analytical = dynamic_cast<const MetadataLib::AnalyticalDetector*>(detector.get());
        // The first analytical detector with both values wins. One that has only a dispersion is
        // passed over, and if none qualifies the info keeps its default calibration.
        if (analytical && analytical->Dispersion && analytical->OffsetEnergy) {
            info.dispersion = *analytical->Dispersion;
            info.offset = *analytical->OffsetEnergy;
            break;
        }
    }
    // The end of the last channel: 4096 channels with dispersion 5 and offset -100 end at 20380.
    info.stop_energy = channelCount * info.dispersion + info.offset;

    if (!current.spectrum)
        Qyr::ThrowIfFailed(E_POINTER);
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    Qyr::ThrowIfFailed(current.spectrum->get_Buffer(&buffer));
    // The buffer pointer is declared before this reference and so outlives it. CopyOf duplicates
    // the bytes, so nothing in m_data depends on the COM buffer after the return.
    const ComSpectrumRef source(current.spectrum, buffer);
    // The calibration the library carries is not used: the record's detector gives it.
    m_data = SpectrumDetail::CopyOf(source, info);
}

void Spectrum::ReadEelsData(Pipeline::ISpectrumDataStorage* storage)
{
    Pipeline::Buffer record;
    storage->ReadBuffer(record);
    storage->ReadMetadata(m_metadata);

    using SpectrumDetail::Complete;
    // The gaps are filled after the record is read and before GetSpectrumInfo receives it, so the
    // info is derived from the completed values.
    Complete(m_metadata.Stage.TiltAlpha, 0.0);
    Complete(m_metadata.Stage.TiltBeta, 0.0);
    Complete(m_metadata.Optics.BeamConvergence, 0.0);
    Complete(m_metadata.Optics.AccelerationVoltage, 200000.0);
    Complete(m_metadata.Optics.BeamCurrent, 1e-10);
    if (auto* spectrometer = SpectrumDetail::EelsSpectrometer(m_metadata))
        Complete(spectrometer->CollectionAngle, 0.05);

    const int channelCount = storage->GetChannelCount();
    // This refers into the record, which has to stay alive until the spectrum is made from it
    // below.
    const auto& calibration = std::get<Pipeline::SpectrumBufferDescription>(record.description);
    const auto info = DataProcessing::GetSpectrumInfo(m_metadata, channelCount, calibration.dispersion,
                                                      calibration.offset, calibration.spectrumInfoValue);
    m_data = Pipeline::MakeStlSpectrum(record, info);
}

// The metadata is not adjusted, so a caller that needs both to agree has to set both.
void Spectrum::SetInfo(const Imaging::Spectrum::spectrum_info& info)
{
    m_data.info = info;
}

void Spectrum::SetMetadata(const MetadataLib::Metadata& metadata)
{
    m_metadata = metadata;
}

void Spectrum::SetSpectrumDataStorageSink(Filters::ISpectrumData* sink)
{
    // Stored before the signal fires, so a slot that asks for the link gets the new one.
    m_sink = sink;
    m_sinkChanged();
}

void Spectrum::SetSpectrumDataStorage(Pipeline::ISpectrumDataStorage* storage)
{
    m_storage = storage;
    m_storageChanged();
}

void Spectrum::NotifySpectrumDataChanged(ISpectrumOutput* output)
{
    m_dataChanged(output);
}

// Dropping the returned connection does not disconnect the slot, so whatever the slot captures
// must live until it is disconnected or the spectrum is gone.
fastsignals::connection Spectrum::ConnectSpectrumStorageSinkChangedSignal(fastsignals::function<void()> slot)
{
    return m_sinkChanged.connect(std::move(slot));
}

fastsignals::connection Spectrum::ConnectSpectrumDataStorageChangedSignal(fastsignals::function<void()> slot)
{
    return m_storageChanged.connect(std::move(slot));
}

fastsignals::connection Spectrum::ConnectSpectrumDataChangedSignal(fastsignals::function<void(ISpectrumOutput* const&)> slot)
{
    return m_dataChanged.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel
