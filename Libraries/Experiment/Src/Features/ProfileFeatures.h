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
struct IntensityProfileFeatureContext
{
    PlotDisplaySettingsContext plotDisplayContext;
    Imaging::coordinate<double> start;
    Imaging::coordinate<double> end;
    double width = 0.0;
    std::wstring label;
};

struct RadialProfileFeatureContext
{
    PlotDisplaySettingsContext plotDisplayContext;
    Imaging::coordinate<double> start;
    Imaging::coordinate<double> end;
    double width = 0.0;
    std::wstring label;
};

class EXPERIMENT_EXPORT IntensityProfileFeature : public Feature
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

    PlotDisplay* GetDisplay() const { return m_plotDisplay; }
    LineProfile* GetLine() const { return m_line; }
    IImageOutput& GetImageSource() const;
    IntensityProfileOperation& GetProfileOperation() const { return *m_profileOperation; }
    LineProfileOverlay* GetOverlay() const { return m_overlay; }
    QColor GetProfileColor();
    std::wstring GetProfileLabel();
    bool GetProfilePrimaryAxis() const;
    void PositionMarkerChanged(const std::vector<PositionMarker*>& markers);
    void RangeMarkerChanged(const std::vector<RangeMarker*>& markers);

    ImageDisplay& GetSourceDisplay() const { return m_display; }
    Imaging::coordinate<double> GetP1() const;
    Imaging::coordinate<double> GetP2() const;
    double GetWidth() const;

private:
    void ConnectMarker();
    void Initialize(ImageDisplay& display, IImageOutput& source, bool isNew);
    void Release();

    ImageDisplay& m_display;
    IntensityProfileOperation* m_profileOperation = nullptr;
    LineProfile* m_line = nullptr;
    PlotDisplay* m_plotDisplay = nullptr;
    LineProfileOverlay* m_overlay = nullptr;
    fastsignals::scoped_connection m_shapeDestroyedConnection;
    fastsignals::scoped_connection m_plotClosingConnection;
    fastsignals::scoped_connection m_complexModeConnection;
};

class EXPERIMENT_EXPORT RadialProfileFeature : public Feature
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

    PlotDisplay* GetDisplay() const { return m_plotDisplay; }
    RadialProfile* GetArc() const { return m_arc; }
    IImageOutput& GetImageSource() const;
    RadialProfileOperation& GetProfileOperation() const { return *m_profileOperation; }
    RadialProfileOverlay* GetOverlay() const { return m_overlay; }
    QColor GetProfileColor();
    std::wstring GetProfileLabel();
    bool GetProfilePrimaryAxis() const;
    void PositionMarkerChanged(const std::vector<PositionMarker*>& markers);
    void RangeMarkerChanged(const std::vector<RangeMarker*>& markers);

    ImageDisplay& GetSourceDisplay() const { return m_display; }
    Imaging::coordinate<double> GetP1() const;
    Imaging::coordinate<double> GetP2() const;
    double GetWidth() const;

private:
    void ConnectMarker();
    void Initialize(ImageDisplay& display, IImageOutput& source, bool isNew);
    void Release();

    ImageDisplay& m_display;
    RadialProfileOperation* m_profileOperation = nullptr;
    RadialProfile* m_arc = nullptr;
    PlotDisplay* m_plotDisplay = nullptr;
    RadialProfileOverlay* m_overlay = nullptr;
    fastsignals::scoped_connection m_shapeDestroyedConnection;
    fastsignals::scoped_connection m_plotClosingConnection;
    fastsignals::scoped_connection m_complexModeConnection;
    fastsignals::scoped_connection m_positionMarkerConnection;
    fastsignals::scoped_connection m_rangeMarkerConnection;
};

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
