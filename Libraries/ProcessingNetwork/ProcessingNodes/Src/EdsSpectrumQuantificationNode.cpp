/*
 * Two paths meet in this node. A filter event leads to OnSpectrumEvent, which stores the spectrum,
 * adds it to the summed spectra with the node's address as its id and schedules its publication.
 * Quantify later picks the entry with that same id and starts the engine, whose signals come back
 * through OnLines, OnComposition and OnSpectra. m_guard covers the filter pointer and the stored
 * spectrum, and the scheduled publications hold their signal by shared pointer, so they do not
 * touch the node itself.
 */
#include "EdsSpectrumQuantificationNode.h"

#include "EdsMapHelpers.h"

#include "CheckedCoCreateInstance.h"
#include "CheckedComCall.h"
#include "Operations/IQuantificationResult.h"
#include "Pipeline/PipelineEnds.h"
#include "Pipeline/TypeLibraryTags.h"
#include "Spectra/ComSpectrumRef.h"
#include "Threading/DecoupledConnectionPointEventSink.h"

#include "ComErrors/HResultException.h"
#include "MetadataCom/MetadataConversion.h"
#include "conduvia/EdxQuantification.h"
#include "filters/SpectrumData.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace Qyr::Oskel::DataProcessing {

namespace EdsSpectrumQuantificationNodeLocal {

std::vector<float> CountsAsFloat(const Imaging::Spectrum::spectrum_ref& spectrum)
{
    // A negative bin_count is clamped to 0 first: cast directly to std::size_t, -1 would become a
    // huge channel count.
    return SpectrumChannelsToFloat(spectrum.encoding, spectrum.data,
                                   static_cast<std::size_t>(std::max<std::int64_t>(spectrum.bin_count, 0)));
}

} // namespace EdsSpectrumQuantificationNodeLocal

IEdsSpectrumQuantificationNode::~IEdsSpectrumQuantificationNode() = default;

struct EdsSpectrumQuantificationNode::Events {
    explicit Events(EdsSpectrumQuantificationNode& owner) : sink(owner) {}
    Threading::DecoupledConnectionPointEventSink<EdsSpectrumQuantificationNode, Pipeline::ConduviaLibrary,
                                                 Conduvia::IEdxQuantificationEvent>
        sink;
};

// The order matters: the engine's signals are connected and the input is in slot 1 before the
// spectrum handler is registered, so the first event finds a complete node. A failing COM call
// throws out of the constructor.
EdsSpectrumQuantificationNode::EdsSpectrumQuantificationNode(Threading::BackgroundWorker& worker)
    : Node(true, false)
    , m_filter(CheckedCoCreateInstance<Conduvia::IEdxSpectrumFilter>(Conduvia::CLSID_EdxSpectrumFilter))
    , m_worker(&worker)
    , m_engine(std::make_unique<SpectrumQuantification>(worker))
{
    m_events = std::make_unique<Events>(*this);
    m_events->sink.Advise(m_filter);
    // The three lambdas capture a raw `this`, so these connections must be cut before the node's
    // members go; the destructor clears them.
    m_engineConnections.emplace_back(m_engine->ConnectCompositionChangedSignal(
        [this](const Imaging::Brix::Composition& composition) { OnComposition(composition); }));
    m_engineConnections.emplace_back(m_engine->ConnectLinesChangedSignal(
        [this](const std::vector<Imaging::Brix::LineIdentifier>& lines) { OnLines(lines); }));
    m_engineConnections.emplace_back(m_engine->ConnectSpectraChangedSignal(
        [this](const Imaging::Spectrum::spectrum_ref& background, const Imaging::Spectrum::spectrum_ref& fit,
               const Imaging::Spectrum::spectrum_ref& residual) { OnSpectra(background, fit, residual); }));
    CheckComCall(m_filter->Cancel(nullptr), "IEdxSpectrumFilter::Cancel");
    ATL::CComPtr<Flumen::IPipelineInput> input;
    CheckComCall(m_filter->get_Input(&input), "IEdxSpectrumFilter::get_Input");
    SetSink(1, std::make_shared<Pipeline::ImagingPipelineSink>(input));
    m_events->sink.RegisterHandler(0, &EdsSpectrumQuantificationNode::OnSpectrumEvent);
}

