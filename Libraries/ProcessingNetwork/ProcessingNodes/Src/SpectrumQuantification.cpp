/*
 * Runs quantification requests on the engine's own thread and hands the outcome out through three
 * signals. Quantify packs copies of its inputs into a request and posts it; Run logs the request's
 * messages, calls QuantifySpectrum and then pauses. QuantifySpectrum works on the energy axis
 * corrected by the fit, while PublishFitSpectra draws the curves on the axis the spectrum came
 * with. Lines and composition travel to the result worker through m_resultsDelivery; the curves
 * are emitted straight from the engine's thread. The curve buffers are members reused from run to
 * run without a lock, since the code that touches them runs on that thread.
 */
#include "SpectrumQuantification.h"

#include "Diagnostics/Logger.h"
#include "Strings/StringConversion.h"

#include "BrixLib/AtomicData.h"
#include "QyrClock/Clock.h"

#include <boost/log/sources/record_ostream.hpp>

#include <chrono>
#include <exception>
#include <set>
#include <stdexcept>

namespace Qyr::Oskel::DataProcessing {

namespace SpectrumQuantificationLocal {

Logger::LoggerType& QuantificationLogger()
{
    static Logger::LoggerType logger = Logger::CreateLogger("SpectrumQuantification");
    return logger;
}

// Wide log texts reach the UTF-8 log as UTF-8; text that is no valid wide string keeps its low
// bytes rather than losing the record.
std::string LogText(const std::wstring& text)
{
    try {
        return Conversion::String::ToUtf8(text);
    } catch (const std::exception&) {
        return Conversion::GMSConversion::WStringToString(text);
    }
}

// The reference points into the vector and copies nothing, so the vector must outlive it and must
// not be resized while it is in use.
Imaging::Spectrum::spectrum_ref FloatRef(std::vector<float>& values, const Imaging::Spectrum::spectrum_info& info)
{
    Imaging::Spectrum::spectrum_ref ref;
    ref.data = values.data();
    ref.encoding = Imaging::Spectrum::Float32;
    ref.bin_count = static_cast<std::int64_t>(values.size());
    ref.info = info;
    return ref;
}

} // namespace SpectrumQuantificationLocal

// The quantifier is given the spectrum on the axis corrected by the fit, so the background windows
// have to move by the same fit or they would cover other channels than intended.
Imaging::Brix::EdxQuantifier::Settings QuantifierSettingsFor(const Imaging::Brix::EdxQuantifier::Settings& settings,
                                                            const Imaging::Fit& fit)
{
    Imaging::Brix::EdxQuantifier::Settings result = settings;
    if (!fit.IsIdentity())
        result.backgroundWindows = Imaging::ApplyToWindows(settings.backgroundWindows, fit);
    return result;
}

// Works in two passes. Say elements 26 and 29 were both quantified by their K family, and the
// request names a K line of 26 and an L line of 29. The first pass takes the K line of 26 and
// drops the L line of 29, so 29 is not marked as reported; the second pass then adds every fitted
// K line of 29 that carries the element's k-factor.
std::vector<Imaging::Brix::LineIdentifier> QuantifiedLines(const std::vector<Imaging::Brix::LineIdentifier>& requested,
                                                           const Imaging::Brix::EdxQuantifier::Results& results)
{
    // A fitted line that gave its element's result: of the element's quantified family, with its
    // k-factor.
    auto quantifiedBy = [&](const Imaging::Brix::LineIdentifier& line) {
        // The first composition element with the line's atomic number decides. The k-factors are
        // compared exactly, and a k-factor of zero never counts as a match.
        for (const auto& element : results.composition.elements)
            if (element.atomicNumber == line.atomicNumber)
                return element.families.count(line.family()) != 0 && line.kfactor > 0 && line.kfactor == element.kfactor;
        return false;
    };
    std::vector<Imaging::Brix::LineIdentifier> quantified;
    std::set<int> reported;
    for (const auto& wanted : requested)
        for (const auto& line : results.lineIdentifiers)
            if (line.atomicNumber == wanted.atomicNumber && line.lineId == wanted.lineId) {
                if (quantifiedBy(line)) {
                    quantified.push_back(line);
                    reported.insert(line.atomicNumber);
                }
                // The first fitted line with the wanted identity settles the request, whether or
                // not it was accepted.
                break;
            }
    for (const auto& element : results.composition.elements)
        if (!reported.count(element.atomicNumber))
            for (const auto& line : results.lineIdentifiers)
                if (line.atomicNumber == element.atomicNumber && quantifiedBy(line))
                    quantified.push_back(line);
    return quantified;
}

SpectrumQuantification::SpectrumQuantification(Threading::BackgroundWorker& resultWorker)
    : m_linesSignal(std::make_shared<LinesSignal>())
    , m_spectraSignal(std::make_shared<SpectraSignal>())
    , m_compositionSignal(std::make_shared<CompositionSignal>())
    , m_resultWorker(resultWorker)
    , m_worker(std::make_unique<Threading::BackgroundWorker>("EdsSpectrumQuantificationThread",
                                                             Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                                             Threading::BackgroundWorker::NO_COM_INITIALIZATION))
    , m_asynchronizer(std::make_unique<Threading::Asynchronizer>(*m_worker))
{
}

// The asynchronizer goes before the delivery is cancelled because a run assigns m_resultsDelivery;
// in the other order a run could schedule a new delivery after the cancel.
SpectrumQuantification::~SpectrumQuantification()
{
    m_asynchronizer.reset();
    m_resultsDelivery.Cancel();
}

void SpectrumQuantification::Quantify(const Imaging::Spectrum::spectrum_info& info, const std::vector<float>& counts,
                                      const Imaging::Brix::EdxQuantifier::Settings& settings,
                                      const LineIdentifiers& lines, const Imaging::Fit& fit,
                                      std::vector<std::wstring> messages)
{
    // The request holds a raw pointer to the engine, so the engine has to outlive its runs. The
    // messages are logged by Run, so a request replaced while waiting takes its messages with it.
    auto request = std::make_shared<QuantificationRequest>(
        QuantificationRequest{this, info, counts, settings, lines, fit, std::move(messages)});
    m_asynchronizer->Post([request] { request->owner->Run(*request); });
}

// Covers the engine's thread but not the result worker: the lines and composition of the last run
// may still be waiting there when this returns.
void SpectrumQuantification::Wait()
{
    m_worker->Wait();
}

fastsignals::connection SpectrumQuantification::ConnectLinesChangedSignal(LinesSignal::slot_type handler)
{
    return m_linesSignal->connect(std::move(handler));
}

// Handlers run on the engine's thread and get references into its buffers, which the next
// published run overwrites. A handler that needs the values later must copy them before it
// returns.
fastsignals::connection SpectrumQuantification::ConnectSpectraChangedSignal(SpectraSignal::slot_type handler)
{
    return m_spectraSignal->connect(std::move(handler));
}

fastsignals::connection SpectrumQuantification::ConnectCompositionChangedSignal(CompositionSignal::slot_type handler)
{
    return m_compositionSignal->connect(std::move(handler));
}

void SpectrumQuantification::Run(const QuantificationRequest& request)
{
    using namespace SpectrumQuantificationLocal;
    for (const auto& message : request.messages)
        BOOST_LOG_SEV(QuantificationLogger(), Logger::debug) << LogText(message);

    // A request without counts still gets its messages logged, and still takes the pause below.
    if (!request.counts.empty()) {
        // A high tension of exactly zero stands for missing metadata. Nothing is published in that
        // case, so receivers keep the results of the run before.
        if (request.info.acquisition.high_tension == 0.0) {
            BOOST_LOG_SEV(QuantificationLogger(), Logger::warning)
                << "Spectrum Quantification disabled due to missing metadata";
        } else {
            // Nothing thrown by a quantification leaves Run, so the pause below is reached after a
            // failure too.
            try {
                QuantifySpectrum(request);
            } catch (const std::exception& e) {
                BOOST_LOG_SEV(QuantificationLogger(), Logger::error)
                    << "Error spectrum quantification: " << e.what();
            } catch (...) {
                BOOST_LOG_SEV(QuantificationLogger(), Logger::error)
                    << "Error spectrum quantification.:Unknown error occurred.";
            }
        }
    }

    // Sleeping on the engine's thread is what limits the rate. With requests at 0, 200, 400 and
    // 600 ms, the first runs at once, the next two are replaced while they wait, and the one from
    // 600 ms starts about a second after the first has finished.
    Qyr::Clock::SleepFor(std::chrono::milliseconds(PauseMilliseconds));
}

void SpectrumQuantification::QuantifySpectrum(const QuantificationRequest& request)
{
    namespace Brix = Imaging::Brix;
    const Imaging::Spectrum::spectrum_info calibrated = request.fit.Apply(request.info);

    const Brix::EdxQuantifier::Settings settings = QuantifierSettingsFor(request.settings, request.fit);

    // A local copy, because FloatRef needs a mutable vector; it stays alive for as long as the
    // quantifier reads through the reference.
    std::vector<float> counts = request.counts;
    const auto channels = static_cast<int>(counts.size());
    const Imaging::Spectrum::spectrum_ref spectrum = SpectrumQuantificationLocal::FloatRef(counts, calibrated);

    Brix::EdxQuantifier::Results results;
    // Building the quantifier is inside the try as well, so a detector record refused at that
    // point is reported in the same way as a failed calculation.
    try {
        const Brix::EdxQuantifier quantifier(settings, Brix::EdxQuantifier::SpectrumSettings(calibrated, channels));
        results = quantifier(spectrum, true, 0.0f);
    } catch (const std::exception& e) {
        // A spectrum the quantifier refuses (a detector record no detector makes) or fails on: its
        // composition is the refusal, no elements and one note that says why, with no quantified
        // lines, in place of the last spectrum's, which would otherwise stand for it. The display
        // spectra stay those of the last quantification; the error is logged as every failure is.
        Brix::Composition refused;
        refused.notes.push_back(std::string("The spectrum is not quantified: ") + e.what());
        // The task captures the signals by shared pointer and not the engine, so it does not touch
        // the engine's members when it runs on the other thread.
        m_resultsDelivery = m_resultWorker.Schedule(
            [lines = m_linesSignal, compositionSignal = m_compositionSignal, refused = std::move(refused)] {
                (*lines)(LineIdentifiers());
                (*compositionSignal)(refused);
            });
        // Rethrown so that Run logs it. Leaving here also keeps m_background and the other curves
        // as they were.
        throw;
    }
    // Brings the background to one value per channel: a shorter one is filled up with zeros, a
    // longer one is cut.
    results.background.resize(counts.size(), 0.0f);
    // What the fractions alone do not say (an element asked for that could not be quantified, a
    // line at the detector's lower limit that could not be identified) goes to the log as well as
    // with the composition.
    for (const auto& note : results.composition.notes)
        BOOST_LOG_SEV(SpectrumQuantificationLocal::QuantificationLogger(), Logger::warning) << note;

    // PublishFitSpectra reads the background from this member, so it must be set before either
    // call below.
    m_background = results.background;

    // The lines and the composition of this quantification reach the result worker in one piece,
    // the lines first: whoever takes the composition when it comes finds its lines there already,
    // and a newer quantification replaces both or neither.
    const LineIdentifiers quantified = QuantifiedLines(request.lines, results);
    m_resultsDelivery = m_resultWorker.Schedule([lines = m_linesSignal, compositionSignal = m_compositionSignal,
                                                 quantified, composition = results.composition] {
        (*lines)(quantified);
        (*compositionSignal)(composition);
    });

    // The fitted lines lie on the corrected axis, but the counts are shown on the measured one.
    // Without a fit the two axes agree; otherwise the lines are converted back first, and the
    // electronic noise is taken from the corrected record while offset and dispersion stay as
    // measured.
    if (request.fit.IsIdentity()) {
        PublishFitSpectra(request.info, request.counts, results.lineIdentifiers, settings);
    } else {
        Imaging::Spectrum::spectrum_info info = request.info;
        info.acquisition.edx->electronic_noise = calibrated.acquisition.edx->electronic_noise;
        const LineIdentifiers lines = Brix::RecalibrateLineIdentifiers(request.info, calibrated, results.lineIdentifiers);
        PublishFitSpectra(info, request.counts, lines, settings);
    }
}

// Builds the fit as background plus rendered peaks and the residual as counts minus fit. A channel
// with 120 counts, background 30 and peaks 80 gets fit 110 and residual 10; a residual is negative
// where the fit exceeds the counts. Needs info.acquisition.edx to be set.
void SpectrumQuantification::PublishFitSpectra(const Imaging::Spectrum::spectrum_info& info,
                                               const std::vector<float>& counts, const LineIdentifiers& lines,
                                               const Imaging::Brix::EdxQuantifier::Settings& settings)
{
    if (counts.empty() || m_background.empty())
        return;
    const std::size_t n = counts.size();
    std::vector<float> peaks(n, 0.0f);
    const auto& acquisition = *info.acquisition.edx;
    for (const auto& line : lines)
        Imaging::Brix::render_peak(settings.atomicInfo, peaks, static_cast<std::int64_t>(n), info.offset,
                                   info.dispersion, line.peak, acquisition, false);

    m_fit.assign(n, 0.0f);
    m_residual.assign(n, 0.0f);
    for (std::size_t j = 0; j < n; ++j) {
        const float background = j < m_background.size() ? m_background[j] : 0.0f;
        m_fit[j] = background + peaks[j];
        m_residual[j] = counts[j] - m_fit[j];
    }
    m_background.resize(n, 0.0f);

    Imaging::Spectrum::spectrum_info display = info;
    // Moves the origin by half a channel, so that offset + i * dispersion is the centre of channel
    // i: offset 0 and dispersion 10 put channel 0 at 5. The peaks above are rendered with the
    // unshifted offset, so this belongs after them.
    display.offset = info.offset + info.dispersion / 2.0;
    using SpectrumQuantificationLocal::FloatRef;
    (*m_spectraSignal)(FloatRef(m_background, display), FloatRef(m_fit, display), FloatRef(m_residual, display));
}

} // namespace Qyr::Oskel::DataProcessing
