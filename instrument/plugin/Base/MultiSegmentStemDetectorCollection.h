#pragma once
// The segmented STEM detectors of the detector root, read once from the same server STEM
// detector list as the plain collection: only the entries offering the segmented-detector
// interface are kept (null entries are skipped), in the server's order.

#include "Kelvo/StemDetectors.h"

#include <unknwn.h>

#include <memory>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class MultiSegmentStemDetectorCollection final : public IMultiSegmentStemDetectorCollection {
public:
    // Reads the list on the worker apartment; a list without the STEM collection interface is
    // "Not Supported".
    explicit MultiSegmentStemDetectorCollection(IUnknown* serverList);

    iterator begin() const override { return iterator(this, 0); }
    iterator end() const override { return iterator(this, m_detectors.size()); }
    IMultiSegmentStemDetector& operator[](std::size_t index) const override;
    std::size_t Count() const override { return m_detectors.size(); }
    IMultiSegmentStemDetector& GetMultiSegmentStemDetector(const std::wstring& stemDetectorName) const override;

private:
    std::vector<std::shared_ptr<IMultiSegmentStemDetector>> m_detectors;
};

} // namespace Qyr::Tem::Kelvo::Base
