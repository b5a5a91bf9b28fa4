/*
 * Draws a line or an arc on an image display, computes a profile for it from the image shown there
 * and plots the result in a plot display created for the purpose. Each constructor creates the
 * shape and the plot display, picks the image source and has Initialize wire them: the image goes
 * into an operation, its output into the plot, and marker changes in the plot go back to the
 * shape. A template base holds the pointers both profiles share and the code that does not depend
 * on the shape. Signals drive the end of a profile: closing the plot takes the overlay off the
 * image display, and the destruction of the shape removes the feature. Release undoes the wiring,
 * both from the destructor and from a constructor that fails halfway.
 */
#include "Features/ProfileFeatures.h"

#include "Displays/ImageDisplay.h"
#include "Displays/PlotDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Layout/IDisplayLayout.h"
#include "Operations/IntensityProfileOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/RadialProfileOperation.h"
#include "Overlays/LineProfileOverlay.h"
#include "Overlays/MarkerOverlays.h"
#include "Overlays/RadialProfileOverlay.h"
#include "Profiles/Profiles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace ProfileFeatureDetail {

// Compares addresses only and never looks into `display`, so it can be asked about a display that
// the layout has already dropped.
bool HoldsDisplay(Experiment& experiment, Display* display)
{
    const auto displays = experiment.GetDisplayLayout().GetDisplays();
    return std::find(displays.begin(), displays.end(), display) != displays.end();
}

// The same address test for operations: it guards both removing an operation and aborting one.
bool HoldsOperation(Experiment& experiment, Operation* operation)
{
    const auto operations = experiment.GetOperationNetwork().GetOperations();
    return std::find(operations.begin(), operations.end(), operation) != operations.end();
}

// A display without this capability is neither asked for a rendering mode nor followed in
// FollowComplexMode.
const Types::DisplayCapability g_complexImage{8};

} // namespace ProfileFeatureDetail

// Tells whether two coordinates differ by no more than rounding. The tolerance is relative to
// their size, so 0.1 + 0.2 and 0.3 are equal (difference about 5.6e-17, limit about 1.3e-16) while
// 0.5 and 0.5001 are not. A NaN equals nothing, since every comparison with it is false.
bool ProfileCoordinatesEqual(double a, double b)
{
    // Exact equality first: it settles 0 against 0, and equal infinities, whose difference would
    // be NaN.
    if (a == b)
        return true;
    const double epsilon = std::numeric_limits<double>::epsilon();   // 2^-52
    const double smallest = std::numeric_limits<double>::min();      // 2^-1022
    const double difference = std::fabs(a - b);
    // A relative limit means nothing next to zero. The limit here is 2^-52 * 2^-1022 = 2^-1074,
    // the smallest positive double, so a difference that is not zero does not pass: 0 and 1e-20
    // count as different.
    if (a == 0.0 || b == 0.0 || difference < smallest)
        return difference < epsilon * smallest;
    // The cap matters when the sum overflows. For 1e308 and 1.5e308 the sum is infinite and an
    // infinite limit would accept the difference of 5e307; capped, the limit is about 4e292 and
    // they stay different.
    return difference < epsilon * std::min(std::fabs(a) + std::fabs(b), std::numeric_limits<double>::max());
}

// ---- What both profiles share ------------------------------------------------------------------

template <class Shape, class ProfileOperation, class ShapeOverlay>
ProfileFeatureBase<Shape, ProfileOperation, ShapeOverlay>::ProfileFeatureBase(Experiment& experiment,
                                                                             Threading::BackgroundWorker& worker,
                                                                             Feature* parent, ImageDisplay& display)
    : Feature(experiment, worker, parent)
    , m_display(display)
{
}

// Does not call Release: each derived destructor does that itself, because the two profiles let go
// of their parts in a different order.
template <class Shape, class ProfileOperation, class ShapeOverlay>
ProfileFeatureBase<Shape, ProfileOperation, ShapeOverlay>::~ProfileFeatureBase() = default;

