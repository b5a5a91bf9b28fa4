/*
 * Connects the export-all view to an experiment exporter: commands go straight down to the
 * exporter, and its two signals come back as calls on View(). The constructor taking an experiment
 * only builds the exporter and delegates to the other one, which does the wiring.
 */
#include "Export/ExportAllModel.h"

#include "Export/ExperimentExporter.h"

namespace Qyr::Oskel::DataModel {

ExportAllModel::ExportAllModel(Threading::BackgroundWorker& worker, Experiment& experiment,
                               std::shared_ptr<Presenter::ExportAll> presenter, const std::wstring& experimentPath)
    : ExportAllModel(worker, std::move(presenter), std::make_unique<ExperimentExporter>(worker, experiment, experimentPath))
{
}

ExportAllModel::ExportAllModel(Threading::BackgroundWorker& worker, std::shared_ptr<Presenter::ExportAll> presenter,
                               std::unique_ptr<IExperimentExporter> exporter)
    : Threading::Model<Model::IExportAll, Presenter::ExportAll>(std::move(presenter))
    , m_exporter(std::move(exporter))
{
    // Attachment comes before the signals are connected, so no progress or end can be relayed by a
    // model that is not yet attached.
    m_attachment = Threading::ModelSource<Model::IExportAll>::Attach(worker, *this);
    m_progressConnection =
        m_exporter->ConnectExportProgressChanged([this](const double& progress) { View().ExportProgressChanged(progress); });
    m_finishedConnection = m_exporter->ConnectExportFinished([this] { View().ExportFinished(); });
}

ExportAllModel::~ExportAllModel()
{
    // Both callbacks hold a bare this, so they are disconnected before the exporter is destroyed.
    Threading::ModelSource<Model::IExportAll>::Detach(m_attachment);
    m_progressConnection.disconnect();
    m_finishedConnection.disconnect();
    m_exporter.reset();
}

void ExportAllModel::Export(const Exporting::ExperimentExportSettings& settings)
{
    m_exporter->Export(settings);
}

void ExportAllModel::CancelExport()
{
    m_exporter->Cancel();
}

} // namespace Qyr::Oskel::DataModel
