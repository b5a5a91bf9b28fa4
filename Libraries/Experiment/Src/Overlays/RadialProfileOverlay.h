#pragma once
// RadialProfileOverlay: shows the arc of a radial profile (two points and an angle) on an image
// display, with the positions and ranges of the profile's markers, and relays the view's two
// centring requests to the radial profile operation. The profile holds the geometry; changes made
// elsewhere reach the view, the view's own edits are not echoed back. Worker thread.

#include "ExperimentExport.h"

#include "Overlays/Overlay.h"
#include "presenters/ProfileOverlays.h"

#include <fastsignals/signal.h>

#include <atomic>
#include <memory>
#include <vector>

namespace Qyr::Oskel::DataModel {

class PositionMarker;
class RadialProfile;
class RangeMarker;

class EXPERIMENT_EXPORT RadialProfileOverlay
    : public Overlay,
      public Threading::Model<Qyr::Oskel::Model::IRadialOverlay, Presenter::RadialOverlay>
{
public:
    // The arc is not owned and must outlive the overlay.
    RadialProfileOverlay(Experiment& experiment, Threading::BackgroundWorker& worker, RadialProfile& arc);
    ~RadialProfileOverlay() override;
    RadialProfileOverlay(const RadialProfileOverlay&) = delete;
    RadialProfileOverlay& operator=(const RadialProfileOverlay&) = delete;

    RadialProfile& GetArc() const { return m_arc; }
    std::shared_ptr<Presenter::Overlay> GetPresenter() override;
    void LockLine();

    // The slots run on the thread that raises the request: the model's thread, where the view's
    // calls arrive.
    fastsignals::connection ConnectCenterOnImageRequestSignal(fastsignals::function<void()> slot);
    fastsignals::connection ConnectCenterOnDiffractionPatternRequestSignal(fastsignals::function<void()> slot);

    // Whether the shown image is a diffraction pattern (the view offers the pattern centring only
    // then); the radial profile operation tells it whenever its input image changes.
    void SetDiffractionPatternMode(bool on);
    bool GetDiffractionPatternMode() const;

    // The view's commands.
    // A user edit of the arc: stored in the profile without being echoed back to the view.
    void ArcChanged(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2, double angle) override;
    void CenterOnImage() override;
    void CenterOnDiffractionPattern() override;

private:
    void SetPositionMarkers(const std::vector<PositionMarker*>& markers);
    void SetRangeMarkers(const std::vector<RangeMarker*>& markers);
    void RefreshArc();
    fastsignals::connection ConnectArcRefresh();

    RadialProfile& m_arc;
    Threading::ModelAttachment m_attachment;
    fastsignals::scoped_connection m_positionMarkerConnection;
    fastsignals::scoped_connection m_rangeMarkerConnection;
    fastsignals::scoped_connection m_dataConnection;
    std::vector<double> m_markerPositions;
    std::vector<Imaging::range<double>> m_markerRanges;
    fastsignals::signal<void()> m_centerOnImage;
    fastsignals::signal<void()> m_centerOnDiffractionPattern;
    std::atomic<bool> m_diffractionPatternMode{false};
};

} // namespace Qyr::Oskel::DataModel
