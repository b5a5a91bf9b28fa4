#pragma once
// The post-column filter's service facade (its operations come with the post-column filter).

#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class GatanEnergyFilterService final : public IGatanEnergyFilterService {
public:
    // The server's post-column filter-service interface.
    explicit GatanEnergyFilterService(IUnknown* server) : m_server(server) {}

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
