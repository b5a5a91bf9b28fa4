#pragma once
// The simulator configuration reader the devices ask whether a component is simulated.

#include <Keelson/SimulatorConfiguration.h>

#include <memory>

namespace Qyr::Tem::Kelvo::Simulator {

// A new reader over the simulator configuration file at its default place.
std::shared_ptr<Utilities::ISimulatorConfigurationReader> CreateSimulatorConfigurationReader();

} // namespace Qyr::Tem::Kelvo::Simulator
