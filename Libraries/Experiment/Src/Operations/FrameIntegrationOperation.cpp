#include "Operations/FrameIntegrationOperation.h"

#include "DataStorage/ImageRetrievalNode.h"
#include "DriftMeasureNode.h"
#include "FrameIntegrationNode.h"
#include "Image/Image.h"
#include "LookupTables.h"
#include "Operations/ImageStorage.h"

#include "Diagnostics/LibraryTexts.h"
#include "Threading/BackgroundWorker.h"
#include "Types/ProcessingStep.h"

#include <climits>
#include <exception>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace FrameIntegrationDetail {

const Types::ProcessingStep kFrameIntegrationStep{5};

std::int32_t CorrelationNumber(CorrelationFunction function)
{
    const auto it = g_correlationFunctionMap.find(function);
    if (it == g_correlationFunctionMap.end())
        Exception::ThrowInvalidMapKey();
    return it->second;
}

} // namespace FrameIntegrationDetail

FrameIntegrationOperation::FrameIntegrationOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                     Image* outputImage, CorrelationFunction function,
                                                     double filterParameter, bool holdCompletion)
    : Operation(experiment)
    , m_worker(worker)
    , m_outputImage(outputImage)
    , m_input(std::make_unique<SingleInput<FrameIntegrationOperation, IImageSeriesOutput>>(*this))
    , m_filterParameter(filterParameter)
    , m_holdCompletion(holdCompletion)
{
    if (!m_outputImage)
        throw std::invalid_argument("FrameIntegrationOperation: no output image");
    m_retrievalNode = std::make_unique<DataStorage::ImageRetrievalNode>();
    m_driftNode = std::make_unique<DataProcessing::DriftMeasureNode>();
    m_integrationNode = std::make_unique<DataProcessing::FrameIntegrationNode>();
    m_imageOutput = std::make_unique<ImageOutput>(*this, m_integrationNode->GetSource(0));
    m_seriesOutput = std::make_unique<ImageSeriesOutput>(*this, m_outputImage, m_integrationNode->GetSource(0));
    // The signal carries the new frame's index (what the container reports); the results are
    // appended one at a time, each signalled before the next is appended, so the output's frame
    // count read here is the number of frames after this append.
    m_outputAppended = m_outputImage->ConnectImageAppendedSignal([this](const unsigned int&) { OnImageCompleted(GetOutputFrameCount()); });
    // On the measure's thread, once a frame's shift is measured (the frame is then on its way to
    // the integration): the next frame is requested, to be measured beside that integration.
    m_frameMeasured = m_driftNode->ConnectDriftMeasured([this](const DataProcessing::DriftMeasureResult& result) { OnFrameMeasured(result.frameNumber); });
    m_completed = std::make_shared<fastsignals::signal<void()>>();
    DataProcessing::IDriftMeasureNode::Settings settings;
    settings.correlation = FrameIntegrationDetail::CorrelationNumber(function);
    m_driftNode->SetSettings(settings);
    ConnectPipeline();
    CreateImageStoreBlockletIfNeeded();
}

FrameIntegrationOperation::~FrameIntegrationOperation()
{
    {
        // A retry running on the worker finishes first; none is scheduled after this block,
        // and the pending one is cancelled.
        std::unique_lock lock(m_retryMutex);
        m_closing = true;
        Threading::ScopedScheduledWork pending = std::move(m_retryWork);
        lock.unlock();
    }
    try {
        Disconnect();
    } catch (...) {
        // The operation goes all the same.
    }
    try {
        DisconnectPipeline();
    } catch (...) {
    }
    m_completed.reset();
    m_frameMeasured.disconnect();
    m_outputStorage.disconnect();
    m_inputStorage.disconnect();
    m_inputAppended.disconnect();
    m_outputAppended.disconnect();
    // A completion handler already running on the storage thread finishes before the nodes go.
    try {
        if (m_store)
            m_store->Flush();
    } catch (...) {
    }
    // Each cancels its pending work and waits for work already running.
    m_retryWork = Threading::ScopedScheduledWork();
    m_progressWork = Threading::ScopedScheduledWork();
    m_idleWork = Threading::ScopedScheduledWork();
    m_seriesOutput.reset();
    m_imageOutput.reset();
    m_integrationNode.reset();
    m_driftNode.reset();
    m_retrievalNode.reset();
    m_input.reset();
    m_store.reset();
}

void FrameIntegrationOperation::ConnectPipeline()
{
    auto driftSink = m_driftNode->GetSink(1);
    auto retrievalSource = m_retrievalNode->GetSource(1);
    if (driftSink && retrievalSource)
        driftSink->Connect(*retrievalSource);
    auto integrationSink = m_integrationNode->GetSink(0);
    auto driftSource = m_driftNode->GetSource(0);
    if (integrationSink && driftSource)
        integrationSink->Connect(*driftSource);
    m_integrationNode->ConnectPipeline(*m_driftNode);
}

