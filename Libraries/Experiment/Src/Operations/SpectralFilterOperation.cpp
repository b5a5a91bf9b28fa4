/*
 * Smooths a spectrum image spatially with a Gaussian or average kernel and offers either the
 * filtered or the unfiltered cube at its output. A three-state machine (Off, Idle, Filtering)
 * decides what a new cube, new options or a switch does. A run goes from Filter through StartRun
 * to FilterJob on the private m_filterWorker, then back to m_worker, where CompleteRun saves and
 * publishes the result. Stop cancels a run and blocks until the job has ended, so a restart never
 * overlaps the previous run. The cancel flag has a mutex because both threads use it.
 */
#include "Operations/SpectralFilterOperation.h"

#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/ComSpectrumImageView.h"
#include "Spectra/SpectrumCube.h"

#include "BrixLib/Reduction.h"
#include "ComErrors/HResultException.h"
#include "Diagnostics/Logger.h"
#include "Diagnostics/Timing.h"
#include "Threading/BackgroundWorker.h"

#include <boost/log/sources/record_ostream.hpp>

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace SpectralFilterDetail {

// The function-local static is built on first use, and C++ makes that initialisation thread-safe;
// both the worker and the filter job log through it.
Logger::LoggerType& FilterLogger()
{
    static Logger::LoggerType logger = Logger::CreateLogger("SpectralFilter");
    return logger;
}

void Trace(const std::string& text)
{
    BOOST_LOG_SEV(FilterLogger(), Logger::trace) << text;
}

void Debug(const std::string& text)
{
    BOOST_LOG_SEV(FilterLogger(), Logger::debug) << text;
}

void Error(const std::string& text)
{
    BOOST_LOG_SEV(FilterLogger(), Logger::error) << text;
}

std::string Text(const Types::SpectralFilterOptions& options)
{
    std::ostringstream out;
    out << options;
    return out.str();
}

// The key of this operation's own entry in the progress map; the other entries come from upstream.
constexpr auto FilterStep = Types::ProcessingStep::PreFiltering;

} // namespace SpectralFilterDetail

// ---- kernels

std::vector<float> SpectralFilterOperation::GetGaussianKernel(double sigma, bool normalize)
{
    // The kernel reaches about four sigma to each side, rounded to whole pixels: sigma 1.0 gives
    // half = 4 and nine weights. Below sigma 0.125 half is 0 and the single weight 1 leaves the
    // image unchanged.
    const int half = static_cast<int>(4.0 * sigma + 0.5);
    if (half <= 0)
        return {1.0f};
    std::vector<float> kernel(static_cast<std::size_t>(2 * half + 1));
    kernel[static_cast<std::size_t>(half)] = 1.0f;
    float sum = 1.0f;
    for (int i = 1; i <= half; ++i) {
        const auto weight = static_cast<float>(std::exp(-static_cast<double>(i) * i / (2.0 * sigma * sigma)));
        kernel[static_cast<std::size_t>(half - i)] = weight;
        kernel[static_cast<std::size_t>(half + i)] = weight;
        // Counted twice because the weight was written on both sides of the centre.
        sum += 2.0f * weight;
    }
    if (normalize)
        for (auto& weight : kernel)
            weight /= sum;
    return kernel;
}

std::vector<float> SpectralFilterOperation::GetAverageKernel(double size, bool normalize)
{
    // A window of one pixel or less has no neighbours to average, so a single weight remains.
    if (size <= 1.0)
        return {normalize ? 1.0f : static_cast<float>(size)};
    // The length is always odd so that the kernel has a centre. Size 4 gives 2 * ceil(1.5) + 1 =
    // 5, and size 3 gives 3.
    const auto length = static_cast<std::size_t>(2.0 * std::ceil((size - 1.0) / 2.0) + 1.0);
    std::vector<float> kernel(length, 1.0f);
    const float halfWidth = static_cast<float>((size - 1.0) / 2.0);
    const float whole = std::floor(halfWidth);
    // What is left of the half width goes to the two end weights, so the weights add up to size.
    // Size 4 gives 0.5, 1, 1, 1, 0.5, normalized to 0.125, 0.25, 0.25, 0.25, 0.125. With no
    // fraction the ends stay 1.
    const float fraction = halfWidth - whole;
    if (fraction > 0.0f) {
        kernel.front() = fraction;
        kernel.back() = fraction;
    }
    if (normalize)
        for (auto& weight : kernel)
            weight /= static_cast<float>(size);
    return kernel;
}

