/*
 * Taps each connected spectrum source with a listener, turns passing spectra into statistics and
 * compares the segments once all have delivered. Data runs from the filter's event through
 * OnSpectrumData and Statistics to HandleStatistics, which posts to the worker; there
 * StoreStatistics files the result and CheckSegmentSpectrumQuality publishes the warning text. The
 * tables keyed by segment must change together, so Connect undoes its entries on failure and the
 * removal of a source goes through ForgetSegment.
 */
#include "Operations/SegmentDataQualityCheckOperation.h"

#include "CheckedCoCreateInstance.h"
#include "Pipeline/PipelineEnds.h"
#include "Pipeline/TypeLibraryTags.h"
#include "SpectralHelpers.h"
#include "Spectra/ComSpectrumRef.h"
#include "Threading/DecoupledConnectionPointEventSink.h"

#include "ComErrors/HResultException.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataCopy.h"
#include "Threading/BackgroundWorker.h"
#include "chromaline/Chromaline.h"
#include "conduvia/Conduvia.h"

#include <sstream>
#include <stdexcept>
#include <vector>

namespace Qyr::Oskel::DataModel {

namespace SegmentCheckDetail {

// Converts by number: 0 to 6 carry over unchanged, while 7 or -1 throws instead of being cast.
Imaging::Brix::EdsSegmentType ToBrix(Types::EdsSegmentType segment)
{
    const auto value = static_cast<std::int32_t>(segment);
    if (value < 0 || value > 6)
        throw std::invalid_argument("Unknown Types::EdsSegmentType");
    return Imaging::Brix::EdsSegmentType(value);
}

// Copies the samples into a vector of its own. Large 32-bit integers can be rounded, as a float
// holds whole numbers exactly only up to 16777216.
std::vector<float> ToFloats(const Imaging::Spectrum::spectrum_ref& spectrum)
{
    std::vector<float> values(static_cast<std::size_t>(spectrum.bin_count));
    // The argument only carries the sample type: convert(std::uint16_t{}) makes T a 16-bit
    // integer, and the buffer is then read with that element size.
    const auto convert = [&](auto sample) {
        using T = decltype(sample);
        const T* data = static_cast<const T*>(spectrum.data);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>(data[i]);
    };
    switch (spectrum.encoding) {
    case 0: convert(std::uint8_t{}); break;
    case 1: convert(std::uint16_t{}); break;
    case 2: convert(std::uint32_t{}); break;
    case 3: convert(float{}); break;
    case 4: convert(double{}); break;
    default: throw std::runtime_error("SWITCH_SPECTRUMENCODING: Encoding not implemented");
    }
    return values;
}

} // namespace SegmentCheckDetail

// ---- listener

struct EdsSpectrumListener::Events {
    explicit Events(EdsSpectrumListener& owner) : sink(owner) {}
    Threading::DecoupledConnectionPointEventSink<EdsSpectrumListener, Pipeline::ConduviaLibrary, Conduvia::IDataAccessFilterEvents>
        sink;
};

EdsSpectrumListener::EdsSpectrumListener(Types::EdsSegmentType segment) : m_segment(segment)
{
    m_filter = CheckedCoCreateInstance<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    m_events = std::make_unique<Events>(*this);
    m_events->sink.Advise(m_filter);
    m_events->sink.RegisterHandler(9, &EdsSpectrumListener::OnSpectrumData);
}

// The sink is detached while the filter still exists, and m_events goes before m_filter is
// released; otherwise an event could call into a listener that is being destroyed.
EdsSpectrumListener::~EdsSpectrumListener()
{
    if (m_events) {
        try {
            m_events->sink.Unadvise();
        } catch (...) {
            // The filter goes with the listener: a failing release changes nothing.
        }
    }
    m_events.reset();
    m_filter.Release();
}

fastsignals::connection EdsSpectrumListener::ConnectStatistics(StatisticsSlot slot)
{
    return m_statistics.connect(std::move(slot));
}

std::shared_ptr<Pipeline::ISink> EdsSpectrumListener::GetSink() const
{
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_filter->get_Input(&input));
    return std::make_shared<Pipeline::ImagingPipelineSink>(input);
}

bool EdsSpectrumListener::Statistics(Types::EdsSegmentType segment, const Imaging::Spectrum::spectrum_ref& spectrum,
                                     const MetadataLib::Metadata& metadata, EdsSpectrumStatistics& statistics)
{
    if (spectrum.bin_count == 0 || spectrum.info.dispersion == 0.0)
        return false;
    std::vector<float> values = SegmentCheckDetail::ToFloats(spectrum);
    // This reference borrows the local vector's memory, so it is valid only until the method
    // returns; only the sample format differs from the input.
    Imaging::Spectrum::spectrum_ref floats;
    floats.data = values.data();
    floats.encoding = Imaging::Spectrum::Float32;
    floats.bin_count = spectrum.bin_count;
    floats.info = spectrum.info;
    statistics = Imaging::Brix::SegmentsDataQuality::CalculateSpectrumStatistics(
        SegmentCheckDetail::ToBrix(segment), floats, DataProcessing::GetSpectrumBeginEnergy(metadata));
    return true;
}

