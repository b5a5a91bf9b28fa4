#include "Features/Feature.h"

#include "Experiment/Experiment.h"
#include "Layout/IDisplayLayout.h"

namespace Qyr::Oskel::DataModel {

Feature::Feature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent)
    : ModifiableObject(experiment)
    , m_experiment(experiment)
    , m_worker(worker)
{
    if (parent)
        m_parents.insert(parent);
}

Feature::~Feature() = default;

Feature* Feature::GetParentFeature() const
{
    return m_parents.empty() ? nullptr : *m_parents.begin();
}

bool Feature::IsChildOf(const Feature& feature) const
{
    return m_parents.count(const_cast<Feature*>(&feature)) != 0;
}

ImageDisplay* Feature::GetImageDisplay(const IOutput*) const
{
    return nullptr;
}

IImageOutput* Feature::GetImageOutput(const Display&) const
{
    return nullptr;
}

IImageSeriesOutput* Feature::GetImageSeriesOutput(const Display&) const
{
    return nullptr;
}

bool Feature::DoesOutput(const IOutput& output) const
{
    return GetImageDisplay(&output) != nullptr;
}

std::shared_ptr<Presenter::FeatureMenu> Feature::GetFeatureMenuPresenter() const
{
    return {};
}

FeatureNetwork& Feature::GetFeatureNetwork()
{
    return m_experiment.GetFeatureNetwork();
}

IImageOutput* Feature::GetParentImageOutput(const Display& display) const
{
    for (Feature* parent : m_parents)
        if (IImageOutput* output = parent->GetImageOutput(display))
            return output;
    return nullptr;
}

IImageSeriesOutput* Feature::GetParentImageSeriesOutput(const Display& display) const
{
    for (Feature* parent : m_parents)
        if (IImageSeriesOutput* output = parent->GetImageSeriesOutput(display))
            return output;
    return nullptr;
}

void Feature::Disconnect()
{
}

void Feature::OnExperimentFileSizeReduced()
{
}

std::vector<ExportableImageDescriptor> Feature::GetExportableImageDescriptors()
{
    return {};
}

void Feature::BeginLayout(Types::LayoutStrategy strategy)
{
    m_experiment.GetDisplayLayout().Begin(strategy);
}

void Feature::EndLayout()
{
    m_experiment.GetDisplayLayout().End();
}

ProcessingFeature::~ProcessingFeature() = default;

void ProcessingFeature::OnDisconnect()
{
    Parents().clear();
}

} // namespace Qyr::Oskel::DataModel