// Both kernels are requested normalized, so their weights add up to one and the filter keeps the
// overall intensity level.
std::vector<float> SpectralFilterOperation::GetKernel(const Types::SpectralFilterOptions& options)
{
    switch (options.type) {
    case Types::SpectralFilter::Gaussian: return GetGaussianKernel(options.sigma, true);
    case Types::SpectralFilter::Average: return GetAverageKernel(options.size, true);
    }
    throw std::runtime_error("Unexpected filter type.");
}

// ---- construction

SpectralFilterOperation::SpectralFilterOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                 ImageQuantificationSettingsModel& settings, SpectrumCube* filteredCube)
    : Operation(experiment),
      m_settings(settings),
      m_input(std::make_unique<SingleInput<SpectralFilterOperation, ISpectrumImageOutput>>(*this)),
      m_output(std::make_unique<SpectrumImageOutput>(*this)),
      m_worker(worker),
      m_filteredCube(filteredCube),
      m_filterWorker(std::make_unique<Threading::BackgroundWorker>("Spectral Filtering BackgroundWorker, Thread =",
                                                                   Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                                                   Threading::MULTI_THREADED))
{
    // With the filter already in use the operation begins in Idle, so the first connected cube is
    // filtered without a call to On.
    auto& options = static_cast<QuantificationSettingsModel&>(m_settings).GetQuantificationOptionsModel();
    if (options.IsSpectralFilterUsed())
        m_state = State::Idle;
    // A cancel request ends a run in progress but leaves the filter switched on; the state returns
    // to Idle.
    m_cancelRequested = static_cast<QuantificationSettingsModel&>(m_settings).ConnectCancelRequestedSignal([this] {
        if (InState(State::Filtering))
            Stop();
    });
    m_pool = std::make_unique<Imaging::Thread::MultiThreadedPool>(0, this);
    m_pool->SetPriority(-1);
    m_connections.push_back(options.ConnectUsingSpectralFilterChanged([this](const bool& used) {
        if (used)
            On();
        else
            Off();
    }));
    m_connections.push_back(options.ConnectSpectralFilterOptionsChanged(
        [this](const Types::SpectralFilterOptions& filter) { SetFilter(Types::SpectralFilterOptions(filter)); }));
    m_connections.push_back(options.ConnectUsingSpectralFilterChanged(
        [this](const bool&) { SetModified("SpectralFilterOperation::UsingSpectralFilterChanged"); }));
    m_connections.push_back(options.ConnectSpectralFilterOptionsChanged([this](const Types::SpectralFilterOptions&) {
        SetModified("SpectralFilterOperation::SpectralFilterOptionsChanged");
    }));
}

// The run is stopped first, while the pool, the cubes and the output it uses still exist. The
// scheduled callbacks capture this, so their handles are cancelled before the output goes.
SpectralFilterOperation::~SpectralFilterOperation()
{
    if (InState(State::Filtering))
        Stop();
    for (auto& connection : m_connections)
        connection.disconnect();
    m_sourceCubeConnection.disconnect();
    m_pool.reset();
    m_cancelRequested.disconnect();
    m_progressWork.Cancel();
    m_finishWork.Cancel();
    m_filterWorker.reset();
    m_output.reset();
    m_input.reset();
}

// ---- connections

ISpectrumImageOutput& SpectralFilterOperation::Output() const
{
    return *m_output;
}

ISpectrumImageOutput& SpectralFilterOperation::Source() const
{
    return m_input->GetSource();
}

// Null instead of the exception GetSource throws on an unconnected input; callers rely on that to
// skip filtering.
SpectrumCube* SpectralFilterOperation::GetUnfilteredCube() const
{
    return m_input->IsConnected() ? Source().GetSpectrumCube() : nullptr;
}

void SpectralFilterOperation::Connect(ISpectrumImageOutput& source)
{
    // Checked first: a refused source must not be left subscribed.
    m_input->ThrowIfConnected();
    m_sourceCubeConnection = source.ConnectSpectrumCubeChanged([this](SpectrumCube*) { InputCubeUpdated(); });
    m_input->Connect(source);
    // Only the cube is filtered. The output's pipeline side hands on the input's own pipeline
    // source, so live data goes past this operation unchanged.
    static_cast<IPipelineOutput&>(*m_output).SetSource(static_cast<IPipelineOutput&>(source).GetSource());
    // An empty filtered cube is handled like newly arrived data, which starts a run when the
    // filter is on. One that already has data is reused in Idle without computing it again.
    if (!m_filteredCube->HasData())
        InputCubeUpdated();
    else if (InState(State::Idle))
        PassFilteredCube();
    else
        PassUnfilteredCube();
}

