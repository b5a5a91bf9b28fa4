#include "Features/SpectroscopyFeatures.h"

#include "Features/EDSFeature.h"
#include "Features/FeatureNetwork.h"
#include "Settings/QuantificationSettingsModel.h"

#include <algorithm>

namespace Qyr::Oskel::DataModel {

SpectrumProfileFeature::SpectrumProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                               Feature* parent, const Imaging::coordinate<double>& p1,
                                               const Imaging::coordinate<double>& p2, double width,
                                               const Types::PeriodicTable& periodicTable,
                                               const Types::EdsElementSettings& edsSettings,
                                               const std::map<int, QColor>& elementColors,
                                               QuantificationOptionsModel& options, const std::wstring& name)
    : Feature(experiment, worker, parent),
      m_p1(p1),
      m_p2(p2),
      m_width(width),
      m_periodicTable(periodicTable),
      m_edsSettings(edsSettings),
      m_elementColors(elementColors),
      m_options(options),
      m_name(name)
{
}
SpectrumProfileFeature::~SpectrumProfileFeature() = default;

SpectrumFeature::SpectrumFeature(Experiment& experiment, Threading::BackgroundWorker& worker)
    : Feature(experiment, worker), m_edsColorManager(SpectrumColorManager::DefaultSpectrumColors())
{
}
SpectrumFeature::~SpectrumFeature() = default;

PointSpectraFeature::PointSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                         SpectrumColorManager* colorManager)
    : Feature(experiment, worker), m_colorManager(colorManager)
{
}
PointSpectraFeature::~PointSpectraFeature() = default;

void PointSpectraFeature::AddPoint(PositionMarker* marker)
{
    if (marker == nullptr || std::find(m_points.begin(), m_points.end(), marker) != m_points.end())
        return;
    m_points.push_back(marker);
}

void PointSpectraFeature::RemovePoint(PositionMarker* marker)
{
    const auto found = std::find(m_points.begin(), m_points.end(), marker);
    if (found != m_points.end())
        m_points.erase(found);
}

namespace SpectroscopyFeaturesDetail {

template <class F, class Getter>
SpectrumColorManager* FirstManager(const FeatureNetwork& network, Getter getter)
{
    const auto features = network.GetFeaturesOfType<F>();
    return features.empty() ? nullptr : (features.front()->*getter)();
}

} // namespace SpectroscopyFeaturesDetail

SpectrumColorManager* FindSpectrumColorManager(const FeatureNetwork& network)
{
    using SpectroscopyFeaturesDetail::FirstManager;
    if (auto* manager = FirstManager<SIFeature>(network, &SIFeature::GetSpectrumColorManager))
        return manager;
    if (auto* manager = FirstManager<SpectrumFeature>(network, &SpectrumFeature::GetEdsSpectrumColorManager))
        return manager;
    if (auto* manager = FirstManager<EDSFeature>(network, &EDSFeature::GetSpectrumColorManager))
        return manager;
    return FirstManager<PointSpectraFeature>(network, &PointSpectraFeature::GetSpectrumColorManager);
}

} // namespace Qyr::Oskel::DataModel
