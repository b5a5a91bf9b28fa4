#pragma once
// Range and position markers on spectrum and plot displays: the interface pairs IRangeMarker
// (no traits) and IPositionMarker (the label trait m_label), and their overlay presenters.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Presenter/Presenter.h"
#include "Types/EnergyCountStats.h"
#include "presenters/BindingTables.h"
#include "presenters/Overlay.h"
#include "presenters/PlotSeries.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::Oskel::Types {
// One spectrum shown with a range marker: its series presenter (not kept alive) and its count
// statistics in the marker's range.
struct SpectrumStatistics
{
    std::weak_ptr<Presenter::PlotSeries> spectrum;
    EnergyCountStats statistics;
};
using SpectraStatistics = std::vector<SpectrumStatistics>;
} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT IRangeMarker : public IOverlay
{
public:
    ~IRangeMarker() override;
    virtual void RangeChanged(const Imaging::range<double>& range) = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IRangeMarker : public IOverlay
{
public:
    ~IRangeMarker() override;
    virtual void SetRange(const std::pair<double, double>& range) = 0;
    virtual void SetSpectraStatistics(const Types::SpectraStatistics& statistics) = 0;
};
} // namespace Qyr::Oskel::View

namespace Qyr::Oskel::Presenter {
class EXPERIMENT_EXPORT PositionMarkerTraits
{
public:
    PositionMarkerTraits();
    virtual ~PositionMarkerTraits();
    Traits::Trait<std::wstring> m_label;
};
} // namespace Qyr::Oskel::Presenter

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT IPositionMarker : public IOverlay, public Presenter::PositionMarkerTraits
{
public:
    ~IPositionMarker() override;
    virtual void PositionChanged(double position) = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IPositionMarker : public IOverlay, public Presenter::PositionMarkerTraits
{
public:
    ~IPositionMarker() override;
    virtual void SetPosition(double position) = 0;
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IRangeMarker);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IRangeMarker);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IPositionMarker);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IPositionMarker);

namespace Qyr::Oskel::Presenter {

// The view-side form of a range: (low, high).
EXPERIMENT_EXPORT std::pair<double, double> RangePair(const Imaging::range<double>& range);

class EXPERIMENT_EXPORT RangeMarkerModel : public Threading::ModelSource<Model::IRangeMarker>
{
};
class EXPERIMENT_EXPORT RangeMarkerView : public Threading::ViewSource<View::IRangeMarker>
{
public:
    void SetRange(const Imaging::range<double>& range);
    void SetSpectraStatistics(const Types::SpectraStatistics& statistics);

    // The same call under the name the energy and background windows use.
    void SetCountStatistics(const Types::SpectraStatistics& statistics) { SetSpectraStatistics(statistics); }
};
class EXPERIMENT_EXPORT RangeMarker : public OverlayPresenter<RangeMarkerModel, RangeMarkerView>
{
};

class EXPERIMENT_EXPORT PositionMarkerModel : public Threading::ModelSource<Model::IPositionMarker>
{
};
class EXPERIMENT_EXPORT PositionMarkerView : public Threading::ViewSource<View::IPositionMarker>
{
public:
    void SetPosition(double position);
};
class EXPERIMENT_EXPORT PositionMarker : public OverlayPresenter<PositionMarkerModel, PositionMarkerView>
{
};

} // namespace Qyr::Oskel::Presenter
