#pragma once
// The simulated camera detectors and their factories: the camera collection wraps each real
// detector in one when the simulator configuration marks its component simulated.

#include "Simulator/CameraDetector.h"
#include "Simulator/VistrelDetector.h"

#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo::Simulator {

// The simulator configuration's component names: "CameraDetector" (every camera detector) and
// "VistrelDetector" (the viewing-screen camera).
std::wstring CameraDetectorComponentName();
std::wstring VistrelDetectorComponentName();
// Each made as one shared allocation over the real detector.
std::shared_ptr<ICameraDetector> CreateSimulatedCameraDetector(std::shared_ptr<ICameraDetector> real, IInstrument* instrument,
                                                               std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);
std::shared_ptr<IVistrelDetector> CreateSimulatedVistrelDetector(std::shared_ptr<IVistrelDetector> real, IInstrument* instrument,
                                                                 std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);

} // namespace Qyr::Tem::Kelvo::Simulator
