/*
 * Defines both directions of two displays: the model interface is told of added and removed
 * windows and markers, and the view source asks the view to add or remove them. Background windows
 * are handed to the view as ready marker presenters; energy windows and position markers are
 * requested by range or position, and the model is given their marker presenter in a separate
 * call. The auxiliary display carries a root presenter, a windowing mode and an export.
 */
#pragma once
// The spectrum display (a plot of EDS and EELS spectra with its windows, markers and EELS
// energy-range groups; also a plot display) and the auxiliary FFT display of an image display,
// whose presenter the view side creates. No traits.

#include "ExperimentExport.h"

#include "Presenter/BasePresenter.h"
#include "Presenter/Presenter.h"
#include "StartupTables/StartupTables.h"
#include "Types/ScaleType.h"
#include "presenters/BindingTables.h"
#include "presenters/Markers.h"
#include "presenters/OperationSettings.h"

#include <memory>
#include <string>

namespace Qyr::Oskel::Model {

class EXPERIMENT_EXPORT ISpectrumDisplay
{
public:
    using RangeMarkerPtr = std::shared_ptr<Presenter::RangeMarker>;
    using PositionMarkerPtr = std::shared_ptr<Presenter::PositionMarker>;
    virtual ~ISpectrumDisplay();
    virtual void AboutToClose() = 0;
    virtual void BackgroundWindowAdded(RangeMarkerPtr window) = 0;
    virtual void BackgroundWindowRemoved(RangeMarkerPtr window) = 0;
    virtual void ActiveWindowsProcessingEnabled(bool enabled) = 0;
    // View::ISpectrumDisplay::AddEnergyWindow takes just a range and returns nothing; this call
    // supplies the marker that belongs to a range, and EnergyWindowRemoved later names the window
    // by that marker.
    virtual void EnergyWindowAdded(std::pair<double, double> range, RangeMarkerPtr window) = 0;
    virtual void EnergyWindowRemoved(RangeMarkerPtr window) = 0;
    virtual void PositionMarkerAdded(double position, PositionMarkerPtr marker, bool flag) = 0;
    virtual void PositionMarkerRemoved(PositionMarkerPtr marker) = 0;
    // A group consists of one position marker and two range markers, reported in one call so that
    // the model gets them together.
    virtual void EelsEnergyRangesGroupAdded(double position, PositionMarkerPtr marker, RangeMarkerPtr background,
                                            RangeMarkerPtr signal) = 0;
    // Only the position marker is passed, so an implementation that needs the group's two range
    // markers here has to have kept them with it.
    virtual void EelsEnergyRangesGroupRemoved(PositionMarkerPtr marker) = 0;
    virtual void SetYAxisScale(Types::ScaleType scale) = 0;
};

class EXPERIMENT_EXPORT IAuxiliaryDisplay
{
public:
    virtual ~IAuxiliaryDisplay();
    virtual void SetWindowingMode(Types::WindowingMode mode) = 0;
    virtual void Export(const std::wstring& path, Exporting::ExportType type) = 0;
};

} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {

class EXPERIMENT_EXPORT ISpectrumDisplay
{
public:
    virtual ~ISpectrumDisplay();
    virtual void AddBackgroundWindow(std::shared_ptr<Presenter::RangeMarker> window) = 0;
    virtual void RemoveBackgroundWindow(std::shared_ptr<Presenter::RangeMarker> window) = 0;
    // No model calls it yet: removes every energy window.
    virtual void ClearEnergyWindows() = 0;
    virtual void AddPositionMarkerAt(double position) = 0;
    // Takes a std::pair where the view source takes Imaging::range;
    // SpectrumDisplayView::AddEnergyWindow converts between them.
    virtual void AddEnergyWindow(std::pair<double, double> range) = 0;
};

class EXPERIMENT_EXPORT IAuxiliaryDisplay
{
public:
    virtual ~IAuxiliaryDisplay();
    // Typed as the base presenter, so a view has to find out the concrete kind itself.
    virtual void SetDisplayRoot(std::shared_ptr<Threading::BasePresenter> root) = 0;
    virtual void SetWindowingMode(Types::WindowingMode mode) = 0;
};

} // namespace Qyr::Oskel::View

// Declared outside the namespaces, hence the full names; the definitions, all empty, are in
// SpectrumDisplay.cpp.
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::ISpectrumDisplay);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::ISpectrumDisplay);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IAuxiliaryDisplay);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IAuxiliaryDisplay);

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT SpectrumDisplayModel : public Threading::ModelSource<Model::ISpectrumDisplay>
{
};
class EXPERIMENT_EXPORT SpectrumDisplayView : public Threading::ViewSource<View::ISpectrumDisplay>
{
public:
    void AddBackgroundWindow(std::shared_ptr<RangeMarker> window);
    void RemoveBackgroundWindow(std::shared_ptr<RangeMarker> window);
    void ClearEnergyWindows();
    void AddPositionMarkerAt(double position);
    void AddEnergyWindow(const Imaging::range<double>& range);

    // The same calls under the names the spectrum display uses.
    void AttachBackgroundWindow(std::shared_ptr<RangeMarker> window) { AddBackgroundWindow(std::move(window)); }
    // Like its neighbours, this forwards and adds nothing, so a change to the call it wraps takes
    // effect under both names.
    void DetachBackgroundWindow(std::shared_ptr<RangeMarker> window) { RemoveBackgroundWindow(std::move(window)); }
    void CreatePositionMarker(double position) { AddPositionMarkerAt(position); }
    void CreateEnergyWindow(const Imaging::range<double>& range) { AddEnergyWindow(range); }
};
class EXPERIMENT_EXPORT SpectrumDisplay : public Threading::Presenter<SpectrumDisplayModel, SpectrumDisplayView>
{
};

class EXPERIMENT_EXPORT AuxiliaryDisplayModel : public Threading::ModelSource<Model::IAuxiliaryDisplay>
{
};
class EXPERIMENT_EXPORT AuxiliaryDisplayView : public Threading::ViewSource<View::IAuxiliaryDisplay>
{
public:
    void SetDisplayRoot(std::shared_ptr<Threading::BasePresenter> root);
    void SetWindowingMode(Types::WindowingMode mode);
};
class EXPERIMENT_EXPORT AuxiliaryDisplay : public Threading::Presenter<AuxiliaryDisplayModel, AuxiliaryDisplayView>
{
};

} // namespace Qyr::Oskel::Presenter
