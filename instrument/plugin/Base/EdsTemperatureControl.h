#pragma once
// The X-ray detector's temperature control, over the server's temperature-control object the
// detector hands out. The newer server interface offers everything; the older one only the highest
// segment temperature, so on an object offering only that the other operations give "Not
// Supported". Every call asks the server.

#include "Kelvo/Eds.h"

#include <Keelson/MtaComPtr.h>

#include <unknwn.h>

namespace Qyr::Tem::Kelvo::Base {

class EdsTemperatureControl final : public IEdsTemperatureControl {
public:
    // Takes its own reference to the server object on the apartment; no server call, no log.
    explicit EdsTemperatureControl(IUnknown* server) : m_server(server) {}

    // A server state outside 0 to 5 is the enumeration cast's error.
    EdsTemperatureControlState GetState() override;
    double GetHighestSegmentTemperature() override;
    void GotoOperationalTemperature() override;
    void StartDefrosting() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
