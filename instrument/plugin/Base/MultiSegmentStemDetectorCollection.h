#pragma once
// The segmented STEM detectors of the detector root, over the same server STEM detector list as
// the plain collection: only the entries that answer the segmented-detector interface are kept.
// The least form; the STEM detectors' own facades complete it.

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class MultiSegmentStemDetectorCollection : public IMultiSegmentStemDetectorCollection {
public:
    explicit MultiSegmentStemDetectorCollection(IUnknown* serverList);
    std::size_t Count() const override { return m_entries.size(); }

private:
    std::vector<MtaComPtr<IUnknown>> m_entries;
};

} // namespace Qyr::Tem::Kelvo::Base