// Pulls the current data and metadata from the filter itself; the event arguments are not used.
// Data that is not a spectrum is ignored without an error.
void EdsSpectrumListener::OnSpectrumData(ULONG, VARIANT_BOOL)
{
    ATL::CComPtr<IUnknown> data;
    ThrowIfFailed(m_filter->GetData(&data));
    ATL::CComQIPtr<Chromaline::ISpectrum> spectrum(data);
    if (!spectrum)
        return;
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    ThrowIfFailed(spectrum->get_Buffer(&buffer));
    const SpectrumMetadataHolder holder(spectrum, buffer);
    MetadataLib::Metadata record;
    ATL::CComPtr<IUnknown> metadataObject;
    ThrowIfFailed(m_filter->get_Metadata(&metadataObject));
    if (ATL::CComQIPtr<::MetadataLib::IMetadata> metadata = metadataObject) {
        // The copy is converted, so the conversion does not work on the filter's own object.
        // Without a metadata object the record stays empty, and the statistics are still computed
        // with it.
        ATL::CComPtr<::MetadataLib::IMetadata> copy;
        ThrowIfFailed(MetadataStandIn::CloneMetadata(metadata, &copy));
        record = MetadataLib::Com::Conversion::FromComMetadata(copy);
    }
    EdsSpectrumStatistics statistics;
    if (Statistics(m_segment, holder, record, statistics))
        m_statistics(statistics);
}

// ---- operation

SegmentDataQualityCheckOperation::SegmentDataQualityCheckOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                                   SpectraAcquireMode mode)
    : Operation(experiment),
      m_mode(mode),
      m_worker(worker),
      m_sources(std::make_unique<OperationSourceConnections<ISpectrumOutput>>(*this)),
      m_alive(std::make_shared<SegmentDataQualityCheckOperation*>(this))
{
    m_sources->SetRemovedHandler([this](ISpectrumOutput& output) {
        // A source that goes (also by its destruction) takes its segment's listener along.
        const auto it = m_segments.find(&output);
        if (it != m_segments.end()) {
            const auto segment = it->second;
            m_segments.erase(it);
            ForgetSegment(segment);
        }
    });
}

SegmentDataQualityCheckOperation::~SegmentDataQualityCheckOperation()
{
    m_selected.clear();
    m_statisticsConnections.clear();
    m_statistics.clear();
    // The listeners' event sinks wait for a delivery running on a filter's thread, which may
    // still be handing statistics over: only then may the liveness token go.
    m_listeners.clear();
    m_alive.reset();
    // The table is emptied before the sources go, so a removed handler that runs during the reset
    // finds no entry and does not call ForgetSegment.
    m_segments.clear();
    m_sources.reset();
    m_sinks.clear();
}

void SegmentDataQualityCheckOperation::Connect(ISpectrumOutput& output, Types::EdsSegmentType segment)
{
    if (m_listeners.count(segment))
        throw std::runtime_error("Node is already connected");
    if (m_sources->Contains(output))
        throw std::logic_error("Can not connect the same source twice");
    auto listener = std::make_unique<EdsSpectrumListener>(segment);
    auto sink = listener->GetSink();
    fastsignals::scoped_connection connection =
        listener->ConnectStatistics([this](const EdsSpectrumStatistics& statistics) { HandleStatistics(statistics); });
    // Everything that can fail is done before the tables change, or undone: a refused Connect
    // leaves no listener that would block connecting the segment again.
    m_listeners[segment] = std::move(listener);
    m_statisticsConnections[segment] = std::move(connection);
    m_segments[&output] = segment;
    m_sinks[segment] = sink;
    try {
        m_sources->Add(output, sink);
    } catch (...) {
        // The removed handler may already have forgotten the segment here; the erasures below go
        // by key, so they then find nothing and do no harm. The local sink pointer keeps the sink
        // alive for the release call.
        m_sources->Remove(output);
        m_sources->ReleasePipelineConnection(sink);
        m_segments.erase(&output);
        m_sinks.erase(segment);
        m_statisticsConnections.erase(segment);
        m_listeners.erase(segment);
        throw;
    }
}

