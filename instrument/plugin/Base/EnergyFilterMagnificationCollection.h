#pragma once
// The filter's magnifications as the server listed them when the collection was made (a snapshot; the
// collection keeps no reference to the server's list).

#include "Base/EnergyFilterCalls.h"
#include "Base/EnergyFilterMagnification.h"

#include <RaskEnergyFilterTypeLib/RaskEnergyFilterItems.h>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterMagnificationCollection final
    : public EnergyFilterCalls::SnapshotCollection<IEnergyFilterMagnificationCollection, IEnergyFilterMagnification, EnergyFilterMagnification,
                                                   Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::IMagnificationList> {
public:
    // The server's list (null: "Not Supported", no collection).
    explicit EnergyFilterMagnificationCollection(IUnknown* list);
};

} // namespace Qyr::Tem::Kelvo::Base