// The image output the profile is drawn on: the parent's output for the display, else the image
// the display itself shows (a display no feature produces). A profile without either would have
// nothing to compute from.
template <class Shape, class ProfileOperation, class ShapeOverlay>
IImageOutput& ProfileFeatureBase<Shape, ProfileOperation, ShapeOverlay>::Source(ImageDisplay& display, const char* feature)
{
    IImageOutput* source = GetParentImageOutput(display);
    if (!source)
        source = display.GetRawOutput();
    // Thrown while the constructor evaluates the arguments of Initialize: the shape and the plot
    // display exist by then, the operation does not. The constructor's catch block cleans up and
    // passes the exception on.
    if (!source)
        throw std::runtime_error(std::string(feature) + ": the display shows no image output to profile");
    return *source;
}

// Hands the display's current complex rendering mode to the operation and keeps following its
// changes. The operation must exist already. With `onlyWithMode`, a display that has no mode at
// this moment is not followed later either; the intensity profile passes false and the radial
// profile true.
template <class Shape, class ProfileOperation, class ShapeOverlay>
void ProfileFeatureBase<Shape, ProfileOperation, ShapeOverlay>::FollowComplexMode(ImageDisplay& display, bool onlyWithMode)
{
    if (!display.HasCapability(ProfileFeatureDetail::g_complexImage))
        return;
    const auto mode = display.GetComplexRenderingMode();
    if (mode)
        m_profileOperation->SetComplexRenderingMode(*mode);
    if (!mode && onlyWithMode)
        return;
    // The handler captures the operation, not the feature, so the connection has to end before the
    // operation is removed. Both Release methods keep that order.
    ProfileOperation* operation = m_profileOperation;
    m_complexModeConnection = display.ConnectToComplexRenderingModeChanged(
        [operation](const Types::ComplexRenderingMode& changed) { operation->SetComplexRenderingMode(changed); });
}

template <class Shape, class ProfileOperation, class ShapeOverlay>
void ProfileFeatureBase<Shape, ProfileOperation, ShapeOverlay>::ConnectPlotClosing()
{
    m_plotClosingConnection = m_plotDisplay->ConnectClosingSignal([this] {
        // Removing the overlay can end the shape, which removes this feature: nothing of it is
        // touched afterwards.
        Overlay* overlay = m_overlay;
        // Cleared before the removal, so that code reached through it, or a second closing signal,
        // finds no overlay to remove again.
        m_overlay = nullptr;
        if (overlay)
            m_display.RemoveOverlay(*overlay);
    });
}

// Safe to call twice or on a feature that never got its plot display: the pointer is null then.
// The layout is asked as well, because the display may have been closed on its own, and removing
// it again would act on a display the experiment no longer holds.
template <class Shape, class ProfileOperation, class ShapeOverlay>
void ProfileFeatureBase<Shape, ProfileOperation, ShapeOverlay>::RemovePlotDisplay()
{
    Experiment& experiment = GetExperiment();
    if (m_plotDisplay && ProfileFeatureDetail::HoldsDisplay(experiment, m_plotDisplay))
        experiment.RemoveDisplay(m_plotDisplay);
    m_plotDisplay = nullptr;
}

// False for a null pointer and for an operation the network has already dropped; in both cases
// Release must not touch the operation.
template <class Shape, class ProfileOperation, class ShapeOverlay>
bool ProfileFeatureBase<Shape, ProfileOperation, ShapeOverlay>::HoldsOperation() const
{
    return m_profileOperation && ProfileFeatureDetail::HoldsOperation(GetExperiment(), m_profileOperation);
}

// Answers from the operation, so it is valid only between Initialize and Release.
template <class Shape, class ProfileOperation, class ShapeOverlay>
IImageOutput& ProfileFeatureBase<Shape, ProfileOperation, ShapeOverlay>::GetImageSource() const
{
    return m_profileOperation->Source();
}

