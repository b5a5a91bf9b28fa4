/*
 * Keeps the frame position of an image series in step with its slider view and starts the features
 * that export or integrate the series. Calls from the program go to the view and into
 * m_seriesIndex without firing a signal, while choices made in the view arrive through
 * FrameSelected and LastFrameTrackingRequested, which store the state and then fire one. A video
 * export lives as a feature in the experiment's network, and m_exportFeature marks it from
 * ExportVideo until RemoveExportVideoFeature. After a finished export that removal is a later
 * worker task, which the destructor cancels if it is still pending.
 */
#include "Displays/ImageSeriesDisplay.h"

#include "Experiment/Experiment.h"
#include "Features/ExportVideoFeature.h"
#include "Features/DcfiFeature.h"
#include "Features/Feature.h"
#include "Features/FeatureNetwork.h"
#include "Image/Image.h"
#include "Strings/StringConversion.h"

#include "Threading/BackgroundWorker.h"

#include <filesystem>

namespace Qyr::Oskel::DataModel {

IImageSeriesDisplay::~IImageSeriesDisplay() = default;

int ExportFileKind(const std::wstring& path)
{
    // The extension starts at the last dot of the file name: run.1.mrc gives .mrc and so 6,
    // run.MRC gives .MRC and so 0. A file named just .mrc counts as having no extension and also
    // gives 0.
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension == ".mrc")
        return 6;
    if (extension == ".mpg")
        return 7;
    return 0;
}

// Tracking starts switched on, yet the index is the stored frame and is not moved to the last one
// here. Because the acquisition counts as completed, CreateDcfi passes false as its last argument.
ImageSeriesDisplay::ImageSeriesDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                                       const ImageDisplayContext& context)
    : ImageDisplay(parent, worker, context)
    , Threading::Model<Model::IImageSeries, Presenter::ImageSeries>(std::make_shared<Presenter::ImageSeries>())
    , m_trackingLastFrame(true)
    , m_seriesIndex(context.frame)
    , m_acquisitionCompleted(true)
{
    // The class has two Model bases, one inherited through ImageDisplay, so the cast names the one
    // to attach. ImageDisplay holds its own attachment for the other.
    m_seriesAttachment = Threading::ModelSource<Model::IImageSeries>::Attach(
        worker, static_cast<Threading::Model<Model::IImageSeries, Presenter::ImageSeries>&>(*this));
}

ImageSeriesDisplay::ImageSeriesDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                                       const std::string& id, const std::wstring& label, Image* image, long frame,
                                       int priority, bool closable, bool vibrant, Types::ScaleBarVisibility scaleBar,
                                       Types::ScaleBarAlignment alignment, Types::DataBarVisibility dataBar,
                                       const std::set<Types::DisplayCapability>& capabilities,
                                       const DisplayView& panZoom, const std::vector<Types::Annotation>& annotations)
    : ImageDisplay(parent, worker, id, label, image, priority, closable, vibrant, scaleBar, alignment, dataBar,
                   capabilities, panZoom, annotations)
    , Threading::Model<Model::IImageSeries, Presenter::ImageSeries>(std::make_shared<Presenter::ImageSeries>())
    , m_trackingLastFrame(true)
    , m_seriesIndex(frame)
    , m_acquisitionCompleted(false)
{
    m_seriesAttachment = Threading::ModelSource<Model::IImageSeries>::Attach(
        worker, static_cast<Threading::Model<Model::IImageSeries, Presenter::ImageSeries>&>(*this));
}

ImageSeriesDisplay::~ImageSeriesDisplay()
{
    // Holders of this display's address let go of it before anything of it goes.
    m_destroyed();
    // The export feature was given a reference to this display, so it is removed while the
    // display's members still exist.
    if (m_exportFeature)
        RemoveExportVideoFeature();
    Threading::ModelSource<Model::IImageSeries>::Detach(m_seriesAttachment);
    // The scheduled removal refers to this display: it must not run after it.
    if (m_pendingRemoval)
        m_pendingRemoval->Cancel();
    m_pendingRemoval.reset();
}

// Five frames give 4. Without an image, or with an image of no frames, the result is -1, so
// callers must expect an index that names no frame. The cast comes before the subtraction to keep
// that -1 signed.
long ImageSeriesDisplay::LastFrame() const
{
    const Image* image = GetImage();
    return image ? static_cast<long>(image->GetFrameCount()) - 1 : -1;
}

