#pragma once
// Moving frames between a pipeline and an image's storage:
// - ImageStoreBlocklet writes every frame of a pipeline source into the image's storage objects
//   (one image store node each) and reports store errors and partially stored frames;
// - ImageRetrievalSource (the image load blocklet) plays an image's stored frames: a retrieval
//   node bound to the first storage object, positioned on the last frame;
// - DataObserver taps a watched output and tells its owner, on the owner's worker, that new data
//   arrived;
// - ImageStorageHelper gives a processing result its two working modes: Load (the output plays
//   the stored frames) and Compute (the output carries the computing pipeline and every result is
//   stored). It switches to Compute as soon as a processing input delivers new data.

#include "ExperimentExport.h"
#include "Operations/PipelineOutput.h"
#include "Pipeline/DataAccessObserver.h"

#include <fastsignals/signal.h>

#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
class ScopedScheduledWork;
} // namespace Qyr::Oskel::Threading

namespace Qyr::Oskel::DataStorage {
class ImageStoreNode;
class ImageRetrievalNode;
} // namespace Qyr::Oskel::DataStorage

namespace Qyr::Oskel::DataProcessing {
class DataAccessNode;
}

namespace Qyr::Oskel::DataModel {

class Experiment;
class Image;
class IImageOutput;

class EXPERIMENT_EXPORT ImageStoreBlocklet
{
public:
    // What a store linked to a source that sends no further frame (an opened image, a stopped
    // acquisition) takes: that source's last frame at once (a processing result of such an image
    // is stored when its storage is set), or only the frames sent after the link (an acquisition's
    // own record of its run).
    enum class From { ShownFrame, NextFrame };

    // Stores everything `output` produces, following replacements of its source.
    ImageStoreBlocklet(Experiment& experiment, Image* image, IImageOutput& output, bool deferred,
                       From from = From::ShownFrame);
    // Stores what `source` produces.
    ImageStoreBlocklet(Experiment& experiment, Image* image, std::shared_ptr<Pipeline::ISource> source, bool deferred,
                       From from = From::ShownFrame);
    virtual ~ImageStoreBlocklet();
    ImageStoreBlocklet(const ImageStoreBlocklet&) = delete;
    ImageStoreBlocklet& operator=(const ImageStoreBlocklet&) = delete;

    // Waits until every node has stored what it received.
    void Flush();
    // Store errors (on the pipeline's thread).
    fastsignals::connection ConnectErrorSignal(fastsignals::function<void(const std::string&)> slot);
    // A stored share below the experiment's partial-image percentage (on the pipeline's thread).
    fastsignals::connection ConnectPartialImageSignal(fastsignals::function<void()> slot);
    // The nodes, one per storage object in the container's order.
    std::size_t NodeCount() const;

private:
    void Build();
    void Reset();

    std::vector<std::unique_ptr<DataStorage::ImageStoreNode>> m_nodes;
    Image* m_image;
    int m_partialImagePercentage;
    std::vector<fastsignals::scoped_connection> m_errorConnections;
    std::vector<fastsignals::scoped_connection> m_countConnections;
    fastsignals::signal<void()> m_partialImage;
    std::vector<PipelineOutputConnection> m_pipelineConnections;
    fastsignals::scoped_connection m_containerConnection;
    fastsignals::signal<void(const std::string&)> m_error;
    IImageOutput* m_output = nullptr;
    std::shared_ptr<Pipeline::ISource> m_source;
    From m_from = From::ShownFrame;
};

// The retrieval source of a stored image (the image load blocklet).
class EXPERIMENT_EXPORT ImageRetrievalSource
{
public:
    // Binds a retrieval node to the image's first storage object and, when it has frames, selects
    // the last one and waits for it. An image without storage objects gives a node that stays
    // unbound (its source sends nothing).
    ImageRetrievalSource(Experiment& experiment, Image* image);
    ~ImageRetrievalSource();
    ImageRetrievalSource(const ImageRetrievalSource&) = delete;
    ImageRetrievalSource& operator=(const ImageRetrievalSource&) = delete;

