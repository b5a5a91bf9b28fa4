/*
 * Routes the frames of one detector from an acquisition to an image output and an image series
 * output, directly, through a cut node for a partial scan, or through a frames-limit node. A
 * data-access node watches the frames and calls OnImageDataChanged, which counts them and
 * schedules UpdateFrameProgress on the worker. A store built on the image output takes the frames
 * into the image when there is one. The mutex guards the acquisition info and the progress map,
 * which the worker and callers share. Reconnect moves the same chain to another acquisition and
 * starts the frame count again.
 */
#include "Operations/StemInputOperation.h"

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

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <variant>

namespace Qyr::Oskel::DataModel {

namespace InputOperationDetail {

// The integer custom property "IntegratedFrameCount", when the metadata has one.
std::optional<long> IntegratedFrameCount(const MetadataLib::Metadata& metadata)
{
    const auto it = metadata.CustomProperties.find(L"IntegratedFrameCount");
    if (it == metadata.CustomProperties.end())
        return std::nullopt;
    // The branches are chosen at compile time, so the casts need not compile for alternatives that
    // have no conversion to long. The Long32 and ULong32 wrappers go through their fixed-width
    // integer first; other types, floating-point ones included, give no count.
    return std::visit(
        [](const auto& value) -> std::optional<long> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::int64_t> ||
                          std::is_same_v<T, std::uint64_t>)
                return static_cast<long>(value);
            else if constexpr (std::is_same_v<T, MetadataLib::Long32>)
                return static_cast<long>(static_cast<std::int32_t>(value));
            else if constexpr (std::is_same_v<T, MetadataLib::ULong32>)
                return static_cast<long>(static_cast<std::uint32_t>(value));
            else
                return std::nullopt;
        },
        it->second);
}

} // namespace InputOperationDetail

// Has to run before any node is created: connecting a source uses both outputs, and the node
// callbacks assign to the two work holders through their pointers.
void StemInputOperation::Common()
{
    m_output = std::make_unique<ImageOutput>(*this);
    m_seriesOutput = std::make_unique<ImageSeriesOutput>(*this, m_image);
    m_progressWork = std::make_unique<Threading::ScopedScheduledWork>();
    m_lastFrameWork = std::make_unique<Threading::ScopedScheduledWork>();
}

// Builds the outputs without a source, node or store. Reconnect gives the outputs their source
// later.
StemInputOperation::StemInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                       const StemInputOperationContext& context)
    : InputOperation(experiment),
      m_scanArea(context.scanArea),
      m_hasScanArea(true),
      m_detector(context.detectorType),
      m_image(context.image),
      m_worker(worker)
{
    Common();
}

StemInputOperation::StemInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                       const Types::DetectorType& detector, DataProcessing::IAcquisition& acquisition,
                                       Image* image, const Qyr::Imaging::rectangle<double>& scanArea,
                                       const Qyr::Imaging::size_2d<unsigned int>& scanSize)
    : InputOperation(experiment), m_scanArea(scanArea), m_hasScanArea(true), m_detector(detector), m_image(image), m_worker(worker)
{
    Common();
    const auto source = acquisition.GetSource(detector);
    CreateDataAccessNode(source);
    // The cut node sits only in front of the outputs. The data-access node watches the uncut
    // source, so the progress has to work with the scan area's offset.
    CreateCutNode(scanArea, scanSize, source);
    ConnectOutputs(m_cutNode->GetSource(1));
    CreateImageStoreBlockletIfNeeded();
}

StemInputOperation::StemInputOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                       const Types::DetectorType& detector, DataProcessing::IAcquisition& acquisition,
                                       Image* image, long frameLimit)
    : InputOperation(experiment),
      m_acquisition(&acquisition),
      m_detector(detector),
      m_image(image),
      m_frameLimited(frameLimit > 1),
      m_worker(worker)
{
    Common();
    const auto source = acquisition.GetSource(detector);
    if (m_frameLimited) {
        // Must come before CreateDataAccessNode, which reads the source of this node when the
        // frames are limited.
        CreateFramesLimitNode(source, frameLimit);
        ConnectOutputs(m_framesLimitNode->GetSource(1));
    } else {
        ConnectOutputs(source);
    }
    CreateDataAccessNode(source);
    CreateImageStoreBlockletIfNeeded();
}

