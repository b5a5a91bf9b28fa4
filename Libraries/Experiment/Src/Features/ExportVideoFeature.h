#pragma once
// ExportVideoFeature: the export of an image series shown by an image display as a video or an
// image stack, with the settings the display gathered from its view. Export starts it once;
// AbortSeriesExport stops it. The end of the export and its progress leave through two signals.
// (Least form: it keeps the export's state and announces it; the playing of the series through
// its series-select operation and the writers come with the camera and export features.)

#include "ExperimentExport.h"

#include "Features/Feature.h"
#include "Types/ProcessingStep.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <fastsignals/signal.h>

#include <map>
#include <string>

namespace Qyr::Oskel::DataModel {

class ImageDisplay;

// The export's settings, in this order. The display passes the integer and real options on
// unread; the file kind is 6 for ".mrc", 7 for ".mpg", 0 otherwise.
struct ExportVideoSettings
{
    int option = 0;
    Imaging::size_2d<int> size{};
    int frameCount = 0;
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

    // The owner (the display's feature, may be null) and the display must outlive the feature.
    ExportVideoFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* owner,
                       ImageDisplay& display, const ExportVideoSettings& settings);
    ~ExportVideoFeature() override;

    fastsignals::connection ConnectExportFinished(fastsignals::function<void()> slot);
    fastsignals::connection ConnectProgressChanged(fastsignals::function<void(const ProgressMap&)> slot);

    // Starts the export; a second call does nothing.
    void Export();
    // Stops a running export; the finished signal does not fire.
    void AbortSeriesExport();

    const ExportVideoSettings& GetSettings() const { return m_settings; }
    Feature* GetOwner() const { return m_owner; }
    ImageDisplay& GetDisplay() const { return m_display; }
    bool IsExporting() const { return m_exporting; }
    bool IsAborted() const { return m_aborted; }

    // For the writer: the share of frames written so far (step 4, "Exporting"), and the end of a
    // running export (the finished signal fires once).
    void ReportProgress(double fraction);
    void Finish();

private:
    Feature* m_owner;
    ImageDisplay& m_display;
    ExportVideoSettings m_settings;
    bool m_started = false;
    bool m_exporting = false;
    bool m_aborted = false;
    fastsignals::signal<void()> m_exportFinished;
    fastsignals::signal<void(const ProgressMap&)> m_progressChanged;
};

} // namespace Qyr::Oskel::DataModel
