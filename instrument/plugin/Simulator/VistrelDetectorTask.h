#pragma once
// The acquisition task of the simulated viewing-screen camera. After a simulator context it
// forwards to the real task (the simulated context supplies the images; in continuous mode an image
// pump keeps it loading them); after a real context it acquires by itself: one image per Start, the
// task's model image or the next file of its series, else one real image through the real task,
// handed to its input filter by Wait.

#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>
#include <Keelson/SimulatorConfiguration.h>

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Conduvia {
struct IInputFilter;
}
namespace Pixelbank {
struct IRawImage2;
}

namespace Qyr::Tem::Kelvo::Simulator {

class VistrelDetectorContext;

class VistrelDetectorTask : public IVistrelDetectorTask {
public:
    // Logs its construction under "VistrelDetectorTask_Simulator" and creates the input filter on
    // the apartment (an HResultException when it cannot).
    VistrelDetectorTask(std::shared_ptr<IVistrelDetectorTask> real, IInstrument* instrument,
                        std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);
    // Stops the image pump and joins an acquisition that Wait has not collected (its result is
    // dropped).
    ~VistrelDetectorTask() override;

    TaskState GetState() override;
    bool IsStartable() override;
    void Start() override;
    // The real task's Stop: neither the pump nor an own acquisition is touched.
    void Stop() override;
    // Stops and joins the pump, then the real task's Abort.
    void Abort() override;
    void Wait() override;
    Subscription SubscribeTaskStateChanged(std::function<void(TaskState)> callback) override;
    Subscription SubscribeTaskFailed(std::function<void(std::int32_t, const std::string&)> callback) override;
    // Kept here only (an own-mode Start checks it), never passed to the real task.
    std::int32_t GetNumberOfFrames() override;
    void SetNumberOfFrames(std::int32_t nrOfFrames) override;
    std::shared_ptr<ICameraDetectorContext> GetContext() override;
    void SetContext(std::shared_ptr<ICameraDetectorContext> context) override;
    std::shared_ptr<IVistrelDetectorContext> GetVistrelContext() override;
    void SetVistrelContext(std::shared_ptr<IVistrelDetectorContext> context) override;

    // KelvoException "Wrong use of VistrelDetectorContextSimulator" for anything but a simulator
    // context.
    std::shared_ptr<VistrelDetectorContext> GetContextSimulator(const std::shared_ptr<IVistrelDetectorContext>& context);
    bool IsPumpRunning() const { return m_pumpRunning.load(); }
    const MtaComPtr<Conduvia::IInputFilter>& InputFilter() const { return m_inputFilter; }

private:
    std::shared_ptr<IVistrelDetectorContext> StoredContext();
    MtaComPtr<Pixelbank::IRawImage2> Acquire();
    MtaComPtr<Pixelbank::IRawImage2> DefaultAcquire();
    void ReportState(TaskState state);
    void SyncStateWithRealTask();
    void StartImagePump();
    void StopImagePump();
    void RunImagePump();

    std::shared_ptr<IVistrelDetectorTask> m_real;
    IInstrument* m_instrument;
    std::shared_ptr<Utilities::ISimulatorConfiguration> m_configuration;
    std::mutex m_contextMutex;   // the stored context, read by the pump while it is replaced
    std::shared_ptr<IVistrelDetectorContext> m_context;
    std::atomic<bool> m_pumpRunning{false};
    std::thread m_pump;
    std::thread m_acquisition;
    std::atomic<std::int32_t> m_frames{1};
    std::future<MtaComPtr<Pixelbank::IRawImage2>> m_result;
    MtaComPtr<Conduvia::IInputFilter> m_inputFilter;
    std::atomic<TaskState> m_lastState{static_cast<TaskState>(0)};
    boost::signals2::signal<void(std::int32_t, const std::string&)> m_failed;
    boost::signals2::signal<void(TaskState)> m_stateChanged;
    std::atomic<bool> m_forwarding{false};
};

std::shared_ptr<VistrelDetectorTask> CreateSimulatedVistrelDetectorTask(std::shared_ptr<IVistrelDetectorTask> real, IInstrument* instrument,
                                                                        std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);

} // namespace Qyr::Tem::Kelvo::Simulator