void FrameIntegrationOperation::DisconnectPipeline()
{
    if (auto sink = m_driftNode->GetSink(1))
        sink->Disconnect();
    if (auto sink = m_integrationNode->GetSink(0))
        sink->Disconnect();
    m_integrationNode->DisconnectPipeline();
}

void FrameIntegrationOperation::CreateImageStoreBlockletIfNeeded()
{
    if (!m_outputImage)
        return;
    m_store.reset();
    m_store = std::make_unique<ImageStoreBlocklet>(GetExperiment(), m_outputImage, *m_imageOutput, false);
    m_outputStorage = m_outputImage->ConnectImageDataStorageContainerChangedSignal([this] {
        if (Image* input = m_inputImage.load())
            ConnectInputDataStore(*input);
    });
}

void FrameIntegrationOperation::Connect(IImageSeriesOutput& source)
{
    m_input->ThrowIfConnected();
    m_input->Connect(source);
    Image* image = source.GetImage();
    m_inputImage = image;
    if (!image)
        return;
    ConnectInputDataStore(*image);
    m_inputStorage = image->ConnectImageDataStorageContainerChangedSignal([this] {
        // A container change after the input was disconnected has nothing left to bind.
        if (Image* input = m_inputImage.load())
            ConnectInputDataStore(*input);
    });
}

void FrameIntegrationOperation::ConnectInputDataStore(Image& image)
{
    // One binding at a time: Connect, the container-change handlers (on the thread that changes a
    // container) and the retry on the worker all bind here.
    std::lock_guard lock(m_retryMutex);
    if (m_closing)
        return;
    if (image.GetImageDataStorageContainer().empty() || m_outputImage->GetImageDataStorageContainer().empty()) {
        SetupFrameIntegrationNode(0);
        m_retrievalNode->SetDataStore(nullptr);
        m_inputAppended.disconnect();
        return;
    }
    if (!ImageStorageHelper::HasData(image)) {
        // Polls, one worker round at a time, until the input's store holds data. The retry is
        // held here: a newer one replaces it and the destructor cancels it.
        Image* retried = &image;
        m_retryWork = m_worker.Schedule([this, retried] {
            std::lock_guard retryLock(m_retryMutex);
            if (!m_closing && m_inputImage.load() == retried)
                ConnectInputDataStore(*retried);
        });
        return;
    }
    m_retrievalNode->SetDataStore(image.GetImageDataStorageContainer().front());
    if (IsDone()) {
        SetupFrameIntegrationNode(GetInputFrameCount());
        return;
    }
    SetupFrameIntegrationNode(static_cast<unsigned int>(INT_MAX));
    // Subscribed before the run starts: the first result can be stored, and the run go idle and
    // complete on the worker, before this thread goes on, and then only the appended signal can
    // start it again. A frame appended from here on reaches OnInputAppended; one appended before is
    // in the count that Busy and Idle read.
    m_inputAppended = image.ConnectImageAppendedSignal([this](const unsigned int&) { OnInputAppended(); });
    Busy();
    if (m_runStartedHook)
        m_runStartedHook();
}

void FrameIntegrationOperation::DisconnectInputDataStore()
{
    std::lock_guard lock(m_retryMutex);
    m_retrievalNode->SetDataStore(nullptr);
    m_inputAppended.disconnect();
}

void FrameIntegrationOperation::SetupFrameIntegrationNode(unsigned int frameCount)
{
    DataProcessing::IFrameIntegrationNode::Settings settings;
    settings.frameCount = frameCount;
    settings.filterParameter = m_filterParameter;
    m_integrationNode->SetSettings(settings);
}

void FrameIntegrationOperation::Busy()
{
    for (;;) {
        bool expected = false;
        if (!m_busy.compare_exchange_strong(expected, true))
            return;   // the run in flight takes up what was appended (OnImageCompleted, Idle)
        const unsigned int next = GetOutputFrameCount();
        if (next < GetInputFrameCount()) {
            // A frame requested already (once measured, the frame before it: see OnFrameMeasured)
            // is in flight, and its result carries the run on.
            if (!Claim(next))
                return;
            try {
                Request(next);
            } catch (...) {
                // Nothing in flight: a later frame may start the run again.
                m_busy = false;
                throw;
            }
            return;
        }
        // Nothing to integrate: the appended signal of a frame already counted when the store was
        // bound (it fires after the frame can be read, and may reach a slot connected meanwhile),
        // taken up and completed by now. Staying busy would refuse every later frame. A frame
        // appended after the flag is cleared finds the run idle; one appended before it is counted
        // here.
        m_busy = false;
        if (IsDone())
            return;
    }
}

void FrameIntegrationOperation::OnInputAppended()
{
    // On the thread that appends to the input image.
    if (!m_inputImage.load())
        return;
    try {
        Busy();
    } catch (const std::exception& e) {
        if (m_inputImage.load())   // else disconnected meanwhile, as in OnImageCompleted
            TriggerError(e.what());
    }
}

