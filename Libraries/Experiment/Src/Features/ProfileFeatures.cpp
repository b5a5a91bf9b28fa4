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

// The image output the profile is drawn on: the parent's output for the display, else the image
// the display itself shows (a display no feature produces). A profile without either would have
// nothing to compute from.
IImageOutput& RequireSource(IImageOutput* source, ImageDisplay& display, const char* feature)
{
    if (!source)
        source = display.GetRawOutput();
    if (!source)
        throw std::runtime_error(std::string(feature) + ": the display shows no image output to profile");
    return *source;
}

bool HoldsDisplay(Experiment& experiment, Display* display)
{
    const auto displays = experiment.GetDisplayLayout().GetDisplays();
    return std::find(displays.begin(), displays.end(), display) != displays.end();
}

bool HoldsOperation(Experiment& experiment, Operation* operation)
{
    const auto operations = experiment.GetOperationNetwork().GetOperations();
    return std::find(operations.begin(), operations.end(), operation) != operations.end();
}

const Types::DisplayCapability g_complexImage{8};

} // namespace ProfileFeatureDetail

bool ProfileCoordinatesEqual(double a, double b)
{
    if (a == b)
        return true;
    const double epsilon = std::numeric_limits<double>::epsilon();   // 2^-52
    const double smallest = std::numeric_limits<double>::min();      // 2^-1022
    const double difference = std::fabs(a - b);
    if (a == 0.0 || b == 0.0 || difference < smallest)
        return difference < epsilon * smallest;
    return difference < epsilon * std::min(std::fabs(a) + std::fabs(b), std::numeric_limits<double>::max());
}

// ---- Intensity profile ------------------------------------------------------------------------

IntensityProfileFeature::IntensityProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                 Feature* parent, ImageDisplay& display,
                                                 const Imaging::coordinate<double>& p1,
                                                 const Imaging::coordinate<double>& p2, double width)
    : Feature(experiment, worker, parent)
    , m_display(display)
{
    const std::wstring label = L"IntensityProfile(" + display.GetLabel() + L")";
    try {
        m_line = experiment.CreateLine(p1, p2, width, label);
        m_plotDisplay = experiment.CreatePlotDisplay(label, 0, true, "");
        Initialize(display, ProfileFeatureDetail::RequireSource(GetParentImageOutput(display), display, "IntensityProfileFeature"),
                   true);
    } catch (...) {
        Release();
        throw;
    }
}

IntensityProfileFeature::IntensityProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                 Feature* parent, ImageDisplay& display,
                                                 const IntensityProfileFeatureContext& context)
    : Feature(experiment, worker, parent)
    , m_display(display)
{
    try {
        m_line = experiment.CreateLine(context.start, context.end, context.width, context.label);
        m_plotDisplay = experiment.CreatePlotDisplay(context.plotDisplayContext);
        m_line->SetPositionMarkers(m_plotDisplay->GetPositionMarkerOverlays());
        m_line->SetRangeMarkers(m_plotDisplay->GetRangeMarkerOverlays());
        Initialize(display, ProfileFeatureDetail::RequireSource(GetParentImageOutput(display), display, "IntensityProfileFeature"),
                   false);
    } catch (...) {
        Release();
        throw;
    }
}

IntensityProfileFeature::~IntensityProfileFeature()
{
    Release();
}

void IntensityProfileFeature::Release()
{
    Experiment& experiment = GetExperiment();
    if (m_plotDisplay && ProfileFeatureDetail::HoldsDisplay(experiment, m_plotDisplay))
        experiment.RemoveDisplay(m_plotDisplay);
    m_plotDisplay = nullptr;
    m_shapeDestroyedConnection.disconnect();
    m_plotClosingConnection.disconnect();
    m_complexModeConnection.disconnect();
    m_overlay = nullptr;
    m_line = nullptr;
    if (m_profileOperation && ProfileFeatureDetail::HoldsOperation(experiment, m_profileOperation))
        experiment.RemoveOperation(m_profileOperation);
    m_profileOperation = nullptr;
}

void IntensityProfileFeature::ConnectMarker()
{
    // Not kept: the connections live as long as the plot display.
    LineProfile* line = m_line;
    m_plotDisplay->ConnectPositionMarkerChanged(
        [line](const std::vector<PositionMarker*>& markers) { line->SetPositionMarkers(markers); });
    m_plotDisplay->ConnectRangeMarkerChanged(
        [line](const std::vector<RangeMarker*>& markers) { line->SetRangeMarkers(markers); });
}

