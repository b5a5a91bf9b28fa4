#include "Features/IntegratedSpectraFeature.h"

namespace Qyr::Oskel::DataModel {

IntegratedSpectraFeature::IntegratedSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker)
    : Feature(experiment, worker)
{
}

IntegratedSpectraFeature::~IntegratedSpectraFeature() = default;

void IntegratedSpectraFeature::ConnectImageQuantification(DataProcessing::IEdsImageQuantificationNode* node)
{
    m_node = node;
}

void IntegratedSpectraFeature::Disconnect()
{
    m_node = nullptr;
}

} // namespace Qyr::Oskel::DataModel
