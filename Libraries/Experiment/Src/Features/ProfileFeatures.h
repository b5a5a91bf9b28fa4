#pragma once
// The intensity and radial profile features an image display creates along a line the user drew:
// the owning feature (may be null), the display and the geometry. The imaging features complete
// them (profile operation, plot display, overlay). The owning feature is their parent.

#include "ExperimentExport.h"

#include "Features/Feature.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Displays/DisplayContexts.h"

#include <string>

namespace Qyr::Oskel::DataModel {

class ImageDisplay;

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
    IntensityProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                            ImageDisplay& display, const Imaging::coordinate<double>& p1,
                            const Imaging::coordinate<double>& p2, double width);
    // A stored profile, over the image `display` shows.
    IntensityProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                            ImageDisplay& display, const IntensityProfileFeatureContext& context);
    ~IntensityProfileFeature() override;

    ImageDisplay& GetSourceDisplay() const { return m_display; }
    Imaging::coordinate<double> GetP1() const { return m_p1; }
    Imaging::coordinate<double> GetP2() const { return m_p2; }
    double GetWidth() const { return m_width; }

private:
    ImageDisplay& m_display;
    Imaging::coordinate<double> m_p1;
    Imaging::coordinate<double> m_p2;
    double m_width;
};

class EXPERIMENT_EXPORT RadialProfileFeature : public Feature
{
public:
    RadialProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                         ImageDisplay& display, const Imaging::coordinate<double>& p1,
                         const Imaging::coordinate<double>& p2, double width);
    // A stored profile, over the image `display` shows.
    RadialProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                         ImageDisplay& display, const RadialProfileFeatureContext& context);
    ~RadialProfileFeature() override;

    ImageDisplay& GetSourceDisplay() const { return m_display; }
    Imaging::coordinate<double> GetP1() const { return m_p1; }
    Imaging::coordinate<double> GetP2() const { return m_p2; }
    double GetWidth() const { return m_width; }

private:
    ImageDisplay& m_display;
    Imaging::coordinate<double> m_p1;
    Imaging::coordinate<double> m_p2;
    double m_width;
};

} // namespace Qyr::Oskel::DataModel
