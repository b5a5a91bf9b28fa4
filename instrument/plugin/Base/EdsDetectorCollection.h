#pragma once
// The EDS (X-ray) detectors of the detector root, over the server's X-ray detector list: at most
// one detector, made over the first list entry that offers an EDS detector interface (version 3,
// else 2, else 1); the entries after it are not examined. Filled once by the constructor.

#include "Kelvo/Eds.h"

#include <unknwn.h>

#include <memory>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class EdsDetectorCollection final : public IEdsDetectorCollection {
public:
    // A list without the generic collection interface is "Not Supported".
    explicit EdsDetectorCollection(IUnknown* serverList);

    iterator begin() const override { return iterator(this, 0); }
    iterator end() const override { return iterator(this, m_detectors.size()); }
    IEdsDetector& operator[](std::size_t index) const override;
    std::size_t Count() const override;

private:
    std::vector<std::shared_ptr<IEdsDetector>> m_detectors;
};

} // namespace Qyr::Tem::Kelvo::Base
