#pragma once
// One plotted data series (a spectrum with its fitted background, model and residual, or a
// pattern): the interface pair Model::IPlotSeries / View::IPlotSeries, the plot presenter
// interface through which displays reach the series' plots, and the presenter PlotSeries, the
// base of the concrete series presenters. Neither interface has traits.

#include "ExperimentExport.h"

#include "ColorLUT/ColorTypes.h"
#include "DisplayBuffers/ImagingTypes.h"
#include "Presenter/Presenter.h"
#include "Presenter/Traits.h"
#include "StartupTables/StartupTables.h"
#include "Types/ScaleType.h"

#include <QColor>
#include <QMetaType>
#include <QObject>
#include <QRectF>

#include <array>
#include <memory>
#include <string>
#include <utility>

namespace Qyr::Oskel::Exporting {
struct PlotExportLabels;
struct PlotExportDataSet;
} // namespace Qyr::Oskel::Exporting

namespace Qyr::Oskel::Widgets {
class PlotSeries;
}

namespace Qyr::Oskel::Types {
// A quantity's name and unit, as an axis of a plot shows them (name first).
using QuantityName = std::pair<std::wstring, std::wstring>;
} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Presenter {
// The bounds of a plot: four numbers b0..b3.
using PlotBounds = std::array<double, 4>;
} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::Model {

class EXPERIMENT_EXPORT IPlotSeries
{
public:
    virtual ~IPlotSeries();
    virtual void Export(const std::wstring& path, const Exporting::ExportType& type,
                        const Exporting::PlotExportLabels& labels, double scale) = 0;
    virtual void Export(const std::wstring& path, const Exporting::ExportType& type, double scale) = 0;
    virtual void ExportToSingleFile(const Exporting::ExportType& type, const Exporting::PlotExportLabels& labels,
                                    double scale, Exporting::PlotExportDataSet* dataSet) = 0;
    virtual void SetXScale(const std::wstring& name, const std::wstring& unit) = 0;
    virtual void SetYScale(const std::wstring& name, const std::wstring& unit) = 0;
    virtual void SetSeriesLabel(const std::wstring& label) = 0;
    virtual void SetPlotLabel(int plot, const std::wstring& label) = 0;
    virtual void SetPlotColor(int plot, const QColor& color) = 0;
    virtual void SetUsePrimaryAxis(bool primary) = 0;
    virtual void SetYAxisScaleType(Types::ScaleType type) = 0;
};

} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {

class EXPERIMENT_EXPORT IPlotSeries
{
public:
    virtual ~IPlotSeries();
    // The plot data of the series changed (read it through the plot presenter's access).
    virtual void DataChanged() = 0;
    virtual void SetPlotColor(int plot, const QColor& color) = 0;
    virtual void SetPlotLabel(int plot, const std::wstring& label) = 0;
    virtual void SetYScale(const Types::QuantityName& scale) = 0;
    virtual void SetXScale(const Types::QuantityName& scale) = 0;
    virtual void SetUsePrimaryAxis(bool primary) = 0;
    // A Types::ScaleType.
    virtual void SetYAxisScaleType(int type) = 0;
    // The series goes away.
    virtual void Close() = 0;
    virtual void SetSeriesLabel(const std::wstring& label) = 0;
};

} // namespace Qyr::Oskel::View

namespace Qyr::Oskel::Traits {
template <>
EXPERIMENT_EXPORT Item<Model::IPlotSeries>::Table Item<Model::IPlotSeries>::s_table;
template <>
EXPERIMENT_EXPORT Item<View::IPlotSeries>::Table Item<View::IPlotSeries>::s_table;
} // namespace Qyr::Oskel::Traits

namespace Qyr::Oskel::Presenter {

// The plot side of a series presenter: plot and image displays reach the series' plots here.
class EXPERIMENT_EXPORT IPlotPresenter
{
public:
    // Holds the plot presenter's lock for its lifetime.
    class EXPERIMENT_EXPORT IAccess
    {
    public:
        virtual ~IAccess();
        // The series' plots; valid while the access lives.
        virtual Widgets::PlotSeries& Plot() = 0;
    };

    virtual ~IPlotPresenter();
    // Exports the series: a model call Model::IPlotSeries::Export(path, type, 1.0).
    virtual void Export(const std::wstring& path, const Exporting::ExportType& type) = 0;
    virtual std::unique_ptr<IAccess> Access() = 0;
};

class EXPERIMENT_EXPORT PlotSeriesModel : public Threading::ModelSource<Model::IPlotSeries>
{
};

class EXPERIMENT_EXPORT PlotSeriesView : public Threading::ViewSource<View::IPlotSeries>
{
public:
    // The "no colour" value of the plot colours and the "no bounds" value of the plot bounds.
    static constexpr Imaging::rgba_type<int> NoColor{-1, -1, -1, -1};
    static constexpr std::array<double, 4> NoBounds{-1.0, -1.0, -1.0, -1.0};

    void DataChanged();
    void SetPlotColor(int plot, const QColor& color);
    void SetPlotLabel(int plot, const std::wstring& label);
    void SetYScale(const std::wstring& name, const std::wstring& unit);
    void SetXScale(const std::wstring& name, const std::wstring& unit);
    void SetUsePrimaryAxis(bool primary);
    void SetYAxisScaleType(Types::ScaleType type);
    void Close();
    void SetSeriesLabel(const std::wstring& label);

    // Adding plots (the model's constructors, on the model's thread, under the plot presenter's
    // lock). Plots are numbered from 0 in the order they are added. The plot's rectangle spans
    // the points (b1, b0) and (b3, b2) of the bounds b0..b3.
    void AddPlot(const Imaging::rgba_type<int>& colorA, bool flag);
    void AddPlot(const Imaging::rgba_type<int>& colorA, const Imaging::rgba_type<int>& colorB, bool flag);
    void AddBoundedPlot(const Imaging::rgba_type<int>& colorA, const Imaging::rgba_type<int>& colorB,
                        const PlotBounds& bounds, bool flag);
    // Kind 0 adds a plain plot, kind 1 a bounded one; any other kind adds nothing.
    void AddPlotOfKind(int kind, const std::wstring& name, const Imaging::rgba_type<int>& colorA,
                       const Imaging::rgba_type<int>& colorB, const PlotBounds& bounds, bool flag);

    // The plot presenter of the series (not owned); set by PlotSeries' constructor.
    IPlotPresenter* m_plotPresenter = nullptr;
};

// The colour conversion at the view border of the plot series: every component is set, so the
// "no colour" value gives an invalid colour.
EXPERIMENT_EXPORT QColor PlotColor(const Imaging::rgba_type<int>& color);
// The plot rectangle of the bounds (a null rectangle for "no bounds").
EXPERIMENT_EXPORT QRectF PlotRectangle(const PlotBounds& bounds);

class EXPERIMENT_EXPORT PlotSeries : public QObject, public Threading::Presenter<PlotSeriesModel, PlotSeriesView>
{
public:
    explicit PlotSeries(IPlotPresenter* plotPresenter);
    ~PlotSeries() override;

protected:
    // IPlotPresenter::Export of the concrete presenters: the model call they share.
    void ExportThroughModel(const std::wstring& path, const Exporting::ExportType& type);
};

} // namespace Qyr::Oskel::Presenter

// Plot presenters travel in queued signals and variants.
Q_DECLARE_METATYPE(std::shared_ptr<Qyr::Oskel::Presenter::IPlotPresenter>)
