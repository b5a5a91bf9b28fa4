#pragma once
// LineProfileOverlay: shows the line of an intensity line profile (end points and width) on an
// image display, with the positions and ranges of the profile's markers. The profile holds the
// geometry: the view's edits come back as commands that set the profile's data. The line is sent
// to the view once, at construction; afterwards its changes come from the view. Worker thread.

#include "ExperimentExport.h"

#include "Overlays/Overlay.h"
#include "presenters/ProfileOverlays.h"

#include <fastsignals/signal.h>

#include <memory>
#include <vector>

namespace Qyr::Oskel::DataModel {

class LineProfile;
class PositionMarker;
class RangeMarker;

class EXPERIMENT_EXPORT LineProfileOverlay : public Overlay,
                                             public Threading::Model<Qyr::Oskel::Model::ILineOverlay, Presenter::LineOverlay>
{
public:
    // The profile is not owned and must outlive the overlay.
    LineProfileOverlay(Experiment& experiment, Threading::BackgroundWorker& worker, LineProfile& line);
    ~LineProfileOverlay() override;
    LineProfileOverlay(const LineProfileOverlay&) = delete;
    LineProfileOverlay& operator=(const LineProfileOverlay&) = delete;

    LineProfile& GetLine() const { return m_line; }
    std::shared_ptr<Presenter::Overlay> GetPresenter() override;
    // The view no longer lets the user move the line.
    void LockLine();

    // The view's edits: one keeps the width, the other the end points.
    void LineChanged(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2) override;
    void WidthChanged(double width) override;

private:
    void SetPositionMarkers(const std::vector<PositionMarker*>& markers);
    void SetRangeMarkers(const std::vector<RangeMarker*>& markers);

    LineProfile& m_line;
    Threading::ModelAttachment m_attachment;
    fastsignals::scoped_connection m_positionMarkerConnection;
    fastsignals::scoped_connection m_rangeMarkerConnection;
    std::vector<double> m_markerPositions;
    std::vector<Imaging::range<double>> m_markerRanges;
};

} // namespace Qyr::Oskel::DataModel
