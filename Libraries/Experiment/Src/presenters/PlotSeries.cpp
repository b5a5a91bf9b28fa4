/*
 * Forwards a series' changes to its views and adds plots to the series' shared plot collection.
 * The setters pass one view call each through Invoke, while the AddPlot family bypasses Invoke and
 * writes straight into the plots under the plot presenter's lock. Adding ends in AddPlotOfKind,
 * which needs the presenter pointer stored by the PlotSeries constructor. Exports go the other
 * way, as a call handed to the model.
 */
#include "presenters/PlotSeries.h"

#include "Widgets/PlotSeries.h"

#include "Diagnostics/Logger.h"

#include <boost/log/sources/record_ostream.hpp>

#include <QPointF>

#include <stdexcept>

namespace Qyr::Oskel {

Model::IPlotSeries::~IPlotSeries() = default;
View::IPlotSeries::~IPlotSeries() = default;
Presenter::IPlotPresenter::~IPlotPresenter() = default;
Presenter::IPlotPresenter::IAccess::~IAccess() = default;

} // namespace Qyr::Oskel

namespace Qyr::Oskel::Traits {

// The header declares these specialisations, so other units link to this single definition of each
// table. Each is built from the interface's type alone.
template <>
Item<Model::IPlotSeries>::Table Item<Model::IPlotSeries>::s_table(typeid(Model::IPlotSeries));
template <>
Item<View::IPlotSeries>::Table Item<View::IPlotSeries>::s_table(typeid(View::IPlotSeries));

} // namespace Qyr::Oskel::Traits

namespace Qyr::Oskel::Presenter {

QColor PlotColor(const Imaging::rgba_type<int>& color)
{
    QColor result;
    // Qt accepts components from 0 to 255 and makes the colour invalid when one lies outside,
    // which is how four values of -1 end up as no colour.
    result.setRgb(color.r, color.g, color.b, color.a);
    return result;
}

QRectF PlotRectangle(const PlotBounds& bounds)
{
    // Exact comparison: a NaN anywhere counts as bounds.
    if (bounds == PlotSeriesView::NoBounds)
        return QRectF();
    // The odd entries are x and the even ones y: bounds {10, 20, 30, 60} give the corners (20, 10)
    // and (60, 30), so width 40 and height 20. Corners are not reordered, so b3 below b1 gives a
    // negative width.
    return QRectF(QPointF(bounds[1], bounds[0]), QPointF(bounds[3], bounds[2]));
}

void PlotSeriesView::DataChanged()
{
    Invoke(&View::IPlotSeries::DataChanged);
}

void PlotSeriesView::SetPlotColor(int plot, const QColor& color)
{
    Invoke(&View::IPlotSeries::SetPlotColor, plot, color);
}

void PlotSeriesView::SetPlotLabel(int plot, const std::wstring& label)
{
    Invoke(&View::IPlotSeries::SetPlotLabel, plot, label);
}

void PlotSeriesView::SetYScale(const std::wstring& name, const std::wstring& unit)
{
    // The view method takes one argument, so name and unit are packed into a pair, name first.
    Invoke(&View::IPlotSeries::SetYScale, Types::QuantityName(name, unit));
}

void PlotSeriesView::SetXScale(const std::wstring& name, const std::wstring& unit)
{
    Invoke(&View::IPlotSeries::SetXScale, Types::QuantityName(name, unit));
}

void PlotSeriesView::SetUsePrimaryAxis(bool primary)
{
    Invoke(&View::IPlotSeries::SetUsePrimaryAxis, primary);
}

void PlotSeriesView::SetYAxisScaleType(Types::ScaleType type)
{
    // The view interface takes a plain int, so the enum is converted here and the view has to cast
    // it back.
    Invoke(&View::IPlotSeries::SetYAxisScaleType, static_cast<int>(type));
}

void PlotSeriesView::Close()
{
    Invoke(&View::IPlotSeries::Close);
}

void PlotSeriesView::SetSeriesLabel(const std::wstring& label)
{
    Invoke(&View::IPlotSeries::SetSeriesLabel, label);
}

void PlotSeriesView::AddPlot(const Imaging::rgba_type<int>& colorA, bool flag)
{
    AddPlotOfKind(0, std::wstring(), colorA, NoColor, NoBounds, flag);
}

void PlotSeriesView::AddPlot(const Imaging::rgba_type<int>& colorA, const Imaging::rgba_type<int>& colorB, bool flag)
{
    AddPlotOfKind(0, std::wstring(), colorA, colorB, NoBounds, flag);
}

void PlotSeriesView::AddBoundedPlot(const Imaging::rgba_type<int>& colorA, const Imaging::rgba_type<int>& colorB,
                                    const PlotBounds& bounds, bool flag)
{
    AddPlotOfKind(1, std::wstring(), colorA, colorB, bounds, flag);
}

void PlotSeriesView::AddPlotOfKind(int kind, const std::wstring& name, const Imaging::rgba_type<int>& colorA,
                                   const Imaging::rgba_type<int>& colorB, const PlotBounds& bounds,
                                   bool flag)
{
    const QRectF rectangle = PlotRectangle(bounds);
    const QColor first = PlotColor(colorA);
    QColor second;
    // A default QColor is already invalid, so a missing second colour needs no conversion. The
    // first colour has no such check and always goes through PlotColor.
    if (!(colorB == NoColor))
        second = PlotColor(colorB);
    // The constructor accepts a null presenter, so a missing one first shows here, as an
    // exception, before any plot is added.
    if (!m_plotPresenter)
        throw std::logic_error("A plot series view source without its plot presenter");
    // Keep this object alive until the plot is added: it holds the lock, and the reference taken
    // from it is valid only during its lifetime.
    const auto access = m_plotPresenter->Access();
    Widgets::PlotSeries& plots = access->Plot();
    if (kind == 0)
        plots.AddPlot(name, first, second, rectangle, flag);
    else if (kind == 1)
        plots.AddBoundedPlot(name, first, second, rectangle, flag);
}

PlotSeries::PlotSeries(IPlotPresenter* plotPresenter)
    : QObject(nullptr)
{
    // The base classes are already constructed when this body runs, so the view source exists and
    // can take the pointer.
    GetViewSource().m_plotPresenter = plotPresenter;
}

PlotSeries::~PlotSeries() = default;

namespace {

Logger::LoggerType& SeriesLogger()
{
    // A function-local static is created on first use, and the language makes that creation happen
    // once even with several threads.
    static Logger::LoggerType logger = Logger::CreateLogger("PlotSeries");
    return logger;
}

} // namespace

void PlotSeries::ExportThroughModel(const std::wstring& path, const Exporting::ExportType& type)
{
    // The export runs on the model's worker: a series that cannot be exported yet (its profile not
    // retained by the pipeline) is logged there, never thrown out of the worker's loop.
    GetModelSource().Invoke([path, type](Model::IPlotSeries& model) {
        // The lambda holds its own copies of path and type, since it may run after the caller's
        // arguments are gone. Only exceptions derived from std::exception are caught here.
        try {
            model.Export(path, type, 1.0);
        } catch (const std::exception& error) {
            BOOST_LOG_SEV(SeriesLogger(), Logger::error)
                << "Could not export the series to " << QString::fromStdWString(path).toStdString() << ": " << error.what();
        }
    });
}

} // namespace Qyr::Oskel::Presenter
