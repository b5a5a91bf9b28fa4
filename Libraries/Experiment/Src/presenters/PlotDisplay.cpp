/*
 * Passes plot display calls on to the views and sets up the trait shared in kind by model and
 * view. Each PlotDisplayView method hands Invoke a pointer to the view method of the same name,
 * with the arguments in that method's order. A changed signature in View::IPlotDisplay therefore
 * has to be followed here.
 */
#include "presenters/PlotDisplay.h"

#include "presenters/Markers.h"

namespace Qyr::Oskel {
// The model's trait and the view's both start as false, so the two sides agree before either is
// changed.
Model::IPlotDisplay::IPlotDisplay()
    : m_usePixelScale(false)
{
}
View::IPlotDisplay::IPlotDisplay()
    : m_usePixelScale(false)
{
}
View::IPlotDisplay::~IPlotDisplay() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

// Builds on ICapable's table and adds the one trait declared by this interface; the view's table
// below lists its own member in the same way.
template <>
QYR_TRAIT_TABLE(Model::IPlotDisplay) = Traits::Bindings::MakeInheritingTable<Model::IPlotDisplay, Threading::ICapable>(
    Traits::Item<Threading::ICapable>::s_table, QYR_TRAIT(Model, IPlotDisplay, m_usePixelScale));
template <>
QYR_TRAIT_TABLE(View::IPlotDisplay) = Traits::Bindings::MakeInheritingTable<View::IPlotDisplay, Threading::ICapable>(
    Traits::Item<Threading::ICapable>::s_table, QYR_TRAIT(View, IPlotDisplay, m_usePixelScale));
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

void PlotDisplayView::AddPlot(std::shared_ptr<IPlotPresenter> plot)
{
    Invoke(&View::IPlotDisplay::AddPlot, std::move(plot));
}
void PlotDisplayView::RemovePlot(std::shared_ptr<IPlotPresenter> plot)
{
    Invoke(&View::IPlotDisplay::RemovePlot, std::move(plot));
}
void PlotDisplayView::Close()
{
    Invoke(&View::IPlotDisplay::Close);
}
void PlotDisplayView::PhysicalScaleUnavailable()
{
    Invoke(&View::IPlotDisplay::PhysicalScaleUnavailable);
}
void PlotDisplayView::SetScale(bool physical, const std::wstring& unit, double factor)
{
    Invoke(&View::IPlotDisplay::SetScale, physical, unit, factor);
}
void PlotDisplayView::SetAxisLabels(bool flag, const std::wstring& quantity, const std::wstring& unit)
{
    Invoke(&View::IPlotDisplay::SetAxisLabels, flag, quantity, unit);
}
void PlotDisplayView::SetLegendVisible(bool visible)
{
    Invoke(&View::IPlotDisplay::SetLegendVisible, visible);
}
void PlotDisplayView::ZoomToFit()
{
    Invoke(&View::IPlotDisplay::ZoomToFit);
}
void PlotDisplayView::AddPositionMarker(std::shared_ptr<PositionMarker> marker)
{
    Invoke(&View::IPlotDisplay::AddPositionMarker, std::move(marker));
}
void PlotDisplayView::AddRangeMarker(const Imaging::range<double>& range, bool flag)
{
    // The view interface takes a std::pair<double, double>, so the Imaging range is converted
    // before the call is passed on.
    Invoke(&View::IPlotDisplay::AddRangeMarker, RangePair(range), flag);
}
void PlotDisplayView::ShowExportError(const std::wstring& message)
{
    Invoke(&View::IPlotDisplay::ShowExportError, message);
}

} // namespace Qyr::Oskel::Presenter
