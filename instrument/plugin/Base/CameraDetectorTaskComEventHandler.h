#pragma once
// The camera task's COM event sink: the server's task notifications (state changed, the
// argument-free notification, task failed) passed to the callbacks the task installs, through the
// handlers the task sinks share. The task clears the callbacks before its signals go, so a
// notification running on a server thread finishes before the task is destroyed and none reaches
// it afterwards.

#include "Base/TaskComEventHandler.h"

#include <RaskAcquisitionCameraLib/RaskCameraInterfaces.h>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorTaskComEventHandler
    : public TaskComEventHandler<CameraDetectorTaskComEventHandler, Rask4::Com::RaskAcquisitionCameraLib::ICameraTaskEvents> {
public:
    static constexpr const wchar_t* LogName = L"Qyr::Tem::Kelvo::Base::CameraDetectorTaskComEventHandler";
};

} // namespace Qyr::Tem::Kelvo::Base
