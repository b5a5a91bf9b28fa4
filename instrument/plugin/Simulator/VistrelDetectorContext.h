#pragma once
// The context of the simulated viewing-screen camera: every acquisition setting is the real
// context's; its output is the task's model image or the file of its series, loaded through the
// simulated task's input filter, or the real output when neither can be had.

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
class VistrelDetectorContext;
}

namespace Qyr::Tem::Kelvo::Utilities {
class ImageHelper;
}

namespace Qyr::Tem::Kelvo::Simulator {

class VistrelDetectorContext : public IVistrelDetectorContext {
public:
    // Logs its construction under "VistrelDetectorContext_Simulator".
    VistrelDetectorContext(std::shared_ptr<IVistrelDetectorContext> real, IInstrument* instrument,
                           std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);
    ~VistrelDetectorContext() override;

    IDetector& GetDetector() override;
    // The task's model image; else the file of its series at the screen-camera contexts' index;
    // with a warning, the real output when neither can be loaded.
    ATL::CComPtr<Flumen::IPipelineSource> GetOutput() override;
    void SetLatencyPerformanceMode(LatencyPerformanceMode mode) override;
    LatencyPerformanceMode GetLatencyPerformanceMode() override;
    QYR_SIMULATED_CONTEXT_OPERATIONS(QYR_SIMULATED_DECLARE)
    QYR_SIMULATED_VISTREL_CONTEXT_OPERATIONS(QYR_SIMULATED_DECLARE)

    // KelvoException "Wrong use of VistrelDetectorContext within the simulator" for a real context
    // of another class.
    std::shared_ptr<Base::VistrelDetectorContext> GetContextReal();
    void SetInputFilter(const MtaComPtr<Conduvia::IInputFilter>& filter);
    // A model task draws (and drops) one model image; a series moves to its next file.
    void LoadNextImage();

private:
    // The model's image as a pipeline source, or null (no model, or an empty model image).
    ATL::CComPtr<Flumen::IPipelineSource> GetModelOutput(const std::wstring& task, Utilities::ImageHelper& helper);
    MtaComPtr<Conduvia::IInputFilter> InputFilter();

    std::shared_ptr<IVistrelDetectorContext> m_real;
    IInstrument* m_instrument;
    std::shared_ptr<Utilities::ISimulatorConfiguration> m_configuration;
    std::mutex m_filterMutex;
    MtaComPtr<Conduvia::IInputFilter> m_inputFilter;
    std::atomic<LatencyPerformanceMode> m_latencyMode{static_cast<LatencyPerformanceMode>(0)};
};

std::shared_ptr<VistrelDetectorContext> CreateSimulatedVistrelDetectorContext(std::shared_ptr<IVistrelDetectorContext> real, IInstrument* instrument,
                                                                              std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);

} // namespace Qyr::Tem::Kelvo::Simulator
