#pragma once
// The features of one experiment, in order of creation. The network owns them, finds the feature
// behind a display or an output, and removes a feature together with the features derived from it.
// Created and removed features are announced through the experiment's feature signals.

#include "ExperimentExport.h"

#include "Modification/ModifiableObject.h"

#include <list>
#include <memory>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::Presenter {
class FeatureMenu;
}

namespace Qyr::Oskel::DataModel {

class Display;
class Experiment;
class Feature;
class IOutput;
class ProcessingFeature;

class EXPERIMENT_EXPORT FeatureNetwork : public ModifiableObject
{
public:
    FeatureNetwork(Experiment& experiment, Threading::BackgroundWorker& worker);
    // Destroys the features still held, the first added first.
    ~FeatureNetwork() override;

    // Destroys every feature, the last added first, without announcing their removal.
    void Clear();
    // Appends the feature; no signal, no modification mark. A creator calls
    // FireFeatureCreatedSignal next, once the network owns the feature.
    void AddFeature(std::unique_ptr<Feature> feature);
    // Announces a feature just added, through the experiment's feature-created signal.
    void FireFeatureCreatedSignal(Feature& feature);
    // Removes the features derived from it (processing children are only detached), announces
    // its removal while it is alive, then destroys it.
    void RemoveFeature(Feature* feature);

    // The first feature, in network order, producing what the display shows; null when none.
    Feature* GetFeature(const Display& display) const;
    // The first feature, in network order, whose displays show the output; null when none.
    Feature* GetFeature(const IOutput& output) const;
    std::list<Feature*> GetFeatures() const;
    std::list<std::shared_ptr<Presenter::FeatureMenu>> GetFeatureMenuPresenterList() const;

    Experiment& GetExperiment() const { return m_experiment; }
    Threading::BackgroundWorker& GetBackgroundWorker() const { return m_worker; }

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
    void DisconnectFeature(Feature& feature);
    void DisconnectProcessingFeature(ProcessingFeature& feature);

    std::list<std::unique_ptr<Feature>> m_features;
    Threading::BackgroundWorker& m_worker;
    Experiment& m_experiment;
};

} // namespace Qyr::Oskel::DataModel
