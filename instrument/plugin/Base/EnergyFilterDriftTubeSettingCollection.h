#pragma once
// The filter's drift-tube settings as the server listed them when the collection was made (a snapshot; the
// collection keeps no reference to the server's list).

#include "Base/EnergyFilterCalls.h"
#include "Base/EnergyFilterDriftTubeSetting.h"

#include <RaskEnergyFilterTypeLib/RaskEnergyFilterItems.h>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterDriftTubeSettingCollection final
    : public EnergyFilterCalls::SnapshotCollection<IEnergyFilterDriftTubeSettingCollection, IEnergyFilterDriftTubeSetting, EnergyFilterDriftTubeSetting,
                                                   Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::IDriftTubeSettingList> {
public:
    // The server's list (null: "Not Supported", no collection).
    explicit EnergyFilterDriftTubeSettingCollection(IUnknown* list);
};

} // namespace Qyr::Tem::Kelvo::Base
