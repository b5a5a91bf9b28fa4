#pragma once
// The intensity and radial profile features: a line (or an arc about a centre) drawn on an image
// display, its overlay there, one profile operation over the image the display shows and a plot
// display of the curve. The feature that produces the image display is the profile's parent; a
// profile never is the parent of another feature (it shows no image).

#include "ExperimentExport.h"

#include "Features/Feature.h"
#include "Features/FeatureNetwork.h"

#include <fastsignals/connection.h>

#include "DisplayBuffers/ImagingTypes.h"
#include "Displays/DisplayContexts.h"

#include <QColor>

#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class ImageDisplay;
class IntensityProfileOperation;
class LineProfile;
class LineProfileOverlay;
class PlotDisplay;
class PositionMarker;
class RadialProfile;
class RadialProfileOperation;
class RadialProfileOverlay;
class RangeMarker;

// The stored form of a profile: its plot display, its geometry and its label.
struct ProfileFeatureContext
{
    PlotDisplaySettingsContext plotDisplayContext;
    Imaging::coordinate<double> start;
    Imaging::coordinate<double> end;
    double width = 0.0;
    std::wstring label;
};
struct IntensityProfileFeatureContext : ProfileFeatureContext
{
};
struct RadialProfileFeatureContext : ProfileFeatureContext
{
};

// What the two profiles share: the display drawn on, the shape (a line or an arc), its overlay,
// the profile operation and the plot display, and what is read through them.
template <class Shape, class ProfileOperation, class ShapeOverlay>
class EXPERIMENT_EXPORT ProfileFeatureBase : public Feature
{
public:
    PlotDisplay* GetDisplay() const { return m_plotDisplay; }
    IImageOutput& GetImageSource() const;
    ProfileOperation& GetProfileOperation() const { return *m_profileOperation; }
    ShapeOverlay* GetOverlay() const { return m_overlay; }
    QColor GetProfileColor();
    std::wstring GetProfileLabel();
    bool GetProfilePrimaryAxis() const;
    void PositionMarkerChanged(const std::vector<PositionMarker*>& markers);
    void RangeMarkerChanged(const std::vector<RangeMarker*>& markers);

    ImageDisplay& GetSourceDisplay() const { return m_display; }
    Imaging::coordinate<double> GetP1() const;
    Imaging::coordinate<double> GetP2() const;

protected:
    ProfileFeatureBase(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent, ImageDisplay& display);
    ~ProfileFeatureBase() override;

    // The image output to profile: the parent's for the display, else the display's own.
    IImageOutput& Source(ImageDisplay& display, const char* feature);
    // A complex-image display hands the profile operation its rendering mode and its changes.
    void FollowComplexMode(ImageDisplay& display, bool onlyWithMode);
    // Closing the plot display removes the overlay from the display drawn on.
    void ConnectPlotClosing();
    // Removes the plot display when the experiment still holds it.
    void RemovePlotDisplay();
    // Whether the experiment still holds the profile operation.
    bool HoldsOperation() const;

    ImageDisplay& m_display;
    ProfileOperation* m_profileOperation = nullptr;
    Shape* m_shape = nullptr;
    PlotDisplay* m_plotDisplay = nullptr;
    ShapeOverlay* m_overlay = nullptr;
    fastsignals::scoped_connection m_shapeDestroyedConnection;
    fastsignals::scoped_connection m_plotClosingConnection;
    fastsignals::scoped_connection m_complexModeConnection;
};

class EXPERIMENT_EXPORT IntensityProfileFeature
    : public ProfileFeatureBase<LineProfile, IntensityProfileOperation, LineProfileOverlay>
{
public:
    // A new profile "IntensityProfile(<display label>)" along the line from p1 to p2.
    IntensityProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                            ImageDisplay& display, const Imaging::coordinate<double>& p1,
                            const Imaging::coordinate<double>& p2, double width);
    // A stored profile, over the image `display` shows.
    IntensityProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                            ImageDisplay& display, const IntensityProfileFeatureContext& context);
    // Removes the plot display and the profile operation; the line stays the experiment's.
    ~IntensityProfileFeature() override;

    LineProfile* GetLine() const { return m_shape; }
    double GetWidth() const;

private:
    void ConnectMarker();
    void Initialize(ImageDisplay& display, IImageOutput& source, bool isNew);
    void Release();
};

class EXPERIMENT_EXPORT RadialProfileFeature
    : public ProfileFeatureBase<RadialProfile, RadialProfileOperation, RadialProfileOverlay>
{
public:
    // A new profile "RadialProfile(<display label>)": the arc from p1 to p2 over `width` degrees.
    RadialProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                         ImageDisplay& display, const Imaging::coordinate<double>& p1,
                         const Imaging::coordinate<double>& p2, double width);
    // A stored profile, over the image `display` shows.
    RadialProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                         ImageDisplay& display, const RadialProfileFeatureContext& context);
    // Aborts the profile operation's computation, then removes the plot display and the operation.
    ~RadialProfileFeature() override;

    RadialProfile* GetArc() const { return m_shape; }
    double GetWidth() const;

private:
    void ConnectMarker();
    void Initialize(ImageDisplay& display, IImageOutput& source, bool isNew);
    void Release();

    fastsignals::scoped_connection m_positionMarkerConnection;
    fastsignals::scoped_connection m_rangeMarkerConnection;
};

extern template class ProfileFeatureBase<LineProfile, IntensityProfileOperation, LineProfileOverlay>;
extern template class ProfileFeatureBase<RadialProfile, RadialProfileOperation, RadialProfileOverlay>;

// Whether two coordinate values count as equal for a radial profile's second SetData: exactly, or
// within 2^-52 of their magnitude (normal values), or within 2^-52 * 2^-1022 (near zero).
EXPERIMENT_EXPORT bool ProfileCoordinatesEqual(double a, double b);

// A stored profile (IntensityProfileFeature or RadialProfileFeature) on `display`: its parent is
// the feature behind the display; it is added to the network and announced, then returned.
template <class Profile, class Context, class ShownOn = ImageDisplay>
Profile* MakeStoredProfile(FeatureNetwork& network, ShownOn& display, Context& context)
{
    Feature* parent = network.GetFeature(static_cast<const Display&>(display));
    auto feature =
        std::make_unique<Profile>(network.GetExperiment(), network.GetBackgroundWorker(), parent, display, context);
    Profile* made = feature.get();
    network.AddFeature(std::move(feature));
    network.FireFeatureCreatedSignal(*made);
    return made;
}

} // namespace Qyr::Oskel::DataModel
