/*
 * Finds a colour manager by asking one kind of spectroscopy feature after another until one has a
 * manager to give.
 */
#include "Features/SpectroscopyFeatures.h"

#include "Features/EDSFeature.h"
#include "Features/FeatureNetwork.h"
#include "Settings/QuantificationSettingsModel.h"

#include <algorithm>

namespace Qyr::Oskel::DataModel {

namespace SpectroscopyFeaturesDetail {

// The getter is a member pointer, so one template serves all kinds. Null means no such feature, or
// a first one without a manager.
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
    // Null for a spectrum feature without an EDS part, in which case the search simply moves on.
    if (auto* manager = FirstManager<SpectrumFeature>(network, &SpectrumFeature::GetEdsSpectrumColorManager))
        return manager;
    if (auto* manager = FirstManager<EDSFeature>(network, &EDSFeature::GetSpectrumColorManager))
        return manager;
    return FirstManager<PointSpectraFeature>(network, &PointSpectraFeature::GetSpectrumColorManager);
}

} // namespace Qyr::Oskel::DataModel
