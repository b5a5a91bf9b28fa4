/*
 * Passes a line profile's geometry and marker values to the view and writes the view's edits back
 * to the profile. Marker signals deliver the full list of marker pointers, which is reduced to
 * plain positions or ranges before it goes out, so the view receives numbers and no marker
 * objects.
 */
#include "Overlays/LineProfileOverlay.h"

#include "Markers/Markers.h"
#include "Overlays/MarkerOverlays.h"
#include "Profiles/Profiles.h"

namespace Qyr::Oskel::DataModel {

LineProfileOverlay::LineProfileOverlay(Experiment& experiment, Threading::BackgroundWorker& worker, LineProfile& line)
    : Overlay(experiment),
      Threading::Model<Qyr::Oskel::Model::ILineOverlay, Presenter::LineOverlay>(std::make_shared<Presenter::LineOverlay>()),
      m_line(line)
{
    m_attachment = Threading::ModelSource<Qyr::Oskel::Model::ILineOverlay>::Attach(worker, *this);
    View().SetLine(m_line.GetP1(), m_line.GetP2());
    View().SetWidth(m_line.GetWidth());
    // The present markers are sent by hand because the connections below report only later
    // changes.
    SetPositionMarkers(m_line.GetPositionMarkers());
    SetRangeMarkers(m_line.GetRangeMarkers());
    m_positionMarkerConnection = m_line.ConnectPositionMarkerChangedSignal(
        [this](const std::vector<PositionMarker*>& markers) { SetPositionMarkers(markers); });
    m_rangeMarkerConnection = m_line.ConnectRangeMarkerChangedSignal(
        [this](const std::vector<RangeMarker*>& markers) { SetRangeMarkers(markers); });
}

LineProfileOverlay::~LineProfileOverlay()
{
    // Both lambdas use View(), so they are disconnected before the attachment is given up.
    m_rangeMarkerConnection.disconnect();
    m_positionMarkerConnection.disconnect();
    Threading::ModelSource<Qyr::Oskel::Model::ILineOverlay>::Detach(m_attachment);
}

std::shared_ptr<Presenter::Overlay> LineProfileOverlay::GetPresenter()
{
    return Presenter();
}

void LineProfileOverlay::LockLine()
{
    View().LockLine();
}

void LineProfileOverlay::LineChanged(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2)
{
    // SetData takes the whole geometry, so the part that was not edited is read back from the
    // profile.
    m_line.SetData(p1, p2, m_line.GetWidth());
}

void LineProfileOverlay::WidthChanged(double width)
{
    m_line.SetData(m_line.GetP1(), m_line.GetP2(), width);
}

void LineProfileOverlay::SetPositionMarkers(const std::vector<PositionMarker*>& markers)
{
    // Each call replaces the full list, so an empty one clears the markers in the view. The
    // pointers must not be null, as they are dereferenced unchecked.
    m_markerPositions.clear();
    for (PositionMarker* marker : markers)
        m_markerPositions.push_back(marker->GetPositionMarker()->GetPosition());
    View().SetPositionMarkers(m_markerPositions);
}

void LineProfileOverlay::SetRangeMarkers(const std::vector<RangeMarker*>& markers)
{
    m_markerRanges.clear();
    for (RangeMarker* marker : markers)
        m_markerRanges.push_back(marker->GetRange()->GetRange());
    View().SetRangeMarkers(m_markerRanges);
}

} // namespace Qyr::Oskel::DataModel
