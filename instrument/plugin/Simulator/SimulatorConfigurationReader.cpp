// The simulator configuration reader.
#include "Simulator/SimulatorConfigurationReader.h"

namespace Qyr::Tem::Kelvo::Simulator {

std::shared_ptr<Utilities::ISimulatorConfigurationReader> CreateSimulatorConfigurationReader()
{
    return std::make_shared<Utilities::SimulatorConfigurationReader>();
}

} // namespace Qyr::Tem::Kelvo::Simulator
