#pragma once
// SeriesSelectOperation: turns an image series into one image output that passes the live frames
// through, or shows one stored frame chosen by index, time stamp or playback (read back through an
// image retrieval node bound to the series image's first storage object).

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include <fastsignals/signal.h>

#include <chrono>
#include <memory>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
class ScopedScheduledWork;
} // namespace Qyr::Oskel::Threading

namespace Qyr::Oskel::DataStorage {
class ImageRetrievalNode;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT ISeriesSelectOperation
{
public:
    virtual ~ISeriesSelectOperation();
    virtual void SelectFrameAsync(unsigned int index) = 0;
    virtual void SelectFrame(unsigned int index) = 0;
    virtual void SelectNearestFrame(unsigned int index) = 0;
    virtual long SelectFrameByTimestamp(std::chrono::milliseconds timestamp) = 0;
    virtual void TrackLastFrame() = 0;
    virtual void SelectLastFrame() = 0;
    virtual void Play() = 0;
    virtual void StopPlayback() = 0;
    virtual void Stop() = 0;
    virtual fastsignals::connection ConnectPlayFinished(fastsignals::function<void()> slot) = 0;
    virtual fastsignals::connection ConnectPlayProgressChanged(fastsignals::function<void(const double&)> slot) = 0;
};

class EXPERIMENT_EXPORT SeriesSelectOperation : public InputOperation, public ISeriesSelectOperation
{
public:
    SeriesSelectOperation(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~SeriesSelectOperation() override;

    // "Connecting to an already connected input is not allowed." when connected.
    void Connect(IImageSeriesOutput& output);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;
    void Flush(bool flag) override;

    // Selections and playback throw std::logic_error on an unconnected operation (the time-stamp
    // selection std::runtime_error "SelectFrameByTimestamp Image not found."); an index beyond the
    // last frame selects the last one.
    void SelectFrameAsync(unsigned int index) override;
    // Returns once the frame was delivered.
    void SelectFrame(unsigned int index) override;
    void SelectNearestFrame(unsigned int index) override;
    long SelectFrameByTimestamp(std::chrono::milliseconds timestamp) override;
    // Back to the live frames when the series has a source, else the last stored frame.
    void TrackLastFrame() override;
    void SelectLastFrame() override;
    void Play() override;
    void StopPlayback() override;
    void Stop() override;
    // Both signals run on the worker; a fast series of progress values arrives as its newest.
    fastsignals::connection ConnectPlayFinished(fastsignals::function<void()> slot) override;
    fastsignals::connection ConnectPlayProgressChanged(fastsignals::function<void(const double&)> slot) override;

    Image* GetImage() const { return m_image; }
    ImageOutput& GetImageOutput() { return *m_imageOutput; }
    bool IsPassthrough() const;
    // The retrieval node, null before the first selection.
    DataStorage::ImageRetrievalNode* GetRetrievalNode() const { return m_node.get(); }

private:
    void ConnectOperationOutput(std::shared_ptr<Pipeline::ISource> source);
    std::shared_ptr<Pipeline::ISource> GetRetrievalOutput() const;
    void InitRetrievalNodeIfNeeded();
    void ResetRetrievalNode();
    void ThrowIfUnconnected(const char* message) const;
    void SwitchToRetrieval();

    Image* m_image = nullptr;
    std::unique_ptr<ImageOutput> m_imageOutput;
    std::unique_ptr<SingleInput<SeriesSelectOperation, IImageSeriesOutput>> m_input;
    std::unique_ptr<DataStorage::ImageRetrievalNode> m_node;
    // The node is bound and subscribed only by InitRetrievalNodeIfNeeded.
    bool m_nodeReady = false;
    fastsignals::signal<void()> m_playFinished;
    fastsignals::signal<void(const double&)> m_playProgress;
    Threading::BackgroundWorker& m_worker;
    std::unique_ptr<Threading::ScopedScheduledWork> m_progressWork;
    std::unique_ptr<Threading::ScopedScheduledWork> m_finishedWork;
    fastsignals::scoped_connection m_reconnectConnection;
    fastsignals::scoped_connection m_nodeFinishedConnection;
    fastsignals::scoped_connection m_nodeProgressConnection;
};

} // namespace Qyr::Oskel::DataModel
