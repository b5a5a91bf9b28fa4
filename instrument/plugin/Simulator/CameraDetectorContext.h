#pragma once
// The context of a simulated camera: every acquisition setting is the real context's; its output
// is the simulator's image (a file of the task's series) loaded through the simulated task's input
// filter, or the real output when no simulated image can be had.

#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"
#include "Simulator/ForwardingTables.h"

#include <Keelson/MtaComPtr.h>
#include <Keelson/SimulatorConfiguration.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace Conduvia {
struct IInputFilter;
}

namespace Qyr::Tem::Kelvo::Base {
class CameraDetectorContext;
}

namespace Qyr::Tem::Kelvo::Simulator {

class CameraDetectorContext : public ICameraDetectorContext {
public:
    // Logs its construction under "CameraDetectorContext_Simulator".
    CameraDetectorContext(std::shared_ptr<ICameraDetectorContext> real, IInstrument* instrument,
                          std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);
    ~CameraDetectorContext() override;

    // The real context's detector (the real detector).
    IDetector& GetDetector() override;
    // The file of the task's series at the camera contexts' index; with a warning, the real output
    // when it cannot be loaded (a model task too: the camera model serves the screen camera only).
    ATL::CComPtr<Flumen::IPipelineSource> GetOutput() override;
    // Kept here, never passed to the real context.
    void SetLatencyPerformanceMode(LatencyPerformanceMode mode) override;
    LatencyPerformanceMode GetLatencyPerformanceMode() override;
    QYR_SIMULATED_CONTEXT_OPERATIONS(QYR_SIMULATED_DECLARE)

    // The real context as the plug-in's class; KelvoException "Wrong use of CameraDetectorContext
    // within the simulator" for any other.
    std::shared_ptr<Base::CameraDetectorContext> GetContextReal();
    // Holds the same interface as `filter` (the references taken on the apartment).
    void SetInputFilter(const MtaComPtr<Conduvia::IInputFilter>& filter);
    // The next file of the series.
    void LoadNextImage();

private:
    MtaComPtr<Conduvia::IInputFilter> InputFilter();

    std::shared_ptr<ICameraDetectorContext> m_real;
    IInstrument* m_instrument;
    std::shared_ptr<Utilities::ISimulatorConfiguration> m_configuration;
    std::mutex m_filterMutex;
    MtaComPtr<Conduvia::IInputFilter> m_inputFilter;
    std::atomic<LatencyPerformanceMode> m_latencyMode{static_cast<LatencyPerformanceMode>(0)};
};

std::shared_ptr<CameraDetectorContext> CreateSimulatedCameraDetectorContext(std::shared_ptr<ICameraDetectorContext> real, IInstrument* instrument,
                                                                            std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);

} // namespace Qyr::Tem::Kelvo::Simulator
