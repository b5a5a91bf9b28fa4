#pragma once
// A camera task object, built on the server task object (the camera interface's 35th member). Its
// operations come with camera acquisition.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class CameraDetectorTask : public ICameraDetectorTask {
public:
    // Takes its own reference to the server object on the apartment.
    explicit CameraDetectorTask(IUnknown* server) : m_server(server) {}

    // A copy of the held pointer (its reference taken on the apartment).
    MtaComPtr<IUnknown> GetServerObject() const { return MtaComPtr<IUnknown>(m_server.Get()); }

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
