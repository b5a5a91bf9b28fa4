/*
 * Stores the shape, label and markers of intensity profiles and announces changes through signals.
 * The setters write the new values first, then mark the profile as modified where the document is
 * affected, and fire last, so a slot that reads the profile back sees the finished state. The
 * markers and the label and destroyed signals live in a ProfileMarkers member, while the points
 * belong to the Line base. Slots run inside the setter call.
 */
#include "Profiles/Profiles.h"

namespace Qyr::Oskel::DataModel {

void ProfileDetail::ProfileMarkers::SetPositionMarkers(const std::vector<PositionMarker*>& markers)
{
    // A caller may pass the held list itself, say after editing it in place; then there is nothing
    // to copy and just the signal below goes out.
    if (&markers != &positionMarkers)
        positionMarkers = markers;
    // Fires even when the list equals the old one, and hands out the held list, not the argument.
    positionMarkersChanged(positionMarkers);
}

void ProfileDetail::ProfileMarkers::SetRangeMarkers(const std::vector<RangeMarker*>& markers)
{
    if (&markers != &rangeMarkers)
        rangeMarkers = markers;
    rangeMarkersChanged(rangeMarkers);
}

// Line profile -----------------------------------------------------------------------------------

LineProfile::LineProfile(Experiment& experiment, const Imaging::coordinate<double>& p1,
                         const Imaging::coordinate<double>& p2, double width, const std::wstring& label)
    : Line(experiment, p1, p2)
    , m_width(width)
    , m_label(label)
{
}

LineProfile::~LineProfile() = default;

void LineProfile::SetData(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2, double width)
{
    // A NaN width never equals itself, so it counts as a change on every call.
    if (GetP1ByRef() == p1 && GetP2ByRef() == p2 && m_width == width)
        return;
    GetP1ByRef() = p1;
    GetP2ByRef() = p2;
    m_width = width;
    SetModified(std::string("Qyr::Oskel::DataModel::LineProfile::SetData"));
    // Fired after all three values are stored; fired earlier, a slot could see new points with the
    // old width.
    GetLineChangedSignal()();
}

void LineProfile::SetLabel(const std::wstring& label)
{
    m_label = label;
    SetModified(std::string("Qyr::Oskel::DataModel::LineProfile::SetLabel"));
    m_markers.labelChanged(m_label);
}

void LineProfile::SetPositionMarkers(const std::vector<PositionMarker*>& markers)
{
    m_markers.SetPositionMarkers(markers);
}

void LineProfile::SetRangeMarkers(const std::vector<RangeMarker*>& markers)
{
    m_markers.SetRangeMarkers(markers);
}

// The destructor fires nothing, so slots hear of the profile's end only through this call, made
// while the profile is still whole.
void LineProfile::NotifyDestruction()
{
    m_markers.destroyed();
}

fastsignals::connection LineProfile::ConnectLabelChangedSignal(fastsignals::function<void(const std::wstring&)> slot)
{
    return m_markers.labelChanged.connect(std::move(slot));
}

fastsignals::connection LineProfile::ConnectPositionMarkerChangedSignal(
    fastsignals::function<void(const std::vector<PositionMarker*>&)> slot)
{
    return m_markers.positionMarkersChanged.connect(std::move(slot));
}

fastsignals::connection LineProfile::ConnectRangeMarkerChangedSignal(
    fastsignals::function<void(const std::vector<RangeMarker*>&)> slot)
{
    return m_markers.rangeMarkersChanged.connect(std::move(slot));
}

fastsignals::connection LineProfile::ConnectLineProfileDestroyedSignal(fastsignals::function<void()> slot)
{
    return m_markers.destroyed.connect(std::move(slot));
}

// Radial profile ---------------------------------------------------------------------------------

RadialProfile::RadialProfile(Experiment& experiment, const Imaging::coordinate<double>& p1,
                             const Imaging::coordinate<double>& p2, double angle, const std::wstring& label)
    : Line(experiment, p1, p2)
    , m_angle(angle)
    , m_label(label)
{
}

RadialProfile::~RadialProfile() = default;

void RadialProfile::SetData(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2, double angle)
{
    // References into the Line base: they are compared with the new points first and written
    // through below.
    auto& first = GetP1ByRef();
    auto& second = GetP2ByRef();
    // All five must match; one value outside the tolerance replaces the whole set. With the angle
    // at 90, a new angle of 90.000001 differs by about 1.1e-8 of its size, far above 2.2e-16, and
    // so counts as a change.
    const bool unchanged = Imaging::AlmostEqual(p1.x, first.x, DataTolerance)
                           && Imaging::AlmostEqual(p1.y, first.y, DataTolerance)
                           && Imaging::AlmostEqual(p2.x, second.x, DataTolerance)
                           && Imaging::AlmostEqual(p2.y, second.y, DataTolerance)
                           && Imaging::AlmostEqual(angle, m_angle, DataTolerance);
    if (unchanged)
        return;
    m_angle = angle;
    first = p1;
    second = p2;
    SetModified(std::string("Qyr::Oskel::DataModel::RadialProfile::SetData"));
    m_dataChanged();
}

void RadialProfile::SetLabel(const std::wstring& label)
{
    m_label = label;
    SetModified(std::string("Qyr::Oskel::DataModel::RadialProfile::SetLabel"));
    m_markers.labelChanged(m_label);
}

void RadialProfile::SetPositionMarkers(const std::vector<PositionMarker*>& markers)
{
    m_markers.SetPositionMarkers(markers);
}

void RadialProfile::SetRangeMarkers(const std::vector<RangeMarker*>& markers)
{
    m_markers.SetRangeMarkers(markers);
}

// Can be called on a const profile; this compiles because the destroyed signal is a mutable member
// of ProfileMarkers.
void RadialProfile::NotifyDestruction() const
{
    m_markers.destroyed();
}

fastsignals::connection RadialProfile::ConnectLabelChangedSignal(fastsignals::function<void(const std::wstring&)> slot)
{
    return m_markers.labelChanged.connect(std::move(slot));
}

fastsignals::connection RadialProfile::ConnectPositionMarkerChangedSignal(
    fastsignals::function<void(const std::vector<PositionMarker*>&)> slot)
{
    return m_markers.positionMarkersChanged.connect(std::move(slot));
}

fastsignals::connection RadialProfile::ConnectRangeMarkerChangedSignal(
    fastsignals::function<void(const std::vector<RangeMarker*>&)> slot)
{
    return m_markers.rangeMarkersChanged.connect(std::move(slot));
}

fastsignals::connection RadialProfile::ConnectRadialProfileDataChangedSignal(fastsignals::function<void()> slot)
{
    return m_dataChanged.connect(std::move(slot));
}

fastsignals::connection RadialProfile::ConnectRadialProfileDestroyedSignal(fastsignals::function<void()> slot)
{
    return m_markers.destroyed.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel
