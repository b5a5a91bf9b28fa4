#pragma once
// The in-column filter's multipoles as the server listed them when the collection was
// made; items are not checked for null and fail only when used.

#include "Base/EnergyFilterCalls.h"
#include "Base/QyrEnergyFilterMultipole.h"

#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

class QyrEnergyFilterMultipoleCollection final
    : public EnergyFilterCalls::SnapshotCollection<IQyrEnergyFilterMultipoleCollection, IQyrEnergyFilterMultipole, QyrEnergyFilterMultipole,
                                                   Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::IMultipoleList> {
public:
    // The server's list (null or without its interface: "Not Supported", no collection).
    explicit QyrEnergyFilterMultipoleCollection(IUnknown* list);
};

} // namespace Qyr::Tem::Kelvo::Base
