#pragma once
// The features of one experiment, in order of creation. The network owns them.

#include "ExperimentExport.h"

#include "Modification/ModifiableObject.h"

#include <list>
#include <memory>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class Experiment;
class Feature;

class EXPERIMENT_EXPORT FeatureNetwork : public ModifiableObject
{
public:
    FeatureNetwork(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~FeatureNetwork() override;

    // Destroys every feature, the last added first, without announcing their removal.
    void Clear();
    void AddFeature(std::unique_ptr<Feature> feature);
    // Disconnects the feature, announces its removal through the experiment, then destroys it.
    void RemoveFeature(Feature* feature);
    std::list<Feature*> GetFeatures() const;

    template <class F>
    std::vector<F*> GetFeaturesOfType() const
    {
        std::vector<F*> result;
        for (const auto& f : m_features)
            if (auto* typed = dynamic_cast<F*>(f.get()))
                result.push_back(typed);
        return result;
    }

private:
    void FireFeatureCreatedSignal(Feature& feature);

    Experiment& m_experiment;
    Threading::BackgroundWorker& m_worker;
    std::list<std::unique_ptr<Feature>> m_features;
};

} // namespace Qyr::Oskel::DataModel
