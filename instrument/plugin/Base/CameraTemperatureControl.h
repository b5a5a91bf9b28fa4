#pragma once
// A camera's temperature control, over the server temperature control the camera hands out (the
// camera interface's 32nd member): its state, read from the server on every call.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class CameraTemperatureControl : public ICameraTemperatureControl {
public:
    // Takes its own reference to the server object on the apartment; no server call.
    explicit CameraTemperatureControl(IUnknown* server) : m_server(server) {}

    // "Not Supported" when the server object lacks the temperature-control interface; a state
    // outside 0 to 3 is the enumeration cast's error.
    CameraTemperatureControlState GetState() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