// The plot display finds the curve by the address of the operation's output. This and the two
// getters below therefore need both the plot display and the operation, and neither is checked.
template <class Shape, class ProfileOperation, class ShapeOverlay>
QColor ProfileFeatureBase<Shape, ProfileOperation, ShapeOverlay>::GetProfileColor()
{
    return m_plotDisplay->GetProfileColor(&m_profileOperation->Output());
}

template <class Shape, class ProfileOperation, class ShapeOverlay>
std::wstring ProfileFeatureBase<Shape, ProfileOperation, ShapeOverlay>::GetProfileLabel()
{
    return m_plotDisplay->GetProfileLabel(&m_profileOperation->Output());
}

template <class Shape, class ProfileOperation, class ShapeOverlay>
bool ProfileFeatureBase<Shape, ProfileOperation, ShapeOverlay>::GetProfilePrimaryAxis() const
{
    return m_plotDisplay->GetProfilePrimaryAxis(&m_profileOperation->Output());
}

// Takes the same path as the signal handlers set up in ConnectMarker: the shape keeps the markers,
// the feature stores none.
template <class Shape, class ProfileOperation, class ShapeOverlay>
void ProfileFeatureBase<Shape, ProfileOperation, ShapeOverlay>::PositionMarkerChanged(const std::vector<PositionMarker*>& markers)
{
    m_shape->SetPositionMarkers(markers);
}

template <class Shape, class ProfileOperation, class ShapeOverlay>
void ProfileFeatureBase<Shape, ProfileOperation, ShapeOverlay>::RangeMarkerChanged(const std::vector<RangeMarker*>& markers)
{
    m_shape->SetRangeMarkers(markers);
}

// Read from the shape each time, so a line or arc changed after construction gives its present
// point, not the one passed to the constructor.
template <class Shape, class ProfileOperation, class ShapeOverlay>
Imaging::coordinate<double> ProfileFeatureBase<Shape, ProfileOperation, ShapeOverlay>::GetP1() const
{
    return m_shape->GetP1();
}

template <class Shape, class ProfileOperation, class ShapeOverlay>
Imaging::coordinate<double> ProfileFeatureBase<Shape, ProfileOperation, ShapeOverlay>::GetP2() const
{
    return m_shape->GetP2();
}

// The template's methods are defined in this source file, so other source files can link only
// against the instantiations made here. A further kind of profile needs its own line.
template class ProfileFeatureBase<LineProfile, IntensityProfileOperation, LineProfileOverlay>;
template class ProfileFeatureBase<RadialProfile, RadialProfileOperation, RadialProfileOverlay>;

// ---- Intensity profile ------------------------------------------------------------------------

IntensityProfileFeature::IntensityProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                 Feature* parent, ImageDisplay& display,
                                                 const Imaging::coordinate<double>& p1,
                                                 const Imaging::coordinate<double>& p2, double width)
    : ProfileFeatureBase(experiment, worker, parent, display)
{
    // For a display labelled `Scan` this gives `IntensityProfile(Scan)`, used for both the line
    // and the plot display.
    const std::wstring label = L"IntensityProfile(" + display.GetLabel() + L")";
    try {
        m_shape = experiment.CreateLine(p1, p2, width, label);
        m_plotDisplay = experiment.CreatePlotDisplay(label, 0, true, "");
        Initialize(display, Source(display, "IntensityProfileFeature"), true);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the parts made so
        // far are released here.
        Release();
        throw;
    }
}

IntensityProfileFeature::IntensityProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                 Feature* parent, ImageDisplay& display,
                                                 const IntensityProfileFeatureContext& context)
    : ProfileFeatureBase(experiment, worker, parent, display)
{
    try {
        m_shape = experiment.CreateLine(context.start, context.end, context.width, context.label);
        m_plotDisplay = experiment.CreatePlotDisplay(context.plotDisplayContext);
        // The stored plot display already has its markers, while the connections made in
        // Initialize report only later changes. The line is therefore given the present markers by
        // hand.
        m_shape->SetPositionMarkers(m_plotDisplay->GetPositionMarkerOverlays());
        m_shape->SetRangeMarkers(m_plotDisplay->GetRangeMarkerOverlays());
        Initialize(display, Source(display, "IntensityProfileFeature"), false);
    } catch (...) {
        Release();
        throw;
    }
}

