#pragma once
// The segments of a segmented STEM detector, read once from the server's collection in its order;
// a null server item still becomes an item (its name answers "Not Supported").

#include "Kelvo/StemDetectors.h"

#include <unknwn.h>

#include <memory>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class StemDetectorSegmentCollection final : public IStemDetectorSegmentCollection {
public:
    // Reads the server collection on the worker apartment; one without the collection interface
    // is "Not Supported".
    explicit StemDetectorSegmentCollection(IUnknown* server);

    iterator begin() const override { return iterator(this, 0); }
    iterator end() const override { return iterator(this, m_items.size()); }
    IStemDetectorSegment& operator[](std::size_t index) const override;
    std::size_t Count() const override;

private:
    std::vector<std::shared_ptr<IStemDetectorSegment>> m_items;
};

} // namespace Qyr::Tem::Kelvo::Base
