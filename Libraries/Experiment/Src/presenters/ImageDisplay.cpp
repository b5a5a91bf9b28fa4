/*
 * Forwards what an image display model reports to the view bound to it. Each ImageDisplayView
 * method picks one View::IImageDisplay member function and passes it to Invoke with its arguments;
 * no method keeps state of its own. Most arguments go through unchanged, but sizes, wide texts and
 * the progress map are first converted to the Qt or list form the view interface takes. The
 * binding tables at the top add no traits to those of Threading::ICapable, and the filter label
 * lookup stands apart from the forwarding.
 */
#include "presenters/ImageDisplay.h"

#include "presenters/Annotation.h"
#include "presenters/Label.h"

namespace Qyr::Oskel {
View::IImageDisplay::~IImageDisplay() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

// The ICapable table is passed in as the base and no QYR_TRAIT entries follow, so a trait added to
// this interface would have to be listed here as well.
template <>
QYR_TRAIT_TABLE(Model::IImageDisplay) = Traits::Bindings::MakeInheritingTable<Model::IImageDisplay, Threading::ICapable>(
    Traits::Item<Threading::ICapable>::s_table);
template <>
QYR_TRAIT_TABLE(View::IImageDisplay) = Traits::Bindings::MakeInheritingTable<View::IImageDisplay, Threading::ICapable>(
    Traits::Item<Threading::ICapable>::s_table);
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Types {

std::wstring ImageFilterLabel(ImageFilter filter)
{
    switch (filter)
    {
    case ImageFilter::GaussianBlur: return L"Gaussian blur";
    case ImageFilter::Average: return L"Average";
    case ImageFilter::RadialWiener: return L"Radial Wiener";
    case ImageFilter::HighPass: return L"High-pass";
    // BandPass lands here together with values outside the enum, so a caller can take an empty
    // label to mean that there is no filter to offer.
    default: return {};
    }
}

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Presenter {

using ImageDisplayIView = View::IImageDisplay;

void ImageDisplayView::SetImageSize(const Imaging::size_2d<int>& size)
{
    // Width comes first in both types: an image 1024 wide and 512 high arrives as QSize(1024,
    // 512).
    Invoke(&ImageDisplayIView::SetImageSize, QSize(size.width, size.height));
}
void ImageDisplayView::SetPanZoom(const Imaging::vector<double, 3>& panZoom)
{
    // The three numbers keep their order, pan x, pan y and zoom; no scaling or range check happens
    // on the way.
    Invoke(&ImageDisplayIView::SetPanZoom, panZoom);
}
void ImageDisplayView::SetDisplayRoot(std::shared_ptr<Threading::BasePresenter> root)
{
    // The by-value parameter is this method's own reference to the root, so it can be moved on
    // instead of being counted a second time. The other methods that take a shared_ptr do the
    // same.
    Invoke(&ImageDisplayIView::SetDisplayRoot, std::move(root));
}
void ImageDisplayView::SetReady(bool ready)
{
    Invoke(&ImageDisplayIView::SetReady, ready);
}
void ImageDisplayView::SetScope(std::shared_ptr<IPlotPresenter> scope)
{
    Invoke(&ImageDisplayIView::SetScope, std::move(scope));
}
void ImageDisplayView::Close()
{
    Invoke(&ImageDisplayIView::Close);
}
void ImageDisplayView::UpdateProgress(const std::map<Types::ProcessingStep, double>& progress)
{
    // Entries and busy flag come from one pass over the same map, so the view gets a matching pair
    // in a single call.
    DataModel::ProgressList list = DataModel::ListProgress(progress);
    // Only the entries are moved out of the local list; busy is a separate member, so the order in
    // which the arguments are evaluated does not matter.
    Invoke(&ImageDisplayIView::UpdateProgress, std::move(list.entries), list.busy);
}
void ImageDisplayView::CreateFeatureSettingsView(const Types::FeatureSettings& settings)
{
    Invoke(&ImageDisplayIView::CreateFeatureSettingsView, settings);
}
void ImageDisplayView::HighResolutionMrcLoadingFailed(const std::wstring& message)
{
    // The text becomes a QString before Invoke, which keeps std::wstring out of the view
    // interface. The three failure messages below follow the same rule.
    Invoke(&ImageDisplayIView::HighResolutionMrcLoadingFailed, QString::fromStdWString(message));
}
void ImageDisplayView::ExportFailed(const std::wstring& message)
{
    Invoke(&ImageDisplayIView::ExportFailed, QString::fromStdWString(message));
}
void ImageDisplayView::CreateSpectrumProfileFailed(const std::wstring& message)
{
    Invoke(&ImageDisplayIView::CreateSpectrumProfileFailed, QString::fromStdWString(message));
}
void ImageDisplayView::CreateIntegratedSpectraFailed(const std::wstring& message)
{
    Invoke(&ImageDisplayIView::CreateIntegratedSpectraFailed, QString::fromStdWString(message));
}
void ImageDisplayView::SetVibrant(bool vibrant)
{
    Invoke(&ImageDisplayIView::SetVibrant, vibrant);
}
void ImageDisplayView::SetScaleBarVisibility(Types::ScaleBarVisibility visibility)
{
    Invoke(&ImageDisplayIView::SetScaleBarVisibility, visibility);
}
void ImageDisplayView::SetScaleBarAlignment(Types::ScaleBarAlignment alignment)
{
    Invoke(&ImageDisplayIView::SetScaleBarAlignment, alignment);
}
void ImageDisplayView::SetDataBarVisibility(Types::DataBarVisibility visibility)
{
    Invoke(&ImageDisplayIView::SetDataBarVisibility, visibility);
}
void ImageDisplayView::SetInterpolationMode(Types::InterpolationMode mode)
{
    Invoke(&ImageDisplayIView::SetInterpolationMode, mode);
}
void ImageDisplayView::AddOverlay(std::shared_ptr<Overlay> overlay, bool userCreated)
{
    Invoke(&ImageDisplayIView::AddOverlay, std::move(overlay), userCreated);
}
void ImageDisplayView::RemoveOverlay(std::shared_ptr<Overlay> overlay)
{
    Invoke(&ImageDisplayIView::RemoveOverlay, std::move(overlay));
}
void ImageDisplayView::AddIntegrationShapeOverlay(std::shared_ptr<Overlay> overlay, bool userCreated)
{
    // Integration shapes have their own pair of view calls beside AddOverlay and RemoveOverlay,
    // although both pairs carry the same Overlay type; choosing the wrong pair would still
    // compile.
    Invoke(&ImageDisplayIView::AddIntegrationShapeOverlay, std::move(overlay), userCreated);
}
void ImageDisplayView::RemoveIntegrationShapeOverlay(std::shared_ptr<Overlay> overlay)
{
    Invoke(&ImageDisplayIView::RemoveIntegrationShapeOverlay, std::move(overlay));
}
void ImageDisplayView::AddLabel(std::shared_ptr<Label> label)
{
    Invoke(&ImageDisplayIView::AddLabel, std::move(label));
}
void ImageDisplayView::AddLineProfileOverlay(std::shared_ptr<LineOverlay> overlay, bool userCreated)
{
    Invoke(&ImageDisplayIView::AddLineProfileOverlay, std::move(overlay), userCreated);
}
void ImageDisplayView::AddRadialProfileOverlay(std::shared_ptr<RadialOverlay> overlay, bool userCreated)
{
    Invoke(&ImageDisplayIView::AddRadialProfileOverlay, std::move(overlay), userCreated);
}
void ImageDisplayView::AddRectangleIntegrationShape(std::shared_ptr<Annotation> area, bool userCreated)
{
    // This and the four area methods below pass an Annotation presenter, not an Overlay. They
    // share one signature, so only the member function named here tells the view what the area is
    // for.
    Invoke(&ImageDisplayIView::AddRectangleIntegrationShape, std::move(area), userCreated);
}
void ImageDisplayView::AddPolygonIntegrationShape(std::shared_ptr<Annotation> area, bool userCreated)
{
    Invoke(&ImageDisplayIView::AddPolygonIntegrationShape, std::move(area), userCreated);
}
void ImageDisplayView::AddCropArea(std::shared_ptr<Annotation> area, bool userCreated)
{
    Invoke(&ImageDisplayIView::AddCropArea, std::move(area), userCreated);
}
void ImageDisplayView::AddCropFftArea(std::shared_ptr<Annotation> area, bool userCreated)
{
    Invoke(&ImageDisplayIView::AddCropFftArea, std::move(area), userCreated);
}
void ImageDisplayView::AddBandPassFilterArea(std::shared_ptr<Annotation> area, bool userCreated)
{
    Invoke(&ImageDisplayIView::AddBandPassFilterArea, std::move(area), userCreated);
}
void ImageDisplayView::SetBeamStateOverlay(Widgets::IBeamStateProvider* provider)
{
    // A raw pointer passes through with no ownership attached: whoever supplies the provider must
    // keep it alive for as long as the view uses it. Null is not filtered out here.
    Invoke(&ImageDisplayIView::SetBeamStateOverlay, provider);
}
void ImageDisplayView::SetReducedAreaOverlay(Widgets::AreaModel* area)
{
    // The same lifetime rule holds for the area model as for the beam state provider above.
    Invoke(&ImageDisplayIView::SetReducedAreaOverlay, area);
}

} // namespace Qyr::Oskel::Presenter
