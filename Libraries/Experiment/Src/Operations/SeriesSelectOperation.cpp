/*
 * Switches one image output between the live source of a connected series and a retrieval node
 * that reads stored frames. Connect starts with the live source; selection and playback check the
 * connection, prepare the node and then point the output at it, and TrackLastFrame goes back. The
 * node is created on first use, and its play events are moved to the worker before they are
 * signalled. Disconnect puts a fresh, unbound node in place, so the next selection binds it to the
 * new image.
 */
#include "Operations/SeriesSelectOperation.h"

#include "DataStorage/ImageRetrievalNode.h"
#include "Image/Image.h"

#include "Threading/BackgroundWorker.h"
#include "Threading/ScheduledWork.h"

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

ISeriesSelectOperation::~ISeriesSelectOperation() = default;

SeriesSelectOperation::SeriesSelectOperation(Experiment& experiment, Threading::BackgroundWorker& worker)
    : InputOperation(experiment),
      m_imageOutput(std::make_unique<ImageOutput>(*this)),
      m_input(std::make_unique<SingleInput<SeriesSelectOperation, IImageSeriesOutput>>(*this)),
      m_worker(worker),
      m_progressWork(std::make_unique<Threading::ScopedScheduledWork>()),
      m_finishedWork(std::make_unique<Threading::ScopedScheduledWork>())
{
}

SeriesSelectOperation::~SeriesSelectOperation()
{
    if (m_node) {
        try {
            m_node->Stop();
        } catch (...) {
            // Nothing is left to stop.
        }
    }
    // The node's handlers write through m_finishedWork and m_progressWork, so they are
    // disconnected before those objects go; dropping the work in turn comes before the node and
    // the output.
    m_reconnectConnection.disconnect();
    m_nodeFinishedConnection.disconnect();
    m_nodeProgressConnection.disconnect();
    m_progressWork.reset();
    m_finishedWork.reset();
    m_node.reset();
    m_input.reset();
    m_imageOutput.reset();
}

void SeriesSelectOperation::Connect(IImageSeriesOutput& output)
{
    m_input->ThrowIfConnected();
    m_image = output.GetImage();
    m_input->Connect(output);
    ConnectOperationOutput(output.GetSource());
    // The series can replace its source later; the handler then points the output at the new one,
    // even if a stored frame was being shown.
    m_reconnectConnection = output.ReconnectHandler([this](const SourcePointer& source) { ConnectOperationOutput(source); });
}

void SeriesSelectOperation::Disconnect()
{
    if (m_input->IsConnected()) {
        m_reconnectConnection.disconnect();
        m_input->Disconnect();
    }
    static_cast<IPipelineOutput&>(*m_imageOutput).SetSource(nullptr);
    m_image = nullptr;
    ResetRetrievalNode();
}

void SeriesSelectOperation::UpdateProgress(const ProgressMap& progress)
{
    m_imageOutput->UpdateProgress(progress);
}

void SeriesSelectOperation::Flush(bool)
{
    if (m_node)
        m_node->Wait();
}

void SeriesSelectOperation::ConnectOperationOutput(std::shared_ptr<Pipeline::ISource> source)
{
    static_cast<IPipelineOutput&>(*m_imageOutput).SetSource(std::move(source));
}

std::shared_ptr<Pipeline::ISource> SeriesSelectOperation::GetRetrievalOutput() const
{
    return m_node ? m_node->GetSource(1) : nullptr;
}

bool SeriesSelectOperation::IsPassthrough() const
{
    // Compares pointers: before the first selection there is no node, so the left side is null and
    // a live source counts as passthrough. With no source either, both sides are null and the
    // result is false.
    return GetRetrievalOutput() != static_cast<IPipelineOutput&>(*m_imageOutput).GetSource();
}

void SeriesSelectOperation::InitRetrievalNodeIfNeeded()
{
    if (!m_node)
        m_node = std::make_unique<DataStorage::ImageRetrievalNode>();
    if (m_nodeReady)
        return;
    // A node left behind by Disconnect is bound and subscribed here too, so that a reconnected
    // operation selects and plays again.
    m_nodeFinishedConnection = m_node->ConnectPlayFinished([this] { *m_finishedWork = m_worker.Schedule([this] { m_playFinished(); }); });
    // Progress and finish each have their own work object, so scheduling one does not replace the
    // other.
    m_nodeProgressConnection = m_node->ConnectPlayProgressChanged([this](const double& value) {
        *m_progressWork = m_worker.Schedule([this, value] { m_playProgress(value); });
    });
    if (m_image && !m_image->GetImageDataStorageContainer().empty())
        m_node->SetDataStore(m_image->GetImageDataStorageContainer().front());
    m_nodeReady = true;
}

