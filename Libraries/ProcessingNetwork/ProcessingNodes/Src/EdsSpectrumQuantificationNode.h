#pragma once
// The EDS spectrum quantification node: joins one EDS spectrum input of the spectrum
// quantification operation to the acquisition pipeline (through its EDX spectrum filter) and to
// its quantification engine. Every new spectrum of the filter goes to the shared summed-spectra
// processing and is published to the owner; on request the node quantifies its own integrated
// spectrum and republishes the engine's results on the owner's worker.
//
// The derived spectra are delivered with their own copies of the samples (the engine rewrites its
// buffers on its next run); the identified-lines handler reads the stored spectrum's information
// under the guard that the spectrum event replaces it under; a filter that answers GetSpectrum or
// GetMetadata with success but no object makes no new spectrum.

#include "ExperimentExport.h"
#include "Fit.h"
#include "Node.h"
#include "SharedSpectrum.h"
#include "SpectrumQuantification.h"

#include "DataProcessing/ISumSpectraProcessing.h"
#include "Metadata/Metadata.h"
#include "Threading/BackgroundWorker.h"
#include "Threading/ScheduledWork.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Conduvia {
struct IEdxSpectrumFilter;
}
namespace Qyr::Oskel::Filters {
class ISpectrumData;
}
namespace Qyr::Oskel::DataModel {
struct ComSpectrumRef;
}

namespace Qyr::Oskel::DataProcessing {

class IQuantificationResult;

class EXPERIMENT_EXPORT IEdsSpectrumQuantificationNode
{
public:
    using SpectrumChangedSignal = fastsignals::signal<void(const SharedSpectrum&, const MetadataLib::Metadata&)>;
    using DerivedSpectraChangedSignal =
        fastsignals::signal<void(const Imaging::Spectrum::spectrum_ref&, const Imaging::Spectrum::spectrum_ref&,
                                 const Imaging::Spectrum::spectrum_ref&)>;
    using LinesIdentifyDoneSignal = fastsignals::signal<void(const Imaging::Spectrum::spectrum_info&,
                                                             const std::vector<Imaging::Brix::LineIdentifier>&)>;
    using QuantifyDoneSignal = fastsignals::signal<void(const Imaging::Brix::Composition&)>;
    using RequantificationRequestedSignal = fastsignals::signal<void()>;

    virtual ~IEdsSpectrumQuantificationNode();
    virtual void SetSpectrumDataSink(Filters::ISpectrumData* sink) = 0;
    virtual void SetQuantificationResult(IQuantificationResult* result) = 0;
    virtual void SetSumSpectraProcessing(ISumSpectraProcessing* processing) = 0;
    virtual void Cancel() = 0;

    std::shared_ptr<SpectrumChangedSignal> SpectrumChanged = std::make_shared<SpectrumChangedSignal>();
    std::shared_ptr<DerivedSpectraChangedSignal> DerivedSpectraChanged = std::make_shared<DerivedSpectraChangedSignal>();
    std::shared_ptr<LinesIdentifyDoneSignal> LinesIdentifyDone = std::make_shared<LinesIdentifyDoneSignal>();
    std::shared_ptr<QuantifyDoneSignal> QuantifyDone = std::make_shared<QuantifyDoneSignal>();
    std::shared_ptr<RequantificationRequestedSignal> RequantificationRequested =
        std::make_shared<RequantificationRequestedSignal>();
};

class EXPERIMENT_EXPORT EdsSpectrumQuantificationNode : public IInternalNode,
                                                        public Node,
                                                        public IEdsSpectrumQuantificationNode
{
public:
    explicit EdsSpectrumQuantificationNode(Threading::BackgroundWorker& worker);
    ~EdsSpectrumQuantificationNode() override;
    EdsSpectrumQuantificationNode(const EdsSpectrumQuantificationNode&) = delete;
    EdsSpectrumQuantificationNode& operator=(const EdsSpectrumQuantificationNode&) = delete;

    // IInternalNode: the input of id 1 is the filter's input; there are no outputs.
    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override;
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override;

    void Wait() override;

    void SetSpectrumDataSink(Filters::ISpectrumData* sink) override;
    void SetQuantificationResult(IQuantificationResult* result) override;
    void SetSumSpectraProcessing(ISumSpectraProcessing* processing) override;
    void Cancel() override;

    void Quantify(const std::vector<ISumSpectraProcessing::IntegratedSpectra>& spectra,
                  const Imaging::Brix::EdxQuantifier::Settings& settings,
                  const std::vector<Imaging::Brix::LineIdentifier>& lines, const Imaging::Fit& fit,
                  std::vector<std::wstring> settingsText);

    // The handler of the filter's event 0 (a new spectrum when true), on the filter's thread.
    void OnSpectrumEvent(VARIANT_BOOL newSpectrum);

    // The filter, for the owner's tests and diagnostics.
    ATL::CComPtr<Conduvia::IEdxSpectrumFilter> GetFilter() const;

private:
    struct Events;

    void OnComposition(const Imaging::Brix::Composition& composition);
    void OnLines(const std::vector<Imaging::Brix::LineIdentifier>& lines);
    void OnSpectra(const Imaging::Spectrum::spectrum_ref& background, const Imaging::Spectrum::spectrum_ref& fit,
                   const Imaging::Spectrum::spectrum_ref& residual);

    mutable std::mutex m_guard;
    ATL::CComPtr<Conduvia::IEdxSpectrumFilter> m_filter;
    std::shared_ptr<DataModel::ComSpectrumRef> m_storedSpectrum;   // the SpectrumMetadataHolder of the last spectrum
    Threading::BackgroundWorker* m_worker;
    std::unique_ptr<SpectrumQuantification> m_engine;
    Filters::ISpectrumData* m_spectrumDataSink = nullptr;
    IQuantificationResult* m_quantificationResult = nullptr;
    ISumSpectraProcessing* m_sumSpectra = nullptr;
    bool m_noCompositionYet = true;
    Threading::ScopedScheduledWork m_spectrumDelivery;
    Threading::ScopedScheduledWork m_derivedDelivery;
    // The lines of the engine's quantification until its composition follows (both on the worker).
    struct PendingLines {
        Imaging::Spectrum::spectrum_info info;
        std::vector<Imaging::Brix::LineIdentifier> lines;
    };
    std::optional<PendingLines> m_pendingLines;
    // The lines and the composition of one quantification, delivered together.
    Threading::ScopedScheduledWork m_resultsDelivery;
    std::unique_ptr<Events> m_events;
    std::vector<fastsignals::scoped_connection> m_engineConnections;
};

} // namespace Qyr::Oskel::DataProcessing
