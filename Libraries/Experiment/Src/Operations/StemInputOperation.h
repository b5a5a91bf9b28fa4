#pragma once
// StemInputOperation: brings the images of one STEM detector into the graph. Live, it takes the
// detector's pipeline source from the acquisition, optionally cuts a scan area out of it or limits
// the number of frames, publishes the result as an image output and an image-series output,
// stores it into the experiment's image and watches every frame to report the scan progress
// (frame number, share of the acquisition, current scan line). Stored, it only publishes its
// image.

#include "ExperimentExport.h"
#include "Displays/DisplayContexts.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/Operation.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/DataAccessObserver.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Types/DetectorType.h"
#include "Types/StemTypes.h"

#include <fastsignals/signal.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Qyr::MetadataLib {
struct Metadata;
}

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
class ScopedScheduledWork;
} // namespace Qyr::Oskel::Threading

namespace Qyr::Oskel::DataProcessing {
class IAcquisition;
class CutNode;
class FramesLimitNode;
class DataAccessNode;
} // namespace Qyr::Oskel::DataProcessing

namespace Qyr::Oskel::DataModel {

class ImageStoreBlocklet;

// What a stored experiment recreates a STEM input from.
struct EXPERIMENT_EXPORT StemInputOperationContext {
    Image* image = nullptr;
    Qyr::Imaging::rectangle<double> scanArea{0.0, 0.0, 1.0, 1.0};
    std::optional<Types::DetectorType> detectorType;
    // The segment display (with its selected frame as series index) and its levels.
    ImageDisplayContext displayContext;
    DisplayLevelsSettings displayLevels;
};

class EXPERIMENT_EXPORT StemInputOperation : public InputOperation, public Qyr::Imaging::Pipeline::DataAccessObserver
{
public:
    // A stored input: publishes the context's image.
    StemInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, const StemInputOperationContext& context);
    // A live input cut to a scan area (fractions of the scan); the acquisition is not kept.
    StemInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, const Types::DetectorType& detector,
                       DataProcessing::IAcquisition& acquisition, Image* image,
                       const Qyr::Imaging::rectangle<double>& scanArea, const Qyr::Imaging::size_2d<unsigned int>& scanSize);
    // A live input over the whole scan, frame-limited when frameLimit > 1.
    StemInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, const Types::DetectorType& detector,
                       DataProcessing::IAcquisition& acquisition, Image* image, long frameLimit);
    ~StemInputOperation() override;

    IImageOutput& Output() const;
    IImageSeriesOutput& SeriesOutput() const;
    Image* GetImage() const { return m_image; }
    std::optional<Types::DetectorType> GetDetector() const { return m_detector; }
    std::string GetDetectorName() const;
    unsigned GetFrameCount() const;
    // (0, 0, 1, 1) without a scan area.
    Qyr::Imaging::rectangle<double> GetScanArea() const;
    Qyr::Imaging::size_2d<int> GetScanSize() const;
    // Hands the cut region of the area on the scan size to the cut node. Without a cut node:
    // std::logic_error; a NaN fraction: std::invalid_argument (the cut stays as it was).
    void SetScanArea(const Qyr::Imaging::rectangle<double>& area, const Qyr::Imaging::size_2d<unsigned int>& size) const;
    void SetAcquisitionInfo(bool acquiring, unsigned long long frameCount, Types::StemSeriesMode seriesMode);
    // The last frame of a frame-limited input has passed (on the worker).
    fastsignals::connection OnLastFrameFinished(fastsignals::function<void()> slot);
    // Moves the input to another acquisition.
    void Reconnect(DataProcessing::IAcquisition& acquisition);

    void Disconnect() override;
    void Flush(bool flag) override;
    void UpdateProgress(const ProgressMap& progress) override;
    void OnImageDataChanged(long frame, const Qyr::Imaging::rectangle<int>& region, bool endOfFrame, bool repeated) override;

    // The cut region of a scan area on a scan size: each fraction (clamped to 0-1) times the side,
    // rounded half away from zero. A NaN fraction: std::invalid_argument.
    static Qyr::Imaging::rectangle<int> CutRegion(const Qyr::Imaging::rectangle<double>& area,
                                                  const Qyr::Imaging::size_2d<unsigned int>& size);
    // The last progress map published (a copy: the worker's progress jobs change it).
    ProgressMap GetProgress() const;
    // The frames-limit node (null unless frame-limited) and the data-access node.
    DataProcessing::FramesLimitNode* GetFramesLimitNode() const { return m_framesLimitNode.get(); }
    DataProcessing::DataAccessNode* GetDataAccessNode() const { return m_dataAccessNode.get(); }
    ImageStoreBlocklet* GetStore() const { return m_store.get(); }

private:
    void Common();
    void ConnectOutputs(std::shared_ptr<Pipeline::ISource> source);
    void CreateCutNode(const Qyr::Imaging::rectangle<double>& area, const Qyr::Imaging::size_2d<unsigned int>& size,
                       const std::shared_ptr<Pipeline::ISource>& source);
    void CreateDataAccessNode(const std::shared_ptr<Pipeline::ISource>& source);
    void CreateFramesLimitNode(const std::shared_ptr<Pipeline::ISource>& source, long limit);
    void CreateImageStoreBlockletIfNeeded();
    void UpdateFrameProgress(long frame, const Qyr::Imaging::rectangle<int>& region, int topOffset, int areaHeight);
    int GetScanAreaHeightFromMetadata(const MetadataLib::Metadata& metadata) const;
    int GetScanLineTopOffsetFromMetadata(const MetadataLib::Metadata& metadata) const;

    // What SetAcquisitionInfo last set; the caller's thread sets it while the worker's progress
    // jobs read it.
    struct AcquisitionInfo {
        bool acquiring = false;
        unsigned long long frameCount = 0;
        Types::StemSeriesMode seriesMode = Types::StemSeriesMode{0};
    };

    DataProcessing::IAcquisition* m_acquisition = nullptr;
    Qyr::Imaging::rectangle<double> m_scanArea{0.0, 0.0, 1.0, 1.0};
    bool m_hasScanArea = false;
    std::optional<Types::DetectorType> m_detector;
    std::unique_ptr<DataProcessing::CutNode> m_cutNode;
    std::unique_ptr<DataProcessing::FramesLimitNode> m_framesLimitNode;
    std::unique_ptr<DataProcessing::DataAccessNode> m_dataAccessNode;
    Image* m_image = nullptr;
    std::unique_ptr<ImageStoreBlocklet> m_store;
    std::unique_ptr<ImageOutput> m_output;
    std::unique_ptr<ImageSeriesOutput> m_seriesOutput;
    std::atomic<int> m_currentFrame{-1};
    std::atomic<int> m_framesSeen{0};
    std::atomic<int> m_framesCompleted{0};
    // Guards m_info and m_progress: a flush on the caller's thread and the progress jobs on the
    // worker both update the progress.
    mutable std::mutex m_progressMutex;
    AcquisitionInfo m_info;
    ProgressMap m_progress;
    bool m_frameLimited = false;
    fastsignals::signal<void()> m_lastFrameFinished;
    Threading::BackgroundWorker& m_worker;
    std::unique_ptr<Threading::ScopedScheduledWork> m_progressWork;
    std::unique_ptr<Threading::ScopedScheduledWork> m_lastFrameWork;
    fastsignals::scoped_connection m_partialConnection;
    fastsignals::scoped_connection m_limitConnection;
    fastsignals::scoped_connection m_errorConnection;
};

} // namespace Qyr::Oskel::DataModel
