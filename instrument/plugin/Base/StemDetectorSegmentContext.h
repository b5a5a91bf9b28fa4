#pragma once
// A STEM segment's settings within a detector context, over the server's segment-context object:
// enabled or not, and the polarity of its signal (the server keeps 1 for positive, -1 for
// negative). Nothing is kept here; every call asks the server.

#include "Base/SegmentContext.h"

namespace Qyr::Tem::Kelvo::Base {

class StemDetectorSegmentContext final : public SegmentContext, public IStemDetectorSegmentContext {
public:
    explicit StemDetectorSegmentContext(IUnknown* server) : SegmentContext(server) {}

    bool IsEnabled() override;
    void Enable() override;
    void Disable() override;
    bool IsPositivePolarity() override;
    void SetPositivePolarity(bool positive) override;
};

} // namespace Qyr::Tem::Kelvo::Base
