// The access to the energy filter's service.
#include "Base/EnergyFilterService.h"
#include "Base/FactoryRows.h"
#include "Base/GatanEnergyFilterService.h"
#include "Base/QyrEnergyFilterService.h"

#include <RaskGatanEnergyFilterServiceTypeLib/RaskGatanEnergyFilterService.h>
#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

EnergyFilterService::EnergyFilterService(IUnknown* server) : m_server(server) {}

// The in-column service goes first, then the post-column one, then the server object.
EnergyFilterService::~EnergyFilterService()
{
    m_qyr.Reset();
    m_gatan.Reset();
}

EnergyFilterType EnergyFilterService::GetEnergyFilterType()
{
    namespace GatanLib = Qyr::Tem::Rask4::Com::RaskGatanEnergyFilterServiceTypeLib;
    namespace QyrLib = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterService::GetEnergyFilterType", [this] {
        if (QueryAs<GatanLib::IGatanEnergyFilterService>(m_server.Get()))
            return EnergyFilterType::Gatan;
        if (QueryAs<QyrLib::IQyrEnergyFilter>(m_server.Get()) || QueryAs<QyrLib::IQyrEnergyFilter1>(m_server.Get()))
            return EnergyFilterType::Qyr;
        throw KelvoException("Unable to determine energy filter type.");
    });
}

IGatanEnergyFilterService& EnergyFilterService::GetGatanEnergyFilterService()
{
    namespace GatanLib = Qyr::Tem::Rask4::Com::RaskGatanEnergyFilterServiceTypeLib;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterService::GetGatanEnergyFilterService", [this]() -> IGatanEnergyFilterService& {
        return m_gatan.Get([this] {
            auto service = QueryAs<GatanLib::IGatanEnergyFilterService>(m_server.Get());
            if (!service)
                throw KelvoException("Required energy filter type is not installed.");
            return std::make_shared<GatanEnergyFilterService>(service.p);
        });
    });
}

IQyrEnergyFilterService& EnergyFilterService::GetQyrEnergyFilterService()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterService::GetQyrEnergyFilterService", [this]() -> IQyrEnergyFilterService& {
        return m_qyr.Get([this] { return Factory::MakeChecked<QyrEnergyFilterService>(MtaComPtr<IUnknown>(m_server)); });
    });
}

} // namespace Qyr::Tem::Kelvo::Base