EdsSpectrumQuantificationNode::~EdsSpectrumQuantificationNode()
{
    // The summed-spectra processing is called here, so it must still be alive when the node is
    // destroyed, unless the pointer was set to null before.
    if (m_sumSpectra)
        m_sumSpectra->RemoveSpectra(reinterpret_cast<std::uint64_t>(this));
    // The filter leaves the member under the guard, so a later OnSpectrumEvent sees null and
    // returns. The lock must be dropped again before m_events is reset: that waits for a running
    // event, which may itself be waiting for m_guard. The local pointer keeps the filter alive
    // until the unadvise is done.
    ATL::CComPtr<Conduvia::IEdxSpectrumFilter> filter;
    {
        std::lock_guard lock(m_guard);
        filter.Attach(m_filter.Detach());
    }
    m_engineConnections.clear();
    m_events.reset();   // unadvises and waits for a running spectrum event
    filter.Release();
    // The engine's thread assigns the derived-spectra delivery: it stops (finishing a run in
    // progress) before any delivery is cancelled, so none is scheduled after its cancel.
    m_engine.reset();
    m_resultsDelivery.Cancel();
    m_derivedDelivery.Cancel();
    m_spectrumDelivery.Cancel();
    m_storedSpectrum.reset();
}

std::shared_ptr<Pipeline::ISink> EdsSpectrumQuantificationNode::GetSink(std::size_t id)
{
    return GetInput(id);
}

std::shared_ptr<Pipeline::ISource> EdsSpectrumQuantificationNode::GetSource(std::size_t)
{
    return {};
}

// The caller gets its own reference, so it can go on using the filter after the guard is released.
// Cancel and Wait rely on this to make their COM calls without holding the lock.
ATL::CComPtr<Conduvia::IEdxSpectrumFilter> EdsSpectrumQuantificationNode::GetFilter() const
{
    std::lock_guard lock(m_guard);
    return m_filter;
}

// Not owned: the sink must stay valid for as long as Wait may append to it, and null switches the
// appending off.
void EdsSpectrumQuantificationNode::SetSpectrumDataSink(Filters::ISpectrumData* sink)
{
    m_spectrumDataSink = sink;
}

// This node only tests the pointer for null: it decides whether OnComposition publishes a
// composition. The composition itself travels through the QuantifyDone signal.
void EdsSpectrumQuantificationNode::SetQuantificationResult(IQuantificationResult* result)
{
    m_quantificationResult = result;
}

void EdsSpectrumQuantificationNode::SetSumSpectraProcessing(ISumSpectraProcessing* processing)
{
    m_sumSpectra = processing;
}

// Only the filter is cancelled; a quantification running in the engine goes on.
void EdsSpectrumQuantificationNode::Cancel()
{
    CheckComCall(GetFilter()->Cancel(nullptr), "IEdxSpectrumFilter::Cancel");
}

void EdsSpectrumQuantificationNode::OnSpectrumEvent(VARIANT_BOOL newSpectrum)
{
    if (newSpectrum == VARIANT_FALSE)
        return;
    // Held to the end of the function, including the call into the summed-spectra processing.
    // std::mutex is not recursive, so nothing called from here may come back to GetFilter or
    // OnLines on the same thread.
    std::lock_guard lock(m_guard);
    if (!m_filter)
        return;
    ATL::CComPtr<::MetadataLib::IMetadata> comMetadata;
    CheckComCall(m_filter->GetMetadata(&comMetadata), "IEdxSpectrumFilter::GetMetadata");
    ATL::CComPtr<Chromaline::ISpectrum> comSpectrum;
    CheckComCall(m_filter->GetSpectrum(&comSpectrum), "IEdxSpectrumFilter::GetSpectrum");
    // A filter that succeeds without handing out an object has no new spectrum to offer.
    if (!comMetadata || !comSpectrum)
        return;
    const Qyr::MetadataLib::Metadata metadata = Qyr::MetadataLib::Com::Conversion::FromComMetadata(comMetadata);
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    CheckComCall(comSpectrum->get_Buffer(&buffer), "ISpectrum::get_Buffer");
    auto spectrum = std::make_shared<DataModel::ComSpectrumRef>(comSpectrum, buffer);
    // An empty spectrum leaves the previously stored one in place and is neither summed nor
    // published.
    if (spectrum->bin_count == 0)
        return;
    m_storedSpectrum = spectrum;

    if (m_sumSpectra) {
        const std::vector<float> counts = EdsSpectrumQuantificationNodeLocal::CountsAsFloat(*spectrum);
        m_sumSpectra->AddUpdateSpectra(reinterpret_cast<std::uint64_t>(this), counts, spectrum->info, metadata);
    }

    // The publication runs later on the worker, so it takes a copy of the spectrum instead of a
    // reference to this local.
    SharedSpectrum copy(*spectrum);
    m_spectrumDelivery = m_worker->Schedule(
        [signal = SpectrumChanged, copy = std::move(copy), metadata] { (*signal)(copy, metadata); });
}

