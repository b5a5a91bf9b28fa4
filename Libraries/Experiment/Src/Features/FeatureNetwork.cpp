/*
 * Holds the owning list of features; the lookups walk it from front to back, so the match added
 * first wins. Removal is the involved path: RemoveFeature picks one of two disconnect helpers by
 * the feature's class, the helpers call RemoveFeature again for dependent features, and only then
 * is the feature itself announced and destroyed. Clear and the destructor bypass that path. The
 * pointers from GetFeature and GetFeatures stay owned by the network and dangle once the feature
 * is removed.
 */
#include "Features/FeatureNetwork.h"

#include "Experiment/Experiment.h"
#include "ExperimentLogger.h"
#include "Features/Feature.h"

#include <boost/log/sources/record_ostream.hpp>

namespace Qyr::Oskel::DataModel {

FeatureNetwork::FeatureNetwork(Experiment& experiment, Threading::BackgroundWorker& worker)
    : ModifiableObject(experiment)
    , m_worker(worker)
    , m_experiment(experiment)
{
}

FeatureNetwork::~FeatureNetwork()
{
    // Popping one entry at a time fixes the order of destruction; the list's own destructor
    // promises none.
    while (!m_features.empty())
        m_features.pop_front();
}

void FeatureNetwork::Clear()
{
    while (!m_features.empty())
    {
        // Take the entry out first: a destructor that looks at the network no longer sees it.
        std::unique_ptr<Feature> last = std::move(m_features.back());
        m_features.pop_back();
    }
}

void FeatureNetwork::AddFeature(std::unique_ptr<Feature> feature)
{
    BOOST_LOG_SEV(ExperimentLogger(), Logger::trace) << "Qyr::Oskel::DataModel::FeatureNetwork::AddFeature";
    // A null pointer is dropped silently, so the walks below can dereference each entry unchecked.
    if (feature)
        m_features.push_back(std::move(feature));
}

void FeatureNetwork::FireFeatureCreatedSignal(Feature& feature)
{
    m_experiment.FireFeatureCreatedSignal(feature);
}

// Dependents go first. For a feature with a child and a grandchild, none of them processing
// features, the calls nest down to the grandchild, so it is announced and destroyed first, then
// the child, then the feature.
void FeatureNetwork::RemoveFeature(Feature* feature)
{
    BOOST_LOG_SEV(ExperimentLogger(), Logger::trace) << "Qyr::Oskel::DataModel::FeatureNetwork::RemoveFeature";
    if (!feature)
        return;
    if (auto* processing = dynamic_cast<ProcessingFeature*>(feature))
        DisconnectProcessingFeature(*processing);
    else
        DisconnectFeature(*feature);
    m_experiment.FireFeatureRemovedSignal(*feature);

    // Unlink every entry holding the feature before destroying it, so the destructor runs on
    // a list that no longer names it.
    std::list<std::unique_ptr<Feature>> removed;
    for (auto it = m_features.begin(); it != m_features.end();)
    {
        // The successor is taken before the splice, which moves the node, and this iterator with
        // it, into the other list.
        auto next = std::next(it);
        if (it->get() == feature)
            removed.splice(removed.end(), m_features, it);
        it = next;
    }
}

// Here each child is removed, processing ones included; only a processing parent leaves its
// processing children in the network.
void FeatureNetwork::DisconnectFeature(Feature& feature)
{
    BOOST_LOG_SEV(ExperimentLogger(), Logger::trace) << "Qyr::Oskel::DataModel::FeatureNetwork::DisconnectFeature";
    // Collected first, because RemoveFeature unlinks entries from the list being walked.
    std::vector<Feature*> children;
    for (const auto& f : m_features)
        if (f->IsChildOf(feature))
            children.push_back(f.get());
    for (Feature* child : children)
        RemoveFeature(child);
}

void FeatureNetwork::DisconnectProcessingFeature(ProcessingFeature& feature)
{
    BOOST_LOG_SEV(ExperimentLogger(), Logger::trace)
        << "Qyr::Oskel::DataModel::FeatureNetwork::DisconnectProcessingFeature";
    std::vector<Feature*> children;
    for (const auto& f : m_features)
    {
        if (!f->IsChildOf(feature))
            continue;
        // OnDisconnect runs inside the walk over m_features, so it must not remove the entry being
        // visited.
        if (auto* processing = dynamic_cast<ProcessingFeature*>(f.get()))
            processing->OnDisconnect();
        else
            children.push_back(f.get());
    }
    for (Feature* child : children)
        RemoveFeature(child);
}

Feature* FeatureNetwork::GetFeature(const Display& display) const
{
    for (const auto& f : m_features)
        if (f->GetImageOutput(display))
            return f.get();
    return nullptr;
}

Feature* FeatureNetwork::GetFeature(const IOutput& output) const
{
    for (const auto& f : m_features)
        if (f->DoesOutput(output))
            return f.get();
    return nullptr;
}

std::list<Feature*> FeatureNetwork::GetFeatures() const
{
    std::list<Feature*> result;
    for (const auto& f : m_features)
        result.push_back(f.get());
    return result;
}

std::list<std::shared_ptr<Presenter::FeatureMenu>> FeatureNetwork::GetFeatureMenuPresenterList() const
{
    std::list<std::shared_ptr<Presenter::FeatureMenu>> result;
    for (const auto& f : m_features)
        if (auto menu = f->GetFeatureMenuPresenter())
            result.push_back(std::move(menu));
    return result;
}

} // namespace Qyr::Oskel::DataModel
