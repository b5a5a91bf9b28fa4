/*
 * Carries calls from the presenter side to the views of three windows: several images, a text and
 * an image series. Each view method passes its arguments to the interface method of the same name
 * through Invoke, so no window state is kept here. Two paths convert on the way: colours become
 * opaque QColor values, and a progress map is reduced to one frame count, which is sent only if it
 * exists.
 */
#include "presenters/DisplayWindows.h"

#include <cmath>
#include <limits>

namespace Qyr::Oskel {
Model::IMultiImageDisplay::~IMultiImageDisplay() = default;
Model::IHtmlDisplay::~IHtmlDisplay() = default;
Model::IImageSeries::~IImageSeries() = default;
View::IMultiImageDisplay::~IMultiImageDisplay() = default;
View::IHtmlDisplay::~IHtmlDisplay() = default;
View::IImageSeries::~IImageSeries() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

// The six tables are empty because these interfaces declare no traits; everything crosses between
// model and view as method calls.
template <>
QYR_TRAIT_TABLE(Model::IMultiImageDisplay) = Traits::Bindings::MakeTable<Model::IMultiImageDisplay>();
template <>
QYR_TRAIT_TABLE(View::IMultiImageDisplay) = Traits::Bindings::MakeTable<View::IMultiImageDisplay>();
template <>
QYR_TRAIT_TABLE(Model::IHtmlDisplay) = Traits::Bindings::MakeTable<Model::IHtmlDisplay>();
template <>
QYR_TRAIT_TABLE(View::IHtmlDisplay) = Traits::Bindings::MakeTable<View::IHtmlDisplay>();
template <>
QYR_TRAIT_TABLE(Model::IImageSeries) = Traits::Bindings::MakeTable<Model::IImageSeries>();
template <>
QYR_TRAIT_TABLE(View::IImageSeries) = Traits::Bindings::MakeTable<View::IImageSeries>();
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

QColor OpaqueColor(const Imaging::rgb_type<unsigned char>& color)
{
    return QColor(color.r, color.g, color.b, 255);
}

std::optional<std::int32_t> SeriesFrameCount(const std::map<Types::ProcessingStep, double>& progress)
{
    // Presence alone decides the choice: a FrameIntegration entry wins even when its value is NaN,
    // and FrameCount is then not tried. With FrameIntegration 8 and FrameCount 20 the result is 8.
    auto it = progress.find(Types::ProcessingStep::FrameIntegration);
    if (it == progress.end())
        it = progress.find(Types::ProcessingStep::FrameCount);
    // NaN has to be caught before the limits, since it would fail both comparisons and reach the
    // integer cast, which is undefined for it.
    if (it == progress.end() || std::isnan(it->second))
        return std::nullopt;
    // Truncation drops the fraction on either side of zero: 12.9 becomes 12 and -3.7 becomes -3.
    const double value = std::trunc(it->second);
    // Both 32-bit limits are exact as doubles, so comparing before the cast keeps it in range.
    // Infinities end at the limits too, and 3e9 gives 2147483647.
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

void MultiImageDisplayView::AddDisplay(const std::wstring& label, int priority, bool colorMix,
                                       std::shared_ptr<ImageDisplay> display)
{
    Invoke(&View::IMultiImageDisplay::AddDisplay, label, priority, colorMix, std::move(display));
}
void MultiImageDisplayView::RemoveDisplay(std::shared_ptr<ImageDisplay> display)
{
    Invoke(&View::IMultiImageDisplay::RemoveDisplay, std::move(display));
}
void MultiImageDisplayView::SetSelectionState(std::shared_ptr<ImageDisplay> display, bool selected)
{
    Invoke(&View::IMultiImageDisplay::SetSelectionState, std::move(display), selected);
}
void MultiImageDisplayView::SetColor(std::shared_ptr<ImageDisplay> display, const Imaging::rgb_type<unsigned char>& color)
{
    // The view interface takes a QColor, unlike the model interface, which keeps the
    // three-component colour.
    Invoke(&View::IMultiImageDisplay::SetColor, std::move(display), OpaqueColor(color));
}
void MultiImageDisplayView::ShowDisplay(std::shared_ptr<ImageDisplay> display)
{
    Invoke(&View::IMultiImageDisplay::ShowDisplay, std::move(display));
}
void MultiImageDisplayView::Close()
{
    Invoke(&View::IMultiImageDisplay::Close);
}

void HtmlDisplayView::SetText(const std::wstring& text)
{
    Invoke(&View::IHtmlDisplay::SetText, text);
}
void HtmlDisplayView::Close()
{
    Invoke(&View::IHtmlDisplay::Close);
}
void HtmlDisplayView::Initialize(bool editable)
{
    Invoke(&View::IHtmlDisplay::Initialize, editable);
}
void HtmlDisplayView::SetVisible(bool visible)
{
    Invoke(&View::IHtmlDisplay::SetVisible, visible);
}

void ImageSeriesView::ExportVideoFinished()
{
    Invoke(&View::IImageSeries::ExportVideoFinished);
}
void ImageSeriesView::SetSeriesIndex(std::int32_t index)
{
    Invoke(&View::IImageSeries::SetSeriesIndex, index);
}
void ImageSeriesView::SetRollingBuffer(std::int32_t length)
{
    Invoke(&View::IImageSeries::SetRollingBuffer, length);
}
void ImageSeriesView::AcquisitionCompleted()
{
    Invoke(&View::IImageSeries::AcquisitionCompleted);
}
void ImageSeriesView::SetFrameCount(std::int32_t count)
{
    Invoke(&View::IImageSeries::SetFrameCount, count);
}
void ImageSeriesView::UpdateProgress(const std::map<Types::ProcessingStep, double>& progress)
{
    // The condition tests whether a count exists, not whether it is non-zero, so a count of 0 is
    // still sent. Without a count the view gets no call and keeps what it last received.
    if (const auto count = SeriesFrameCount(progress))
        SetFrameCount(*count);
}
void ImageSeriesView::SetTrackingLastFrame()
{
    Invoke(&View::IImageSeries::SetTrackingLastFrame);
}
void ImageSeriesView::ShowSynchronizeButton(bool show)
{
    Invoke(&View::IImageSeries::ShowSynchronizeButton, show);
}
void ImageSeriesView::CheckSynchronizeButton(bool checked)
{
    Invoke(&View::IImageSeries::CheckSynchronizeButton, checked);
}

} // namespace Qyr::Oskel::Presenter
