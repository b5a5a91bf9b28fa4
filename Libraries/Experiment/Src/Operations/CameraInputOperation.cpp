/*
 * Feeds camera or external images from a pipeline source to an image output and a series output,
 * and stores them when an image is given. For a camera, Connect places an optional frame-limit
 * node between acquisition and outputs, then attaches a data access node whose observer callback
 * counts frames. Counting happens in the callback, while publishing progress and ending the
 * acquisition at its limit run as jobs on the background worker. m_progressMutex guards the
 * acquisition info and the progress map, which those jobs share with callers. The external variant
 * has no acquisition and ignores progress.
 */
#include "Operations/CameraInputOperation.h"

#include "Acquisition/IAcquisition.h"
#include "DataAccessNode.h"
#include "Experiment/Experiment.h"
#include "Image/Image.h"
#include "ImageGeometryNodes.h"
#include "Operations/ImageStorage.h"
#include "Pipeline/PipelineEnds.h"

#include "Metadata/Metadata.h"
#include "Threading/BackgroundWorker.h"
#include "Threading/ScheduledWork.h"

#include <typeinfo>
#include <variant>

namespace Qyr::Oskel::DataModel {

namespace CameraInputDetail {

// Reads the count whichever integer type the property holds. A missing entry, or one of another
// type such as text, gives nullopt, and the caller then keeps the frame number it was given.
std::optional<long> IntegratedFrameCount(const MetadataLib::Metadata& metadata)
{
    const auto it = metadata.CustomProperties.find(L"IntegratedFrameCount");
    if (it == metadata.CustomProperties.end())
        return std::nullopt;
    if (const auto* value = std::get_if<std::int32_t>(&it->second))
        return *value;
    if (const auto* value = std::get_if<std::uint32_t>(&it->second))
        return static_cast<long>(*value);
    if (const auto* value = std::get_if<std::int64_t>(&it->second))
        return static_cast<long>(*value);
    if (const auto* value = std::get_if<std::uint64_t>(&it->second))
        return static_cast<long>(*value);
    if (const auto* value = std::get_if<MetadataLib::Long32>(&it->second))
        return static_cast<std::int32_t>(*value);
    if (const auto* value = std::get_if<MetadataLib::ULong32>(&it->second))
        return static_cast<long>(static_cast<std::uint32_t>(*value));
    return std::nullopt;
}

} // namespace CameraInputDetail

// ---- CameraInputOperation -----------------------------------------------------------------------

void CameraInputOperation::Common()
{
    // Runs after the constructors have set m_image, which the series output takes. The two work
    // holders must exist before Connect, because the frame and limit callbacks assign through
    // them.
    m_output = std::make_unique<ImageOutput>(*this);
    m_seriesOutput = std::make_unique<ImageSeriesOutput>(*this, m_image);
    m_progressWork = std::make_unique<Threading::ScopedScheduledWork>();
    m_limitWork = std::make_unique<Threading::ScopedScheduledWork>();
}

// Leaves the operation unconnected and without a store; outputs exist but have no source until
// Connect is called.
CameraInputOperation::CameraInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                           const CameraInputOperationContext& context)
    : InputOperation(experiment), m_image(context.image), m_worker(worker)
{
    Common();
}

CameraInputOperation::CameraInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Image* image,
                                           DataProcessing::AcquisitionNodes::ICameraAcquisition& acquisition,
                                           bool useFrameLimit)
    : InputOperation(experiment), m_image(image), m_worker(worker)
{
    Common();
    // Connecting first means the store is built on an output that already has its source.
    Connect(acquisition, useFrameLimit);
    CreateImageStoreBlockletIfNeeded();
}

CameraInputOperation::~CameraInputOperation()
{
    if (m_dataAccessNode) {
        // No more frame callbacks are wanted once teardown begins, since they use the work holders
        // released below.
        m_dataAccessNode->RemoveObserver(this);
        if (auto sink = m_dataAccessNode->GetSink(1))
            sink->Disconnect();
    }
    m_limitConnection.disconnect();
    // Released before the outputs, because a progress job ends in UpdateProgress, which
    // dereferences both of them.
    m_progressWork.reset();
    m_limitWork.reset();
    m_output.reset();
    m_seriesOutput.reset();
    m_store.reset();
    m_dataAccessNode.reset();
    m_framesLimitNode.reset();
}

