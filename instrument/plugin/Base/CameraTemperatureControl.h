#pragma once
// A camera temperature-control object, built on the server temperature control (the camera interface's 32nd member). Its
// operations come with camera acquisition.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class CameraTemperatureControl : public ICameraTemperatureControl {
public:
    // Takes its own reference to the server object on the apartment.
    explicit CameraTemperatureControl(IUnknown* server) : m_server(server) {}

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
