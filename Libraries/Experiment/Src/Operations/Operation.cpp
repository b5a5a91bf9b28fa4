#include "Operations/Operation.h"

#include "Experiment/Experiment.h"

namespace Qyr::Oskel::DataModel {

Operation::Operation(Experiment& experiment)
    : ModifiableObject(experiment)
    , m_experiment(experiment)
{
}

Operation::~Operation() = default;

bool Operation::IsRoot() const
{
    return false;
}

void Operation::DeepFlush(bool)
{
}

void Operation::TriggerError(const std::string& message)
{
    m_experiment.OnError(message);
}

} // namespace Qyr::Oskel::DataModel
