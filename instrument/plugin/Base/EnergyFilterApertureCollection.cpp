// The filter's entrance apertures, read once from the server's list.
#include "Base/EnergyFilterApertureCollection.h"

namespace Qyr::Tem::Kelvo::Base {

EnergyFilterApertureCollection::EnergyFilterApertureCollection(IUnknown* list)
    : SnapshotCollection(list, {L"Qyr::Tem::Kelvo::Base::EnergyFilterApertureCollection::EnergyFilterApertureCollection", L"Qyr::Tem::Kelvo::Base::EnergyFilterApertureCollection::operator []",
                                L"Qyr::Tem::Kelvo::Base::EnergyFilterApertureCollection::Count"})
{
}

} // namespace Qyr::Tem::Kelvo::Base
