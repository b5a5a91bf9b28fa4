#pragma once
// ExportVideoFeature: collects the frames of the image series an image-series display shows, for
// a video or an image-stack file. A frame selector plays the series; every played frame reaches
// an export storage, which appends it to the feature's output image - scaled to the requested
// size first for an ".mpg" target, unchanged otherwise. The play's progress and end leave through
// signals; the writer of the file takes the settings and the collected frames from the feature.
//
// Threads: the feature lives on the experiment's worker; the progress and finished handlers run
// where the frame selector fires them (the worker).

#include "ExperimentExport.h"

#include "Features/Feature.h"
#include "Types/ProcessingStep.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <fastsignals/signal.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Qyr::Oskel::DataModel {

class ExportStorageOperation;
class Image;
class ImageDisplay;
class ScaleOperation;
class SeriesSelectOperation;

// The export's settings, in this order. The integer and the three real options of the request
// are passed on unread; the file kind is 6 for ".mrc", 7 for ".mpg" (case-sensitive), 0 otherwise.
struct ExportVideoSettings
{
    int option = 0;
    Imaging::size_2d<int> size{};
    std::uint32_t frameCount = 0;
    std::wstring path;
    double first = 0.0;
    double second = 0.0;
    double third = 0.0;
    int fileKind = 0;
};

class EXPERIMENT_EXPORT ExportVideoFeature : public Feature
{
public:
    using ProgressMap = std::map<Types::ProcessingStep, double>;

    // The parent gives the display's series (std::invalid_argument when none does).
    ExportVideoFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                       ImageDisplay& display, const ExportVideoSettings& settings);
    // Stops a running play, then removes the operations and the output image.
    ~ExportVideoFeature() override;

    // Starts the play; while exporting it does nothing.
    void Export();
    // Stops a running play; while idle it does nothing.
    void Abort();
    // Only announces the abort: the play stops when the feature goes.
    void AbortSeriesExport();

    fastsignals::connection ConnectExportFinished(fastsignals::function<void()> slot);
    fastsignals::connection ConnectExportAborted(fastsignals::function<void()> slot);
    fastsignals::connection ConnectProgressChanged(fastsignals::function<void(const ProgressMap&)> slot);

    ExportVideoSettings GetExportSettings() const { return m_settings; }
    Image& GetOutputImage() const { return *m_outputImage; }
    IImageSeriesOutput& GetImageSeriesSource() const { return *m_imageSeriesSource; }
    ImageDisplay& GetDisplay() const { return m_display; }
    bool IsExporting() const { return m_exporting; }

    ImageDisplay* GetImageDisplay(const IOutput* output) const override;

private:
    void HandleProgressUpdate(double value);

    ImageDisplay& m_display;
    ExportVideoSettings m_settings;
    Image* m_outputImage = nullptr;
    SeriesSelectOperation* m_frameSelector = nullptr;
    ScaleOperation* m_scale = nullptr;
    ExportStorageOperation* m_exportStorage = nullptr;
    bool m_exporting = false;
    std::shared_ptr<fastsignals::signal<void()>> m_finished;
    std::shared_ptr<fastsignals::signal<void()>> m_aborted;
    std::shared_ptr<fastsignals::signal<void(const ProgressMap&)>> m_progressChanged;
    ProgressMap m_progress;
    IImageSeriesOutput* m_imageSeriesSource = nullptr;
};

} // namespace Qyr::Oskel::DataModel