void FrameIntegrationOperation::Idle()
{
    bool expected = true;
    if (!m_busy.compare_exchange_strong(expected, false))
        return;
    // A frame appended after the last result decided to go idle, but before the run was idle,
    // found the operation busy and started nothing: take it up now instead of completing.
    if (m_inputImage.load() && m_input->IsConnected() && !IsDone()) {
        Busy();
        return;
    }
    if (!m_holdCompletion.load())
        (*m_completed)();
}

bool FrameIntegrationOperation::IsDone() const
{
    return GetOutputFrameCount() >= GetInputFrameCount();
}

unsigned int FrameIntegrationOperation::GetInputFrameCount() const
{
    if (!m_input->IsConnected())
        throw std::logic_error("No input frames to count");
    Image* image = m_input->GetSource().GetImage();
    return image ? image->GetFrameCount() : 0u;
}

unsigned int FrameIntegrationOperation::GetOutputFrameCount() const
{
    Image* image = m_seriesOutput->GetImage();
    return image ? image->GetFrameCount() : 0u;
}

void FrameIntegrationOperation::OnImageCompleted(unsigned int count)
{
    // On the thread that appends to the output image (the storage side of the pipeline).
    m_progressWork = m_worker.Schedule([this, count] { SendProgress(count); });
    Image* input = m_inputImage.load();
    if (!input)
        return;   // disconnected meanwhile: the run ends here
    try {
        if (count < input->GetFrameCount()) {
            if (Claim(count))   // else requested once the frame before it was measured
                Request(count);
        } else {
            m_idleWork = m_worker.Schedule([this] { Idle(); });
        }
    } catch (const std::exception& e) {
        // A Disconnect on the worker between the check above and the request stops the retrieval
        // (it clears the input first): the run has ended, no error.
        if (m_inputImage.load())
            TriggerError(e.what());
    }
}

void FrameIntegrationOperation::OnFrameMeasured(std::int32_t frame)
{
    // On the measure's thread. A frame of a run that has ended, or whose next one is not stored
    // yet, requests nothing.
    Image* input = m_inputImage.load();
    if (!input || !m_busy.load() || frame < 0)
        return;
    const auto next = static_cast<unsigned int>(frame) + 1;
    try {
        if (next < input->GetFrameCount() && Claim(next, true))
            Request(next);
    } catch (const std::exception& e) {
        if (m_inputImage.load())   // else disconnected meanwhile, as in OnImageCompleted
            TriggerError(e.what());
    }
}

bool FrameIntegrationOperation::Claim(unsigned int index, bool afterLast)
{
    std::lock_guard lock(m_requestMutex);
    if (!m_inputImage.load() || static_cast<long>(index) <= m_requested || (afterLast && static_cast<long>(index) != m_requested + 1))
        return false;
    m_requested = index;
    return true;
}

void FrameIntegrationOperation::Request(unsigned int index)
{
    // (The request waits while the measure's queue is full: it is made outside the claim's lock,
    // which the measure's thread takes too.)
    try {
        m_retrievalNode->SelectFrame(index);
    } catch (...) {
        std::lock_guard lock(m_requestMutex);
        if (m_requested == static_cast<long>(index))
            m_requested = static_cast<long>(index) - 1;
        throw;
    }
}

void FrameIntegrationOperation::SendProgress(unsigned int count)
{
    m_progress[FrameIntegrationDetail::kFrameIntegrationStep] = static_cast<double>(count);
    m_imageOutput->UpdateProgress(m_progress);
    m_seriesOutput->UpdateProgress(m_progress);
}

void FrameIntegrationOperation::UpdateProgress(const ProgressMap& progress)
{
    m_progress = progress;
    SendProgress(GetOutputFrameCount());
}

void FrameIntegrationOperation::Flush(bool)
{
    m_holdCompletion = false;
    m_retrievalNode->Wait();
    Image* image = m_seriesOutput->GetImage();
    if (image && image->GetFrameCount() > 0 && !m_busy.load())
        (*m_completed)();
}

void FrameIntegrationOperation::Disconnect()
{
    if (!m_input->IsConnected())
        return;
    {
        // No request is claimed for this input from here on, and the next input's run starts
        // afresh.
        std::lock_guard lock(m_requestMutex);
        m_inputImage = nullptr;
        m_requested = -1;
    }
    m_input->Disconnect();
    m_retrievalNode->Stop();
    m_integrationNode->DisconnectPipeline();
    m_inputStorage.disconnect();
    DisconnectInputDataStore();
}

void FrameIntegrationOperation::Stop()
{
    m_retrievalNode->Stop();
}

fastsignals::connection FrameIntegrationOperation::ConnectFrameIntegrationCompleted(fastsignals::function<void()> slot)
{
    return m_completed->connect(std::move(slot));
}

IImageOutput& FrameIntegrationOperation::Output() const
{
    return *m_imageOutput;
}

IImageSeriesOutput& FrameIntegrationOperation::SeriesOutput() const
{
    return *m_seriesOutput;
}

} // namespace Qyr::Oskel::DataModel
