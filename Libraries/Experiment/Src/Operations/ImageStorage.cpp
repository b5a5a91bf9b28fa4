/*
 * Stores the frames of a pipeline output in an image's storages, and replays stored frames until
 * new input data call for a recomputation. A helper starts in load mode when the first storage of
 * its image holds frames: the output then delivers the stored frame, and an observer on each
 * connected input waits for a change. Such a change puts the computing source back on the output,
 * builds a store chain behind it and signals the switch; without stored frames the constructor
 * does this at once. Observers pass frame notifications through the background worker, but report
 * a replaced input source directly.
 */
#include "Operations/ImageStorage.h"

#include "DataAccessNode.h"
#include "DataStorage/ImageRetrievalNode.h"
#include "DataStorage/ImageStoreNode.h"
#include "Experiment/Experiment.h"
#include "Image/Image.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PipelineEnds.h"

#include "Threading/BackgroundWorker.h"
#include "Threading/ScheduledWork.h"
#include "filters/ImageData.h"

namespace Qyr::Oskel::DataModel {

// ---- ImageStoreBlocklet -------------------------------------------------------------------------

ImageStoreBlocklet::ImageStoreBlocklet(Experiment& experiment, Image* image, IImageOutput& output, bool deferred, From from)
    : m_image(image), m_partialImagePercentage(experiment.GetPartialImagePercentage()), m_output(&output), m_from(from)
{
    if (m_image)
        m_containerConnection = m_image->ConnectImageDataStorageContainerChangedSignal([this] {
            Reset();
            Build();
        });
    // A deferred blocklet creates no nodes here, but a changed storage container still builds it
    // through the handler above.
    if (!deferred)
        Build();
}

ImageStoreBlocklet::ImageStoreBlocklet(Experiment& experiment, Image* image, std::shared_ptr<Pipeline::ISource> source,
                                       bool deferred, From from)
    : m_image(image), m_partialImagePercentage(experiment.GetPartialImagePercentage()), m_source(std::move(source)),
      m_from(from)
{
    if (m_image)
        m_containerConnection = m_image->ConnectImageDataStorageContainerChangedSignal([this] {
            Reset();
            Build();
        });
    if (!deferred)
        Build();
}

ImageStoreBlocklet::~ImageStoreBlocklet()
{
    // Waiting comes first, while nodes and links are intact, so that frames already accepted reach
    // the storage. The catch is needed because an exception leaving a destructor ends the program.
    for (auto& node : m_nodes) {
        try {
            node->Wait();
        } catch (...) {
            // A store that cannot flush has nothing left to store.
        }
    }
    // From here on a container change can no longer rebuild nodes in an object that is being
    // destroyed.
    m_containerConnection.disconnect();
    m_pipelineConnections.clear();
    m_errorConnections.clear();
    m_countConnections.clear();
    m_nodes.clear();
}

// Makes one store node per storage of the image, then links them all to the output or to the fixed
// source, depending on which constructor was used. Without an image or storages nothing is linked.
void ImageStoreBlocklet::Build()
{
    if (!m_image)
        return;
    for (Filters::IImageData* storage : m_image->GetImageDataStorageContainer()) {
        auto node = std::make_unique<DataStorage::ImageStoreNode>();
        node->SetImageDataStore(storage);
        m_countConnections.emplace_back(node->ConnectCountChanged([this](int count) {
            // The comparison is strict: with a threshold of 80, a count of 79 raises the signal
            // and 80 does not.
            if (count < m_partialImagePercentage)
                m_partialImage();
        }));
        m_errorConnections.emplace_back(node->ConnectErrorSignal([this](const std::string& message) { m_error(message); }));
        m_nodes.push_back(std::move(node));
    }
    if (m_nodes.empty())
        return;
    m_pipelineConnections.clear();
    for (auto& node : m_nodes) {
        auto sink = node->GetSink(0);
        // This has to be set before the link is made, because linking can already deliver the
        // source's current frame.
        if (m_from == From::NextFrame)
            Pipeline::TakeOnlyLaterFrames(sink);
        if (m_output)
            m_pipelineConnections.push_back(m_output->Connect(sink));
        else
            m_pipelineConnections.emplace_back(m_source, sink);
    }
}

// Unlike the destructor, this lets an exception from Wait pass to the caller, with nodes and links
// still in place.
void ImageStoreBlocklet::Reset()
{
    for (auto& node : m_nodes)
        node->Wait();
    m_errorConnections.clear();
    m_countConnections.clear();
    // The links go with their nodes: a node's input is unlinked before it is released.
    m_pipelineConnections.clear();
    m_nodes.clear();
}

void ImageStoreBlocklet::Flush()
{
    for (auto& node : m_nodes)
        node->Wait();
}

fastsignals::connection ImageStoreBlocklet::ConnectErrorSignal(fastsignals::function<void(const std::string&)> slot)
{
    return m_error.connect(std::move(slot));
}

fastsignals::connection ImageStoreBlocklet::ConnectPartialImageSignal(fastsignals::function<void()> slot)
{
    return m_partialImage.connect(std::move(slot));
}

std::size_t ImageStoreBlocklet::NodeCount() const
{
    return m_nodes.size();
}

// ---- ImageRetrievalSource -----------------------------------------------------------------------

ImageRetrievalSource::ImageRetrievalSource(Experiment&, Image* image)
    : m_image(image), m_node(std::make_unique<DataStorage::ImageRetrievalNode>())
{
    if (!m_image || m_image->GetImageDataStorageContainer().empty())
        return;
    m_node->SetDataStore(m_image->GetImageDataStorageContainer().front());
    const unsigned int frames = m_image->GetFrameCount();
    // Selects the newest frame by its zero-based index: 5 frames give index 4. The check above
    // keeps an unsigned 0 from wrapping round to a huge index.
    if (frames > 0)
        m_node->SelectFrame(frames - 1);
    m_node->Wait();
}

ImageRetrievalSource::~ImageRetrievalSource() = default;

std::shared_ptr<Pipeline::ISource> ImageRetrievalSource::GetSource() const
{
    return m_node->GetSource(1);
}

// ---- DataObserver -------------------------------------------------------------------------------

DataObserver::DataObserver(Threading::BackgroundWorker& worker, std::unique_ptr<DataProcessing::DataAccessNode> node,
                           IImageOutput& watched, fastsignals::function<void()> onData)
    : m_worker(worker), m_node(std::move(node)), m_scheduled(std::make_unique<Threading::ScopedScheduledWork>())
{
    // A change is a frame sent after the link: the current frame of a source that sends no
    // further one is what the stored result was made of.
    Pipeline::TakeOnlyLaterFrames(m_node->GetSink(1));
    m_pipelineConnection = watched.Connect(m_node->GetSink(1));
    m_node->AddObserver(this);
    m_data.connect(std::move(onData));
    m_reconnectConnection = watched.ReconnectHandler([this](const SourcePointer& source) {
        // An empty source means the input was merely detached, which does not make the stored
        // result outdated.
        if (source)
            m_data();
    });
}

DataObserver::~DataObserver()
{
    // Unregistering comes first so that no new notification can be scheduled after the pending one
    // is cancelled below.
    m_node->RemoveObserver(this);
    m_reconnectConnection.disconnect();
    m_scheduled.reset();   // cancels a pending notification, waits for a running one
    m_pipelineConnection.Disconnect();
    m_node.reset();
}

void DataObserver::OnImageDataChanged(long, const Qyr::Imaging::rectangle<int>&, bool, bool)
{
    *m_scheduled = m_worker.Schedule([this] {
        // The first notification only sets the flag; the callback runs from the second one on. The
        // flag is read and written in the worker's task, not on the notifying thread.
        if (m_firstDataSeen)
            m_data();
        else
            m_firstDataSeen = true;
    });
}

void DataObserver::FlushTap()
{
    m_node->Flush();
}

void DataObserver::DisconnectFromOutput()
{
    m_pipelineConnection.Disconnect();
    m_reconnectConnection.disconnect();
}

// ---- ImageStorageHelper -------------------------------------------------------------------------

ImageStorageHelper::ImageStorageHelper(Experiment& experiment, Threading::BackgroundWorker& worker, IImageOutput& output,
                                       Image& image)
    : m_experiment(experiment), m_worker(worker), m_output(output), m_image(image), m_computingSource(output.GetSource())
{
    // The computing source was taken from the output in the initializer list, before load mode
    // replaces it; a later switch depends on that copy.
    if (!CreateImageLoadBlockletIfNeeded())
        SwitchToComputeMode();
}

ImageStorageHelper::~ImageStorageHelper()
{
    // Observers go first, since their callbacks could otherwise start a switch while the store and
    // load chains are being released.
    m_observers.clear();
    m_storeBlocklet.reset();
    m_loadBlocklet.reset();
}

bool ImageStorageHelper::HasData(Image& image)
{
    const auto& container = image.GetImageDataStorageContainer();
    // Only the first storage decides, the same one the retrieval source reads. An empty container,
    // a null first entry or zero frames all count as no data.
    return !container.empty() && container.front() && container.front()->GetFrameCount() > 0;
}

bool ImageStorageHelper::HasData(Image* image)
{
    return image && HasData(*image);
}

bool ImageStorageHelper::CreateImageLoadBlockletIfNeeded()
{
    if (!HasData(m_image))
        return false;
    m_mode = WorkingMode::Load;
    if (!m_loadBlocklet)
        m_loadBlocklet = std::make_unique<ImageRetrievalSource>(m_experiment, &m_image);
    m_output.SetSource(m_loadBlocklet->GetSource());
    return true;
}

void ImageStorageHelper::Connect(IImageOutput& input)
{
    if (m_mode == WorkingMode::Load)
        ConnectForLoad(input);
    else
        SwitchToComputeMode();
}

void ImageStorageHelper::Connect(const std::vector<IImageOutput*>& inputs)
{
    if (m_mode == WorkingMode::Load) {
        for (IImageOutput* input : inputs)
            if (input)
                ConnectForLoad(*input);
    } else {
        // Runs once for the whole list, however many inputs it holds.
        SwitchToComputeMode();
    }
}

void ImageStorageHelper::ConnectForLoad(IImageOutput& input)
{
    m_observers.push_back(std::make_unique<DataObserver>(m_worker, std::make_unique<DataProcessing::DataAccessNode>(), input,
                                                         [this] {
                                                             // Several observers can report a change; the mode
                                                             // check lets the first one switch and makes later
                                                             // reports do nothing.
                                                             if (m_mode != WorkingMode::Compute)
                                                                 SwitchToComputeMode();
                                                         }));
}

fastsignals::connection ImageStorageHelper::ConnectToSwitchToComputeModeSignal(fastsignals::function<void()> slot)
{
    return m_switched.connect(std::move(slot));
}

void ImageStorageHelper::FlushObservers()
{
    for (auto& observer : m_observers)
        observer->FlushTap();
}

void ImageStorageHelper::SwitchToComputeModeIfNeeded()
{
    if (m_mode != WorkingMode::Compute)
        SwitchToComputeMode();
}

bool ImageStorageHelper::DisconnectLoadChainIfNeeded()
{
    if (m_observers.empty())
        return false;
    // The observers are disconnected but kept until the helper is destroyed. This code can run
    // inside an observer's own callback, and destroying that observer would make it wait for the
    // very notification that is running.
    for (auto& observer : m_observers)
        observer->DisconnectFromOutput();
    m_loadBlocklet.reset();
    m_mode = WorkingMode::Compute;
    return true;
}

void ImageStorageHelper::SwitchToComputeMode()
{
    DisconnectLoadChainIfNeeded();
    m_output.SetSource(m_computingSource);
    // Must follow SetSource, because the store chain is linked to whatever source the output has
    // now; earlier, it would write the loaded frame back to its own storage.
    CreateImageStoreBlocklet();
    m_switched();
    m_mode = WorkingMode::Compute;
}

void ImageStorageHelper::CreateImageStoreBlocklet()
{
    // The explicit reset lets the old chain finish writing and unlink before the new one is built
    // on the same storages. Assignment alone would create the new chain first.
    m_storeBlocklet.reset();
    m_storeBlocklet = std::make_unique<ImageStoreBlocklet>(m_experiment, &m_image, m_output.GetSource(), false);
}

} // namespace Qyr::Oskel::DataModel
