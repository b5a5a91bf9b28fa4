// The filter's magnifications, read once from the server's list.
#include "Base/EnergyFilterMagnificationCollection.h"

namespace Qyr::Tem::Kelvo::Base {

EnergyFilterMagnificationCollection::EnergyFilterMagnificationCollection(IUnknown* list)
    : SnapshotCollection(list, {L"Qyr::Tem::Kelvo::Base::EnergyFilterMagnificationCollection::EnergyFilterMagnificationCollection", L"Qyr::Tem::Kelvo::Base::EnergyFilterMagnificationCollection::operator []",
                                L"Qyr::Tem::Kelvo::Base::EnergyFilterMagnificationCollection::Count"})
{
}

} // namespace Qyr::Tem::Kelvo::Base
