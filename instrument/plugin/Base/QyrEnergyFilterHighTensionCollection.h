#pragma once
// The in-column filter's supported high tensions as the server listed them when the collection was
// made; the entries are shared and outlive the collection.

#include "Base/EnergyFilterCalls.h"
#include "Base/QyrEnergyFilterHighTension.h"

#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

class QyrEnergyFilterHighTensionCollection final
    : public EnergyFilterCalls::SnapshotCollection<IQyrEnergyFilterHighTensionCollection, IQyrEnergyFilterHighTension, QyrEnergyFilterHighTension,
                                                   Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::IHighTensionList> {
public:
    // The server's list (null or without its interface: "Not Supported", no collection).
    explicit QyrEnergyFilterHighTensionCollection(IUnknown* list);
};

} // namespace Qyr::Tem::Kelvo::Base
