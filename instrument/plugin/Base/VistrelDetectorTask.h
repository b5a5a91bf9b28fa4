#pragma once
// The screen camera's acquisition task. Acquisition-camera form: a facade over the server's camera
// task that holds the cross-process claim of the screen camera from Start to the end of Wait or
// Abort. Legacy form: the task acquires itself, single integrated images on a worker thread
// (retried on the server's acquisition failure) or continuously refreshed frames through a
// RawImageObserver, each dewarped with the product family's parameter set and handed to the input
// filter whose output the bound context shows.

#include "Base/VistrelDetectorContext.h"
#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"
#include "Simulator/DetectorUsageLock.h"

#include <Keelson/MtaComPtr.h>
#include <conduvia/Conduvia.h>
#include <pixelbank/Pixelbank.h>

#include <boost/signals2/signal.hpp>

#include <future>
#include <memory>
#include <thread>

namespace Qyr::Tem::Kelvo {

// The sink a continuous acquisition registers with the image the server refreshes: each refresh
// is dewarped and handed to the input filter on the notifying thread. It holds counted references
// to the filter and the image, so a refresh never reaches a released object.
class RawImageObserver final : public Pixelbank::IRawImageEvents {
public:
    static ATL::CComPtr<Pixelbank::IRawImageEvents> Create(const MtaComPtr<Conduvia::IInputFilter>& filter,
                                                           const MtaComPtr<Pixelbank::IRawImage2>& image, bool dewarpSelector);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // Dewarps the image and hands it over; a failure is logged and answered as a failing HRESULT,
    // never thrown toward the image library.
    HRESULT STDMETHODCALLTYPE ImageRefreshed(LONG flag) override;

private:
    RawImageObserver(const MtaComPtr<Conduvia::IInputFilter>& filter, const MtaComPtr<Pixelbank::IRawImage2>& image, bool dewarpSelector);
    ~RawImageObserver() = default;

    std::atomic<ULONG> m_count{1};
    MtaComPtr<Conduvia::IInputFilter> m_filter;
    MtaComPtr<Pixelbank::IRawImage2> m_image;
    bool m_dewarpSelector;
};

namespace Base {

class VistrelDetectorTask : public IVistrelDetectorTask {
public:
    struct Legacy {};

    // Acquisition-camera form over the server's camera task; no server call.
    VistrelDetectorTask(IUnknown* serverTask, IInstrument* instrument);
    // Legacy form over the legacy camera and the camera entry's legacy acquisition object; makes
    // the input filter.
    VistrelDetectorTask(Legacy, IUnknown* legacyCamera, IUnknown* acquisition, IInstrument* instrument);
    ~VistrelDetectorTask() override;

    TaskState GetState() override;
    bool IsStartable() override;
    void Start() override;
    void Stop() override;
    void Abort() override;
    void Wait() override;
    Subscription SubscribeTaskStateChanged(std::function<void(TaskState)> callback) override;
    Subscription SubscribeTaskFailed(std::function<void(std::int32_t, const std::string&)> callback) override;
    std::int32_t GetNumberOfFrames() override;
    void SetNumberOfFrames(std::int32_t nrOfFrames) override;
    std::shared_ptr<ICameraDetectorContext> GetContext() override;
    void SetContext(std::shared_ptr<ICameraDetectorContext> context) override;
    std::shared_ptr<IVistrelDetectorContext> GetVistrelContext() override;
    void SetVistrelContext(std::shared_ptr<IVistrelDetectorContext> context) override;

    // The single-mode worker's body: one integrated image from the server.
    MtaComPtr<Pixelbank::IRawImage2> Acquire();
    // Raises the state signal when the state differs from the one last told.
    void NotifyStateChange(TaskState newState);

private:
    bool DewarpSelector() const;
    void StartLegacy();
    void StartContinuous();
    void WaitLegacy();
    // Unregisters the continuous sink from its image and forgets both (on the apartment).
    void DropContinuous(bool stopServer);

    MtaComPtr<IUnknown> m_serverTask;
    boost::signals2::signal<void(TaskState)> m_stateChanged;
    boost::signals2::signal<void(std::int32_t, const std::string&)> m_failed;
    MtaComPtr<IUnknown> m_legacyCamera;
    MtaComPtr<IUnknown> m_acquisition;
    IInstrument* m_instrument;
    std::int32_t m_frames = 1;
    std::shared_ptr<VistrelDetectorContext> m_context;
    std::future<MtaComPtr<Pixelbank::IRawImage2>> m_result;
    MtaComPtr<Conduvia::IInputFilter> m_inputFilter;
    std::thread m_worker;
    MtaComPtr<Pixelbank::IRawImage2> m_continuousImage;
    TaskState m_lastState = TaskState::Idle;
    ATL::CComPtr<Pixelbank::IRawImageEvents> m_sink;
    std::unique_ptr<DetectorUsageLock> m_usageLock;
};

} // namespace Base
} // namespace Qyr::Tem::Kelvo
