#pragma once
// A camera recording-task object, built on the server recording task (the camera acquisition interface's 41st member). Its
// operations come with camera acquisition.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorRecordingTask : public ICameraDetectorRecordingTask {
public:
    // Takes its own reference to the server object on the apartment.
    explicit CameraDetectorRecordingTask(IUnknown* server) : m_server(server) {}

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
