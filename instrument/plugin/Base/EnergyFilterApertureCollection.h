#pragma once
// The filter's entrance apertures as the server listed them when the collection was made (a snapshot; the
// collection keeps no reference to the server's list).

#include "Base/EnergyFilterCalls.h"
#include "Base/EnergyFilterAperture.h"

#include <RaskEnergyFilterTypeLib/RaskEnergyFilterItems.h>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterApertureCollection final
    : public EnergyFilterCalls::SnapshotCollection<IEnergyFilterApertureCollection, IEnergyFilterAperture, EnergyFilterAperture,
                                                   Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::IApertureList> {
public:
    // The server's list (null: "Not Supported", no collection).
    explicit EnergyFilterApertureCollection(IUnknown* list);
};

} // namespace Qyr::Tem::Kelvo::Base
