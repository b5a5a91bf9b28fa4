#pragma once
// The in-column filter's virtual multipoles as the server listed them when the collection was
// made; items are not checked for null and fail only when used.

#include "Base/EnergyFilterCalls.h"
#include "Base/QyrEnergyFilterVirtualMultipole.h"

#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

class QyrEnergyFilterVirtualMultipoleCollection final
    : public EnergyFilterCalls::SnapshotCollection<IQyrEnergyFilterVirtualMultipoleCollection, IQyrEnergyFilterVirtualMultipole, QyrEnergyFilterVirtualMultipole,
                                                   Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::IVirtualMultipoleList> {
public:
    // The server's list (null or without its interface: "Not Supported", no collection).
    explicit QyrEnergyFilterVirtualMultipoleCollection(IUnknown* list);
};

} // namespace Qyr::Tem::Kelvo::Base
