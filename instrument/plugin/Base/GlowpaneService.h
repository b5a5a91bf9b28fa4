#pragma once
// The screen-current service of the fluorescent screen, over the screen object's service
// interface: the integration time and its range, in the server's units.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class GlowpaneService : public IGlowpaneService {
public:
    // The server screen object itself (not its service interface); no log.
    explicit GlowpaneService(IUnknown* screen) : m_server(screen) {}

    bool IsScreenCurrentIntegrationTimeSupported() override;
    void SetScreenCurrentIntegrationTime(double integrationTime) override;
    double GetScreenCurrentIntegrationTime() override;
    // (-1, -1) when the server writes no bounds.
    Imaging::range<double> GetScreenCurrentIntegrationTimeRange() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
