#pragma once
// The EDS spectrum quantification engine: quantifies single spectra with the spectral library's
// EdxQuantifier on a thread of its own. Requests are coalesced (a request waiting to start is
// replaced by a newer one) and every run is followed by a one-second pause, so a fast stream of
// spectra is quantified at most about once a second with the newest spectrum. The composition and
// the quantified lines are delivered on the caller's worker; the three display spectra
// (background, fit, residual) are emitted on the engine's own thread and point into its buffers.
// A spectrum the quantifier refuses or fails on (a detector record no detector makes) publishes a
// composition of no elements whose one note says that it is not quantified and why, and no
// quantified lines, in place of the last spectrum's; the failure is logged too.

#include "ExperimentExport.h"
#include "Fit.h"

#include "BrixLib/Quantifier.h"
#include "Threading/Asynchronizer.h"
#include "Threading/BackgroundWorker.h"
#include "Threading/ScheduledWork.h"
#include "spectrum/SpectrumRef.h"

#include <fastsignals/signal.h>

#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataProcessing {

class SpectrumQuantification;

// Everything one request carries to the engine's thread, copied when the request is made.
struct QuantificationRequest {
    SpectrumQuantification* owner = nullptr;
    Imaging::Spectrum::spectrum_info info;
    std::vector<float> counts;
    Imaging::Brix::EdxQuantifier::Settings settings;
    std::vector<Imaging::Brix::LineIdentifier> lines;
    Imaging::Fit fit;
    std::vector<std::wstring> messages;
};

// The quantifier settings of one run: a copy of the settings whose background windows are moved by
// the fit when the fit is not the identity.
EXPERIMENT_EXPORT Imaging::Brix::EdxQuantifier::Settings
QuantifierSettingsFor(const Imaging::Brix::EdxQuantifier::Settings& settings, const Imaging::Fit& fit);

// The lines a quantification reports beside its composition: the requested lines, in their order,
// that were fitted as part of the family their element was quantified by (its k-factor); then, for
// an element of the composition with no such requested line, every fitted line of that family.
// Lines of other families and of elements without a result are left out.
EXPERIMENT_EXPORT std::vector<Imaging::Brix::LineIdentifier>
QuantifiedLines(const std::vector<Imaging::Brix::LineIdentifier>& requested,
                const Imaging::Brix::EdxQuantifier::Results& results);

class EXPERIMENT_EXPORT SpectrumQuantification {
public:
    using LineIdentifiers = std::vector<Imaging::Brix::LineIdentifier>;
    using LinesSignal = fastsignals::signal<void(const LineIdentifiers&)>;
    using SpectraSignal = fastsignals::signal<void(const Imaging::Spectrum::spectrum_ref&,
                                                   const Imaging::Spectrum::spectrum_ref&,
                                                   const Imaging::Spectrum::spectrum_ref&)>;
    using CompositionSignal = fastsignals::signal<void(const Imaging::Brix::Composition&)>;

    // The pause after every request, measured on the steady clock of platform/clock.
    static constexpr int PauseMilliseconds = 1000;

    explicit SpectrumQuantification(Threading::BackgroundWorker& resultWorker);
    virtual ~SpectrumQuantification();
    SpectrumQuantification(const SpectrumQuantification&) = delete;
    SpectrumQuantification& operator=(const SpectrumQuantification&) = delete;

    void Quantify(const Imaging::Spectrum::spectrum_info& info, const std::vector<float>& counts,
                  const Imaging::Brix::EdxQuantifier::Settings& settings, const LineIdentifiers& lines,
                  const Imaging::Fit& fit, std::vector<std::wstring> messages);
    // Returns once everything posted before the call has run, its pause included.
    void Wait();

    fastsignals::connection ConnectLinesChangedSignal(LinesSignal::slot_type handler);
    fastsignals::connection ConnectSpectraChangedSignal(SpectraSignal::slot_type handler);
    fastsignals::connection ConnectCompositionChangedSignal(CompositionSignal::slot_type handler);

private:
    void Run(const QuantificationRequest& request);
    void QuantifySpectrum(const QuantificationRequest& request);
    void PublishFitSpectra(const Imaging::Spectrum::spectrum_info& info, const std::vector<float>& counts,
                           const LineIdentifiers& lines, const Imaging::Brix::EdxQuantifier::Settings& settings);

    std::vector<float> m_background;
    std::vector<float> m_fit;
    std::vector<float> m_residual;
    std::shared_ptr<LinesSignal> m_linesSignal;
    std::shared_ptr<SpectraSignal> m_spectraSignal;
    std::shared_ptr<CompositionSignal> m_compositionSignal;
    Threading::BackgroundWorker& m_resultWorker;
    std::unique_ptr<Threading::BackgroundWorker> m_worker;
    // The lines and the composition of one quantification, delivered together.
    Threading::ScopedScheduledWork m_resultsDelivery;
    std::unique_ptr<Threading::Asynchronizer> m_asynchronizer;
};

} // namespace Qyr::Oskel::DataProcessing
