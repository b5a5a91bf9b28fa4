/*
 * Keeps a view of a radial profile's arc and markers in step with the profile. Changes of the
 * profile travel through three signal connections to the view; edits by the user come in through
 * ArcChanged and are stored in the profile with the arc connection cut. The centring requests are
 * passed on to whoever connected to the two signals. The callbacks capture this overlay and the
 * profile outlives it, so they must be gone before it is.
 */
#include "Overlays/RadialProfileOverlay.h"

#include "Markers/Markers.h"
#include "Overlays/MarkerOverlays.h"
#include "Profiles/Profiles.h"

namespace Qyr::Oskel::DataModel {

RadialProfileOverlay::RadialProfileOverlay(Experiment& experiment, Threading::BackgroundWorker& worker,
                                           RadialProfile& arc)
    : Overlay(experiment),
      Threading::Model<Qyr::Oskel::Model::IRadialOverlay, Presenter::RadialOverlay>(
          std::make_shared<Presenter::RadialOverlay>()),
      m_arc(arc)
{
    m_attachment = Threading::ModelSource<Qyr::Oskel::Model::IRadialOverlay>::Attach(worker, *this);
    // The view gets the current arc and markers once by hand, since the connections made below
    // report later changes only.
    RefreshArc();
    SetPositionMarkers(m_arc.GetPositionMarkers());
    SetRangeMarkers(m_arc.GetRangeMarkers());
    m_positionMarkerConnection = m_arc.ConnectPositionMarkerChangedSignal(
        [this](const std::vector<PositionMarker*>& markers) { SetPositionMarkers(markers); });
    m_rangeMarkerConnection = m_arc.ConnectRangeMarkerChangedSignal(
        [this](const std::vector<RangeMarker*>& markers) { SetRangeMarkers(markers); });
    m_dataConnection = ConnectArcRefresh();
}

RadialProfileOverlay::~RadialProfileOverlay()
{
    // Disconnected before the model is detached, so no change of the profile can call into an
    // overlay that is half taken down.
    m_dataConnection.disconnect();
    m_rangeMarkerConnection.disconnect();
    m_positionMarkerConnection.disconnect();
    Threading::ModelSource<Qyr::Oskel::Model::IRadialOverlay>::Detach(m_attachment);
}

std::shared_ptr<Presenter::Overlay> RadialProfileOverlay::GetPresenter()
{
    return Presenter();
}

void RadialProfileOverlay::LockLine()
{
    View().LockLine();
}

fastsignals::connection RadialProfileOverlay::ConnectCenterOnImageRequestSignal(fastsignals::function<void()> slot)
{
    return m_centerOnImage.connect(std::move(slot));
}

fastsignals::connection RadialProfileOverlay::ConnectCenterOnDiffractionPatternRequestSignal(
    fastsignals::function<void()> slot)
{
    return m_centerOnDiffractionPattern.connect(std::move(slot));
}

void RadialProfileOverlay::CenterOnImage()
{
    m_centerOnImage();
}

void RadialProfileOverlay::CenterOnDiffractionPattern()
{
    m_centerOnDiffractionPattern();
}

void RadialProfileOverlay::SetDiffractionPatternMode(bool on)
{
    // The flag is atomic, so GetDiffractionPatternMode can be called from another thread while
    // this one stores it.
    m_diffractionPatternMode = on;
    View().SetDiffractionPatternMode(on);
}

bool RadialProfileOverlay::GetDiffractionPatternMode() const
{
    return m_diffractionPatternMode;
}

void RadialProfileOverlay::ArcChanged(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2,
                                      double angle)
{
    // With the connection live, SetData would run RefreshArc and send the view the arc it has just
    // reported. Cutting it silences this overlay alone; other listeners of the profile still hear
    // the change.
    m_dataConnection.disconnect();
    m_arc.SetData(p1, p2, angle);
    m_dataConnection = ConnectArcRefresh();
}

void RadialProfileOverlay::RefreshArc()
{
    View().SetArc(m_arc.GetP1(), m_arc.GetP2(), m_arc.GetAngle());
}

fastsignals::connection RadialProfileOverlay::ConnectArcRefresh()
{
    return m_arc.ConnectRadialProfileDataChangedSignal([this] { RefreshArc(); });
}

void RadialProfileOverlay::SetPositionMarkers(const std::vector<PositionMarker*>& markers)
{
    // The list is rebuilt from scratch on each call, so a removed marker disappears and no markers
    // gives an empty list. The markers and their positions are dereferenced unchecked and must not
    // be null.
    m_markerPositions.clear();
    for (PositionMarker* marker : markers)
        m_markerPositions.push_back(marker->GetPositionMarker()->GetPosition());
    View().SetPositionMarkers(m_markerPositions);
}

void RadialProfileOverlay::SetRangeMarkers(const std::vector<RangeMarker*>& markers)
{
    m_markerRanges.clear();
    for (RangeMarker* marker : markers)
        m_markerRanges.push_back(marker->GetRange()->GetRange());
    View().SetRangeMarkers(m_markerRanges);
}

} // namespace Qyr::Oskel::DataModel
