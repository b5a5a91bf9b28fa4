#pragma once
// The raster sizes the scan engine offers as aligned sizes, read once from the server's list.

#include "Kelvo/Cameras.h"

#include <memory>
#include <vector>

struct IUnknown;

namespace Qyr::Tem::Kelvo::Base {

class AlignedRasterSizesCollection final : public IAlignedRasterSizesCollection {
public:
    // The server's raster-size list as the scan engine received it.
    explicit AlignedRasterSizesCollection(IUnknown* list);

    iterator begin() const override { return iterator(this, 0); }
    iterator end() const override { return iterator(this, static_cast<const IAlignedRasterSizesCollection*>(this)->Count()); }
    Imaging::size_2d<int>& operator[](std::size_t index) const override;
    std::size_t Count() const override;

private:
    std::vector<std::shared_ptr<Imaging::size_2d<int>>> m_sizes;
};

} // namespace Qyr::Tem::Kelvo::Base