void IntensityProfileFeature::Initialize(ImageDisplay& display, IImageOutput& source, bool isNew)
{
    ConnectMarker();
    m_profileOperation = GetExperiment().GetOperationNetwork().CreateOperation<IntensityProfileOperation>(*m_line);
    if (display.HasCapability(ProfileFeatureDetail::g_complexImage)) {
        if (const auto mode = display.GetComplexRenderingMode())
            m_profileOperation->SetComplexRenderingMode(*mode);
        IntensityProfileOperation* operation = m_profileOperation;
        m_complexModeConnection = display.ConnectToComplexRenderingModeChanged(
            [operation](const Types::ComplexRenderingMode& mode) { operation->SetComplexRenderingMode(mode); });
    }
    m_profileOperation->Connect(source);
    m_plotDisplay->Connect(m_profileOperation->Output(), L"ProfileOutput", true, QColor(Qt::black), true);
    m_overlay = display.AddLineProfileOverlay(*m_line, isNew);
    m_shapeDestroyedConnection =
        m_line->ConnectLineProfileDestroyedSignal([this] { GetFeatureNetwork().RemoveFeature(this); });
    m_plotClosingConnection = m_plotDisplay->ConnectClosingSignal([this] {
        // Removing the overlay can end the shape, which removes this feature: nothing of it is
        // touched afterwards.
        Overlay* overlay = m_overlay;
        m_overlay = nullptr;
        if (overlay)
            m_display.RemoveOverlay(*overlay);
    });
}

IImageOutput& IntensityProfileFeature::GetImageSource() const
{
    return m_profileOperation->Source();
}

QColor IntensityProfileFeature::GetProfileColor()
{
    return m_plotDisplay->GetProfileColor(&m_profileOperation->Output());
}

std::wstring IntensityProfileFeature::GetProfileLabel()
{
    return m_plotDisplay->GetProfileLabel(&m_profileOperation->Output());
}

bool IntensityProfileFeature::GetProfilePrimaryAxis() const
{
    return m_plotDisplay->GetProfilePrimaryAxis(&m_profileOperation->Output());
}

void IntensityProfileFeature::PositionMarkerChanged(const std::vector<PositionMarker*>& markers)
{
    m_line->SetPositionMarkers(markers);
}

void IntensityProfileFeature::RangeMarkerChanged(const std::vector<RangeMarker*>& markers)
{
    m_line->SetRangeMarkers(markers);
}

Imaging::coordinate<double> IntensityProfileFeature::GetP1() const
{
    return m_line->GetP1();
}

Imaging::coordinate<double> IntensityProfileFeature::GetP2() const
{
    return m_line->GetP2();
}

double IntensityProfileFeature::GetWidth() const
{
    return m_line->GetWidth();
}

// ---- Radial profile ---------------------------------------------------------------------------

RadialProfileFeature::RadialProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                           Feature* parent, ImageDisplay& display,
                                           const Imaging::coordinate<double>& p1,
                                           const Imaging::coordinate<double>& p2, double width)
    : Feature(experiment, worker, parent)
    , m_display(display)
{
    const std::wstring label = L"RadialProfile(" + display.GetLabel() + L")";
    try {
        m_arc = experiment.CreateArc(p1, p2, width, label);
        m_plotDisplay = experiment.CreatePlotDisplay(label, 0, true, "");
        Initialize(display, ProfileFeatureDetail::RequireSource(GetParentImageOutput(display), display, "RadialProfileFeature"),
                   true);
        if (!ProfileCoordinatesEqual(p1.x, p2.x) || !ProfileCoordinatesEqual(p1.y, p2.y))
            m_arc->SetData(p1, p2, width);
    } catch (...) {
        Release();
        throw;
    }
}

