#pragma once
// Three display windows: the multi-image display (image displays side by side, or a colour mix),
// the HTML display (a growing text such as the experiment's log) and the image series (frame
// selection, last-frame tracking, synchronisation, video export). No traits.

#include "ExperimentExport.h"

#include "ColorLUT/ColorTypes.h"
#include "CorrelationFunction.h"
#include "DisplayBuffers/ImagingTypes.h"
#include "Presenter/Presenter.h"
#include "Types/ProcessingStep.h"
#include "presenters/BindingTables.h"
#include "presenters/ImageDisplay.h"

#include <QColor>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Qyr::Oskel::Model {

class EXPERIMENT_EXPORT IMultiImageDisplay
{
public:
    virtual ~IMultiImageDisplay();
    virtual void SetColor(std::shared_ptr<Presenter::ImageDisplay> display, const Imaging::rgb_type<unsigned char>& color) = 0;
    virtual void SetSelectionState(std::shared_ptr<Presenter::ImageDisplay> display, bool selected) = 0;
};

class EXPERIMENT_EXPORT IHtmlDisplay
{
public:
    virtual ~IHtmlDisplay();
    virtual void TextChanged(const std::wstring& text) = 0;
};

class EXPERIMENT_EXPORT IImageSeries
{
public:
    virtual ~IImageSeries();
    virtual void FrameSelected(std::int32_t frame) = 0;
    virtual void LastFrameTrackingRequested() = 0;
    virtual void SynchronizationEnabled(bool enabled) = 0;
    virtual void ExportVideo(const std::wstring& path, const Imaging::size_2d<int>& frameSize, int framesPerSecond,
                             double a, double b, double c) = 0;
    virtual void AbortExportVideo() = 0;
    virtual void CreateDcfi(DataModel::CorrelationFunction function, double value) = 0;
};

} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {

class EXPERIMENT_EXPORT IMultiImageDisplay
{
public:
    virtual ~IMultiImageDisplay();
    virtual void AddDisplay(const std::wstring& label, int priority, bool colorMix,
                            std::shared_ptr<Presenter::ImageDisplay> display) = 0;
    virtual void RemoveDisplay(std::shared_ptr<Presenter::ImageDisplay> display) = 0;
    virtual void SetSelectionState(std::shared_ptr<Presenter::ImageDisplay> display, bool selected) = 0;
    virtual void SetColor(std::shared_ptr<Presenter::ImageDisplay> display, const QColor& color) = 0;
    // No model calls it yet: brings one display to the front.
    virtual void ShowDisplay(std::shared_ptr<Presenter::ImageDisplay> display) = 0;
    virtual void Close() = 0;
};

class EXPERIMENT_EXPORT IHtmlDisplay
{
public:
    virtual ~IHtmlDisplay();
    virtual void SetText(const std::wstring& text) = 0;
    virtual void Close() = 0;
    virtual void Initialize(bool editable) = 0;
    virtual void SetVisible(bool visible) = 0;
};

class EXPERIMENT_EXPORT IImageSeries
{
public:
    virtual ~IImageSeries();
    virtual void ExportVideoFinished() = 0;
    virtual void SetSeriesIndex(std::int32_t index) = 0;
    virtual void SetRollingBuffer(std::int32_t length) = 0;
    virtual void AcquisitionCompleted() = 0;
    virtual void SetFrameCount(std::int32_t count) = 0;
    virtual void SetTrackingLastFrame() = 0;
    virtual void ShowSynchronizeButton(bool show) = 0;
    virtual void CheckSynchronizeButton(bool checked) = 0;
};

} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IMultiImageDisplay);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IMultiImageDisplay);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IHtmlDisplay);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IHtmlDisplay);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IImageSeries);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IImageSeries);

namespace Qyr::Oskel::Presenter {

// An opaque QColor of the colour (alpha 255).
EXPERIMENT_EXPORT QColor OpaqueColor(const Imaging::rgb_type<unsigned char>& color);

// The frame count an image series shows for a progress map: the value of step 5 (frame
// integration), else of step 0 (frame count), truncated toward zero and limited to the 32-bit
// range; nothing for a map with neither step or a NaN value.
EXPERIMENT_EXPORT std::optional<std::int32_t> SeriesFrameCount(const std::map<Types::ProcessingStep, double>& progress);

class EXPERIMENT_EXPORT MultiImageDisplayModel : public Threading::ModelSource<Model::IMultiImageDisplay>
{
};
class EXPERIMENT_EXPORT MultiImageDisplayView : public Threading::ViewSource<View::IMultiImageDisplay>
{
public:
    void AddDisplay(const std::wstring& label, int priority, bool colorMix, std::shared_ptr<ImageDisplay> display);
    void RemoveDisplay(std::shared_ptr<ImageDisplay> display);
    void SetSelectionState(std::shared_ptr<ImageDisplay> display, bool selected);
    void SetColor(std::shared_ptr<ImageDisplay> display, const Imaging::rgb_type<unsigned char>& color);
    void ShowDisplay(std::shared_ptr<ImageDisplay> display);
    void Close();

    // Second names of the same calls, as the multi-image display model names them.
    void AttachDisplay(const std::wstring& label, int priority, bool colorMix, std::shared_ptr<ImageDisplay> display)
    {
        AddDisplay(label, priority, colorMix, std::move(display));
    }
    void DetachDisplay(std::shared_ptr<ImageDisplay> display) { RemoveDisplay(std::move(display)); }
    void Clear() { Close(); }
};
class EXPERIMENT_EXPORT MultiImageDisplay : public Threading::Presenter<MultiImageDisplayModel, MultiImageDisplayView>
{
};

class EXPERIMENT_EXPORT HtmlDisplayModel : public Threading::ModelSource<Model::IHtmlDisplay>
{
};
class EXPERIMENT_EXPORT HtmlDisplayView : public Threading::ViewSource<View::IHtmlDisplay>
{
public:
    void SetText(const std::wstring& text);
    void Close();
    void Initialize(bool editable);
    void SetVisible(bool visible);

    // Second names of the same calls, as the HTML display model names them.
    void UpdateText(const std::wstring& text) { SetText(text); }
    void Clear() { Close(); }
};
class EXPERIMENT_EXPORT HtmlDisplay : public Threading::Presenter<HtmlDisplayModel, HtmlDisplayView>
{
};

class EXPERIMENT_EXPORT ImageSeriesModel : public Threading::ModelSource<Model::IImageSeries>
{
};
class EXPERIMENT_EXPORT ImageSeriesView : public Threading::ViewSource<View::IImageSeries>
{
public:
    void ExportVideoFinished();
    void SetSeriesIndex(std::int32_t index);
    void SetRollingBuffer(std::int32_t length);
    void AcquisitionCompleted();
    void SetFrameCount(std::int32_t count);
    // SetFrameCount with SeriesFrameCount of the map, when there is one.
    void UpdateProgress(const std::map<Types::ProcessingStep, double>& progress);
    void SetTrackingLastFrame();
    void ShowSynchronizeButton(bool show);
    void CheckSynchronizeButton(bool checked);
};
class EXPERIMENT_EXPORT ImageSeries : public Threading::Presenter<ImageSeriesModel, ImageSeriesView>
{
};

} // namespace Qyr::Oskel::Presenter
