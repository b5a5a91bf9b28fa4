// The filter's dispersions, read once from the server's list.
#include "Base/EnergyFilterDispersionCollection.h"

namespace Qyr::Tem::Kelvo::Base {

EnergyFilterDispersionCollection::EnergyFilterDispersionCollection(IUnknown* list)
    : SnapshotCollection(list, {L"Qyr::Tem::Kelvo::Base::EnergyFilterDispersionCollection::EnergyFilterDispersionCollection", L"Qyr::Tem::Kelvo::Base::EnergyFilterDispersionCollection::operator []",
                                L"Qyr::Tem::Kelvo::Base::EnergyFilterDispersionCollection::Count"})
{
}

} // namespace Qyr::Tem::Kelvo::Base