    // The node's source 1.
    std::shared_ptr<Pipeline::ISource> GetSource() const;
    Image* GetImage() const { return m_image; }
    DataStorage::ImageRetrievalNode& GetNode() const { return *m_node; }

private:
    Image* m_image;
    std::unique_ptr<DataStorage::ImageRetrievalNode> m_node;
};

// The stored image source of the features (an image-retrieval node over an image's stored frames).
using StoredImageSource = ImageRetrievalSource;

class EXPERIMENT_EXPORT DataObserver : public Qyr::Imaging::Pipeline::DataAccessObserver
{
public:
    DataObserver(Threading::BackgroundWorker& worker, std::unique_ptr<DataProcessing::DataAccessNode> node,
                 IImageOutput& watched, fastsignals::function<void()> onData);
    ~DataObserver() override;
    DataObserver(const DataObserver&) = delete;
    DataObserver& operator=(const DataObserver&) = delete;

    // On a pipeline thread: schedules the notification on the worker, replacing a pending one.
    // The first notification after construction only arms the observer; later ones emit.
    void OnImageDataChanged(long index, const Qyr::Imaging::rectangle<int>& region, bool endOfFrame, bool repeated) override;

    // Stops watching: unlinks the tap and ends the subscription to the output's new sources.
    void DisconnectFromOutput();
    // Returns once the tap has handed on everything it received (its notification may still be
    // pending on the worker).
    void FlushTap();

private:
    Threading::BackgroundWorker& m_worker;
    std::unique_ptr<DataProcessing::DataAccessNode> m_node;
    PipelineOutputConnection m_pipelineConnection;
    bool m_firstDataSeen = false;   // the worker's
    std::unique_ptr<Threading::ScopedScheduledWork> m_scheduled;
    fastsignals::signal<void()> m_data;
    fastsignals::scoped_connection m_reconnectConnection;
};

class EXPERIMENT_EXPORT ImageStorageHelper
{
public:
    enum class WorkingMode { Load = 0, Compute = 1 };

    // Call on the worker: mode switches run there.
    ImageStorageHelper(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput& output, Image& image);
    virtual ~ImageStorageHelper();
    ImageStorageHelper(const ImageStorageHelper&) = delete;
    ImageStorageHelper& operator=(const ImageStorageHelper&) = delete;

    // The outputs feeding the processing.
    void Connect(IImageOutput& input);
    void Connect(const std::vector<IImageOutput*>& inputs);
    fastsignals::connection ConnectToSwitchToComputeModeSignal(fastsignals::function<void()> slot);
    WorkingMode GetWorkingMode() const { return m_mode; }
    IImageOutput& GetImageOutput() const { return m_output; }
    void SwitchToComputeModeIfNeeded();
    bool DisconnectLoadChainIfNeeded();
    // Any thread but the worker: returns once every input tap has handed on what it received;
    // their notifications are then queued on the worker.
    void FlushObservers();
    ImageStoreBlocklet* GetStoreBlocklet() const { return m_storeBlocklet.get(); }

    // The image's first storage object holds frames; false for a null image.
    static bool HasData(Image& image);
    static bool HasData(Image* image);

protected:
    void ConnectForLoad(IImageOutput& input);
    bool CreateImageLoadBlockletIfNeeded();
    void CreateImageStoreBlocklet();
    void SwitchToComputeMode();

private:
    fastsignals::signal<void()> m_switched;
    Experiment& m_experiment;
    Threading::BackgroundWorker& m_worker;
    std::vector<std::unique_ptr<DataObserver>> m_observers;
    IImageOutput& m_output;
    Image& m_image;
    std::shared_ptr<Pipeline::ISource> m_computingSource;
    std::unique_ptr<ImageStoreBlocklet> m_storeBlocklet;
    std::unique_ptr<ImageRetrievalSource> m_loadBlocklet;
    WorkingMode m_mode = WorkingMode::Compute;
};

} // namespace Qyr::Oskel::DataModel
