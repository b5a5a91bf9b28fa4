#include "Features/ExportVideoFeature.h"

namespace Qyr::Oskel::DataModel {

ExportVideoFeature::ExportVideoFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* owner,
                                       ImageDisplay& display, const ExportVideoSettings& settings)
    : Feature(experiment, worker)
    , m_owner(owner)
    , m_display(display)
    , m_settings(settings)
{
}

ExportVideoFeature::~ExportVideoFeature() = default;

fastsignals::connection ExportVideoFeature::ConnectExportFinished(fastsignals::function<void()> slot)
{
    return m_exportFinished.connect(std::move(slot));
}

fastsignals::connection ExportVideoFeature::ConnectProgressChanged(fastsignals::function<void(const ProgressMap&)> slot)
{
    return m_progressChanged.connect(std::move(slot));
}

void ExportVideoFeature::Export()
{
    if (m_started)
        return;
    m_started = true;
    m_exporting = true;
    ReportProgress(0.0);
}

void ExportVideoFeature::AbortSeriesExport()
{
    if (!m_exporting)
        return;
    m_exporting = false;
    m_aborted = true;
}

void ExportVideoFeature::ReportProgress(double fraction)
{
    m_progressChanged(ProgressMap{{Types::ProcessingStep::Exporting, fraction}});
}

void ExportVideoFeature::Finish()
{
    if (!m_exporting)
        return;
    m_exporting = false;
    ReportProgress(1.0);
    m_exportFinished();
}

} // namespace Qyr::Oskel::DataModel
