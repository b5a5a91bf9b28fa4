#pragma once
// ExperimentExporter: the export of a whole experiment. It turns the export-all dialog's settings
// into a queue of jobs - one per selected image display, written to an image file through a
// temporary ImageExportFeature, or one job that writes the experiment's spectrum image as a
// Lispix RPL/RAW pair - and runs them one after the other: the first on the caller's thread, each
// later one on the experiment's worker, scheduled by the job before it. A weighted overall
// progress and the end leave through signals.
//
// Threads: Export and Cancel are called on the experiment's worker (the export-all model's
// thread); the signals are emitted on the thread of the running job. The queue has no lock.

#include "ExperimentExport.h"

#include "Export/ExperimentExportProgress.h"
#include "Export/ExperimentExportSettings.h"
#include "Features/ExportableImageDescriptor.h"
#include "Features/ImageExportFeature.h"
#include "Threading/ScheduledWork.h"

#include <fastsignals/signal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class Display;
class Experiment;
class FeatureNetwork;
class ImageDisplay;

class EXPERIMENT_EXPORT IExperimentExporter
{
public:
    virtual ~IExperimentExporter();
    virtual void Export(const Exporting::ExperimentExportSettings& settings) = 0;
    // Drops the queued jobs; a running image export completes, then the export finishes.
    virtual void Cancel() = 0;
    virtual fastsignals::connection ConnectExportFinished(fastsignals::function<void()> slot) = 0;
    virtual fastsignals::connection ConnectExportProgressChanged(fastsignals::function<void(const double&)> slot) = 0;
};

class EXPERIMENT_EXPORT ExperimentExporter : public IExperimentExporter
{
public:
    // One job: what to export and how.
    struct Job
    {
        ExportableImageDescriptor descriptor;
        ImageExportSettings settings;
    };

    // Brings every pending computation of the experiment's operations to an end first.
    ExperimentExporter(Threading::BackgroundWorker& worker, Experiment& experiment, const std::wstring& experimentPath);
    ~ExperimentExporter() override;
    ExperimentExporter(const ExperimentExporter&) = delete;
    ExperimentExporter& operator=(const ExperimentExporter&) = delete;

    // Queues the jobs the settings select and runs the first at once. The jobs of an export that
    // has finished are dropped first; an export still running gets the new jobs appended. A
    // failing job emits the finished signal and then throws Exception::Warning "An error occurred
    // while exporting <file name> :\n<reason>".
    void Export(const Exporting::ExperimentExportSettings& settings) override;
    void Cancel() override;
    fastsignals::connection ConnectExportFinished(fastsignals::function<void()> slot) override;
    fastsignals::connection ConnectExportProgressChanged(fastsignals::function<void(const double&)> slot) override;

    // The experiment's file name without folder and extension (cut at a ':'); "." and ".." and a
    // name that only begins with a '.' stay whole.
    std::wstring GetExperimentName() const;
    // Where an image goes: "<folder>/<experiment> <name><suffix><file suffix>" for a single image,
    // "<folder>/<experiment>/<name><suffix><file suffix>" for the frames of a series; the name and
    // the suffix are cleaned of characters that file names cannot hold; '/' separates.
    std::wstring GetExportedImagePath(const std::wstring& folder, const std::wstring& name, const std::wstring& nameSuffix,
                                      Exporting::ExportType type, bool severalImages) const;
    // The frames of the display's image when all frames are exported (1 when it has none), else 1.
    static std::uint32_t GetExportedImagesCount(const ImageDisplay* display, bool exportAllFrames);

    const std::vector<Job>& GetQueue() const { return m_queue; }
    const Exporting::ExperimentExportSettings& GetSettings() const { return m_settings; }
    double GetProgress() const { return m_progress.GetProgress(); }

private:
    void QueueDisplaysForExport();
    void QueueSpectrumImagesForExport();
    ImageExportSettings GetImageExportSettings(const ExportableImageDescriptor& descriptor) const;
    void InitProgress();
    void StartExport();
    void ExportJob();
    void ExportTarget(const Job& job);
    void ExportImage(const ExportableImageDescriptor& descriptor, const ImageExportSettings& settings);
    void SetupImageExportFeature(const ExportableImageDescriptor& descriptor, const ImageExportSettings& settings);
    void ExportSpectrumImage(const std::wstring& path);
    void UpdateProgress(const Display* display, double value);
    void EmitFinished();

    Threading::BackgroundWorker& m_worker;
    ExperimentExportProgress m_progress;
    Experiment& m_experiment;
    FeatureNetwork& m_featureNetwork;
    ImageExportFeature* m_currentFeature = nullptr;
    std::wstring m_experimentPath;
    std::vector<Job> m_queue;
    std::int32_t m_index = 0;
    Exporting::ExperimentExportSettings m_settings;
    // Between the start of an export and its finished signal.
    bool m_running = false;
    std::shared_ptr<fastsignals::signal<void()>> m_finished;
    std::shared_ptr<fastsignals::signal<void(const double&)>> m_progressChanged;
    Threading::ScopedScheduledWork m_scheduledWork;
    fastsignals::scoped_connection m_featureConnection;
};

} // namespace Qyr::Oskel::DataModel