IImageOutput& CameraInputOperation::Output() const
{
    return *m_output;
}

IImageSeriesOutput& CameraInputOperation::SeriesOutput() const
{
    return *m_seriesOutput;
}

unsigned CameraInputOperation::GetFrameCount() const
{
    return m_image ? m_image->GetFrameCount() : 0;
}

// Keeps both outputs on the same source; a null source detaches them.
void CameraInputOperation::ConnectOutputs(std::shared_ptr<Pipeline::ISource> source)
{
    static_cast<IPipelineOutput&>(*m_output).SetSource(source);
    static_cast<IPipelineOutput&>(*m_seriesOutput).SetSource(source);
}

void CameraInputOperation::Connect(DataProcessing::AcquisitionNodes::ICameraAcquisition& acquisition, bool useFrameLimit)
{
    // Also resets the frame counters, so a second Connect starts a new count.
    Disconnect();
    m_acquisition = &acquisition;
    const Types::CameraPreset settings = acquisition.GetSettings();
    {
        // UpdateFrameProgress reads the info on the worker under the same mutex.
        std::lock_guard lock(m_progressMutex);
        m_info = {settings.cameraMode, settings.seriesMode, settings.seriesSize};
    }
    if (useFrameLimit)
        SetupFramesLimitNode();
    // With a limit node the outputs see only what passes through it. Without one, either because
    // no limit was wanted or because the limit is 0, they take the acquisition's source directly.
    ConnectOutputs(m_framesLimitNode ? m_framesLimitNode->GetSource(1) : acquisition.GetSource());
    // Must follow ConnectOutputs, since it takes its source from m_output.
    CreateDataAccessNode();
}

void CameraInputOperation::SetupFramesLimitNode()
{
    m_framesSeen = 0;
    const int limit = m_acquisition->GetFrameLimit();
    // Zero means unlimited: no node is made and Connect falls back to the acquisition's source.
    if (limit == 0) {
        m_limitConnection.disconnect();
        m_framesLimitNode.reset();
        return;
    }
    m_limitConnection.disconnect();
    m_framesLimitNode = std::make_unique<DataProcessing::FramesLimitNode>();
    m_framesLimitNode->SetFramesLimit(limit);
    if (const auto source = m_acquisition->GetSource())
        m_framesLimitNode->GetSink(1)->Connect(*source);
    // The signal only schedules a job, so the acquisition is ended from the worker and not from
    // inside the node's notification.
    m_limitConnection = m_framesLimitNode->ConnectFramesLimitReached([this] {
        *m_limitWork = m_worker.Schedule([this] {
            // The acquisition connected when the limit is reached, not the one connected when the
            // node was made; none after ResetAcquisition or Disconnect.
            if (!m_acquisition)
                return;
            try {
                // A reference cast throws std::bad_cast on a mismatch; the handler turns that into
                // an error report instead of letting it leave the job.
                dynamic_cast<DataProcessing::IAcquisition&>(*m_acquisition).OnFrameLimitReached();
            } catch (const std::bad_cast&) {
                TriggerError("The camera acquisition cannot end at its frame limit: it is not an acquisition.");
            }
        });
    });
}

void CameraInputOperation::CreateDataAccessNode()
{
    // Counts behind the limit node, if there is one, because this is the source the outputs were
    // given.
    const auto source = static_cast<IPipelineOutput&>(*m_output).GetSource();
    if (!source)
        return;
    if (m_dataAccessNode)
        m_dataAccessNode->RemoveObserver(this);
    m_dataAccessNode = std::make_unique<DataProcessing::DataAccessNode>();
    // The progress counts this run's frames: not the last one of a run before.
    Pipeline::TakeOnlyLaterFrames(m_dataAccessNode->GetSink(1));
    m_dataAccessNode->GetSink(1)->Connect(*source);
    m_dataAccessNode->AddObserver(this);
}

