#pragma once
// The line-profile and radial-profile overlays of an image display: a line with a width, or an
// arc (two points and an angle), with the positions and ranges of their profile's markers. No
// traits; two points reach the view as one line value.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Presenter/Presenter.h"
#include "presenters/BindingTables.h"
#include "presenters/Overlay.h"

#include <utility>
#include <vector>

namespace Qyr::Oskel::Types {
// The two end points of a line or arc, first then second.
struct LineValue
{
    Imaging::coordinate<double> first;
    Imaging::coordinate<double> second;
    friend bool operator==(const LineValue&, const LineValue&) = default;
};
using RangePairs = std::vector<std::pair<double, double>>;
} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT ILineOverlay : public IOverlay
{
public:
    ~ILineOverlay() override;
    virtual void LineChanged(const Imaging::coordinate<double>& first, const Imaging::coordinate<double>& second) = 0;
    virtual void WidthChanged(double width) = 0;
};
class EXPERIMENT_EXPORT IRadialOverlay : public IOverlay
{
public:
    ~IRadialOverlay() override;
    virtual void ArcChanged(const Imaging::coordinate<double>& first, const Imaging::coordinate<double>& second,
                            double angle) = 0;
    virtual void CenterOnImage() = 0;
    virtual void CenterOnDiffractionPattern() = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT ILineOverlay : public IOverlay
{
public:
    ~ILineOverlay() override;
    virtual void SetLine(const Types::LineValue& line) = 0;
    virtual void SetWidth(double width) = 0;
    virtual void SetPositionMarkers(const std::vector<double>& positions) = 0;
    virtual void SetRangeMarkers(const Types::RangePairs& ranges) = 0;
    virtual void LockLine() = 0;
};
class EXPERIMENT_EXPORT IRadialOverlay : public IOverlay
{
public:
    ~IRadialOverlay() override;
    virtual void SetArc(const Types::LineValue& line, double angle) = 0;
    virtual void SetPositionMarkers(const std::vector<double>& positions) = 0;
    virtual void SetRangeMarkers(const Types::RangePairs& ranges) = 0;
    virtual void LockLine() = 0;
    virtual void SetDiffractionPatternMode(bool on) = 0;
};
} // namespace Qyr::Oskel::View

QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::ILineOverlay);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::ILineOverlay);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::Model::IRadialOverlay);
QYR_DECLARE_TRAIT_TABLE(Qyr::Oskel::View::IRadialOverlay);

namespace Qyr::Oskel::Presenter {

// The view-side list of ranges, member by member and in order.
EXPERIMENT_EXPORT Types::RangePairs RangePairs(const std::vector<Imaging::range<double>>& ranges);

class EXPERIMENT_EXPORT LineOverlayModel : public Threading::ModelSource<Model::ILineOverlay>
{
};
class EXPERIMENT_EXPORT LineOverlayView : public Threading::ViewSource<View::ILineOverlay>
{
public:
    void SetLine(const Imaging::coordinate<double>& first, const Imaging::coordinate<double>& second);
    void SetWidth(double width);
    void SetPositionMarkers(const std::vector<double>& positions);
    void SetRangeMarkers(const std::vector<Imaging::range<double>>& ranges);
    void LockLine();
};
class EXPERIMENT_EXPORT LineOverlay : public OverlayPresenter<LineOverlayModel, LineOverlayView>
{
};

class EXPERIMENT_EXPORT RadialOverlayModel : public Threading::ModelSource<Model::IRadialOverlay>
{
};
class EXPERIMENT_EXPORT RadialOverlayView : public Threading::ViewSource<View::IRadialOverlay>
{
public:
    void SetArc(const Imaging::coordinate<double>& first, const Imaging::coordinate<double>& second, double angle);
    void SetPositionMarkers(const std::vector<double>& positions);
    void SetRangeMarkers(const std::vector<Imaging::range<double>>& ranges);
    void LockLine();
    void SetDiffractionPatternMode(bool on);
};
class EXPERIMENT_EXPORT RadialOverlay : public OverlayPresenter<RadialOverlayModel, RadialOverlayView>
{
};

} // namespace Qyr::Oskel::Presenter
