#pragma once
// The model objects of intensity profiles drawn on an image: a line profile samples along a line
// of a width, a radial profile around a centre within a sector of an angle. Both keep the markers
// their profile plot shows (not owned) and fire a signal for every change.

#include "Data/Shapes.h"

#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class PositionMarker;
class RangeMarker;

namespace ProfileDetail {
// The markers a profile plot shows (not owned), their change signals, and the profile's label
// and destroyed signals: what line and radial profiles share.
class EXPERIMENT_EXPORT ProfileMarkers {
public:
    void SetPositionMarkers(const std::vector<PositionMarker*>& markers);
    void SetRangeMarkers(const std::vector<RangeMarker*>& markers);

    fastsignals::signal<void(const std::vector<PositionMarker*>&)> positionMarkersChanged;
    fastsignals::signal<void(const std::vector<RangeMarker*>&)> rangeMarkersChanged;
    fastsignals::signal<void(const std::wstring&)> labelChanged;
    mutable fastsignals::signal<void()> destroyed;
    std::vector<PositionMarker*> positionMarkers;
    std::vector<RangeMarker*> rangeMarkers;
};
} // namespace ProfileDetail

class EXPERIMENT_EXPORT LineProfile : public Line {
public:
    LineProfile(Experiment& experiment, const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2,
                double width, const std::wstring& label);
    ~LineProfile() override;

    // Unchanged points and width (exact comparison): nothing. Else stores, reports and fires the
    // line's own changed signal.
    void SetData(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2, double width);
    double GetWidth() const { return m_width; }

    std::wstring GetLabel() { return m_label; }
    // Reports and fires even when the label is the one held.
    void SetLabel(const std::wstring& label);

    std::vector<PositionMarker*> GetPositionMarkers() { return m_markers.positionMarkers; }
    std::vector<RangeMarker*> GetRangeMarkers() const { return m_markers.rangeMarkers; }
    // Marker changes are not modifications of the document.
    void SetPositionMarkers(const std::vector<PositionMarker*>& markers);
    void SetRangeMarkers(const std::vector<RangeMarker*>& markers);

    // Tells the holders of this profile to let go; its owner calls it before removing it.
    void NotifyDestruction();

    fastsignals::connection ConnectLabelChangedSignal(fastsignals::function<void(const std::wstring&)> slot);
    fastsignals::connection ConnectPositionMarkerChangedSignal(
        fastsignals::function<void(const std::vector<PositionMarker*>&)> slot);
    fastsignals::connection ConnectRangeMarkerChangedSignal(fastsignals::function<void(const std::vector<RangeMarker*>&)> slot);
    fastsignals::connection ConnectLineProfileDestroyedSignal(fastsignals::function<void()> slot);

private:
    ProfileDetail::ProfileMarkers m_markers;
    double m_width;
    std::wstring m_label;
};

class EXPERIMENT_EXPORT RadialProfile : public Line {
public:
    // Compares points and angle with this relative tolerance (2^-52).
    static constexpr double DataTolerance = 2.220446049250313e-16;

    RadialProfile(Experiment& experiment, const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2,
                  double angle, const std::wstring& label);
    ~RadialProfile() override;

    // All five values nearly equal to the held ones: nothing. Else stores, reports and fires the
    // profile's own data-changed signal (not the line's).
    void SetData(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2, double angle);
    double GetAngle() const { return m_angle; }

    std::wstring GetLabel() { return m_label; }
    void SetLabel(const std::wstring& label);

    std::vector<PositionMarker*> GetPositionMarkers() { return m_markers.positionMarkers; }
    std::vector<RangeMarker*> GetRangeMarkers() { return m_markers.rangeMarkers; }
    void SetPositionMarkers(const std::vector<PositionMarker*>& markers);
    void SetRangeMarkers(const std::vector<RangeMarker*>& markers);

    void NotifyDestruction() const;

    fastsignals::connection ConnectLabelChangedSignal(fastsignals::function<void(const std::wstring&)> slot);
    fastsignals::connection ConnectPositionMarkerChangedSignal(
        fastsignals::function<void(const std::vector<PositionMarker*>&)> slot);
    fastsignals::connection ConnectRangeMarkerChangedSignal(fastsignals::function<void(const std::vector<RangeMarker*>&)> slot);
    fastsignals::connection ConnectRadialProfileDataChangedSignal(fastsignals::function<void()> slot);
    fastsignals::connection ConnectRadialProfileDestroyedSignal(fastsignals::function<void()> slot);

private:
    fastsignals::signal<void()> m_dataChanged;
    ProfileDetail::ProfileMarkers m_markers;
    double m_angle;
    std::wstring m_label;
};

} // namespace Qyr::Oskel::DataModel
