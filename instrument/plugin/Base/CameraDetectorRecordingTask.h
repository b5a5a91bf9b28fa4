#pragma once
// A recording over a camera acquisition task, over the server recording task the camera hands out
// (the camera acquisition interface's 41st member): start, pre-record, stop, the state and the
// bound recording context, and the server's recording-state notifications passed on to
// subscribers on the server's threads. The sink is registered for the facade's whole lifetime.

#include "Base/CameraDetectorRecordingTaskComEventHandler.h"
#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

#include <boost/signals2/signal.hpp>

#include <atlbase.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorRecordingTask : public ICameraDetectorRecordingTask {
public:
    // The server's recording task; one without the recording-task interface is "Not Supported"
    // and no facade is made.
    explicit CameraDetectorRecordingTask(IUnknown* server);
    ~CameraDetectorRecordingTask() override;

    // A refusal of the server is logged as a warning under "CameraRecordingTask" and raised as
    // KelvoCameraNotStartedException with the server's description.
    void StartRecord() override;
    void StartPreRecord() override;
    void StopRecording() override;
    CameraRecordingTaskState GetState() override;
    std::shared_ptr<ICameraDetectorRecordingContext> GetRecordingContext() override;
    // Only a context of this plug-in: "Wrong use of ICameraDetectorRecordingContext" otherwise.
    void SetRecordingContext(std::shared_ptr<ICameraDetectorRecordingContext> context) override;
    Subscription SubscribeRecordingTaskStateChanged(std::function<void(CameraRecordingTaskState, const std::wstring&)> callback) override;

private:
    void OnRecordingStateChanged(std::int32_t state, const std::wstring& text);

    MtaComPtr<IUnknown> m_server;
    boost::signals2::signal<void(CameraRecordingTaskState, const std::wstring&)> m_stateChanged;
    ATL::CComPtr<IUnknown> m_sinkUnknown;
    CComObjectEx<CameraDetectorRecordingTaskComEventHandler>* m_sink = nullptr;
};

} // namespace Qyr::Tem::Kelvo::Base
