#pragma once
// The filter's dispersions as the server listed them when the collection was made (a snapshot; the
// collection keeps no reference to the server's list).

#include "Base/EnergyFilterCalls.h"
#include "Base/EnergyFilterDispersion.h"

#include <RaskEnergyFilterTypeLib/RaskEnergyFilterItems.h>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterDispersionCollection final
    : public EnergyFilterCalls::SnapshotCollection<IEnergyFilterDispersionCollection, IEnergyFilterDispersion, EnergyFilterDispersion,
                                                   Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::IDispersionList> {
public:
    // The server's list (null: "Not Supported", no collection).
    explicit EnergyFilterDispersionCollection(IUnknown* list);
};

} // namespace Qyr::Tem::Kelvo::Base
