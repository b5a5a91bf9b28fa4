#pragma once
// The acquisition task of a simulated camera: every task operation is the real task's; it takes
// only the simulator's camera context, whose real context the real task gets, gives that context
// its input filter and moves it to its next image after each Wait.

#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"
#include "Simulator/ForwardingTables.h"

#include <Keelson/MtaComPtr.h>
#include <Keelson/SimulatorConfiguration.h>

#include <memory>
#include <string>

namespace Conduvia {
struct IInputFilter;
}

namespace Qyr::Tem::Kelvo::Simulator {

class CameraDetectorContext;

class CameraDetectorTask : public ICameraDetectorTask {
public:
    // Logs its construction under "CameraDetectorTask_Simulator" and creates the input filter on the
    // apartment (an HResultException when it cannot).
    CameraDetectorTask(std::shared_ptr<ICameraDetectorTask> real, IInstrument* instrument,
                       std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);
    ~CameraDetectorTask() override;

    QYR_SIMULATED_TASK_OPERATIONS(QYR_SIMULATED_DECLARE)
    // The real task's Wait, then the context's next image.
    void Wait() override;
    std::shared_ptr<ICameraDetectorContext> GetContext() override;
    // A simulated camera context: its real context goes to the real task, then it is kept and given
    // the input filter. Anything else: KelvoException "Wrong use of CameraDetectorContextSimulator",
    // nothing changed.
    void SetContext(std::shared_ptr<ICameraDetectorContext> context) override;

    std::shared_ptr<CameraDetectorContext> GetContextSimulator(const std::shared_ptr<ICameraDetectorContext>& context);
    const MtaComPtr<Conduvia::IInputFilter>& InputFilter() const { return m_inputFilter; }

private:
    std::shared_ptr<ICameraDetectorTask> m_real;
    IInstrument* m_instrument;
    std::shared_ptr<Utilities::ISimulatorConfiguration> m_configuration;
    std::shared_ptr<ICameraDetectorContext> m_context;
    MtaComPtr<Conduvia::IInputFilter> m_inputFilter;
};

std::shared_ptr<CameraDetectorTask> CreateSimulatedCameraDetectorTask(std::shared_ptr<ICameraDetectorTask> real, IInstrument* instrument,
                                                                      std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);

} // namespace Qyr::Tem::Kelvo::Simulator
