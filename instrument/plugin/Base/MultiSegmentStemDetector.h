#pragma once
// A segmented STEM detector: a STEM detector whose server object offers the segmented-detector
// interface. It is made from that interface pointer and keeps every STEM detector operation.

#include "Base/StemDetector.h"

namespace Qyr::Tem::Kelvo::Base {

class MultiSegmentStemDetector final : public StemDetector, public IMultiSegmentStemDetector {
public:
    explicit MultiSegmentStemDetector(IUnknown* segmentedDetector) : StemDetector(segmentedDetector) {}
};

} // namespace Qyr::Tem::Kelvo::Base
