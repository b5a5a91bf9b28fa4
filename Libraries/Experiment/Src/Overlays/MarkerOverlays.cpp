/*
 * Links a position or a range created through the experiment, or handed in, to a presenter. An
 * edit from the view is compared with the stored value, written to it if different and then
 * signalled to the connected listeners. Labels run the other way: a change on the position object
 * is copied into m_label.
 */
#include "Overlays/MarkerOverlays.h"

#include "Experiment/Experiment.h"
#include "Markers/Markers.h"
#include "Threading/BackgroundWorker.h"

namespace Qyr::Oskel::DataModel {

PositionMarker::PositionMarker(Experiment& experiment, Threading::BackgroundWorker& worker, double position)
    : Overlay(experiment),
      Threading::Model<Qyr::Oskel::Model::IPositionMarker, Presenter::PositionMarker>(
          std::make_shared<Presenter::PositionMarker>())
{
    m_position = experiment.CreatePositionMarker(position);
    m_attachment = Threading::ModelSource<Qyr::Oskel::Model::IPositionMarker>::Attach(worker, *this);
    View().SetPosition(position);
    // The slot reads m_position, so it is connected only once that is set; the direct call after
    // it fetches the label that exists already.
    m_labelConnection = m_position->ConnectLabelChanged([this] { UpdateViewLabel(); });
    UpdateViewLabel();
}

// Works with a presenter supplied by the caller and, unlike the other constructor, sends it no
// position.
PositionMarker::PositionMarker(Experiment& experiment, Threading::BackgroundWorker& worker, double position,
                               std::shared_ptr<Presenter::PositionMarker> presenter)
    : Overlay(experiment),
      Threading::Model<Qyr::Oskel::Model::IPositionMarker, Presenter::PositionMarker>(std::move(presenter))
{
    m_attachment = Threading::ModelSource<Qyr::Oskel::Model::IPositionMarker>::Attach(worker, *this);
    m_position = experiment.CreatePositionMarker(position);
    m_labelConnection = m_position->ConnectLabelChanged([this] { UpdateViewLabel(); });
    UpdateViewLabel();
}

PositionMarker::~PositionMarker()
{
    m_labelConnection.disconnect();
    Threading::ModelSource<Qyr::Oskel::Model::IPositionMarker>::Detach(m_attachment);
}

fastsignals::connection PositionMarker::ConnectOnPositionChanged(fastsignals::function<void(PositionMarker* const&)> slot)
{
    return m_positionChanged.connect(std::move(slot));
}

std::shared_ptr<Presenter::Overlay> PositionMarker::GetPresenter()
{
    return Presenter();
}

void PositionMarker::PositionChanged(double position)
{
    // An unchanged position stops here, so listeners are not signalled for it. The test is exact:
    // moving from 2.0 to 2.001 counts as a change.
    if (!m_position || position == m_position->GetPosition())
        return;
    // The value is stored before the signal, so a listener that reads the marker finds the new
    // position.
    m_position->SetPosition(position);
    PositionMarker* self = this;
    m_positionChanged(self);
}

void PositionMarker::UpdateViewLabel()
{
    const std::wstring label = m_position->GetLabel();
    // Equal text leaves m_label untouched, so a label signal without a real change sets nothing.
    if (label == m_label.Get())
        return;
    m_label.Set(label);
}

// The range is created in the initialiser list, before the attachment, so RangeChanged can use
// m_range without a null test.
RangeMarker::RangeMarker(Experiment& experiment, Threading::BackgroundWorker& worker, Imaging::range<double> range,
                         std::shared_ptr<Presenter::RangeMarker> presenter, bool quiet)
    : Overlay(experiment)
    , Threading::Model<Qyr::Oskel::Model::IRangeMarker, Presenter::RangeMarker>(std::move(presenter))
    , m_experiment(experiment)
    , m_range(experiment.CreateRangeMarker(range.minimum, range.maximum, quiet))
{
    m_attachment = Threading::ModelSource<Qyr::Oskel::Model::IRangeMarker>::Attach(worker, *this);
}

// Shares an existing range instead of creating one. Only its address is kept, so the range must
// outlive this marker.
RangeMarker::RangeMarker(Experiment& experiment, Threading::BackgroundWorker& worker, Range& range)
    : Overlay(experiment)
    , Threading::Model<Qyr::Oskel::Model::IRangeMarker, Presenter::RangeMarker>(std::make_shared<Presenter::RangeMarker>())
    , m_experiment(experiment)
    , m_range(&range)
{
    m_attachment = Threading::ModelSource<Qyr::Oskel::Model::IRangeMarker>::Attach(worker, *this);
}

RangeMarker::~RangeMarker()
{
    Threading::ModelSource<Qyr::Oskel::Model::IRangeMarker>::Detach(m_attachment);
}

fastsignals::connection RangeMarker::ConnectOnRangeChanged(fastsignals::function<void(const Imaging::range<double>&)> slot)
{
    return m_rangeChanged.connect(std::move(slot));
}

std::shared_ptr<Presenter::Overlay> RangeMarker::GetPresenter()
{
    return Presenter();
}

void RangeMarker::RangeChanged(const Imaging::range<double>& range)
{
    const Imaging::range<double> current = m_range->GetRange();
    // Both ends must match to be ignored: with 2 to 5 stored, 2 to 6 goes through and 2 to 5
    // returns.
    if (current.minimum == range.minimum && current.maximum == range.maximum)
        return;
    m_range->SetRange(range, false);
    m_rangeChanged(range);
    // Reached only after a real change, so repeating the same range does not mark the experiment
    // as modified.
    m_experiment.SetModified("Qyr::Oskel::DataModel::RangeMarker::RangeChanged");
}

} // namespace Qyr::Oskel::DataModel
