// The in-column filter's virtual multipoles, read once from the server's list.
#include "Base/QyrEnergyFilterVirtualMultipoleCollection.h"

namespace Qyr::Tem::Kelvo::Base {

QyrEnergyFilterVirtualMultipoleCollection::QyrEnergyFilterVirtualMultipoleCollection(IUnknown* list)
    : SnapshotCollection(list, {L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterVirtualMultipoleCollection::QyrEnergyFilterVirtualMultipoleCollection",
                                L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterVirtualMultipoleCollection::operator []",
                                L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterVirtualMultipoleCollection::Count"})
{
}

} // namespace Qyr::Tem::Kelvo::Base