// Choosing a frame ends tracking. m_frameSelected is not fired, so a slot of that signal can call
// this on other displays without setting off another round.
void ImageSeriesDisplay::SetSeriesIndex(long index)
{
    SeriesView().SetSeriesIndex(static_cast<std::int32_t>(index));
    m_trackingLastFrame = false;
    SetSeriesIndexInternal(index);
}

// Moves to the newest frame but leaves the tracking flag as it is, unlike SetTrackingLastFrame,
// which also switches it on.
void ImageSeriesDisplay::SetSeriesIndexToLastFrame()
{
    const long last = LastFrame();
    SeriesView().SetSeriesIndex(static_cast<std::int32_t>(last));
    SetSeriesIndexInternal(last);
}

void ImageSeriesDisplay::SetFrameCount(long count)
{
    SeriesView().SetFrameCount(static_cast<std::int32_t>(count));
}

// The view receives only the tracking request, not an index; the model works out its own index
// from the image's frame count.
void ImageSeriesDisplay::SetTrackingLastFrame()
{
    SeriesView().SetTrackingLastFrame();
    m_trackingLastFrame = true;
    SetSeriesIndexToLastFrameInternal();
}

void ImageSeriesDisplay::ShowSynchronizeButton(bool show)
{
    SeriesView().ShowSynchronizeButton(show);
}

void ImageSeriesDisplay::CheckSynchronizeButton(bool checked)
{
    SeriesView().CheckSynchronizeButton(checked);
}

fastsignals::advanced_connection ImageSeriesDisplay::ConnectTrackLastFrameSelected(fastsignals::function<void()> slot)
{
    return m_trackLastFrameSelected.connect_advanced(std::move(slot));
}

fastsignals::advanced_connection ImageSeriesDisplay::ConnectFrameSelected(fastsignals::function<void(long)> slot)
{
    return m_frameSelected.connect_advanced(std::move(slot));
}

fastsignals::advanced_connection ImageSeriesDisplay::ConnectSynchronizationEnabled(fastsignals::function<void(bool)> slot)
{
    return m_synchronizationEnabled.connect_advanced(std::move(slot));
}

fastsignals::advanced_connection ImageSeriesDisplay::ConnectDestroyed(fastsignals::function<void()> slot)
{
    return m_destroyed.connect_advanced(std::move(slot));
}

void ImageSeriesDisplay::SetRollingBuffer(long length)
{
    SeriesView().SetRollingBuffer(static_cast<std::int32_t>(length));
}

void ImageSeriesDisplay::AcquisitionCompleted()
{
    m_acquisitionCompleted = true;
    SeriesView().AcquisitionCompleted();
}

// The base class fills in everything except the frame, which only a series display knows.
ImageDisplaySettings ImageSeriesDisplay::GetImageDisplaySettings()
{
    ImageDisplaySettings settings = ImageDisplay::GetImageDisplaySettings();
    settings.frame = static_cast<int>(m_seriesIndex);
    return settings;
}

void ImageSeriesDisplay::UpdateProgress(const std::map<Types::ProcessingStep, double>& progress)
{
    // Presenter::SeriesFrameCount limits huge values and ignores NaN.
    if (const auto count = Presenter::SeriesFrameCount(progress))
        SeriesView().SetFrameCount(*count);
    ImageDisplay::UpdateProgress(progress);
}

// The choice came from the view, so it is not sent back there. State is stored before the signal
// fires, so slots that read GetSeriesIndex or GetTrackingLastFrame see the new values.
void ImageSeriesDisplay::FrameSelected(std::int32_t index)
{
    m_trackingLastFrame = false;
    SetSeriesIndexInternal(index);
    m_frameSelected(static_cast<long>(index));
}

void ImageSeriesDisplay::LastFrameTrackingRequested()
{
    m_trackingLastFrame = true;
    SetSeriesIndexToLastFrameInternal();
    m_trackLastFrameSelected();
}

void ImageSeriesDisplay::SynchronizationEnabled(bool enabled)
{
    m_synchronizationEnabled(enabled);
}

