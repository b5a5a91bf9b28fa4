#pragma once
// The recording task's COM event sink: the server's recording-state notification (state and
// text) passed to the callback the task installs. Nothing leaves it toward the server: a failure
// of the callback (a state outside 0 to 2, a throwing subscriber) is logged under
// "CameraRecordingTask" and the server receives S_OK. The task clears the callback before its
// signal goes.

#include "Core/ComEventSink.h"

#include <RaskAcquisitionCameraLib/RaskCameraInterfaces.h>

#include <cstdint>
#include <string>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorRecordingTaskComEventHandler
    : public ComEventHandler<Rask4::Com::RaskAcquisitionCameraLib::ICameraRecordingTaskEvents, void(std::int32_t, const std::wstring&)> {
public:
    enum Event : std::size_t { RecordingStateChangedEvent = 0 };

    HRESULT RecordingStateChanged(Rask4::Com::RaskAcquisitionCameraLib::enRecordingTaskState state, BSTR text) override;
};

} // namespace Qyr::Tem::Kelvo::Base
