/*
 * Builds a small operation network that replays a display's image series and collects its frames
 * in an output image of the feature's own. The constructor wires the whole chain but plays
 * nothing; frames move only once Export starts the selector. Progress and completion come back
 * from the selector through handlers that fire the feature's signals. One flag, m_exporting,
 * decides whether Export, Abort and the destructor act on the play.
 */
#include "Features/ExportVideoFeature.h"

#include "Displays/ImageDisplay.h"
#include "Experiment/Experiment.h"
#include "Operations/ExportStorageOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/ScaleOperation.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/TypedOutputs.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace ExportVideoDetail {
// Matches the fileKind that ExportVideoSettings documents for ".mpg".
constexpr int kMpegFormat = 7;
constexpr Types::ProcessingStep kExporting{4};
} // namespace ExportVideoDetail

ExportVideoFeature::ExportVideoFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                                       ImageDisplay& display, const ExportVideoSettings& settings)
    : Feature(experiment, worker, parent)
    , m_display(display)
    , m_settings(settings)
{
    // Without a series nothing could be played: refuse before anything is made.
    IImageSeriesOutput* source = GetParentImageSeriesOutput(display);
    if (!source)
        throw std::invalid_argument("Video export needs a display whose feature gives its image series.");

    m_outputImage = experiment.CreateImageSeries({});
    OperationNetwork& network = experiment.GetOperationNetwork();
    m_frameSelector = network.CreateOperation<SeriesSelectOperation>();
    m_scale = network.CreateOperation<ScaleOperation>(m_settings.size);
    m_exportStorage = network.CreateOperation<ExportStorageOperation>(m_outputImage);

    m_finished = std::make_shared<fastsignals::signal<void()>>();
    m_aborted = std::make_shared<fastsignals::signal<void()>>();
    m_progressChanged = std::make_shared<fastsignals::signal<void(const ProgressMap&)>>();
    m_progress[ExportVideoDetail::kExporting] = 0.0;

    m_imageSeriesSource = source;
    m_frameSelector->Connect(*m_imageSeriesSource);
    // With fileKind 7 frames go selector, scale, storage; with 6 or 0 they go selector, storage,
    // and the scale operation exists but stays unconnected.
    if (m_settings.fileKind == ExportVideoDetail::kMpegFormat) {
        m_scale->Connect(m_frameSelector->GetImageOutput());
        m_exportStorage->Connect(m_scale->GetImageOutput());
    } else {
        m_exportStorage->Connect(m_frameSelector->GetImageOutput());
    }
    // These last as long as the frame selector, which goes with the feature.
    auto finished = m_finished;
    // This handler holds its own share of the signal and never touches the feature, while the
    // progress handler captures this and so depends on the feature being alive.
    m_frameSelector->ConnectPlayFinished([finished] { (*finished)(); });
    m_frameSelector->ConnectPlayProgressChanged([this](const double& value) { HandleProgressUpdate(value); });
}

ExportVideoFeature::~ExportVideoFeature()
{
    // The play is stopped before the chain is taken apart, so the selector is not disconnected in
    // mid-play.
    if (m_exporting) {
        m_frameSelector->StopPlayback();
        m_frameSelector->Stop();
        m_exporting = false;
    }
    Experiment& experiment = GetExperiment();
    if (m_scale)
        m_scale->Disconnect();
    if (m_exportStorage)
        m_exportStorage->Disconnect();
    if (m_frameSelector) {
        m_frameSelector->Disconnect();
        experiment.RemoveOperation(m_frameSelector);
    }
    if (m_scale)
        experiment.RemoveOperation(m_scale);
    if (m_exportStorage)
        experiment.RemoveOperation(m_exportStorage);
    // Goes last because the storage operation was created with this image as its target.
    if (m_outputImage)
        experiment.RemoveImage(m_outputImage);
}

void ExportVideoFeature::Export()
{
    if (m_exporting)
        return;
    // The flag is set only after Play returns: if Play throws, m_exporting stays false and Export
    // can be called again.
    m_frameSelector->Play();
    m_exporting = true;
}

void ExportVideoFeature::Abort()
{
    if (!m_exporting)
        return;
    m_frameSelector->StopPlayback();
    m_frameSelector->Stop();
    m_exporting = false;
}

// Leaves m_exporting as it was, so Abort or the destructor can still stop the play afterwards.
void ExportVideoFeature::AbortSeriesExport()
{
    (*m_aborted)();
}

// Dropping the returned connection does not disconnect the slot; a receiver that may die before
// the signal should keep it in a scoped_connection.
fastsignals::connection ExportVideoFeature::ConnectExportFinished(fastsignals::function<void()> slot)
{
    return m_finished->connect(std::move(slot));
}

fastsignals::connection ExportVideoFeature::ConnectExportAborted(fastsignals::function<void()> slot)
{
    return m_aborted->connect(std::move(slot));
}

fastsignals::connection ExportVideoFeature::ConnectProgressChanged(fastsignals::function<void(const ProgressMap&)> slot)
{
    return m_progressChanged->connect(std::move(slot));
}

ImageDisplay* ExportVideoFeature::GetImageDisplay(const IOutput*) const
{
    return nullptr;
}

void ExportVideoFeature::HandleProgressUpdate(double value)
{
    // Overwrites the single entry, so a value of 0.5 reaches the slots as a one-entry map holding
    // 0.5.
    m_progress[ExportVideoDetail::kExporting] = value;
    (*m_progressChanged)(m_progress);
}

} // namespace Qyr::Oskel::DataModel
