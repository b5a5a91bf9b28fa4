#pragma once
// One acquisition task of a camera of the server. The task's state, frame count and context live
// on the server; the facade passes the server's state changes and failures on to subscribers. A
// context bound through SetContext is kept: Start reads its latency performance mode and its
// detector's name to wait for the instrument to settle before the server starts.

#include "Base/CameraDetectorTaskComEventHandler.h"
#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

#include <boost/signals2/signal.hpp>

#include <atlbase.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorTask : public ICameraDetectorTask {
public:
    // The server's task object (any of its interfaces; it may lack the task interface, which
    // leaves the facade without a sink).
    explicit CameraDetectorTask(IUnknown* server);
    ~CameraDetectorTask() override;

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

    // A copy of the server task (its reference taken on the apartment).
    MtaComPtr<IUnknown> GetServerTask() const;

private:
    void OnStateChanged(std::int32_t state);
    void OnTaskFailed(std::int32_t hr, const std::string& description);
    std::shared_ptr<ICameraDetectorContext> BoundContext() const;

    MtaComPtr<IUnknown> m_server;
    boost::signals2::signal<void(TaskState)> m_stateChanged;
    boost::signals2::signal<void(std::int32_t, const std::string&)> m_taskFailed;
    ATL::CComPtr<IUnknown> m_sinkUnknown;
    CComObjectEx<CameraDetectorTaskComEventHandler>* m_sink = nullptr;
    mutable std::mutex m_contextMutex;
    std::shared_ptr<ICameraDetectorContext> m_context;   // the context last bound through SetContext
};

} // namespace Qyr::Tem::Kelvo::Base
