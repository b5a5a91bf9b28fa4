#pragma once
// A segmented STEM detector: a STEM detector whose server object offers the segmented-detector
// interface. It is made from that interface pointer and keeps every STEM detector operation; it
// adds its segments (read once) and segmented contexts, and its plain CreateContext makes a
// segmented context too.

#include "Base/StemDetector.h"
#include "Core/CallPattern.h"

namespace Qyr::Tem::Kelvo::Base {

class StemDetectorSegmentCollection;

class MultiSegmentStemDetector final : public StemDetector, public IMultiSegmentStemDetector {
public:
    explicit MultiSegmentStemDetector(IUnknown* segmentedDetector);
    ~MultiSegmentStemDetector() override;

    std::shared_ptr<IStemDetectorContext> CreateContext() override;
    std::shared_ptr<IMultiSegmentStemDetectorContext> CreateMultiSegmentContext() override;
    IStemDetectorSegmentCollection& Segments() override;

private:
    OnceCache<StemDetectorSegmentCollection> m_segments;
};

} // namespace Qyr::Tem::Kelvo::Base
