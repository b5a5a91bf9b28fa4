#pragma once
// The settings the in-column filter supports, one entry per high tension, as the server listed
// them when the collection was made. The collection owns its entries.

#include "Base/QyrEnergyFilterSupportedSettings.h"

#include <memory>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class QyrEnergyFilterSupportedSettingsCollection final : public IQyrEnergyFilterSupportedSettingsCollection {
public:
    // The server's list (null or without its interface: "Not Supported", no collection).
    explicit QyrEnergyFilterSupportedSettingsCollection(IUnknown* list);
    iterator begin() const override { return iterator(this, 0); }
    iterator end() const override { return iterator(this, m_entries.size()); }
    IQyrEnergyFilterSupportedSettings& operator[](std::size_t index) const override;
    std::size_t Count() const override;

private:
    std::vector<std::unique_ptr<QyrEnergyFilterSupportedSettings>> m_entries;
};

} // namespace Qyr::Tem::Kelvo::Base
