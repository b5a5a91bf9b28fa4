#pragma once
// Position and range markers: the model sides of a vertical line at one x value of a plot and of
// an interval of that axis. Each mirrors a data object the experiment owns (a Position or a
// Range): when the view moves the marker, the marker updates the data object, which marks the
// experiment modified, and fires its own change signal. Values are in the display's x units and
// are stored as given (NaN, infinities and reversed ranges included). All calls run on the
// experiment's worker; the markers hold no locks.
//
// A marker does not remove its data object from the experiment when it goes.

#include "ExperimentExport.h"

#include "Overlays/Overlay.h"
#include "Presenter/Presenter.h"
#include "presenters/Markers.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <fastsignals/signal.h>

#include <memory>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class Experiment;
class Position;
class Range;

class EXPERIMENT_EXPORT PositionMarker : public Overlay,
                                         public Threading::Model<Qyr::Oskel::Model::IPositionMarker, Presenter::PositionMarker>
{
public:
    // A marker the model side adds: builds its own presenter and shows the position in the view.
    PositionMarker(Experiment& experiment, Threading::BackgroundWorker& worker, double position);
    // A marker the view created: uses the view's presenter; no position is sent back to the view.
    PositionMarker(Experiment& experiment, Threading::BackgroundWorker& worker, double position,
                   std::shared_ptr<Presenter::PositionMarker> presenter);
    ~PositionMarker() override;
    PositionMarker(const PositionMarker&) = delete;
    PositionMarker& operator=(const PositionMarker&) = delete;

    Position* GetPositionMarker() const { return m_position; }
    fastsignals::connection ConnectOnPositionChanged(fastsignals::function<void(PositionMarker* const&)> slot);
    std::shared_ptr<Presenter::Overlay> GetPresenter() override;

private:
    // The view moved the marker: a different value (any NaN) is stored and announced.
    void PositionChanged(double position) override;
    // The position's label becomes the trait m_label when it differs.
    void UpdateViewLabel();

    fastsignals::signal<void(PositionMarker* const&)> m_positionChanged;
    Position* m_position = nullptr;
    Threading::ModelAttachment m_attachment;
    fastsignals::scoped_connection m_labelConnection;
};

class EXPERIMENT_EXPORT RangeMarker : public Overlay,
                                      public Threading::Model<Qyr::Oskel::Model::IRangeMarker, Presenter::RangeMarker>
{
public:
    // Creates the experiment's range (quietly: the creation is not a modification) on the given
    // presenter and attaches the model on the worker.
    RangeMarker(Experiment& experiment, Threading::BackgroundWorker& worker, Imaging::range<double> range,
                std::shared_ptr<Presenter::RangeMarker> presenter, bool quiet);
    // Wraps a range the experiment already holds, with a presenter of its own, attached on the
    // worker like the other form so that the view's commands reach it.
    RangeMarker(Experiment& experiment, Threading::BackgroundWorker& worker, Range& range);
    ~RangeMarker() override;
    RangeMarker(const RangeMarker&) = delete;
    RangeMarker& operator=(const RangeMarker&) = delete;

    Range* GetRange() const { return m_range; }
    fastsignals::connection ConnectOnRangeChanged(fastsignals::function<void(const Imaging::range<double>&)> slot);
    std::shared_ptr<Presenter::Overlay> GetPresenter() override;

protected:
    // The view moved or resized the marker: a different range is stored as given, announced and
    // reported as a modification of the marker.
    void RangeChanged(const Imaging::range<double>& range) override;
    // Tells the range-changed listeners (the windows built on the marker fire it themselves).
    void FireRangeChanged(const Imaging::range<double>& range) { m_rangeChanged(range); }

private:
    Experiment& m_experiment;
    Range* m_range;
    fastsignals::signal<void(const Imaging::range<double>&)> m_rangeChanged;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
