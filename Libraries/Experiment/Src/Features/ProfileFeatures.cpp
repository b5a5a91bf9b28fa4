#include "Features/ProfileFeatures.h"

namespace Qyr::Oskel::DataModel {

IntensityProfileFeature::IntensityProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                 Feature* parent, ImageDisplay& display,
                                                 const Imaging::coordinate<double>& p1,
                                                 const Imaging::coordinate<double>& p2, double width)
    : Feature(experiment, worker, parent), m_display(display), m_p1(p1), m_p2(p2), m_width(width)
{
}

IntensityProfileFeature::IntensityProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                 Feature* parent, ImageDisplay& display,
                                                 const IntensityProfileFeatureContext& context)
    : IntensityProfileFeature(experiment, worker, parent, display, context.start, context.end, context.width)
{
}

IntensityProfileFeature::~IntensityProfileFeature() = default;

RadialProfileFeature::RadialProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                           Feature* parent, ImageDisplay& display,
                                           const Imaging::coordinate<double>& p1,
                                           const Imaging::coordinate<double>& p2, double width)
    : Feature(experiment, worker, parent), m_display(display), m_p1(p1), m_p2(p2), m_width(width)
{
}

RadialProfileFeature::RadialProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                           Feature* parent, ImageDisplay& display,
                                           const RadialProfileFeatureContext& context)
    : RadialProfileFeature(experiment, worker, parent, display, context.start, context.end, context.width)
{
}

RadialProfileFeature::~RadialProfileFeature() = default;

} // namespace Qyr::Oskel::DataModel
