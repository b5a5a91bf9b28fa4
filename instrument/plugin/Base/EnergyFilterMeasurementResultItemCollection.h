#pragma once
// The items of a measurement result as the server listed them when the collection was made; the
// collection owns its items.

#include "Base/EnergyFilterMeasurementResultItem.h"

#include <memory>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterMeasurementResultItemCollection final : public IEnergyFilterMeasurementResultItemCollection {
public:
    // The server's item list (null: "Not Supported", no collection).
    explicit EnergyFilterMeasurementResultItemCollection(IUnknown* list);
    iterator begin() const override { return iterator(this, 0); }
    iterator end() const override { return iterator(this, m_items.size()); }
    IEnergyFilterMeasurementResultItem& operator[](std::size_t index) const override;
    std::size_t Count() const override;

private:
    std::vector<std::unique_ptr<EnergyFilterMeasurementResultItem>> m_items;
};

} // namespace Qyr::Tem::Kelvo::Base