void SpectralFilterOperation::Disconnect()
{
    if (!m_input->IsConnected())
        return;
    // The job holds a raw pointer to the source's cube, so it must have ended before the input
    // lets go of the source.
    if (InState(State::Filtering))
        Stop();
    m_sourceCubeConnection.disconnect();
    static_cast<IPipelineOutput&>(*m_output).SetSource(nullptr);
    m_input->Disconnect();
    m_output->SetSpectrumCube(nullptr);
}

fastsignals::connection SpectralFilterOperation::ConnectPrefilteringCompleted(fastsignals::function<void()> slot)
{
    return m_prefilteringCompleted.connect(std::move(slot));
}

// Starts the run that was put off during acquisition, then waits for the job and completes it on
// the calling thread. On return the filtered cube is already published if the run succeeded.
void SpectralFilterOperation::Flush(bool)
{
    if (m_pendingKernel && !InState(State::Off)) {
        // Copied because the reset below destroys the stored kernel. The request is used up even
        // when the cube turns out to hold no data.
        const std::vector<float> kernel = *m_pendingKernel;
        m_pendingKernel.reset();
        SpectrumCube* unfiltered = GetUnfilteredCube();
        // The spectra still queued on their way into the live cube reach it first: the run reads
        // the whole scan (and detaches the acquisition from the cube).
        if (unfiltered)
            unfiltered->DeliverQueuedSpectra();
        if (unfiltered && unfiltered->HasData()) {
            if (InState(State::Filtering))
                Stop();
            // StartRun is called directly, since Filter would put the run off again while the cube
            // still counts as being acquired.
            StartRun(unfiltered, kernel);
        }
    }
    m_filterWorker->Wait();
    // Does nothing if no run finished. Otherwise it takes the finished flag, and the completion
    // scheduled on m_worker finds nothing left to do.
    CompleteRun();
}

// ---- switching

void SpectralFilterOperation::On()
{
    if (!InState(State::Off))
        return;
    // The state leaves Off before Start, because Flush ignores a pending kernel while the state is
    // Off.
    SetState(State::Idle);
    if (!m_filteredCube->HasData()) {
        Start();
        return;
    }
    SpectralFilterDetail::Debug("Reuse filtered cube with previous settings.");
    PassFilteredCube();
}

void SpectralFilterOperation::Off()
{
    // Dropped even when already Off, so a later flush cannot start a run nobody wants any more.
    m_pendingKernel.reset();
    if (InState(State::Off))
        return;
    SpectralFilterDetail::Trace("Switch off filtering spectrum image.");
    if (InState(State::Filtering))
        Stop();
    // The filtered cube keeps its data here, which lets On reuse it if neither options nor input
    // change meanwhile.
    PassUnfilteredCube();
    EraseFilterProgress();
    SetState(State::Off);
}

void SpectralFilterOperation::SetFilter(const Types::SpectralFilterOptions& options)
{
    const std::string text = SpectralFilterDetail::Text(options);
    switch (m_state) {
    case State::Off:
        SpectralFilterDetail::Trace("Trigger filter with " + text + " when filter is switched on again.");
        // The stored result belongs to the old options. Emptying it makes the next On compute a
        // new one instead of reusing it.
        m_filteredCube->Reset();
        return;
    case State::Idle:
        SpectralFilterDetail::Trace("Trigger filter with " + text);
        Filter(GetKernel(options));
        return;
    case State::Filtering:
        SpectralFilterDetail::Trace("Cancel filter and restart with  " + text);
        // Stop returns with the state at Idle, so Filter may start a new run or put it off as for
        // an idle operation.
        Stop();
        Filter(GetKernel(options));
        return;
    }
}

void SpectralFilterOperation::InputCubeUpdated()
{
    switch (m_state) {
    case State::Off:
        // The stored result came from the previous input, so it must not survive for On to reuse.
        m_filteredCube->Reset();
        PassUnfilteredCube();
        return;
    case State::Idle:
        SpectralFilterDetail::Debug("Trigger filter with new data.");
        Start();
        return;
    case State::Filtering:
        SpectralFilterDetail::Debug("Cancel filter and restart with new data");
        Stop();
        Start();
        return;
    }
}

// ---- runs

void SpectralFilterOperation::Start()
{
    const auto options =
        static_cast<QuantificationSettingsModel&>(m_settings).GetQuantificationOptionsModel().GetSpectralFilterOptions();
    Filter(GetKernel(options));
}

