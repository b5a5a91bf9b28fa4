#pragma once
// ExportAllModel: the model behind the export-all dialog. It owns the experiment exporter, hands
// the dialog's commands to it and passes the exporter's progress and end on to the view, through
// the presenter (on the view's thread).
//
// Threads: made, used and destroyed on the experiment's worker; the exporter's signals arrive on
// the thread of the running job.

#include "ExperimentExport.h"

#include "Presenter/ViewCallInterfaces.h"

#include <fastsignals/signal.h>

#include <memory>
#include <string>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class Experiment;
class IExperimentExporter;

class EXPERIMENT_EXPORT ExportAllModel : public Threading::Model<Model::IExportAll, Presenter::ExportAll>
{
public:
    // With an ExperimentExporter of the experiment and its path.
    ExportAllModel(Threading::BackgroundWorker& worker, Experiment& experiment,
                   std::shared_ptr<Presenter::ExportAll> presenter, const std::wstring& experimentPath);
    // With the exporter given (the model owns it).
    ExportAllModel(Threading::BackgroundWorker& worker, std::shared_ptr<Presenter::ExportAll> presenter,
                   std::unique_ptr<IExperimentExporter> exporter);
    ~ExportAllModel() override;
    ExportAllModel(const ExportAllModel&) = delete;
    ExportAllModel& operator=(const ExportAllModel&) = delete;

    void Export(const Exporting::ExperimentExportSettings& settings) override;
    void CancelExport() override;

    IExperimentExporter& GetExporter() const { return *m_exporter; }

private:
    std::unique_ptr<IExperimentExporter> m_exporter;
    fastsignals::scoped_connection m_progressConnection;
    fastsignals::scoped_connection m_finishedConnection;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
