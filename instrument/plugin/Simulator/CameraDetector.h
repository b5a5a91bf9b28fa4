#pragma once
// The simulated camera detector: every question and command goes to the real detector; the
// acquisition contexts and tasks it hands out are simulated ones over the real detector's.

#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"
#include "Simulator/ForwardingTables.h"

#include <Keelson/SimulatorConfiguration.h>

#include <memory>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo::Simulator {

class CameraDetector : public ICameraDetector {
public:
    // Takes the three and does nothing else.
    CameraDetector(std::shared_ptr<ICameraDetector> real, IInstrument* instrument, std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);

    QYR_SIMULATED_DETECTOR_OPERATIONS(QYR_SIMULATED_DECLARE)
    // A simulated context or task over a new real one.
    std::shared_ptr<ICameraDetectorContext> CreateContext() override;
    std::shared_ptr<ICameraDetectorTask> CreateTask() override;
    // A real camera task goes to the real detector as it is; any other task is replaced by a new
    // real one.
    std::shared_ptr<ICameraDetectorRecordingTask> CreateCameraRecordingTask(std::shared_ptr<ICameraDetectorTask> task) override;

    const std::shared_ptr<ICameraDetector>& Real() const { return m_real; }
    IInstrument* Instrument() const { return m_instrument; }
    const std::shared_ptr<Utilities::ISimulatorConfiguration>& Configuration() const { return m_configuration; }

private:
    std::shared_ptr<ICameraDetector> m_real;
    IInstrument* m_instrument;
    std::shared_ptr<Utilities::ISimulatorConfiguration> m_configuration;
};

} // namespace Qyr::Tem::Kelvo::Simulator
