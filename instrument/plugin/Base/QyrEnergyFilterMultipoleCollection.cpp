// The in-column filter's multipoles, read once from the server's list.
#include "Base/QyrEnergyFilterMultipoleCollection.h"

namespace Qyr::Tem::Kelvo::Base {

QyrEnergyFilterMultipoleCollection::QyrEnergyFilterMultipoleCollection(IUnknown* list)
    : SnapshotCollection(list, {L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipoleCollection::QyrEnergyFilterMultipoleCollection",
                                L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipoleCollection::operator []",
                                L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterMultipoleCollection::Count"})
{
}

} // namespace Qyr::Tem::Kelvo::Base
