// The filter's drift-tube settings, read once from the server's list.
#include "Base/EnergyFilterDriftTubeSettingCollection.h"

namespace Qyr::Tem::Kelvo::Base {

EnergyFilterDriftTubeSettingCollection::EnergyFilterDriftTubeSettingCollection(IUnknown* list)
    : SnapshotCollection(list, {L"Qyr::Tem::Kelvo::Base::EnergyFilterDriftTubeSettingCollection::EnergyFilterDriftTubeSettingCollection", L"Qyr::Tem::Kelvo::Base::EnergyFilterDriftTubeSettingCollection::operator []",
                                L"Qyr::Tem::Kelvo::Base::EnergyFilterDriftTubeSettingCollection::Count"})
{
}

} // namespace Qyr::Tem::Kelvo::Base