// Has three outcomes: without an input cube nothing happens, a cube still being acquired stores
// the kernel for Flush, and otherwise a run starts at once.
void SpectralFilterOperation::Filter(const std::vector<float>& kernel)
{
    SpectrumCube* unfiltered = GetUnfilteredCube();
    if (!unfiltered) {
        SpectralFilterDetail::Trace("No unfiltered spectrum image available to filter...");
        return;
    }
    if (unfiltered->IsBeingAcquired()) {
        SpectralFilterDetail::Trace("The spectrum image is being acquired: filtering at the next flush.");
        m_pendingKernel = kernel;
        // The live cube goes on (once: a quantification that already holds it keeps it).
        if (m_output->GetSpectrumCube() != unfiltered)
            PassUnfilteredCube();
        return;
    }
    StartRun(unfiltered, kernel);
}

void SpectralFilterOperation::StartRun(SpectrumCube* unfiltered, const std::vector<float>& kernel)
{
    m_pendingKernel.reset();
    SpectralFilterDetail::Trace("Filtering the spectrum image...");
    // The callback of a failed run tests only for Filtering, so one left over from an earlier run
    // could set this run back to Idle.
    m_finishWork.Cancel();
    SetFilterProgress(0.0);
    SetState(State::Filtering);
    auto& settings = static_cast<QuantificationSettingsModel&>(m_settings);
    settings.ResetQuantificationState();
    settings.SetQuantificationState(QuantificationSettingsModel::State(1));
    // The kernel is captured by value because the caller's vector may be gone when the job runs.
    // The cube is captured as a bare pointer and must outlive the job.
    m_filterWorker->Post([this, unfiltered, kernel] { FilterJob(unfiltered, kernel); });
}

// Runs on m_filterWorker. It leaves the state and the progress map alone and passes such changes
// to m_worker as scheduled work.
void SpectralFilterOperation::FilterJob(SpectrumCube* unfiltered, const std::vector<float>& kernel)
{
    Profiling::TimeLoggerBase timer(L"Qyr::Oskel::DataModel::SpectralFilterOperation::FilterJob");
    try {
        {
            auto read = unfiltered->GetReadAccess();
            ATL::CComPtr<Chromaline::ICompressedSpectrumImage> source = read.get();
            if (!source)
                throw std::runtime_error("No data");
            ATL::CComPtr<Chromaline::ISpectrumInfo> info;
            ThrowIfFailed(source->get_SpectrumInfo(&info));
            LONG bins = 0;
            ThrowIfFailed(source->get_BinCount(&bins));
            ATL::CComPtr<QyrComTypesLib::ISize2DInt> size;
            ThrowIfFailed(source->get_Size(&size));
            // The destination takes size, bin count, spectrum info and metadata from the source,
            // so it matches the input in everything but values and encoding.
            m_filteredCube->Create(size, bins, Chromaline::SpectrumEncoding(3), info, unfiltered->GetMetadata());
            auto write = m_filteredCube->GetWriteAccess();
            {
                // Both views end with this inner block, before the write and read access beneath
                // them are released.
                auto destinationView = Imaging::Brix::MakeSpectrumImageView(write.get());
                auto sourceView = Imaging::Brix::MakeSpectrumImageView(source);
                Imaging::Brix::SpatialConvolveSpectrumImage(m_pool.get(), sourceView.get(), kernel, destinationView.get());
            }
            write.Release();
            read.Release();
        }
        bool cancelled = false;
        {
            // Asked after the convolution, so a cancelled run is thrown away however much it
            // wrote. The copy keeps the lock short, and ResetCancel below takes the same mutex
            // again.
            std::lock_guard lock(m_cancelMutex);
            cancelled = m_cancelled;
        }
        if (cancelled) {
            ResetCancel();
            m_filteredCube->Reset();
            SpectralFilterDetail::Trace("Cancelled filtering spectrum image.");
        } else {
            SpectralFilterDetail::Trace("Finished filtering the spectrum image.");
            FinishAsync();
        }
    } catch (const std::exception& error) {
        // A failed run leaves no half-written result for a later On() to reuse, and the operation
        // and the settings model idle again.
        SpectralFilterDetail::Error(std::string("Filtering the spectrum image failed: ") + error.what());
        // A second failure during the clean-up is swallowed so that the return to Idle is still
        // scheduled.
        try {
            m_filteredCube->Reset();
        } catch (const std::exception&) {
        }
        m_finishWork = m_worker.Schedule([this] {
            // A Stop in the meantime has already made the operation idle, and then there is
            // nothing to undo.
            if (!InState(State::Filtering))
                return;
            SetState(State::Idle);
            EraseFilterProgress();
            static_cast<QuantificationSettingsModel&>(m_settings).ResetQuantificationState();
        });
    }
    timer.LogTime();
}

