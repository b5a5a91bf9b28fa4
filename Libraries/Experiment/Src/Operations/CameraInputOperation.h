#pragma once
// CameraInputOperation: brings the frames of a camera acquisition into the graph, optionally
// limited to a number of frames, as an image output and an image-series output stored into an
// image, and publishes the frame number and the share of a series acquired.
// ExternalImageInputOperation: publishes an image from outside the acquisition through the same
// two outputs; it has no pipeline source of its own.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/DataAccessObserver.h"

#include "Types/CameraTypes.h"

#include <fastsignals/signal.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
class ScopedScheduledWork;
} // namespace Qyr::Oskel::Threading

namespace Qyr::Oskel::DataProcessing {
class FramesLimitNode;
class DataAccessNode;
namespace AcquisitionNodes {
class ICameraAcquisition;
}
} // namespace Qyr::Oskel::DataProcessing

namespace Qyr::Oskel::DataModel {

class ImageStoreBlocklet;

struct EXPERIMENT_EXPORT CameraInputOperationContext {
    Image* image = nullptr;
};

struct EXPERIMENT_EXPORT ExternalImageInputOperationContext {
    Image* image = nullptr;
};

class EXPERIMENT_EXPORT CameraInputOperation : public InputOperation, public Qyr::Imaging::Pipeline::DataAccessObserver
{
public:
    // A stored input: the image and both outputs.
    CameraInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, const CameraInputOperationContext& context);
    // A live input: connected to the acquisition, storing into the image.
    CameraInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Image* image,
                         DataProcessing::AcquisitionNodes::ICameraAcquisition& acquisition, bool useFrameLimit);
    ~CameraInputOperation() override;

    // Disconnects, then takes the acquisition's settings and source; with useFrameLimit and a
    // frame limit above 0, a frames-limit node in front of the outputs, whose limit makes the
    // acquisition (as a DataProcessing::IAcquisition) end, on the worker.
    void Connect(DataProcessing::AcquisitionNodes::ICameraAcquisition& acquisition, bool useFrameLimit);
    void Disconnect() override;
    void SetAcquisitionInfo(Types::CameraMode mode, int seriesSize, Types::CameraSeriesMode seriesMode);
    // Forgets the acquisition: the frame limit then reaches no acquisition.
    void ResetAcquisition();
    void FinalizePreRecording();
    unsigned GetFrameCount() const;
    Image* GetImage() const { return m_image; }
    IImageOutput& Output() const;
    IImageSeriesOutput& SeriesOutput() const;

    void Flush(bool flag) override;
    void UpdateProgress(const ProgressMap& progress) override;
    void OnImageDataChanged(long frame, const Qyr::Imaging::rectangle<int>& region, bool endOfFrame, bool repeated) override;

    // The last progress map published (a copy: the worker's progress jobs change it).
    ProgressMap GetProgress() const;
    DataProcessing::FramesLimitNode* GetFramesLimitNode() const { return m_framesLimitNode.get(); }
    DataProcessing::DataAccessNode* GetDataAccessNode() const { return m_dataAccessNode.get(); }
    ImageStoreBlocklet* GetStore() const { return m_store.get(); }

private:
    void Common();
    void ConnectOutputs(std::shared_ptr<Pipeline::ISource> source);
    void CreateDataAccessNode();
    void CreateImageStoreBlockletIfNeeded();
    void SetupFramesLimitNode();
    void UpdateFrameProgress(long frame);

    // The acquisition's mode and series, set by Connect and SetAcquisitionInfo on the caller's
    // thread while the worker's progress jobs read them.
    struct AcquisitionInfo {
        Types::CameraMode cameraMode = Types::CameraMode::Viewing;
        Types::CameraSeriesMode seriesMode = Types::CameraSeriesMode::Frames;
        int seriesSize = 0;
    };

    // Read on the worker by the frame-limit reaction; changed on the worker.
    DataProcessing::AcquisitionNodes::ICameraAcquisition* m_acquisition = nullptr;
    std::unique_ptr<DataProcessing::DataAccessNode> m_dataAccessNode;
    std::unique_ptr<DataProcessing::FramesLimitNode> m_framesLimitNode;
    Image* m_image = nullptr;
    std::unique_ptr<ImageStoreBlocklet> m_store;
    std::unique_ptr<ImageOutput> m_output;
    std::unique_ptr<ImageSeriesOutput> m_seriesOutput;
    std::atomic<int> m_currentFrame{-1};
    std::atomic<int> m_framesSeen{0};
    // Guards m_info and m_progress: a flush on the caller's thread and the progress jobs on the
    // worker both update the progress.
    mutable std::mutex m_progressMutex;
    AcquisitionInfo m_info;
    ProgressMap m_progress;
    Threading::BackgroundWorker& m_worker;
    std::unique_ptr<Threading::ScopedScheduledWork> m_progressWork;
    std::unique_ptr<Threading::ScopedScheduledWork> m_limitWork;
    fastsignals::scoped_connection m_limitConnection;
};

class EXPERIMENT_EXPORT ExternalImageInputOperation : public InputOperation
{
public:
    ExternalImageInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                const ExternalImageInputOperationContext& context);
    ExternalImageInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Image* image);
    ~ExternalImageInputOperation() override;

    void Disconnect() override;
    void Flush(bool flag) override;
    void UpdateProgress(const ProgressMap& progress) override;
    unsigned GetFrameCount() const;
    Image* GetImage() const { return m_image; }
    IImageOutput& Output() const;
    IImageSeriesOutput& SeriesOutput() const;
    ImageStoreBlocklet* GetStore() const { return m_store.get(); }

private:
    void CreateImageStoreBlockletIfNeeded();

    Image* m_image;
    std::unique_ptr<ImageStoreBlocklet> m_store;
    std::unique_ptr<ImageOutput> m_output;
    std::unique_ptr<ImageSeriesOutput> m_seriesOutput;
    Threading::BackgroundWorker& m_worker;
};

} // namespace Qyr::Oskel::DataModel