// Undoes what Connect stored for one segment. With three segments delivered and one leaving,
// keeping its statistics would leave 2 listeners against 3 statistics. The range test before the
// last erase matters because ToBrix throws outside 0 to 6.
void SegmentDataQualityCheckOperation::ForgetSegment(Types::EdsSegmentType segment)
{
    const auto sink = m_sinks.find(segment);
    if (sink != m_sinks.end()) {
        m_sources->ReleasePipelineConnection(sink->second);
        m_sinks.erase(sink);
    }
    m_statisticsConnections.erase(segment);
    m_listeners.erase(segment);
    // Statistics of a segment that left would keep the check from ever running again.
    if (static_cast<std::int32_t>(segment) >= 0 && static_cast<std::int32_t>(segment) <= 6)
        m_statistics.erase(SegmentCheckDetail::ToBrix(segment));
}

void SegmentDataQualityCheckOperation::Disconnect(ISpectrumOutput& output)
{
    if (!m_sources->Contains(output))
        return;
    m_sources->Remove(output);   // the removed handler forgets the segment
}

void SegmentDataQualityCheckOperation::Disconnect()
{
    if (m_sources->Empty())
        return;
    m_sources->RemoveAll();
}

// Checks again at once, but only kept statistics give an immediate result: in mode 0 the last
// check emptied them, so with segments connected the new selection shows when all have delivered
// again.
void SegmentDataQualityCheckOperation::UpdateSegmentsSelection(const std::set<Types::EdsSegmentType>& selection)
{
    if (&selection != &m_selected)
        m_selected = selection;
    CheckSegmentSpectrumQuality();
}

fastsignals::connection SegmentDataQualityCheckOperation::ConnectDataQualityWarningUpdateSignal(WarningSlot slot)
{
    return m_warning.connect(std::move(slot));
}

// Problematic {1, 4} with selection {4, 5} gives {4}. The two enums are matched by number, as in
// ToBrix.
std::set<SegmentDataQualityCheckOperation::BrixSegment>
SegmentDataQualityCheckOperation::GetProblematicSelectedSegments(const std::set<BrixSegment>& problematic) const
{
    std::set<BrixSegment> reported;
    for (auto segment : problematic)
        if (m_selected.count(Types::EdsSegmentType(static_cast<std::int32_t>(segment))))
            reported.insert(segment);
    return reported;
}

void SegmentDataQualityCheckOperation::HandleStatistics(const EdsSpectrumStatistics& statistics)
{
    std::weak_ptr<SegmentDataQualityCheckOperation*> alive = m_alive;
    m_worker.Post([alive, statistics] {
        if (const auto self = alive.lock())
            (*self)->StoreStatistics(statistics);
    });
}

void SegmentDataQualityCheckOperation::StoreStatistics(const EdsSpectrumStatistics& statistics)
{
    // Statistics of a segment that was disconnected meanwhile are not taken.
    const auto segment = Types::EdsSegmentType(static_cast<std::int32_t>(statistics.SegmentNumber()));
    if (!m_listeners.count(segment))
        return;
    // A newer spectrum of the same segment replaces the older one, so one fast segment cannot
    // raise the count that the check waits for.
    m_statistics[statistics.SegmentNumber()] = statistics;
    CheckSegmentSpectrumQuality();
}

// The separator depends on the position: for {1, 2, 5} the steps i = 0, 1, 2 write a space, a
// comma and " and ", giving "Segments 1, 2 and 5 have low counts". The numbers ascend because a
// std::set is ordered.
std::string SegmentDataQualityCheckOperation::WarningText(const std::set<BrixSegment>& reported)
{
    if (reported.empty())
        return {};
    const std::size_t n = reported.size();
    std::ostringstream text;
    text << "Segment" << (n > 1 ? "s" : "");
    std::size_t i = 0;
    for (auto segment : reported) {
        if (i == 0)
            text << " ";
        else if (i + 1 < n)
            text << ", ";
        else
            text << " and ";
        text << static_cast<std::int32_t>(segment);
        ++i;
    }
    text << " " << (n == 1 ? "has" : "have") << " low counts compared to the rest.\nPlease check segment selection.";
    return text.str();
}

void SegmentDataQualityCheckOperation::CheckSegmentSpectrumQuality()
{
    // Waits until there are as many statistics as listeners: with three segments, the first two
    // results return here and the third goes on.
    if (m_listeners.size() != m_statistics.size())
        return;
    // All segments are compared, selected or not; the selection only filters the names. The signal
    // also fires with an empty text, which lets a receiver withdraw an earlier warning.
    const auto problematic = Imaging::Brix::SegmentsDataQuality::CompareSegments(m_statistics, 0.4f);
    m_warning(WarningText(GetProblematicSelectedSegments(problematic)));
    if (static_cast<std::int32_t>(m_mode) == 0)
        m_statistics.clear();
}

} // namespace Qyr::Oskel::DataModel
