/*
 * Turns presenter-side calls of the line and radial overlays into calls on their view interfaces.
 * Each setter makes one Invoke, regrouping its arguments where the view expects another shape: two
 * points become one LineValue, and marker ranges become number pairs through RangePairs. The trait
 * tables and destructors of the four overlay interfaces are defined here too.
 */
#include "presenters/ProfileOverlays.h"

#include "presenters/Markers.h"

namespace Qyr::Oskel {
Model::ILineOverlay::~ILineOverlay() = default;
Model::IRadialOverlay::~IRadialOverlay() = default;
View::ILineOverlay::~ILineOverlay() = default;
View::IRadialOverlay::~IRadialOverlay() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

// One table per interface, each made from that interface's type. An interface added to this group
// needs its own definition here and a matching declaration in the header.
template <>
QYR_TRAIT_TABLE(Model::ILineOverlay) = Traits::Bindings::MakeTable<Model::ILineOverlay>();
template <>
QYR_TRAIT_TABLE(View::ILineOverlay) = Traits::Bindings::MakeTable<View::ILineOverlay>();
template <>
QYR_TRAIT_TABLE(Model::IRadialOverlay) = Traits::Bindings::MakeTable<Model::IRadialOverlay>();
template <>
QYR_TRAIT_TABLE(View::IRadialOverlay) = Traits::Bindings::MakeTable<View::IRadialOverlay>();
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

Types::RangePairs RangePairs(const std::vector<Imaging::range<double>>& ranges)
{
    Types::RangePairs pairs;
    // Reserving the final size avoids reallocation while the pairs are appended. An empty input
    // gives an empty list, and duplicates or overlapping ranges are kept as they come.
    pairs.reserve(ranges.size());
    for (const auto& range : ranges)
        pairs.push_back(RangePair(range));
    return pairs;
}

void LineOverlayView::SetLine(const Imaging::coordinate<double>& first, const Imaging::coordinate<double>& second)
{
    // Both end points travel in one call, so a view is never handed a new first point with an old
    // second one.
    Invoke(&View::ILineOverlay::SetLine, Types::LineValue{first, second});
}
void LineOverlayView::SetWidth(double width)
{
    Invoke(&View::ILineOverlay::SetWidth, width);
}
void LineOverlayView::SetPositionMarkers(const std::vector<double>& positions)
{
    Invoke(&View::ILineOverlay::SetPositionMarkers, positions);
}
void LineOverlayView::SetRangeMarkers(const std::vector<Imaging::range<double>>& ranges)
{
    Invoke(&View::ILineOverlay::SetRangeMarkers, RangePairs(ranges));
}
void LineOverlayView::LockLine()
{
    Invoke(&View::ILineOverlay::LockLine);
}

void RadialOverlayView::SetArc(const Imaging::coordinate<double>& first, const Imaging::coordinate<double>& second,
                               double angle)
{
    // Only the two points go into the line value; the angle stays a separate argument because
    // LineValue has no place for it.
    Invoke(&View::IRadialOverlay::SetArc, Types::LineValue{first, second}, angle);
}
void RadialOverlayView::SetPositionMarkers(const std::vector<double>& positions)
{
    Invoke(&View::IRadialOverlay::SetPositionMarkers, positions);
}
void RadialOverlayView::SetRangeMarkers(const std::vector<Imaging::range<double>>& ranges)
{
    // Uses the same conversion as the line overlay, so both kinds of view receive ranges in the
    // same form.
    Invoke(&View::IRadialOverlay::SetRangeMarkers, RangePairs(ranges));
}
void RadialOverlayView::LockLine()
{
    Invoke(&View::IRadialOverlay::LockLine);
}
void RadialOverlayView::SetDiffractionPatternMode(bool on)
{
    Invoke(&View::IRadialOverlay::SetDiffractionPatternMode, on);
}

} // namespace Qyr::Oskel::Presenter
