#include "Features/Feature.h"

#include "Experiment/Experiment.h"
#include "Layout/IDisplayLayout.h"

namespace Qyr::Oskel::DataModel {

Feature::Feature(Experiment& experiment, Threading::BackgroundWorker& worker)
    : ModifiableObject(experiment)
    , m_experiment(experiment)
    , m_worker(worker)
{
}

Feature::~Feature() = default;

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

DcfiFeature::DcfiFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* owner,
                         ImageDisplay& display, CorrelationFunction function, double parameter, bool live)
    : Feature(experiment, worker)
    , m_owner(owner)
    , m_display(&display)
    , m_function(function)
    , m_parameter(parameter)
    , m_live(live)
{
}

DcfiFeature::~DcfiFeature() = default;

bool DcfiFeature::IsInProgress() const
{
    return m_inProgress;
}

} // namespace Qyr::Oskel::DataModel