void CameraInputOperation::CreateImageStoreBlockletIfNeeded()
{
    // Without an image there is nothing to store into; m_store stays null and Flush checks for
    // that.
    if (m_image)
        m_store = std::make_unique<ImageStoreBlocklet>(GetExperiment(), m_image, *m_output, false, ImageStoreBlocklet::From::NextFrame);
}

// Returns the operation to its unconnected state but keeps the outputs, the store and the last
// progress, so Connect can be called again.
void CameraInputOperation::Disconnect()
{
    ConnectOutputs(nullptr);
    if (m_dataAccessNode) {
        m_dataAccessNode->RemoveObserver(this);
        m_dataAccessNode->GetSink(1)->Disconnect();
        m_dataAccessNode.reset();
    }
    m_framesLimitNode.reset();
    m_limitConnection.disconnect();
    m_acquisition = nullptr;
    // One below the lowest frame number, so that frame 0 counts as new (-1 < 0).
    m_currentFrame = -1;
    m_framesSeen = 0;
}

void CameraInputOperation::SetAcquisitionInfo(Types::CameraMode mode, int seriesSize, Types::CameraSeriesMode seriesMode)
{
    std::lock_guard lock(m_progressMutex);
    // The parameters come in a different order from the members: series size is second here but
    // last in the info.
    m_info = {mode, seriesMode, seriesSize};
}

ProgressMap CameraInputOperation::GetProgress() const
{
    std::lock_guard lock(m_progressMutex);
    // Returns a copy taken under the lock. It can hold the -1 pair of the viewing mode, which is
    // not published to the outputs.
    return m_progress;
}

// Forgets only the acquisition; outputs and nodes stay connected, and a limit job that runs later
// finds null and returns.
void CameraInputOperation::ResetAcquisition()
{
    m_acquisition = nullptr;
}

void CameraInputOperation::FinalizePreRecording()
{
    // m_currentFrame is kept: if frame 12 was the last one seen, frame 13 becomes number 1 of the
    // new count.
    m_framesSeen = 0;
}

void CameraInputOperation::OnImageDataChanged(long frame, const Qyr::Imaging::rectangle<int>&, bool, bool repeated)
{
    // An update that repeats a frame already delivered is no new frame.
    if (repeated)
        return;
    // The integrated count from the metadata, when present, replaces the frame number passed in.
    if (const auto integrated = CameraInputDetail::IntegratedFrameCount(m_dataAccessNode->GetMetadata()))
        frame = *integrated;
    // Only a rising number counts, and by one however far it jumps. With m_currentFrame 3, a frame
    // numbered 6 adds one to m_framesSeen; a second 6 adds nothing, though a progress job is still
    // scheduled.
    if (m_currentFrame < frame) {
        ++m_framesSeen;
        m_currentFrame = static_cast<int>(frame);
    }
    *m_progressWork = m_worker.Schedule([this] { UpdateFrameProgress(m_framesSeen); });
}

// Turns the count into the two progress entries for the current camera mode, where -1 stands for
// no value. In a mode not listed, the entries keep their former values.
void CameraInputOperation::UpdateFrameProgress(long frame)
{
    using Types::CameraMode;
    using Types::ProcessingStep;
    ProgressMap progress;
    {
        std::lock_guard lock(m_progressMutex);
        const AcquisitionInfo& info = m_info;
        if (info.cameraMode == CameraMode::SingleAcquisition) {
            m_progress[ProcessingStep::FrameCount] = static_cast<double>(frame);
            m_progress[ProcessingStep::AcquiringProgress] = -1.0;
        } else if (info.cameraMode == CameraMode::SeriesAcquisition ||
                   info.cameraMode == CameraMode::ContinuousSeriesAcquisition) {
            if (info.seriesMode == Types::CameraSeriesMode::Continuous) {
                m_progress[ProcessingStep::FrameCount] = static_cast<double>(frame);
                // A continuous series has no end to measure against, so the share stays at 0 while
                // the count rises.
                m_progress[ProcessingStep::AcquiringProgress] = 0.0;
            } else if (frame <= info.seriesSize && info.seriesSize > 0) {
                m_progress[ProcessingStep::FrameCount] = static_cast<double>(frame);
                // Frame 2 of a series of 8 gives 0.25. Frame 9 fails the test above, so the
                // earlier values stay and are published again; the same test prevents a division
                // by zero.
                m_progress[ProcessingStep::AcquiringProgress] = static_cast<double>(frame) / info.seriesSize;
            }
        } else if (info.cameraMode == CameraMode::Viewing) {
            m_progress[ProcessingStep::FrameCount] = -1.0;
            m_progress[ProcessingStep::AcquiringProgress] = -1.0;
        }
        const auto count = m_progress.find(ProcessingStep::FrameCount);
        const auto share = m_progress.find(ProcessingStep::AcquiringProgress);
        // Both entries at -1, as in viewing mode, mean there is nothing to tell the outputs.
        if (count != m_progress.end() && share != m_progress.end() && count->second == -1.0 && share->second == -1.0)
            return;
        progress = m_progress;
    }
    // Published from the copy after the lock is released, so whoever reacts by calling GetProgress
    // does not meet a mutex held here.
    UpdateProgress(progress);
}