Feature* ImageSeriesDisplay::OwningFeature()
{
    Experiment* experiment = GetExperiment();
    return experiment ? experiment->GetFeatureNetwork().GetFeature(static_cast<const Display&>(*this)) : nullptr;
}

void ImageSeriesDisplay::ExportVideo(const std::wstring& path, const Imaging::size_2d<int>& size, int option,
                                     double first, double second, double third)
{
    Experiment* experiment = GetExperiment();
    // One export at a time: a second request is ignored while m_exportFeature is set, which
    // includes the time between the finished signal and the scheduled removal.
    if (m_exportFeature || !experiment)
        return;
    ExportVideoSettings settings;
    settings.option = option;
    settings.size = size;
    settings.frameCount = GetImage() ? GetImage()->GetFrameCount() : 0u;
    settings.path = path;
    settings.first = first;
    settings.second = second;
    settings.third = third;
    settings.fileKind = ExportFileKind(path);

    auto feature = std::make_unique<ExportVideoFeature>(*experiment, GetBackgroundWorker(), OwningFeature(), *this,
                                                        settings);
    // The network takes ownership on the next line, so the plain pointer is taken first. It stays
    // usable only until RemoveExportVideoFeature hands it back for removal.
    ExportVideoFeature* raw = feature.get();
    experiment->GetFeatureNetwork().AddFeature(std::move(feature));
    experiment->GetFeatureNetwork().FireFeatureCreatedSignal(*raw);
    m_exportFeature = raw;
    m_exportFinishedConnection = raw->ConnectExportFinished([this] { HandleExportVideoFinished(); });
    m_exportProgressConnection = raw->ConnectProgressChanged(
        [this](const std::map<Types::ProcessingStep, double>& progress) { HandleExportProgressChanged(progress); });
    // Started last, so that progress or an end reported during this call already finds the slots
    // connected and m_exportFeature set.
    raw->Export();
}

// Goes straight to the image display's view and past UpdateProgress, so the steps of an export are
// not read as a new frame count for the slider.
void ImageSeriesDisplay::HandleExportProgressChanged(const std::map<Types::ProcessingStep, double>& progress)
{
    Threading::Model<Model::IImageDisplay, Presenter::ImageDisplay>::View().SetProgress(progress);
}

void ImageSeriesDisplay::HandleExportVideoFinished()
{
    // Not inside the feature's own signal: the removal runs as a later task on the worker.
    m_pendingRemoval = GetBackgroundWorker().Schedule([this] {
        // AbortExportVideo may have removed the feature before this task runs; the pointer is then
        // null and nothing is left to do.
        if (m_exportFeature)
            RemoveExportVideoFeature();
    });
    SeriesView().ExportVideoFinished();
}

void ImageSeriesDisplay::AbortExportVideo()
{
    if (!m_exportFeature)
        return;
    // The abort needs the feature, so it comes before the removal that clears the pointer. Removal
    // is immediate here because the call comes from the view and not from the feature's signal.
    m_exportFeature->AbortSeriesExport();
    RemoveExportVideoFeature();
}

// Clears the pointer and disconnects both slots before the network drops the feature, so nothing
// the feature signals while it is being removed reaches this display. Callers check that an export
// exists.
void ImageSeriesDisplay::RemoveExportVideoFeature()
{
    ExportVideoFeature* feature = m_exportFeature;
    m_exportFeature = nullptr;
    m_exportFinishedConnection.disconnect();
    m_exportProgressConnection.disconnect();
    if (Experiment* experiment = GetExperiment())
        experiment->GetFeatureNetwork().RemoveFeature(feature);
}

// The last constructor argument is true while the acquisition still runs. No pointer to the
// feature is kept, so, unlike an export, repeated calls each add another one.
void ImageSeriesDisplay::CreateDcfi(CorrelationFunction function, double parameter)
{
    Experiment* experiment = GetExperiment();
    if (!experiment)
        return;
    auto feature = std::make_unique<DcfiFeature>(*experiment, GetBackgroundWorker(), OwningFeature(), *this, function,
                                                 parameter, !m_acquisitionCompleted);
    DcfiFeature* raw = feature.get();
    experiment->GetFeatureNetwork().AddFeature(std::move(feature));
    experiment->GetFeatureNetwork().FireFeatureCreatedSignal(*raw);
}

} // namespace Qyr::Oskel::DataModel
