#pragma once
// The camera task's COM event sink: the server's task notifications (state changed, the
// argument-free notification, task failed) passed to the callbacks the task installs. The task
// clears the callbacks before its signals go, so a notification running on a server thread
// finishes before the task is destroyed and none reaches it afterwards.

#include "Core/ComEventSink.h"

#include <RaskAcquisitionCameraLib/RaskCameraInterfaces.h>

#include <cstdint>
#include <string>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorTaskComEventHandler
    : public ComEventHandler<Rask4::Com::RaskAcquisitionCameraLib::ICameraTaskEvents,
                             void(Rask4::Com::RaskAcquisitionCoreLib::enTaskState), void(), void(std::int32_t, const std::string&)> {
public:
    enum Event : std::size_t { StateChangedEvent = 0, NotifiedEvent = 1, TaskFailedEvent = 2 };

    HRESULT StateChanged(Rask4::Com::RaskAcquisitionCoreLib::enTaskState state) override;
    HRESULT Notified() override;
    HRESULT TaskFailed(HRESULT hr, BSTR description) override;
};

} // namespace Qyr::Tem::Kelvo::Base
