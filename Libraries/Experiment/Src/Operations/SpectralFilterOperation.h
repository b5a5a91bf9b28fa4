#pragma once
// SpectralFilterOperation: smooths a spectrum image spatially before quantification. Between the
// cube selection's output and the image quantification, it passes the input's cube on unchanged
// while switched off; while on, every new input cube and every new kernel starts a filtering run
// on the operation's own worker (cancelling a run in progress), whose result lands in the filtered
// cube, is passed to the output and announced with the prefiltering-completed signal. The
// quantification options of the settings model switch it and choose the kernel. While an
// acquisition still fills the input's cube, a run waits for the next Flush (the scan's counts are
// complete then) and the live cube passes on: reading it earlier would take the counts so far and
// detach the rest of the scan.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "Threading/ScheduledWork.h"
#include "presenters/QuantificationOptions.h"
#include "thread/ThreadPool.h"

#include <fastsignals/signal.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class ImageQuantificationSettingsModel;
class SpectrumCube;

class EXPERIMENT_EXPORT SpectralFilterOperation : public Operation, public Imaging::Thread::ProgressReporter
{
public:
    enum class State : int { Off = 0, Filtering = 1, Idle = 2 };

    // The last argument is the filtered cube: the filter writes its result into it.
    SpectralFilterOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                            ImageQuantificationSettingsModel& settings, SpectrumCube* filteredCube);
    ~SpectralFilterOperation() override;
    SpectralFilterOperation(const SpectralFilterOperation&) = delete;
    SpectralFilterOperation& operator=(const SpectralFilterOperation&) = delete;

    // std::logic_error "Connecting to an already connected input is not allowed." (nothing
    // changes, no subscription is left behind).
    void Connect(ISpectrumImageOutput& source);
    void Disconnect() override;
    void On();
    void Off();
    void SetFilter(const Types::SpectralFilterOptions& options);
    ISpectrumImageOutput& Output() const;
    fastsignals::connection ConnectPrefilteringCompleted(fastsignals::function<void()> slot);
    // Starts a run that waited for the acquisition, waits until every job posted to the filter
    // worker has run and hands a finished run's cube on before returning.
    void Flush(bool flag) override;
    void UpdateProgress(const ProgressMap& progress) override;

    State GetState() const { return m_state; }

    // The normalised kernel of the options; std::runtime_error "Unexpected filter type." for a
    // type other than Gaussian or Average.
    static std::vector<float> GetKernel(const Types::SpectralFilterOptions& options);
    static std::vector<float> GetGaussianKernel(double sigma, bool normalize);
    static std::vector<float> GetAverageKernel(double size, bool normalize);
    // The throttle of the filter's progress: the entry to report for a finished fraction after
    // the last reported one (0.99 x), or nothing when the step is too small to pass on. 0 and 1
    // always pass, as does any decrease.
    static std::optional<double> ThrottledProgress(double progress, double lastReported);

protected:
    void InputCubeUpdated();
    void EraseFilterProgress();
    void SetFilterProgress(double value);

private:
    void Start();
    // Stop and wait: only while filtering.
    void Stop();
    void Cancel();
    void ResetCancel();
    void Filter(const std::vector<float>& kernel);
    void StartRun(SpectrumCube* unfiltered, const std::vector<float>& kernel);
    // The job on the filter worker.
    void FilterJob(SpectrumCube* unfiltered, const std::vector<float>& kernel);
    void Finish();
    void FinishAsync();
    // The hand-over of a finished run, once (on the operation's worker).
    void CompleteRun();
    void ThrottleProgress(double progress);
    void PassFilteredCube();
    void PassUnfilteredCube();
    SpectrumCube* GetUnfilteredCube() const;
    ISpectrumImageOutput& Source() const;
    bool InState(State state) const { return m_state == state; }
    void SetState(State state) { m_state = state; }

    bool WasCancelled() const override;
    void SetProgress(double progress) override;

    std::vector<fastsignals::connection> m_connections;
    fastsignals::signal<void()> m_prefilteringCompleted;
    ImageQuantificationSettingsModel& m_settings;
    std::unique_ptr<SingleInput<SpectralFilterOperation, ISpectrumImageOutput>> m_input;
    std::unique_ptr<SpectrumImageOutput> m_output;
    Threading::BackgroundWorker& m_worker;
    SpectrumCube* m_filteredCube;
    mutable std::mutex m_cancelMutex;
    bool m_cancelled = false;
    std::optional<std::vector<float>> m_pendingKernel;   // a run waiting for the acquisition
    std::atomic<bool> m_runFinished{false};
    double m_lastReportedProgress = 0.0;
    ProgressMap m_progress;
    State m_state = State::Off;
    std::unique_ptr<Threading::BackgroundWorker> m_filterWorker;
    Threading::ScopedScheduledWork m_finishWork;
    Threading::ScopedScheduledWork m_progressWork;
    fastsignals::scoped_connection m_cancelRequested;
    fastsignals::connection m_sourceCubeConnection;
    std::unique_ptr<Imaging::Thread::MultiThreadedPool> m_pool;
};

} // namespace Qyr::Oskel::DataModel