void SpectralFilterOperation::FinishAsync()
{
    // Set before scheduling, so whichever of the scheduled callback and Flush comes first finds
    // the flag raised.
    m_runFinished = true;
    m_finishWork = m_worker.Schedule([this] { CompleteRun(); });
}

void SpectralFilterOperation::CompleteRun()
{
    // The exchange reads and clears the flag in one step, so a finished run is completed once even
    // though Flush and the scheduled callback both call this.
    if (!m_runFinished.exchange(false))
        return;
    SetFilterProgress(0.99);
    // Saving comes before publishing, and Finish sets Idle in between, so receivers of the new
    // cube and of the completed signal see an operation that is no longer filtering.
    m_filteredCube->Save();
    Finish();
    PassFilteredCube();
    m_prefilteringCompleted();
}

void SpectralFilterOperation::Finish()
{
    SetState(State::Idle);
    SetFilterProgress(1.0);
}

// Only asks the run to end and does not wait; Stop adds the waiting and the clean-up.
void SpectralFilterOperation::Cancel()
{
    m_finishWork.Cancel();
    std::lock_guard lock(m_cancelMutex);
    m_cancelled = true;
}

void SpectralFilterOperation::ResetCancel()
{
    std::lock_guard lock(m_cancelMutex);
    m_cancelled = false;
}

void SpectralFilterOperation::Stop()
{
    if (!InState(State::Filtering))
        return;
    Cancel();
    m_filterWorker->Wait();
    // Cancelled a second time because the job may have finished and scheduled its completion after
    // the call in Cancel. Clearing the flags then keeps Flush from publishing the abandoned run
    // and the next run from starting out cancelled.
    m_finishWork.Cancel();
    m_runFinished = false;
    ResetCancel();
    SetState(State::Idle);
    EraseFilterProgress();
}

bool SpectralFilterOperation::WasCancelled() const
{
    std::lock_guard lock(m_cancelMutex);
    return m_cancelled;
}

// ---- progress

void SpectralFilterOperation::SetProgress(double progress)
{
    // Moves the report to m_worker, where the state and the progress map are used. The check
    // inside drops reports that arrive after the run has ended.
    m_progressWork = m_worker.Schedule([this, progress] {
        if (InState(State::Filtering))
            ThrottleProgress(progress);
    });
}

// Lets through 0, 1, any step back and any advance of more than 0.01. After 0.50, a report of
// 0.505 is dropped while 0.52 is passed on as 0.5148. The factor 0.99 keeps the last hundredth for
// saving in CompleteRun.
std::optional<double> SpectralFilterOperation::ThrottledProgress(double progress, double lastReported)
{
    if (progress != 0.0 && progress != 1.0 && !(progress > lastReported + 0.01) && !(progress < lastReported))
        return std::nullopt;
    return 0.99 * progress;
}

void SpectralFilterOperation::ThrottleProgress(double progress)
{
    const auto reported = ThrottledProgress(progress, m_lastReportedProgress);
    if (!reported)
        return;
    SetFilterProgress(*reported);
    // The unscaled value is stored, since the next comparison is made on unscaled progress.
    m_lastReportedProgress = progress;
}

// Called by the input with the upstream progress. The new map replaces the old one, so steps
// missing from it disappear, but this operation's own entry is carried over and wins over an
// upstream entry of the same step.
void SpectralFilterOperation::UpdateProgress(const ProgressMap& progress)
{
    ProgressMap next = progress;
    const auto own = m_progress.find(SpectralFilterDetail::FilterStep);
    if (own != m_progress.end())
        next[SpectralFilterDetail::FilterStep] = own->second;
    m_progress = std::move(next);
    static_cast<IOutput&>(*m_output).UpdateProgress(m_progress);
}

void SpectralFilterOperation::EraseFilterProgress()
{
    // Removing the entry, unlike setting it to 1.0, makes the step vanish from what the output
    // reports.
    m_progress.erase(SpectralFilterDetail::FilterStep);
    static_cast<IOutput&>(*m_output).UpdateProgress(m_progress);
}

void SpectralFilterOperation::SetFilterProgress(double value)
{
    m_progress[SpectralFilterDetail::FilterStep] = value;
    static_cast<IOutput&>(*m_output).UpdateProgress(m_progress);
}

void SpectralFilterOperation::PassFilteredCube()
{
    m_output->SetSpectrumCube(m_filteredCube);
}

void SpectralFilterOperation::PassUnfilteredCube()
{
    // Publishes null when the input is not connected.
    m_output->SetSpectrumCube(GetUnfilteredCube());
}

} // namespace Qyr::Oskel::DataModel
