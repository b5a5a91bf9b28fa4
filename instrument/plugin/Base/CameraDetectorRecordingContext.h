#pragma once
// A camera recording-context object, built on the server recording context (the camera acquisition interface's 42nd member). Its
// operations come with camera acquisition.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorRecordingContext : public ICameraDetectorRecordingContext {
public:
    // Takes its own reference to the server object on the apartment.
    explicit CameraDetectorRecordingContext(IUnknown* server) : m_server(server) {}

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