void CameraInputOperation::Flush(bool)
{
    // A progress job in flight finishes first: the final progress is the last one published.
    m_progressWork->Cancel();
    // Publishes the final count directly on the calling thread; with no frames seen, nothing is
    // published.
    if (m_framesSeen > 0)
        UpdateFrameProgress(m_framesSeen);
    if (m_store)
        m_store->Flush();
}

void CameraInputOperation::UpdateProgress(const ProgressMap& progress)
{
    m_output->UpdateProgress(progress);
    m_seriesOutput->UpdateProgress(progress);
}

// ---- ExternalImageInputOperation ----------------------------------------------------------------

ExternalImageInputOperation::ExternalImageInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                         const ExternalImageInputOperationContext& context)
    : InputOperation(experiment),
      m_image(context.image),
      m_output(std::make_unique<ImageOutput>(*this)),
      m_seriesOutput(std::make_unique<ImageSeriesOutput>(*this, m_image)),
      m_worker(worker)
{
}

// Unlike the context constructor, this one also sets up storing, provided the image is not null.
ExternalImageInputOperation::ExternalImageInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Image* image)
    : InputOperation(experiment),
      m_image(image),
      m_output(std::make_unique<ImageOutput>(*this)),
      m_seriesOutput(std::make_unique<ImageSeriesOutput>(*this, m_image)),
      m_worker(worker)
{
    CreateImageStoreBlockletIfNeeded();
}

ExternalImageInputOperation::~ExternalImageInputOperation()
{
    // The store was built on *m_output, so it goes before that output.
    m_store.reset();
    m_output.reset();
    m_seriesOutput.reset();
}

void ExternalImageInputOperation::CreateImageStoreBlockletIfNeeded()
{
    if (m_image)
        m_store = std::make_unique<ImageStoreBlocklet>(GetExperiment(), m_image, *m_output, false, ImageStoreBlocklet::From::NextFrame);
}

// Detaches both outputs but keeps them and the store, so references from Output and SeriesOutput
// stay valid.
void ExternalImageInputOperation::Disconnect()
{
    static_cast<IPipelineOutput&>(*m_output).SetSource(nullptr);
    static_cast<IPipelineOutput&>(*m_seriesOutput).SetSource(nullptr);
}

void ExternalImageInputOperation::Flush(bool)
{
    if (m_store)
        m_store->Flush();
}

// Progress is dropped: this operation counts no frames and has none to report.
void ExternalImageInputOperation::UpdateProgress(const ProgressMap&)
{
}

unsigned ExternalImageInputOperation::GetFrameCount() const
{
    // An operation without an image reports 0 frames.
    return m_image ? m_image->GetFrameCount() : 0;
}

IImageOutput& ExternalImageInputOperation::Output() const
{
    return *m_output;
}

IImageSeriesOutput& ExternalImageInputOperation::SeriesOutput() const
{
    return *m_seriesOutput;
}

} // namespace Qyr::Oskel::DataModel