IntensityProfileFeature::~IntensityProfileFeature()
{
    Release();
}

// Works on a half-built feature and when called again, since the display and the operation are
// checked before use. The line and the overlay are only forgotten here; the display and the
// operation are removed from the experiment if it still holds them.
void IntensityProfileFeature::Release()
{
    // Runs while the closing handler is still connected, so a closing signal raised by this
    // removal can still take the overlay off the image display. The overlay pointer must not be
    // cleared before this.
    RemovePlotDisplay();
    m_shapeDestroyedConnection.disconnect();
    m_plotClosingConnection.disconnect();
    m_complexModeConnection.disconnect();
    m_overlay = nullptr;
    m_shape = nullptr;
    if (HoldsOperation())
        GetExperiment().RemoveOperation(m_profileOperation);
    m_profileOperation = nullptr;
}

void IntensityProfileFeature::ConnectMarker()
{
    // Not kept: the connections live as long as the plot display.
    LineProfile* line = m_shape;
    m_plotDisplay->ConnectPositionMarkerChanged(
        [line](const std::vector<PositionMarker*>& markers) { line->SetPositionMarkers(markers); });
    m_plotDisplay->ConnectRangeMarkerChanged(
        [line](const std::vector<RangeMarker*>& markers) { line->SetRangeMarkers(markers); });
}

// Needs the line and the plot display to exist. `isNew` is only passed on to the overlay: true for
// a profile just drawn, false for a stored one.
void IntensityProfileFeature::Initialize(ImageDisplay& display, IImageOutput& source, bool isNew)
{
    ConnectMarker();
    m_profileOperation = GetExperiment().GetOperationNetwork().CreateOperation<IntensityProfileOperation>(*m_shape);
    // Comes before the source is connected, so the operation already has the display's mode when
    // it gets its image.
    FollowComplexMode(display, false);
    m_profileOperation->Connect(source);
    m_plotDisplay->Connect(m_profileOperation->Output(), L"ProfileOutput", true, QColor(Qt::black), true);
    m_overlay = display.AddLineProfileOverlay(*m_shape, isNew);
    // Removing the feature can destroy it, so the handler does nothing after the call.
    m_shapeDestroyedConnection =
        m_shape->ConnectLineProfileDestroyedSignal([this] { GetFeatureNetwork().RemoveFeature(this); });
    ConnectPlotClosing();
}

double IntensityProfileFeature::GetWidth() const
{
    return m_shape->GetWidth();
}

// ---- Radial profile ---------------------------------------------------------------------------

RadialProfileFeature::RadialProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                           Feature* parent, ImageDisplay& display,
                                           const Imaging::coordinate<double>& p1,
                                           const Imaging::coordinate<double>& p2, double width)
    : ProfileFeatureBase(experiment, worker, parent, display)
{
    const std::wstring label = L"RadialProfile(" + display.GetLabel() + L")";
    try {
        m_shape = experiment.CreateArc(p1, p2, width, label);
        m_plotDisplay = experiment.CreatePlotDisplay(label, 0, true, "");
        Initialize(display, Source(display, "RadialProfileFeature"), true);
        // Repeats the geometry given to CreateArc now that the overlay and the operation are
        // attached to the arc. It is skipped when both points coincide: (0.5, 0.5) twice leaves
        // the arc as created, while (0.5, 0.5) and (0.5, 0.8) differ in y and are set.
        if (!ProfileCoordinatesEqual(p1.x, p2.x) || !ProfileCoordinatesEqual(p1.y, p2.y))
            m_shape->SetData(p1, p2, width);
    } catch (...) {
        Release();
        throw;
    }
}