void SeriesSelectOperation::ResetRetrievalNode()
{
    m_nodeFinishedConnection.disconnect();
    m_nodeProgressConnection.disconnect();
    m_node = std::make_unique<DataStorage::ImageRetrievalNode>();
    m_nodeReady = false;
}

void SeriesSelectOperation::ThrowIfUnconnected(const char* message) const
{
    if (!m_input->IsConnected())
        throw std::logic_error(message);
}

// Needs InitRetrievalNodeIfNeeded first: without a node GetRetrievalOutput gives null, and the
// output would lose its source.
void SeriesSelectOperation::SwitchToRetrieval()
{
    ConnectOperationOutput(GetRetrievalOutput());
}

void SeriesSelectOperation::SelectFrameAsync(unsigned int index)
{
    ThrowIfUnconnected("Can't select a frame of a series that is not connected.");
    InitRetrievalNodeIfNeeded();
    SwitchToRetrieval();
    const unsigned int frames = m_image ? m_image->GetFrameCount() : 0;
    // With 10 frames, index 25 becomes 9, while index 3 stays 3.
    m_node->SelectFrameAsync(std::min(index, frames - 1));
}

// Flush ignores its argument and waits on the node, which turns the asynchronous request into a
// blocking one.
void SeriesSelectOperation::SelectFrame(unsigned int index)
{
    SelectFrameAsync(index);
    Flush(true);
}

void SeriesSelectOperation::SelectNearestFrame(unsigned int index)
{
    ThrowIfUnconnected("Can't select a frame of a series that is not connected.");
    InitRetrievalNodeIfNeeded();
    SwitchToRetrieval();
    m_node->SelectNearestFrame(index);
}

void SeriesSelectOperation::SelectLastFrame()
{
    ThrowIfUnconnected("Can't select the last frame of a series that is not connected.");
    InitRetrievalNodeIfNeeded();
    SwitchToRetrieval();
    const unsigned int frames = m_image ? m_image->GetFrameCount() : 0;
    // An empty series requests nothing, since 0 - 1 in unsigned arithmetic would ask for frame
    // 4294967295.
    if (frames > 0) {
        m_node->SelectFrameAsync(frames - 1);
        Flush(true);
    }
}

long SeriesSelectOperation::SelectFrameByTimestamp(std::chrono::milliseconds timestamp)
{
    if (!m_image)
        throw std::runtime_error("SelectFrameByTimestamp Image not found.");
    const unsigned int frame = m_image->GetFrameNumberFromTimestamp(timestamp);
    SelectFrame(frame);
    return static_cast<long>(frame);
}

void SeriesSelectOperation::TrackLastFrame()
{
    ThrowIfUnconnected("Can't track the frames of a series that is not connected.");
    if (auto source = static_cast<IPipelineOutput&>(m_input->GetSource()).GetSource()) {
        ConnectOperationOutput(source);
        // Waits for retrieval work still pending in a node that an earlier selection left; without
        // a node this returns at once.
        Flush(true);
    } else {
        SelectLastFrame();
    }
}

void SeriesSelectOperation::Play()
{
    ThrowIfUnconnected("Can't play a series that is not connected.");
    InitRetrievalNodeIfNeeded();
    SwitchToRetrieval();
    m_node->Play();
}

// Unlike Play, stopping needs no connection: before the first selection there is no node and
// nothing happens.
void SeriesSelectOperation::StopPlayback()
{
    if (m_node)
        m_node->StopPlayback();
}

void SeriesSelectOperation::Stop()
{
    if (m_node)
        m_node->Stop();
}

fastsignals::connection SeriesSelectOperation::ConnectPlayFinished(fastsignals::function<void()> slot)
{
    return m_playFinished.connect(std::move(slot));
}

fastsignals::connection SeriesSelectOperation::ConnectPlayProgressChanged(fastsignals::function<void(const double&)> slot)
{
    return m_playProgress.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel
