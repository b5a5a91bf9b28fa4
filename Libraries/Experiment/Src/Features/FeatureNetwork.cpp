#include "Features/FeatureNetwork.h"

#include "Experiment/Experiment.h"
#include "ExperimentLogger.h"
#include "Features/Feature.h"

#include <boost/log/sources/record_ostream.hpp>

namespace Qyr::Oskel::DataModel {

FeatureNetwork::FeatureNetwork(Experiment& experiment, Threading::BackgroundWorker& worker)
    : ModifiableObject(experiment)
    , m_experiment(experiment)
    , m_worker(worker)
{
}

FeatureNetwork::~FeatureNetwork()
{
    Clear();
}

void FeatureNetwork::Clear()
{
    while (!m_features.empty())
        m_features.pop_back();
}

void FeatureNetwork::AddFeature(std::unique_ptr<Feature> feature)
{
    if (feature)
        m_features.push_back(std::move(feature));
}

void FeatureNetwork::RemoveFeature(Feature* feature)
{
    if (!feature)
        return;
    BOOST_LOG_SEV(ExperimentLogger(), Logger::trace) << "Qyr::Oskel::DataModel::FeatureNetwork::RemoveFeature";
    feature->Disconnect();
    m_experiment.FireFeatureRemovedSignal(*feature);
    for (auto it = m_features.begin(); it != m_features.end();)
    {
        if (it->get() == feature)
            it = m_features.erase(it);
        else
            ++it;
    }
}

std::list<Feature*> FeatureNetwork::GetFeatures() const
{
    std::list<Feature*> result;
    for (const auto& f : m_features)
        result.push_back(f.get());
    return result;
}

void FeatureNetwork::FireFeatureCreatedSignal(Feature& feature)
{
    m_experiment.FireFeatureCreatedSignal(feature);
}

} // namespace Qyr::Oskel::DataModel