RadialProfileFeature::RadialProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                           Feature* parent, ImageDisplay& display,
                                           const RadialProfileFeatureContext& context)
    : Feature(experiment, worker, parent)
    , m_display(display)
{
    try {
        // A placeholder arc until the operation is wired; the stored geometry then reaches it.
        m_arc = experiment.CreateArc({0.5, 0.5}, {0.5, 0.5}, 360.0, context.label);
        m_plotDisplay = experiment.CreatePlotDisplay(context.plotDisplayContext);
        m_arc->SetPositionMarkers(m_plotDisplay->GetPositionMarkerOverlays());
        m_arc->SetRangeMarkers(m_plotDisplay->GetRangeMarkerOverlays());
        Initialize(display, ProfileFeatureDetail::RequireSource(GetParentImageOutput(display), display, "RadialProfileFeature"),
                   false);
        m_arc->SetData(context.start, context.end, context.width);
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
    Experiment& experiment = GetExperiment();
    const bool held = m_profileOperation && ProfileFeatureDetail::HoldsOperation(experiment, m_profileOperation);
    // The operation computes on a thread of its own: it stops before anything it uses goes.
    if (held)
        m_profileOperation->Abort();
    m_shapeDestroyedConnection.disconnect();
    m_plotClosingConnection.disconnect();
    m_complexModeConnection.disconnect();
    m_positionMarkerConnection.disconnect();
    m_rangeMarkerConnection.disconnect();
    if (m_plotDisplay && ProfileFeatureDetail::HoldsDisplay(experiment, m_plotDisplay))
        experiment.RemoveDisplay(m_plotDisplay);
    m_plotDisplay = nullptr;
    m_overlay = nullptr;
    m_arc = nullptr;
    if (held)
        experiment.RemoveOperation(m_profileOperation);
    m_profileOperation = nullptr;
}

void RadialProfileFeature::ConnectMarker()
{
    RadialProfile* arc = m_arc;
    m_positionMarkerConnection = m_plotDisplay->ConnectPositionMarkerChanged(
        [arc](const std::vector<PositionMarker*>& markers) { arc->SetPositionMarkers(markers); });
    m_rangeMarkerConnection = m_plotDisplay->ConnectRangeMarkerChanged(
        [arc](const std::vector<RangeMarker*>& markers) { arc->SetRangeMarkers(markers); });
}

void RadialProfileFeature::Initialize(ImageDisplay& display, IImageOutput& source, bool isNew)
{
    ConnectMarker();
    // The operation works on the overlay: the overlay comes first.
    m_overlay = display.AddRadialProfileOverlay(*m_arc, isNew);
    m_profileOperation = GetExperiment().GetOperationNetwork().CreateOperation<RadialProfileOperation>(*m_overlay);
    if (display.HasCapability(ProfileFeatureDetail::g_complexImage)) {
        if (const auto mode = display.GetComplexRenderingMode()) {
            m_profileOperation->SetComplexRenderingMode(*mode);
            RadialProfileOperation* operation = m_profileOperation;
            m_complexModeConnection = display.ConnectToComplexRenderingModeChanged(
                [operation](const Types::ComplexRenderingMode& mode) { operation->SetComplexRenderingMode(mode); });
        }
    }
    m_profileOperation->Connect(source);
    m_shapeDestroyedConnection =
        m_arc->ConnectRadialProfileDestroyedSignal([this] { GetFeatureNetwork().RemoveFeature(this); });
    m_plotClosingConnection = m_plotDisplay->ConnectClosingSignal([this] {
        // Removing the overlay can end the shape, which removes this feature: nothing of it is
        // touched afterwards.
        Overlay* overlay = m_overlay;
        m_overlay = nullptr;
        if (overlay)
            m_display.RemoveOverlay(*overlay);
    });
    m_plotDisplay->Connect(m_profileOperation->Output(), L"ProfileOutput", true, QColor(Qt::black), true);
}

IImageOutput& RadialProfileFeature::GetImageSource() const
{
    return m_profileOperation->Source();
}

QColor RadialProfileFeature::GetProfileColor()
{
    return m_plotDisplay->GetProfileColor(&m_profileOperation->Output());
}

std::wstring RadialProfileFeature::GetProfileLabel()
{
    return m_plotDisplay->GetProfileLabel(&m_profileOperation->Output());
}

bool RadialProfileFeature::GetProfilePrimaryAxis() const
{
    return m_plotDisplay->GetProfilePrimaryAxis(&m_profileOperation->Output());
}

void RadialProfileFeature::PositionMarkerChanged(const std::vector<PositionMarker*>& markers)
{
    m_arc->SetPositionMarkers(markers);
}

void RadialProfileFeature::RangeMarkerChanged(const std::vector<RangeMarker*>& markers)
{
    m_arc->SetRangeMarkers(markers);
}

Imaging::coordinate<double> RadialProfileFeature::GetP1() const
{
    return m_arc->GetP1();
}

Imaging::coordinate<double> RadialProfileFeature::GetP2() const
{
    return m_arc->GetP2();
}

double RadialProfileFeature::GetWidth() const
{
    return m_arc->GetAngle();
}

} // namespace Qyr::Oskel::DataModel
