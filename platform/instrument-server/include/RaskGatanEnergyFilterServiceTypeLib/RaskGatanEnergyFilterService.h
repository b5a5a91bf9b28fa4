#pragma once
// The simulated server's post-column energy-filter service (its members come with the
// post-column filter's device).

#include <objbase.h>

namespace Qyr::Tem::Rask4::Com::RaskGatanEnergyFilterServiceTypeLib {

struct IGatanEnergyFilterService : IUnknown {
    QYR_COM_UUID(IGatanEnergyFilterService, "997C4B04-8817-44DD-9ABF-3E6380D07C9A");
};

} // namespace Qyr::Tem::Rask4::Com::RaskGatanEnergyFilterServiceTypeLib
