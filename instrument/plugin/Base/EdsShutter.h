#pragma once
// The X-ray detector's shutter, over the server's shutter object the detector hands out: its state,
// open and close, asked of the server on every call (nothing is kept here).

#include "Kelvo/Eds.h"

#include <Keelson/MtaComPtr.h>

#include <unknwn.h>

namespace Qyr::Tem::Kelvo::Base {

class EdsShutter final : public IEdsShutter {
public:
    // Takes its own reference to the server object on the apartment; no server call, no log.
    explicit EdsShutter(IUnknown* server) : m_server(server) {}

    // A server state outside 0 to 5 is the enumeration cast's error.
    EdsShutterState GetState() override;
    void Open() override;
    void Close() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