// The engine hands the lines of a quantification and then its composition, both on the worker: the
// two go on in one delivery, the lines first, so that the owner stores the lines before it
// publishes the composition and a newer quantification replaces both or neither.
void EdsSpectrumQuantificationNode::OnComposition(const Imaging::Brix::Composition& composition)
{
    // From the first composition on, each call of Quantify also raises RequantificationRequested.
    m_noCompositionYet = false;
    // Moving from an optional leaves it engaged, so the reset below is what keeps the next
    // composition from delivering these lines again.
    std::optional<PendingLines> lines = std::move(m_pendingLines);
    m_pendingLines.reset();
    const bool publish = m_quantificationResult != nullptr;
    // Lines are delivered even when no quantification result is set. With lines pending and a null
    // result, only LinesIdentifyDone fires; with neither, nothing is scheduled.
    if (!lines && !publish)
        return;
    m_resultsDelivery = m_worker->Schedule([linesDone = LinesIdentifyDone, quantifyDone = QuantifyDone,
                                            lines = std::move(lines), publish, composition] {
        if (lines)
            (*linesDone)(lines->info, lines->lines);
        if (publish)
            (*quantifyDone)(composition);
    });
}

void EdsSpectrumQuantificationNode::OnLines(const std::vector<Imaging::Brix::LineIdentifier>& lines)
{
    PendingLines pending;
    {
        // The lock covers just the copy of the info. Before the first stored spectrum the info
        // keeps its default values.
        std::lock_guard lock(m_guard);
        if (m_storedSpectrum)
            pending.info = m_storedSpectrum->info;
    }
    pending.lines = lines;
    // Lines still waiting for their composition are overwritten, so the newest set is the one
    // delivered.
    m_pendingLines = std::move(pending);
}

void EdsSpectrumQuantificationNode::OnSpectra(const Imaging::Spectrum::spectrum_ref& background,
                                              const Imaging::Spectrum::spectrum_ref& fit,
                                              const Imaging::Spectrum::spectrum_ref& residual)
{
    // Copies of the samples: the engine rewrites its buffers on its next run.
    m_derivedDelivery = m_worker->Schedule(
        [signal = DerivedSpectraChanged, background = SharedSpectrum(background), fit = SharedSpectrum(fit),
         residual = SharedSpectrum(residual)] { (*signal)(background, fit, residual); });
}

void EdsSpectrumQuantificationNode::Quantify(const std::vector<ISumSpectraProcessing::IntegratedSpectra>& spectra,
                                             const Imaging::Brix::EdxQuantifier::Settings& settings,
                                             const std::vector<Imaging::Brix::LineIdentifier>& lines,
                                             const Imaging::Fit& fit, std::vector<std::wstring> settingsText)
{
    const auto id = reinterpret_cast<std::uint64_t>(this);
    for (const auto& entry : spectra) {
        if (entry.id == id) {
            // The text can be moved inside the loop because the break follows at once: at most one
            // entry is quantified.
            m_engine->Quantify(entry.info, entry.counts, settings, lines, fit, std::move(settingsText));
            break;
        }
    }
    // On the first quantification the flag is normally still set, so no request goes out. The
    // signal is raised directly on the caller's thread, not through the worker.
    if (!m_noCompositionYet)
        (*RequantificationRequested)();
}

// Waits in the order of the data flow: first the filter, then the hand-over of its final spectrum
// to the data sink, and last the engine. m_guard is not held while waiting, because a spectrum
// event needs it to finish.
void EdsSpectrumQuantificationNode::Wait()
{
    ATL::CComPtr<Conduvia::IEdxSpectrumFilter> filter = GetFilter();
    CheckComCall(filter->Wait(), "IEdxSpectrumFilter::Wait");
    if (m_spectrumDataSink) {
        ATL::CComPtr<::MetadataLib::IMetadata> metadata;
        ATL::CComPtr<Chromaline::ISpectrum> spectrum;
        CheckComCall(filter->GetMetadata(&metadata), "IEdxSpectrumFilter::GetMetadata");
        CheckComCall(filter->GetSpectrum(&spectrum), "IEdxSpectrumFilter::GetSpectrum");
        m_spectrumDataSink->Append(Filters::SpectrumDataFrame{spectrum, metadata});
    }
    m_engine->Wait();
}

} // namespace Qyr::Oskel::DataProcessing
