/*
 * Declares both sides of a plot display and the presenter that joins them. Model::IPlotDisplay
 * takes what happens at the display, such as closing, export and markers added or removed, while
 * View::IPlotDisplay takes what has to be shown. Calls to the views go through PlotDisplayView,
 * whose inline methods offer a second set of names for the same calls. Plots and markers cross as
 * shared pointers to their presenters, so both sides can refer to one object.
 */
#pragma once
// A plot display: profiles and spectra plotted against a common axis. Inherits the capability
// presenters of Threading::ICapable and has the trait m_usePixelScale.

#include "ExperimentExport.h"

#include "ColorLUT/ColorTypes.h"
#include "Exporting/PlotExport.h"
#include "Presenter/Presenter.h"
#include "StartupTables/StartupTables.h"
#include "Threading/Capabilities.h"
#include "presenters/BindingTables.h"
#include "presenters/PlotSeries.h"

#include <memory>
#include <string>
#include <utility>

namespace Qyr::Oskel::Presenter {
// Declarations are enough for the shared_ptr parameters below; code that uses a marker's members
// needs its full definition.
class PositionMarker;
class RangeMarker;
} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::Model {
// ICapable is a virtual base here, so an implementation that also reaches it virtually through
// another interface has one ICapable subobject, constructed by the most derived class. The view
// interface inherits it without virtual.
class EXPERIMENT_EXPORT IPlotDisplay : public virtual Threading::ICapable
{
public:
    IPlotDisplay();
    Traits::Trait<bool> m_usePixelScale;

    virtual void Closing() = 0;
    virtual void Export(std::wstring path, const Exporting::ExportType& type, Exporting::PlotExportLabels labels) = 0;
    virtual void UpdatePhysicalScale() = 0;
    virtual void PositionMarkerAdded(double position, std::shared_ptr<Presenter::PositionMarker> marker, bool flag) = 0;
    virtual void PositionMarkerRemoved(std::shared_ptr<Presenter::PositionMarker> marker) = 0;
    virtual void RangeMarkerAdded(std::pair<double, double> range, std::shared_ptr<Presenter::RangeMarker> marker,
                                  bool flag) = 0;
    virtual void RangeMarkerRemoved(std::shared_ptr<Presenter::RangeMarker> marker) = 0;
    // The plot is identified by a text here, whereas the view's AddPlot and RemovePlot take the
    // plot's presenter.
    virtual void SetColor(std::wstring plot, Imaging::rgba_type<unsigned char> color) = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IPlotDisplay : public Threading::ICapable
{
public:
    IPlotDisplay();
    ~IPlotDisplay() override;
    Traits::Trait<bool> m_usePixelScale;

    virtual void AddPlot(std::shared_ptr<Presenter::IPlotPresenter> plot) = 0;
    virtual void RemovePlot(std::shared_ptr<Presenter::IPlotPresenter> plot) = 0;
    virtual void Close() = 0;
    virtual void PhysicalScaleUnavailable() = 0;
    virtual void SetScale(bool physical, const std::wstring& unit, double factor) = 0;
    virtual void SetAxisLabels(bool flag, const std::wstring& quantity, const std::wstring& unit) = 0;
    // Two operations no model calls yet: show or hide the legend, and fit the axes to the plots.
    virtual void SetLegendVisible(bool visible) = 0;
    virtual void ZoomToFit() = 0;
    virtual void AddPositionMarker(std::shared_ptr<Presenter::PositionMarker> marker) = 0;
    // Unlike AddPositionMarker, this call carries only the bounds and a flag. A range marker's
    // presenter travels the other way, as an argument of the model's RangeMarkerAdded.
    virtual void AddRangeMarker(std::pair<double, double> range, bool flag) = 0;
    virtual void ShowExportError(const std::wstring& message) = 0;
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IPlotDisplay);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IPlotDisplay);

namespace Qyr::Oskel::Presenter {
// Adds no forwarding methods of its own, so calls to the model rely on what ModelSource provides.
class EXPERIMENT_EXPORT PlotDisplayModel : public Threading::ModelSource<Model::IPlotDisplay>
{
};
class EXPERIMENT_EXPORT PlotDisplayView : public Threading::ViewSource<View::IPlotDisplay>
{
public:
    void AddPlot(std::shared_ptr<IPlotPresenter> plot);
    void RemovePlot(std::shared_ptr<IPlotPresenter> plot);
    void Close();
    void PhysicalScaleUnavailable();
    void SetScale(bool physical, const std::wstring& unit, double factor);
    void SetAxisLabels(bool flag, const std::wstring& quantity, const std::wstring& unit);
    void SetLegendVisible(bool visible);
    void ZoomToFit();
    void AddPositionMarker(std::shared_ptr<PositionMarker> marker);
    void AddRangeMarker(const Imaging::range<double>& range, bool flag);
    void ShowExportError(const std::wstring& message);

    // The same calls under the names the plot and spectrum displays use.
    void AddSeries(std::shared_ptr<IPlotPresenter> series) { AddPlot(std::move(series)); }
    void RemoveSeries(std::shared_ptr<IPlotPresenter> series) { RemovePlot(std::move(series)); }
    // Views have no separate notice that the model is gone; they receive the same Close call as
    // for any other closing.
    void ModelDestroyed() { Close(); }
    void SetXScale(bool physical, const std::wstring& unit, double factor) { SetScale(physical, unit, factor); }
    // Arguments map by position: primary arrives at the view as flag, label as quantity, and unit
    // keeps its name.
    void SetYScale(bool primary, const std::wstring& label, const std::wstring& unit)
    {
        SetAxisLabels(primary, label, unit);
    }
    void AttachPositionMarker(std::shared_ptr<PositionMarker> marker) { AddPositionMarker(std::move(marker)); }
    // restoring reaches the view as the plain flag of AddRangeMarker, so a change to that flag's
    // meaning affects callers of both names.
    void CreateRangeMarker(const Imaging::range<double>& range, bool restoring) { AddRangeMarker(range, restoring); }
    void ShowError(const std::wstring& message) { ShowExportError(message); }
};
class EXPERIMENT_EXPORT PlotDisplay : public Threading::Presenter<PlotDisplayModel, PlotDisplayView>
{
};
} // namespace Qyr::Oskel::Presenter
