#pragma once
// The post-column filter's lenses as the server listed them when the collection was made; the
// collection owns them and hands out references.

#include "Base/GatanEnergyFilterLens.h"

#include <memory>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class GatanEnergyFilterLensCollection final : public IGatanEnergyFilterLensCollection {
public:
    // The server's lens list: null gives an empty collection; one without the list interface
    // "Not Supported".
    explicit GatanEnergyFilterLensCollection(IUnknown* list);
    iterator begin() const override { return iterator(this, 0); }
    iterator end() const override { return iterator(this, m_lenses.size()); }
    IGatanEnergyFilterLens& operator[](std::size_t index) const override;
    std::size_t Count() const override;

private:
    std::vector<std::shared_ptr<GatanEnergyFilterLens>> m_lenses;
};

} // namespace Qyr::Tem::Kelvo::Base