StemInputOperation::~StemInputOperation()
{
    // The observer and the signals are cut first, as they can still schedule jobs. The work
    // holders follow, because their jobs capture this, and the nodes go last, after the outputs
    // that take their sources.
    if (m_dataAccessNode) {
        m_dataAccessNode->RemoveObserver(this);
        if (auto sink = m_dataAccessNode->GetSink(1))
            sink->Disconnect();
    }
    m_partialConnection.disconnect();
    m_limitConnection.disconnect();
    m_errorConnection.disconnect();
    m_progressWork.reset();
    m_lastFrameWork.reset();
    m_output.reset();
    m_seriesOutput.reset();
    m_store.reset();
    m_cutNode.reset();
    m_framesLimitNode.reset();
    m_dataAccessNode.reset();
}

IImageOutput& StemInputOperation::Output() const
{
    return *m_output;
}

IImageSeriesOutput& StemInputOperation::SeriesOutput() const
{
    return *m_seriesOutput;
}

std::string StemInputOperation::GetDetectorName() const
{
    return m_detector ? m_detector->GetName() : std::string();
}

unsigned StemInputOperation::GetFrameCount() const
{
    return m_image ? m_image->GetFrameCount() : 0;
}

Qyr::Imaging::rectangle<double> StemInputOperation::GetScanArea() const
{
    // Without a scan area the input covers the whole scan, given as the unit rectangle of
    // fractions.
    return m_hasScanArea ? m_scanArea : Qyr::Imaging::rectangle<double>{0.0, 0.0, 1.0, 1.0};
}

Qyr::Imaging::size_2d<int> StemInputOperation::GetScanSize() const
{
    // The size has no neutral value to fall back on here, so a missing image throws, whereas
    // GetFrameCount answers 0.
    if (!m_image)
        throw std::runtime_error("StemInputOperation::GetScanSize: the input has no image.");
    return m_image->GetImageSize();
}

// Turns fractions of the scan into pixel edges. With a width of 10, a left of 0.25 gives
// round(2.5) = 3 and a right of 1.2 is clamped to 1.0 and gives 10. Areas that share a fraction
// share the pixel edge as well, with no gap or overlap. The order of left and right is not
// checked.
Qyr::Imaging::rectangle<int> StemInputOperation::CutRegion(const Qyr::Imaging::rectangle<double>& area,
                                                           const Qyr::Imaging::size_2d<unsigned int>& size)
{
    auto edge = [](double fraction, unsigned int side) {
        // NaN passes through std::clamp unchanged, and converting it to int would be undefined, so
        // it is refused first.
        if (std::isnan(fraction))
            throw std::invalid_argument("The scan area has a NaN fraction.");
        // Fractions outside the scan are clamped before rounding (half away from zero).
        const double product = std::round(side * std::clamp(fraction, 0.0, 1.0));
        return static_cast<int>(std::min<double>(side, product));
    };
    return {edge(area.left, size.width), edge(area.top, size.height), edge(area.right, size.width),
            edge(area.bottom, size.height)};
}

void StemInputOperation::SetScanArea(const Qyr::Imaging::rectangle<double>& area,
                                     const Qyr::Imaging::size_2d<unsigned int>& size) const
{
    if (!m_cutNode)
        throw std::logic_error("StemInputOperation::SetScanArea: the input has no cut node.");
    m_cutNode->SetScanArea(CutRegion(area, size));
}

