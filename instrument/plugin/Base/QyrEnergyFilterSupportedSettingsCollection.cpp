// The in-column filter's supported settings, read once from the server's list.
#include "Base/QyrEnergyFilterSupportedSettingsCollection.h"
#include "Base/EnergyFilterCalls.h"

#include <Keelson/TypeNames.h>
#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

QyrEnergyFilterSupportedSettingsCollection::QyrEnergyFilterSupportedSettingsCollection(IUnknown* list)
{
    using List = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::ISupportedSettingsList;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSupportedSettingsCollection::QyrEnergyFilterSupportedSettingsCollection", [&] {
        EnergyFilterCalls::ForEachEntry<List>(list, [this](IUnknown* entry) {
            m_entries.push_back(std::make_unique<QyrEnergyFilterSupportedSettings>(entry));
        });
    });
}

IQyrEnergyFilterSupportedSettings& QyrEnergyFilterSupportedSettingsCollection::operator[](std::size_t index) const
{
    const wchar_t* name = L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSupportedSettingsCollection::operator []";
    try {
        ScopedLog log(name);
        if (index >= m_entries.size())
            Porting::ThrowInvalidVectorSubscript();
        return *m_entries[index];
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

std::size_t QyrEnergyFilterSupportedSettingsCollection::Count() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterSupportedSettingsCollection::Count");
    return m_entries.size();
}

} // namespace Qyr::Tem::Kelvo::Base
