// The post-column filter's lenses, read once from the server's list.
#include "Base/GatanEnergyFilterLensCollection.h"
#include "Base/EnergyFilterCalls.h"

#include <Keelson/TypeNames.h>
#include <RaskGatanEnergyFilterServiceTypeLib/RaskGatanEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

// Turns the server's lens list into a vector of lens wrappers during construction and serves
// lookups from that vector alone. Later changes to the server's list therefore do not show here,
// while each lens still reads and writes its own value at the server. References handed out stay
// valid as long as the collection lives.
GatanEnergyFilterLensCollection::GatanEnergyFilterLensCollection(IUnknown* list)
{
    using List = Qyr::Tem::Rask4::Com::RaskGatanEnergyFilterServiceTypeLib::IGatanLensList;
    const wchar_t* name = L"Qyr::Tem::Kelvo::Base::GatanEnergyFilterLensCollection::GatanEnergyFilterLensCollection";
    try {
        RunFacade(name, [&] {
            if (!list)
                return;
            EnergyFilterCalls::ForEachEntry<List>(list, [this](IUnknown* entry) { m_lenses.push_back(std::make_shared<GatanEnergyFilterLens>(entry)); });
        });
    } catch (...) {
        m_lenses.clear();
        throw;
    }
}

IGatanEnergyFilterLens& GatanEnergyFilterLensCollection::operator[](std::size_t index) const
{
    const wchar_t* name = L"Qyr::Tem::Kelvo::Base::GatanEnergyFilterLensCollection::operator []";
    try {
        ScopedLog log(name);
        // With three lenses, 0 to 2 pass and 3 throws. The index is unsigned, so a negative number
        // passed in becomes a huge one and is refused as well.
        if (index >= m_lenses.size())
            Porting::ThrowInvalidVectorSubscript();
        return *m_lenses[index];
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

std::size_t GatanEnergyFilterLensCollection::Count() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::GatanEnergyFilterLensCollection::Count");
    return m_lenses.size();
}

} // namespace Qyr::Tem::Kelvo::Base
