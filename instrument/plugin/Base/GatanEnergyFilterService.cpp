// The post-column filter's service facade.
#include "Base/GatanEnergyFilterService.h"
#include "Base/EnergyFilterCalls.h"
#include "Base/GatanEnergyFilterLensCollection.h"
#include "Core/FacadeLog.h"

#include <RaskGatanEnergyFilterServiceTypeLib/RaskGatanEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

namespace GatanEnergyFilterServiceDetail {
using Service = Qyr::Tem::Rask4::Com::RaskGatanEnergyFilterServiceTypeLib::IGatanEnergyFilterService;
}

// Nothing is asked of the server here: no interface is checked and no lens is listed until a
// method needs it, so an unsuitable server shows up at the first call.
GatanEnergyFilterService::GatanEnergyFilterService(IUnknown* server) : m_server(server) {}

// The lenses go before the server object.
GatanEnergyFilterService::~GatanEnergyFilterService() { m_lenses.Reset(); }

IGatanEnergyFilterLensCollection& GatanEnergyFilterService::GetEnergyFilterLenses()
{
    using GatanEnergyFilterServiceDetail::Service;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::GatanEnergyFilterService::GetEnergyFilterLenses", [this]() -> IGatanEnergyFilterLensCollection& {
        // The lambda runs only when the cache holds no collection; later calls return the same
        // object without asking the server again. The reference belongs to this service and ends
        // with it, because the destructor resets the cache.
        return m_lenses.Get([this] {
            MtaComPtr<IUnknown> lenses = EnergyFilterCalls::ReadObject<Service>(m_server.Get(), &Service::GetLenses);
            // The collection wraps the entries while it is being built, so the local list pointer
            // can be released on return. A failure while listing leaves through here before there
            // is a collection to keep.
            return std::make_shared<GatanEnergyFilterLensCollection>(lenses.Get());
        });
    });
}

bool GatanEnergyFilterService::GetAutoNormalizeLenses()
{
    using GatanEnergyFilterServiceDetail::Service;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::GatanEnergyFilterService::GetAutoNormalizeLenses",
                     [this] { return EnergyFilterCalls::ReadFlag<Service>(m_server.Get(), &Service::GetAutoNormalizeLenses); });
}

// The interface check comes before the parameter record.
void GatanEnergyFilterService::SetAutoNormalizeLenses(bool value)
{
    using GatanEnergyFilterServiceDetail::Service;
    RunFacade(L"Qyr::Tem::Kelvo::Base::GatanEnergyFilterService::SetAutoNormalizeLenses", [&] {
        // The interface is asked for on each call and held only while the flag is written; the
        // service itself keeps just the plain server pointer.
        auto service = RequireAs<Service>(m_server.Get());
        LogFuncParamValues(BodyName("Qyr::Tem::Kelvo::Base::GatanEnergyFilterService::SetAutoNormalizeLenses"), "value", value);
        CallComMethod(service.p, &Service::SetAutoNormalizeLenses, static_cast<VARIANT_BOOL>(value ? 1 : 0));
    });
}

} // namespace Qyr::Tem::Kelvo::Base
