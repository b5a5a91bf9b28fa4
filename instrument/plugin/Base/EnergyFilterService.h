#pragma once
// The access to the filter's service: which kind of filter is installed (the post-column filter of
// the outside vendor or the in-column filter) and the service facade of that kind, made once.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class GatanEnergyFilterService;
class QyrEnergyFilterService;

class EnergyFilterService final : public IEnergyFilterService {
public:
    // The filter's main server interface.
    explicit EnergyFilterService(IUnknown* server);
    ~EnergyFilterService() override;
    EnergyFilterType GetEnergyFilterType() override;
    IGatanEnergyFilterService& GetGatanEnergyFilterService() override;
    IQyrEnergyFilterService& GetQyrEnergyFilterService() override;

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<GatanEnergyFilterService> m_gatan;
    OnceCache<QyrEnergyFilterService> m_qyr;
};

} // namespace Qyr::Tem::Kelvo::Base
