#pragma once
// A camera context object, built on the server context object (the camera interface's 36th member). Its
// operations come with camera acquisition.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorContext : public ICameraDetectorContext {
public:
    // Takes its own reference to the server object on the apartment.
    explicit CameraDetectorContext(IUnknown* server) : m_server(server) {}

    // A copy of the held pointer (its reference taken on the apartment).
    MtaComPtr<IUnknown> GetServerObject() const { return MtaComPtr<IUnknown>(m_server.Get()); }

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
