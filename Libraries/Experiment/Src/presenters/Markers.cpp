/*
 * Builds the trait tables of the range and position markers and forwards their view calls through
 * Invoke. A range is first turned into a pair, while statistics and positions are passed on as
 * given.
 */
#include "presenters/Markers.h"

namespace Qyr::Oskel {
Model::IRangeMarker::~IRangeMarker() = default;
View::IRangeMarker::~IRangeMarker() = default;
Presenter::PositionMarkerTraits::PositionMarkerTraits() = default;
Presenter::PositionMarkerTraits::~PositionMarkerTraits() = default;
Model::IPositionMarker::~IPositionMarker() = default;
View::IPositionMarker::~IPositionMarker() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

// Range markers have no traits, so their tables are empty; the position marker tables bind m_label
// on both sides.
template <>
QYR_TRAIT_TABLE(Model::IRangeMarker) = Traits::Bindings::MakeTable<Model::IRangeMarker>();
template <>
QYR_TRAIT_TABLE(View::IRangeMarker) = Traits::Bindings::MakeTable<View::IRangeMarker>();
template <>
QYR_TRAIT_TABLE(Model::IPositionMarker) =
    Traits::Bindings::MakeTable<Model::IPositionMarker>(QYR_TRAIT(Model, IPositionMarker, m_label));
template <>
QYR_TRAIT_TABLE(View::IPositionMarker) =
    Traits::Bindings::MakeTable<View::IPositionMarker>(QYR_TRAIT(View, IPositionMarker, m_label));
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

// Copies the bounds without ordering them: 2.0 to 5.5 gives (2.0, 5.5), and a range with minimum 5
// and maximum 2 gives (5, 2).
std::pair<double, double> RangePair(const Imaging::range<double>& range)
{
    return {range.minimum, range.maximum};
}

void RangeMarkerView::SetRange(const Imaging::range<double>& range)
{
    Invoke(&View::IRangeMarker::SetRange, RangePair(range));
}

void RangeMarkerView::SetSpectraStatistics(const Types::SpectraStatistics& statistics)
{
    Invoke(&View::IRangeMarker::SetSpectraStatistics, statistics);
}

void PositionMarkerView::SetPosition(double position)
{
    Invoke(&View::IPositionMarker::SetPosition, position);
}

} // namespace Qyr::Oskel::Presenter
