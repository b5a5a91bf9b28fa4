#pragma once
// ImageSeriesDisplay: the image display of an image series, with a frame slider. It knows the
// selected frame, whether the selection follows the newest frame and whether the acquisition
// still runs, but selects no frames itself: the view's choices leave through three signals
// (frame selected, track last frame, synchronisation switched), which the owning feature or the
// series synchroniser turn into frame selections. It also starts the export of the series as a
// video or image stack and a drift-corrected frame integration of it. Worker thread only.

#include "ExperimentExport.h"

#include "Displays/IImageSeriesDisplay.h"
#include "Displays/ImageDisplay.h"
#include "Presenter/DisplayPresenters.h"

#include <fastsignals/signal.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Qyr::Oskel::Threading {
class ScheduledWork;
}

namespace Qyr::Oskel::DataModel {

class ExportVideoFeature;
class Feature;

// The file kind of an export path: 6 for the extension ".mrc", 7 for ".mpg" (exactly, case
// matters), 0 for anything else and for names without an extension.
EXPERIMENT_EXPORT int ExportFileKind(const std::wstring& path);

class EXPERIMENT_EXPORT ImageSeriesDisplay : public IImageSeriesDisplay,
                                             public ImageDisplay,
                                             public Threading::Model<Model::IImageSeries, Presenter::ImageSeries>
{
public:
    // A restored display: completed, at the frame of the context's frame field.
    ImageSeriesDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const ImageDisplayContext& context);
    // A live display: still acquiring, at the given frame.
    ImageSeriesDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::string& id,
                       const std::wstring& label, Image* image, long frame, int priority, bool closable,
                       bool vibrant, Types::ScaleBarVisibility scaleBar, Types::ScaleBarAlignment alignment,
                       Types::DataBarVisibility dataBar, const std::set<Types::DisplayCapability>& capabilities,
                       const DisplayView& panZoom, const std::vector<Types::Annotation>& annotations);
    ~ImageSeriesDisplay() override;

    // IImageSeriesDisplay.
    long GetSeriesIndex() const override { return m_seriesIndex; }
    void SetSeriesIndex(long index) override;
    void SetSeriesIndexToLastFrame() override;
    void SetFrameCount(long count) override;
    bool GetTrackingLastFrame() const override { return m_trackingLastFrame; }
    void SetTrackingLastFrame() override;
    void ShowSynchronizeButton(bool show) override;
    void CheckSynchronizeButton(bool checked) override;
    fastsignals::advanced_connection ConnectTrackLastFrameSelected(fastsignals::function<void()> slot) override;
    fastsignals::advanced_connection ConnectFrameSelected(fastsignals::function<void(long)> slot) override;
    fastsignals::advanced_connection ConnectSynchronizationEnabled(fastsignals::function<void(bool)> slot) override;
    fastsignals::advanced_connection ConnectDestroyed(fastsignals::function<void()> slot) override;

    void SetRollingBuffer(long length);
    void AcquisitionCompleted();
    bool IsAcquisitionCompleted() const { return m_acquisitionCompleted; }
    ImageDisplaySettings GetImageDisplaySettings() override;
    // Frame count from step 5 (else step 0) to the view, then the image display's handling.
    void UpdateProgress(const std::map<Types::ProcessingStep, double>& progress) override;
    // The running export, null when none runs.
    ExportVideoFeature* GetExportFeature() const { return m_exportFeature; }

    std::shared_ptr<Presenter::ImageDisplay> ImageDisplayPresenter() const
    {
        return Threading::Model<Model::IImageDisplay, Presenter::ImageDisplay>::Presenter();
    }
    std::shared_ptr<Presenter::ImageSeries> ImageSeriesDisplayPresenter() const
    {
        return Threading::Model<Model::IImageSeries, Presenter::ImageSeries>::Presenter();
    }

    // The model interface, called by the view through the presenter.
    void FrameSelected(std::int32_t index) override;
    void LastFrameTrackingRequested() override;
    void SynchronizationEnabled(bool enabled) override;
    void ExportVideo(const std::wstring& path, const Imaging::size_2d<int>& size, int option, double first,
                     double second, double third) override;
    void AbortExportVideo() override;
    void CreateDcfi(CorrelationFunction function, double parameter) override;

private:
    Presenter::ImageSeriesView& SeriesView()
    {
        return Threading::Model<Model::IImageSeries, Presenter::ImageSeries>::View();
    }
    long LastFrame() const;
    void SetSeriesIndexInternal(long index) { m_seriesIndex = index; }
    void SetSeriesIndexToLastFrameInternal() { m_seriesIndex = LastFrame(); }
    void HandleExportProgressChanged(const std::map<Types::ProcessingStep, double>& progress);
    void HandleExportVideoFinished();
    void RemoveExportVideoFeature();
    Feature* OwningFeature();

    bool m_trackingLastFrame = true;
    long m_seriesIndex = 0;
    bool m_acquisitionCompleted = false;
    fastsignals::signal<void()> m_trackLastFrameSelected;
    fastsignals::signal<void(long)> m_frameSelected;
    fastsignals::signal<void(bool)> m_synchronizationEnabled;
    fastsignals::signal<void()> m_destroyed;
    ExportVideoFeature* m_exportFeature = nullptr;
    fastsignals::scoped_connection m_exportFinishedConnection;
    fastsignals::scoped_connection m_exportProgressConnection;
    std::unique_ptr<Threading::ScheduledWork> m_pendingRemoval;
    Threading::ModelAttachment m_seriesAttachment;
};

} // namespace Qyr::Oskel::DataModel
