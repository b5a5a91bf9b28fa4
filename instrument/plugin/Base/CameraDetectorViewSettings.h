#pragma once
// A camera view-settings object, built on the server view settings (the camera acquisition interface's 44th member). Its
// operations come with camera acquisition.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorViewSettings : public ICameraDetectorViewSettings {
public:
    // Takes its own reference to the server object on the apartment.
    explicit CameraDetectorViewSettings(IUnknown* server) : m_server(server) {}

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