void StemInputOperation::SetAcquisitionInfo(bool acquiring, unsigned long long frameCount, Types::StemSeriesMode seriesMode)
{
    // UpdateFrameProgress reads the three values together on the worker thread; the lock keeps it
    // from seeing a mix of old and new ones.
    std::lock_guard lock(m_progressMutex);
    m_info = {acquiring, frameCount, seriesMode};
}

ProgressMap StemInputOperation::GetProgress() const
{
    // The map is copied under the lock, so the caller can read it while new progress arrives.
    std::lock_guard lock(m_progressMutex);
    return m_progress;
}

fastsignals::connection StemInputOperation::OnLastFrameFinished(fastsignals::function<void()> slot)
{
    return m_lastFrameFinished.connect(std::move(slot));
}

void StemInputOperation::ConnectOutputs(std::shared_ptr<Pipeline::ISource> source)
{
    static_cast<IPipelineOutput&>(*m_output).SetSource(source);
    static_cast<IPipelineOutput&>(*m_seriesOutput).SetSource(source);
}

void StemInputOperation::CreateCutNode(const Qyr::Imaging::rectangle<double>& area,
                                       const Qyr::Imaging::size_2d<unsigned int>& size,
                                       const std::shared_ptr<Pipeline::ISource>& source)
{
    // A null source leaves the node unconnected but ready, and Reconnect can attach one later.
    m_cutNode = std::make_unique<DataProcessing::CutNode>();
    m_cutNode->SetScanArea(CutRegion(area, size));
    if (source)
        m_cutNode->GetSink(1)->Connect(*source);
}

void StemInputOperation::CreateDataAccessNode(const std::shared_ptr<Pipeline::ISource>& source)
{
    // The old node must stop calling this object before it is replaced.
    if (m_dataAccessNode)
        m_dataAccessNode->RemoveObserver(this);
    m_dataAccessNode = std::make_unique<DataProcessing::DataAccessNode>();
    // The progress counts this run's frames: not the last one of a run before.
    Pipeline::TakeOnlyLaterFrames(m_dataAccessNode->GetSink(1));
    // With a limit, the watched source is the one behind the frames-limit node, so the progress
    // does not count frames that the limit holds back.
    const auto watched = m_frameLimited ? m_framesLimitNode->GetSource(1) : source;
    if (watched)
        m_dataAccessNode->GetSink(1)->Connect(*watched);
    m_dataAccessNode->AddObserver(this);
}

void StemInputOperation::CreateFramesLimitNode(const std::shared_ptr<Pipeline::ISource>& source, long limit)
{
    m_limitConnection.disconnect();
    m_framesLimitNode = std::make_unique<DataProcessing::FramesLimitNode>();
    // The limit counts this run's frames.
    Pipeline::TakeOnlyLaterFrames(m_framesLimitNode->GetSink(1));
    // Set before the sink is connected, so that no frame passes without the limit in force.
    m_framesLimitNode->SetFramesLimit(static_cast<std::int32_t>(limit));
    if (source)
        m_framesLimitNode->GetSink(1)->Connect(*source);
    // The signal is raised from a worker job and not inside the node's callback, so the slots do
    // not run in the middle of the node's own processing.
    m_limitConnection = m_framesLimitNode->ConnectFramesLimitReached(
        [this] { *m_lastFrameWork = m_worker.Schedule([this] { m_lastFrameFinished(); }); });
}

void StemInputOperation::CreateImageStoreBlockletIfNeeded()
{
    if (!m_image)
        return;
    // Both connections belong to the old store and are dropped before it is replaced.
    m_partialConnection.disconnect();
    m_errorConnection.disconnect();
    m_store = std::make_unique<ImageStoreBlocklet>(GetExperiment(), m_image, *m_output, false, ImageStoreBlocklet::From::NextFrame);
    m_partialConnection = m_store->ConnectPartialImageSignal([this] {
        // Marks the acquired state as partial only while the first frame is unfinished; once a
        // frame has completed, the image already holds a full one.
        if (m_framesSeen <= 1 && m_framesCompleted == 0)
            GetExperiment().SetAcquiredStatePartial();
    });
    m_errorConnection = m_store->ConnectErrorSignal([this](const std::string& message) { TriggerError(message); });
}

