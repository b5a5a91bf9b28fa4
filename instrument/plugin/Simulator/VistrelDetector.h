#pragma once
// The simulated viewing-screen camera: every question and command goes to the real screen camera;
// its contexts and tasks are simulated ones over the real camera's.

#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"
#include "Simulator/ForwardingTables.h"

#include <Keelson/SimulatorConfiguration.h>

#include <memory>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo::Simulator {

class VistrelDetector : public IVistrelDetector {
public:
    // Takes the three and does nothing else.
    VistrelDetector(std::shared_ptr<IVistrelDetector> real, IInstrument* instrument, std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);

    QYR_SIMULATED_DETECTOR_OPERATIONS(QYR_SIMULATED_DECLARE)
    // Its own CreateVistrelContext and CreateVistrelTask, as the camera interface.
    std::shared_ptr<ICameraDetectorContext> CreateContext() override;
    std::shared_ptr<ICameraDetectorTask> CreateTask() override;
    // A real camera task goes to the real detector as it is; any other task (screen-camera tasks
    // included) is replaced by a new real one.
    std::shared_ptr<ICameraDetectorRecordingTask> CreateCameraRecordingTask(std::shared_ptr<ICameraDetectorTask> task) override;
    std::shared_ptr<IVistrelDetectorContext> CreateVistrelContext() override;
    std::shared_ptr<IVistrelDetectorTask> CreateVistrelTask() override;
    // The real detector's answer, asked on the worker apartment.
    bool IsRaskImageDewarped() override;

    const std::shared_ptr<IVistrelDetector>& Real() const { return m_real; }
    IInstrument* Instrument() const { return m_instrument; }
    const std::shared_ptr<Utilities::ISimulatorConfiguration>& Configuration() const { return m_configuration; }

private:
    std::shared_ptr<IVistrelDetector> m_real;
    IInstrument* m_instrument;
    std::shared_ptr<Utilities::ISimulatorConfiguration> m_configuration;
};

} // namespace Qyr::Tem::Kelvo::Simulator
