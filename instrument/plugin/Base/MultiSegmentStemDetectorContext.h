#pragma once
// A context of a segmented STEM detector: a STEM detector context with its segment contexts, read
// once from the server context's segment-context collection (concurrent first calls end with one
// collection).

#include "Base/StemDetectorContext.h"

namespace Qyr::Tem::Kelvo::Base {

class StemDetectorSegmentContextCollection;

class MultiSegmentStemDetectorContext final : public StemDetectorContext, public IMultiSegmentStemDetectorContext {
public:
    explicit MultiSegmentStemDetectorContext(IUnknown* server);
    ~MultiSegmentStemDetectorContext() override;

    IStemDetectorSegmentContextCollection& SegmentContexts() override;

private:
    OnceCache<StemDetectorSegmentContextCollection> m_segmentContexts;
};

} // namespace Qyr::Tem::Kelvo::Base
