#pragma once
// FrameIntegrationOperation: drift-corrected integration of an image series, frame by frame. An
// image retrieval node reads the input's stored frames, a drift measure node measures each one's
// shift and a frame integration node adds it, moved back, to the running integral; every result
// is stored as a new frame of the output image. At most two input frames are in flight: the next
// is requested once the drift measure has measured the one before it (whose integration and
// storage then run beside the next one's measure), or else when the output image appended the
// previous result; the frames reach the measure in order, each once. Progress is published under
// "Frame Integration" (the output's frame count); a completion signal ends each run.
//
// A run whose input is disconnected meanwhile ends quietly: the handlers on the storage thread
// request nothing more and throw nothing (a direct query still throws "No input frames to count").

#include "CorrelationFunction.h"
#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "Threading/ScheduledWork.h"

#include <fastsignals/signal.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataStorage {
class ImageRetrievalNode;
}

namespace Qyr::Oskel::DataProcessing {
class DriftMeasureNode;
class FrameIntegrationNode;
} // namespace Qyr::Oskel::DataProcessing

namespace Qyr::Oskel::DataModel {

class Image;
class ImageStoreBlocklet;

class EXPERIMENT_EXPORT FrameIntegrationOperation : public Operation
{
public:
    // `outputImage` must not be null (std::invalid_argument). A function outside {0, 1}:
    // std::out_of_range "invalid map<K, T> key".
    FrameIntegrationOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Image* outputImage,
                              CorrelationFunction function, double filterParameter, bool holdCompletion);
    ~FrameIntegrationOperation() override;

    void Connect(IImageSeriesOutput& source);
    // The slot runs on the worker (or where Flush is called).
    fastsignals::connection ConnectFrameIntegrationCompleted(fastsignals::function<void()> slot);
    // No further input frame is delivered; the operation's flags stay as they are.
    void Stop();
    IImageOutput& Output() const;
    IImageSeriesOutput& SeriesOutput() const;

    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;
    void Flush(bool flag) override;

    bool IsBusy() const { return m_busy.load(); }
    // Called on the thread that bound the input's store, right after the run over it started (from
    // Connect, a container change or the retry on the worker); a diagnostic hook: it may hold that
    // thread or append to the input meanwhile. Set it before Connect.
    void SetRunStartedHook(std::function<void()> hook) { m_runStartedHook = std::move(hook); }

private:
    void ConnectPipeline();
    void DisconnectPipeline();
    void CreateImageStoreBlockletIfNeeded();
    void ConnectInputDataStore(Image& image);
    void DisconnectInputDataStore();
    void SetupFrameIntegrationNode(unsigned int frameCount);
    void Busy();
    void Idle();
    bool IsDone() const;
    unsigned int GetInputFrameCount() const;
    unsigned int GetOutputFrameCount() const;
    void OnImageCompleted(unsigned int count);
    void OnFrameMeasured(std::int32_t frame);
    // Claims the input frame `index` for the run: true where it was not requested yet (and, with
    // `afterLast`, where it follows the last one requested: a frame measured requests the next
    // only if it is the last requested). Requests go in order, each index once.
    bool Claim(unsigned int index, bool afterLast = false);
    // Requests a claimed frame; a request that fails gives the claim back.
    void Request(unsigned int index);
    void SendProgress(unsigned int count);
    void OnInputAppended();

    Threading::BackgroundWorker& m_worker;
    Image* m_outputImage;
    std::unique_ptr<ImageStoreBlocklet> m_store;
    std::unique_ptr<SingleInput<FrameIntegrationOperation, IImageSeriesOutput>> m_input;
    std::unique_ptr<DataStorage::ImageRetrievalNode> m_retrievalNode;
    std::unique_ptr<DataProcessing::DriftMeasureNode> m_driftNode;
    std::unique_ptr<DataProcessing::FrameIntegrationNode> m_integrationNode;
    std::unique_ptr<ImageOutput> m_imageOutput;
    std::unique_ptr<ImageSeriesOutput> m_seriesOutput;
    double m_filterParameter;
    ProgressMap m_progress;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_holdCompletion;
    // The input's image while the input is connected: what the handlers on the storage thread
    // count against.
    std::atomic<Image*> m_inputImage{nullptr};
    // The highest input frame requested in this run (-1: none since the input was connected),
    // under its mutex.
    std::mutex m_requestMutex;
    long m_requested = -1;
    Threading::ScopedScheduledWork m_idleWork;
    Threading::ScopedScheduledWork m_progressWork;
    // Held while the input's store is bound or unbound (Connect, a container change, the retry on
    // the worker, Disconnect) and while the retry is rescheduled: one binding at a time, and once
    // closing none is made and no retry scheduled again.
    std::recursive_mutex m_retryMutex;
    bool m_closing = false;
    Threading::ScopedScheduledWork m_retryWork;
    fastsignals::scoped_connection m_outputAppended;
    fastsignals::scoped_connection m_frameMeasured;
    fastsignals::scoped_connection m_inputAppended;
    fastsignals::scoped_connection m_inputStorage;
    fastsignals::scoped_connection m_outputStorage;
    std::shared_ptr<fastsignals::signal<void()>> m_completed;
    std::function<void()> m_runStartedHook;
};

} // namespace Qyr::Oskel::DataModel
