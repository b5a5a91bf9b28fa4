// The in-column filter's supported high tensions, read once from the server's list.
#include "Base/QyrEnergyFilterHighTensionCollection.h"

namespace Qyr::Tem::Kelvo::Base {

QyrEnergyFilterHighTensionCollection::QyrEnergyFilterHighTensionCollection(IUnknown* list)
    : SnapshotCollection(list, {L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterHighTensionCollection::QyrEnergyFilterHighTensionCollection",
                                L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterHighTensionCollection::operator []",
                                L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterHighTensionCollection::Count"})
{
}

} // namespace Qyr::Tem::Kelvo::Base
