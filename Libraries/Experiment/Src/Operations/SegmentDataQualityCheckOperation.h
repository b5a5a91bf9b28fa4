#pragma once
// SegmentDataQualityCheckOperation: watches the spectrum of every segment of an EDS detector,
// asks the spectral library which segments have low counts compared with the rest, and publishes
// a warning that names the selected ones (or an empty text when all is well). Per segment an
// EdsSpectrumListener taps the segment's spectrum stream with a data-access filter and signals
// statistics of every spectrum that passes, on the filter's thread; the operation takes them over
// to its worker, where its tables live.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SourceSet.h"
#include "Operations/TypedOutputs.h"

#include "BrixLib/SegmentsDataQuality.h"
#include "Types/EdsSegmentType.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Conduvia {
struct IDataAccessFilter;
}

namespace Qyr::MetadataLib {
struct Metadata;
}

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

// 0 drops all statistics after each check (every segment delivers again before the next one);
// any other value keeps them.
enum class SpectraAcquireMode : std::int32_t {};

using EdsSpectrumStatistics = Imaging::Brix::SegmentsDataQuality::EdsSpectrumStatistics;

class EXPERIMENT_EXPORT EdsSpectrumListener
{
public:
    using StatisticsSlot = fastsignals::function<void(const EdsSpectrumStatistics&)>;

    explicit EdsSpectrumListener(Types::EdsSegmentType segment);
    ~EdsSpectrumListener();
    EdsSpectrumListener(const EdsSpectrumListener&) = delete;
    EdsSpectrumListener& operator=(const EdsSpectrumListener&) = delete;

    fastsignals::connection ConnectStatistics(StatisticsSlot slot);
    // A new pipeline sink over the filter's input end.
    std::shared_ptr<Pipeline::ISink> GetSink() const;
    Types::EdsSegmentType Segment() const { return m_segment; }

    // The statistics of a spectrum with its metadata's begin energy; nothing for a spectrum
    // without channels or with dispersion 0.
    static bool Statistics(Types::EdsSegmentType segment, const Imaging::Spectrum::spectrum_ref& spectrum,
                           const MetadataLib::Metadata& metadata, EdsSpectrumStatistics& statistics);

private:
    struct Events;
    void OnSpectrumData(ULONG count, VARIANT_BOOL complete);

    Types::EdsSegmentType m_segment;
    fastsignals::signal<void(const EdsSpectrumStatistics&)> m_statistics;
    ATL::CComPtr<Conduvia::IDataAccessFilter> m_filter;
    std::unique_ptr<Events> m_events;
};

class EXPERIMENT_EXPORT SegmentDataQualityCheckOperation : public Operation
{
public:
    using WarningSlot = fastsignals::function<void(const std::string&)>;
    using BrixSegment = Imaging::Brix::EdsSegmentType;

    SegmentDataQualityCheckOperation(Experiment& experiment, Threading::BackgroundWorker& worker, SpectraAcquireMode mode);
    ~SegmentDataQualityCheckOperation() override;
    SegmentDataQualityCheckOperation(const SegmentDataQualityCheckOperation&) = delete;
    SegmentDataQualityCheckOperation& operator=(const SegmentDataQualityCheckOperation&) = delete;

    // std::runtime_error "Node is already connected" for a segment with a listener;
    // std::logic_error "Can not connect the same source twice". A failure part-way leaves nothing
    // behind: the segment can be connected again.
    void Connect(ISpectrumOutput& output, Types::EdsSegmentType segment);
    // Also drops the segment's statistics, so that the check waits for it again.
    void Disconnect(ISpectrumOutput& output);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap&) override {}
    void Flush(bool) override {}
    void UpdateSegmentsSelection(const std::set<Types::EdsSegmentType>& selection);
    fastsignals::connection ConnectDataQualityWarningUpdateSignal(WarningSlot slot);
    std::set<BrixSegment> GetProblematicSelectedSegments(const std::set<BrixSegment>& problematic) const;

    // The statistics handler: called on the thread that fires the filter's event, it takes the
    // statistics over to the worker, where the tables are changed and the check runs.
    void HandleStatistics(const EdsSpectrumStatistics& statistics);

    // "Segment 2 has low counts ..." for the reported segments; empty for none.
    static std::string WarningText(const std::set<BrixSegment>& reported);

private:
    void StoreStatistics(const EdsSpectrumStatistics& statistics);
    void CheckSegmentSpectrumQuality();
    void ForgetSegment(Types::EdsSegmentType segment);

    SpectraAcquireMode m_mode;
    Threading::BackgroundWorker& m_worker;
    std::unique_ptr<OperationSourceConnections<ISpectrumOutput>> m_sources;
    std::map<ISpectrumOutput*, Types::EdsSegmentType> m_segments;
    std::map<Types::EdsSegmentType, std::unique_ptr<EdsSpectrumListener>> m_listeners;
    std::map<Types::EdsSegmentType, std::shared_ptr<Pipeline::ISink>> m_sinks;
    std::map<BrixSegment, EdsSpectrumStatistics> m_statistics;
    fastsignals::signal<void(const std::string&)> m_warning;
    std::map<Types::EdsSegmentType, fastsignals::scoped_connection> m_statisticsConnections;
    std::set<Types::EdsSegmentType> m_selected;
    // Posted work holds a weak reference: work that runs after the operation is gone does nothing.
    std::shared_ptr<SegmentDataQualityCheckOperation*> m_alive;
};

} // namespace Qyr::Oskel::DataModel