RadialProfileFeature::RadialProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                           Feature* parent, ImageDisplay& display,
                                           const RadialProfileFeatureContext& context)
    : ProfileFeatureBase(experiment, worker, parent, display)
{
    try {
        // A placeholder arc until the operation is wired; the stored geometry then reaches it.
        m_shape = experiment.CreateArc({0.5, 0.5}, {0.5, 0.5}, 360.0, context.label);
        m_plotDisplay = experiment.CreatePlotDisplay(context.plotDisplayContext);
        m_shape->SetPositionMarkers(m_plotDisplay->GetPositionMarkerOverlays());
        m_shape->SetRangeMarkers(m_plotDisplay->GetRangeMarkerOverlays());
        Initialize(display, Source(display, "RadialProfileFeature"), false);
        // Must follow Initialize; until here the arc has the placeholder geometry. Unlike the
        // constructor above, this sets the points even when they coincide.
        m_shape->SetData(context.start, context.end, context.width);
    } catch (...) {
        Release();
        throw;
    }
}

RadialProfileFeature::~RadialProfileFeature()
{
    Release();
}

void RadialProfileFeature::Release()
{
    // Asked once and used for both the abort and the removal, so the two steps act on the same
    // answer.
    const bool held = HoldsOperation();
    // The operation computes on a thread of its own: it stops before anything it uses goes.
    if (held)
        m_profileOperation->Abort();
    // All signals are cut before the plot display goes, so its removal can no longer call back
    // into this feature or change the arc's markers.
    m_shapeDestroyedConnection.disconnect();
    m_plotClosingConnection.disconnect();
    m_complexModeConnection.disconnect();
    m_positionMarkerConnection.disconnect();
    m_rangeMarkerConnection.disconnect();
    RemovePlotDisplay();
    m_overlay = nullptr;
    m_shape = nullptr;
    // The operation goes last, after the plot display that shows its output.
    if (held)
        GetExperiment().RemoveOperation(m_profileOperation);
    m_profileOperation = nullptr;
}

// Unlike the line profile, the arc keeps both connections, so Release can end them before it lets
// go of the arc.
void RadialProfileFeature::ConnectMarker()
{
    RadialProfile* arc = m_shape;
    m_positionMarkerConnection = m_plotDisplay->ConnectPositionMarkerChanged(
        [arc](const std::vector<PositionMarker*>& markers) { arc->SetPositionMarkers(markers); });
    m_rangeMarkerConnection = m_plotDisplay->ConnectRangeMarkerChanged(
        [arc](const std::vector<RangeMarker*>& markers) { arc->SetRangeMarkers(markers); });
}

// Needs the arc and the plot display to exist. The order differs from the line profile: the
// operation is built on the overlay instead of the shape, and the plot is connected only once
// everything else is wired.
void RadialProfileFeature::Initialize(ImageDisplay& display, IImageOutput& source, bool isNew)
{
    ConnectMarker();
    // The operation works on the overlay: the overlay comes first.
    m_overlay = display.AddRadialProfileOverlay(*m_shape, isNew);
    m_profileOperation = GetExperiment().GetOperationNetwork().CreateOperation<RadialProfileOperation>(*m_overlay);
    FollowComplexMode(display, true);
    m_profileOperation->Connect(source);
    m_shapeDestroyedConnection =
        m_shape->ConnectRadialProfileDestroyedSignal([this] { GetFeatureNetwork().RemoveFeature(this); });
    ConnectPlotClosing();
    m_plotDisplay->Connect(m_profileOperation->Output(), L"ProfileOutput", true, QColor(Qt::black), true);
}

// The width of a radial profile is the arc's angle: the constructors pass it in the place where
// the placeholder arc has 360.0.
double RadialProfileFeature::GetWidth() const
{
    return m_shape->GetAngle();
}

} // namespace Qyr::Oskel::DataModel