// Truncates each edge before subtracting, so the height agrees with the top offset below. With a
// height of 10, a top of 0.25 and a bottom of 0.72 the result is 7 - 2 = 5, where truncating the
// difference of 4.7 would give 4. Metadata without a scan area gives 0, which UpdateFrameProgress
// treats as an unknown height.
int StemInputOperation::GetScanAreaHeightFromMetadata(const MetadataLib::Metadata& metadata) const
{
    const double height = metadata.Scan.ScanSize.Height;
    const double top = metadata.Scan.ScanArea ? metadata.Scan.ScanArea->Top : 0.0;
    const double bottom = metadata.Scan.ScanArea ? metadata.Scan.ScanArea->Bottom : 0.0;
    return static_cast<int>(std::trunc(height * bottom)) - static_cast<int>(std::trunc(height * top));
}

int StemInputOperation::GetScanLineTopOffsetFromMetadata(const MetadataLib::Metadata& metadata) const
{
    const double height = metadata.Scan.ScanSize.Height;
    const double top = metadata.Scan.ScanArea ? metadata.Scan.ScanArea->Top : 0.0;
    return static_cast<int>(std::trunc(height * top));
}

void StemInputOperation::OnImageDataChanged(long frame, const Qyr::Imaging::rectangle<int>& region, bool endOfFrame, bool repeated)
{
    const MetadataLib::Metadata metadata = m_dataAccessNode->GetMetadata();
    // With integrated frames the count in the metadata replaces the frame number, so the counters
    // below follow the integration.
    if (const auto integrated = InputOperationDetail::IntegratedFrameCount(metadata))
        frame = *integrated;
    // Runs before the current frame is updated, so the end of a frame counts only if an earlier
    // call already made it the current one. Repeated data is not counted.
    if (!repeated && endOfFrame && frame == m_currentFrame)
        ++m_framesCompleted;
    // Counts distinct advances and not the numbers themselves: going from frame 3 to frame 5 adds
    // one. Further regions of the same frame add nothing.
    if (m_currentFrame < frame) {
        ++m_framesSeen;
        m_currentFrame = static_cast<int>(frame);
    }
    // The offset and height are worked out here and copied into the job with the region, so they
    // match this call's metadata. m_framesSeen is read when the job runs, so a late job reports
    // the newest count.
    const int topOffset = GetScanLineTopOffsetFromMetadata(metadata);
    const int areaHeight = GetScanAreaHeightFromMetadata(metadata);
    *m_progressWork = m_worker.Schedule(
        [this, region, topOffset, areaHeight] { UpdateFrameProgress(m_framesSeen, region, topOffset, areaHeight); });
}

