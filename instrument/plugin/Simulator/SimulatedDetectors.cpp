// The factories of the simulated camera detectors.
#include "Simulator/SimulatedDetectors.h"

namespace Qyr::Tem::Kelvo::Simulator {

std::wstring CameraDetectorComponentName() { return L"CameraDetector"; }

std::wstring VistrelDetectorComponentName() { return L"VistrelDetector"; }

std::shared_ptr<ICameraDetector> CreateSimulatedCameraDetector(std::shared_ptr<ICameraDetector> real, IInstrument* instrument,
                                                               std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
{
    return std::make_shared<CameraDetector>(std::move(real), instrument, std::move(configuration));
}

std::shared_ptr<IVistrelDetector> CreateSimulatedVistrelDetector(std::shared_ptr<IVistrelDetector> real, IInstrument* instrument,
                                                                 std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
{
    return std::make_shared<VistrelDetector>(std::move(real), instrument, std::move(configuration));
}

} // namespace Qyr::Tem::Kelvo::Simulator
