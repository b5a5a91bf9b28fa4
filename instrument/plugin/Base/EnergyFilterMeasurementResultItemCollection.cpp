// The items of a measurement result, read once.
#include "Base/EnergyFilterMeasurementResultItemCollection.h"
#include "Base/EnergyFilterCalls.h"

#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

EnergyFilterMeasurementResultItemCollection::EnergyFilterMeasurementResultItemCollection(IUnknown* list)
{
    using List = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::IMeasurementResultItemList;
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterMeasurementResultItemCollection::EnergyFilterMeasurementResultItemCollection", [&] {
        EnergyFilterCalls::ForEachEntry<List>(list, [this](IUnknown* entry) {
            m_items.push_back(std::make_unique<EnergyFilterMeasurementResultItem>(entry));
        });
    });
}

IEnergyFilterMeasurementResultItem& EnergyFilterMeasurementResultItemCollection::operator[](std::size_t index) const
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::EnergyFilterMeasurementResultItemCollection::operator []";
    try {
        ScopedLog log(name);
        if (index >= m_items.size())
            throw std::out_of_range("invalid vector<T> subscript");
        return *m_items[index];
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

std::size_t EnergyFilterMeasurementResultItemCollection::Count() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::EnergyFilterMeasurementResultItemCollection::Count");
    return m_items.size();
}

} // namespace Qyr::Tem::Kelvo::Base
