#pragma once
// The segments of an X-ray detector, as the detector first finds them: read once from the server's
// collection in its order, every index an item (a null server item too); Count and operator[]
// answer from what was read.

#include "Kelvo/Eds.h"

#include <unknwn.h>

#include <memory>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class EdsDetectorSegmentCollection final : public IEdsDetectorSegmentCollection {
public:
    // Reads the server collection on the worker apartment; one without the collection interface is
    // "Not Supported" and a failed read fails the construction.
    explicit EdsDetectorSegmentCollection(IUnknown* server);

    iterator begin() const override { return iterator(this, 0); }
    iterator end() const override { return iterator(this, m_items.size()); }
    IEdsDetectorSegment& operator[](std::size_t index) const override;
    std::size_t Count() const override;

private:
    std::vector<std::shared_ptr<IEdsDetectorSegment>> m_items;
};

} // namespace Qyr::Tem::Kelvo::Base
