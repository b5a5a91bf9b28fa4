#pragma once
// The experiment's EDS event stream: a pointer to the Filters store that holds the stream, its
// frame table and one metadata record per frame, with the stream's counting and decoding: event
// counts of frame ranges, decoded events and a filled n x 3 array of x, y and channel.

#include "Data/Data.h"
#include "ExperimentExport.h"
#include "Metadata/Metadata.h"
#include "Spectra/EdsEventStream.h"
#include "Spectra/EnergyAxis.h"

#include <fastsignals/signal.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Qyr {
class SafeArray;
}

namespace Qyr::Oskel::Filters {
class ISpectrumStreamData;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT SpectrumStream : public Data {
public:
    using xyBin = Oskel::SpectrumStream::EdsEventStreamIterator::xyBin;

    SpectrumStream(Experiment& experiment, Filters::ISpectrumStreamData* storageSink);
    ~SpectrumStream() override;

    Filters::ISpectrumStreamData* GetSpectrumStreamDataStorageSink() const { return m_storageSink; }
    // Stores the sink (the same one too) and notifies the listeners; the experiment is not marked.
    void SetSpectrumStreamStorageSink(Filters::ISpectrumStreamData* storageSink);
    fastsignals::connection ConnectSpectrumStreamStorageSinkChangedSignal(fastsignals::function<void()> slot);

    unsigned int GetMetadataFrameCount() const;
    MetadataLib::Metadata ReadFrameMetadata(unsigned int index) const;
    EnergyAxis GetEnergyAxis() const;
    // The Enabled value of the detector the last record's BinaryResult names; false without one.
    bool HasEnabledDetector() const;

    // X-ray events in frames [first, end): the frame table's word counts less one marker per
    // pixel, with the words after the last frame's start for a range that reaches it. Products in
    // 64 bits. std::out_of_range for a range outside the frame table (an empty table included).
    virtual std::uint64_t GetStreamDataSize(const Imaging::range<unsigned int>& frames) const;

    // Decodes the events of the frames and writes event i at first-dimension index counter + i of
    // the n x 3 VT_UI2 array (x, y, channel; both lower bounds honoured), then advances the
    // counter. Nothing is written, and std::out_of_range raised, when the events do not fit.
    void AppendToSafeArrayFromSelectEvents(const Imaging::range<unsigned int>& frames, SafeArray& array,
                                           std::uint32_t& counter) const;

protected:
    MetadataLib::Metadata GetMetadata() const;
    // From the last record: the scan area's share of the scan size when an area is set.
    Imaging::size_2d<int> GetScanSize() const;
    std::uint64_t GetGatePulsesFromLookupTable(const std::vector<std::uint64_t>& table, unsigned int first,
                                               unsigned int last) const;
    std::uint64_t GetEventCountFromLastPartialFrame(const std::vector<std::uint64_t>& table) const;
    // Empty without a sink or while the sink is not readable.
    std::vector<std::uint16_t> ReadEventStream(const Imaging::range<unsigned int>& frames) const;
    void SelectEvents(const Imaging::range<unsigned int>& frames, std::vector<xyBin>& events) const;

private:
    Filters::ISpectrumStreamData* m_storageSink = nullptr;
    std::shared_ptr<fastsignals::signal<void()>> m_storageSinkChangedSignal;
};

} // namespace Qyr::Oskel::DataModel