void StemInputOperation::UpdateFrameProgress(long frame, const Qyr::Imaging::rectangle<int>& region, int topOffset,
                                             int areaHeight)
{
    using Types::ProcessingStep;
    // The finished share of the frame, or -1.0 when the height is unknown or no line has arrived.
    // A bottom of 256 in a height of 512 gives 0.5.
    const double line = areaHeight > 0 && region.bottom != 0 ? static_cast<double>(region.bottom) / areaHeight : -1.0;
    ProgressMap progress;
    {
        std::lock_guard lock(m_progressMutex);
        const AcquisitionInfo& info = m_info;
        if (info.seriesMode == Types::StemSeriesMode{1}) {
            m_progress[ProcessingStep::FrameCount] = static_cast<double>(frame);
            m_progress[ProcessingStep::AcquiringProgress] = 0.0;
        } else if (!info.acquiring) {
            m_progress[ProcessingStep::FrameCount] = -1.0;
            m_progress[ProcessingStep::AcquiringProgress] = -1.0;
        } else if (info.frameCount > 1 && frame >= 0 && static_cast<unsigned long long>(frame) <= info.frameCount) {
            // Frames before this one count in full and this one by its line share: frame 3 of 10
            // at half its lines gives (3 - 1 + 0.5) / 10 = 0.25. The test for frame >= 0 comes
            // before the cast, which would turn a negative number into a huge one. If no branch
            // applies, as for a frame beyond the count, both entries keep their earlier values.
            m_progress[ProcessingStep::FrameCount] = static_cast<double>(frame);
            m_progress[ProcessingStep::AcquiringProgress] = (frame - 1 + line) / static_cast<double>(info.frameCount);
        } else if (info.frameCount == 1) {
            m_progress[ProcessingStep::FrameCount] = -1.0;
            m_progress[ProcessingStep::AcquiringProgress] = line;
        }
        m_progress[ProcessingStep::ScanLinePos] = m_hasScanArea ? region.bottom - topOffset : region.bottom;
        m_progress[ProcessingStep::ScanLineLeftPos] = m_hasScanArea ? 0 : region.left;
        progress = m_progress;
    }
    // Works on the copy after the lock is released, so a listener that calls GetProgress does not
    // run into a mutex this thread still holds.
    UpdateProgress(progress);
}

void StemInputOperation::Flush(bool)
{
    // A progress job in flight finishes first: the final progress is the last one published.
    m_progressWork->Cancel();
    // Publishes once more on the calling thread, and only if a frame has been seen. The empty
    // region makes the line share -1.0.
    if (m_framesSeen > 0) {
        MetadataLib::Metadata metadata;
        if (m_dataAccessNode)
            metadata = m_dataAccessNode->GetMetadata();
        const int topOffset = m_dataAccessNode ? GetScanLineTopOffsetFromMetadata(metadata) : 0;
        const int areaHeight = m_dataAccessNode ? GetScanAreaHeightFromMetadata(metadata) : 0;
        UpdateFrameProgress(m_framesSeen, {0, 0, 0, 0}, topOffset, areaHeight);
    }
    if (m_store)
        m_store->Flush();
}

void StemInputOperation::UpdateProgress(const ProgressMap& progress)
{
    m_output->UpdateProgress(progress);
    m_seriesOutput->UpdateProgress(progress);
}

void StemInputOperation::Disconnect()
{
    static_cast<IPipelineOutput&>(*m_output).ResetSource();
}

void StemInputOperation::Reconnect(DataProcessing::IAcquisition& acquisition)
{
    // Finishes the progress and the store with the old source's frames before any connection
    // moves.
    Flush(true);
    const auto source = m_detector ? acquisition.GetSource(*m_detector) : nullptr;
    if (m_cutNode) {
        if (source)
            m_cutNode->GetSink(1)->Connect(*source);
    } else if (m_framesLimitNode) {
        // The frames-limit node stays in front of the outputs and the data-access node, so the
        // limit, the last-frame signal and the progress go on with the new source.
        if (source)
            m_framesLimitNode->GetSink(1)->Connect(*source);
        else
            m_framesLimitNode->GetSink(1)->Disconnect();
    } else {
        // With no node in between, the outputs themselves take the new source; a null one is
        // passed on to them too.
        ConnectOutputs(source);
    }
    // A limited data-access node listens to the frames-limit node, which stays in place, so its
    // connection needs no change.
    if (m_dataAccessNode && !m_frameLimited) {
        if (source)
            m_dataAccessNode->GetSink(1)->Connect(*source);
        else
            m_dataAccessNode->GetSink(1)->Disconnect();
    }
    m_acquisition = &acquisition;
    // Frames from the new source may already have scheduled a job, so it is cancelled before the
    // counters it reads are reset.
    m_progressWork->Cancel();
    // Below every valid frame number, so that frame 0 of the new run already counts as an advance.
    m_currentFrame = -1;
    m_framesSeen = 0;
}

} // namespace Qyr::Oskel::DataModel
