#pragma once
// One segment's setting within an X-ray detector's context, over the server's segment-context
// object held by the SegmentContext part: whether it takes part, asked of the server on every call.

#include "Base/SegmentContext.h"
#include "Kelvo/Eds.h"

namespace Qyr::Tem::Kelvo::Base {

class EdsDetectorSegmentContext final : public SegmentContext, public IEdsDetectorSegmentContext {
public:
    explicit EdsDetectorSegmentContext(IUnknown* server) : SegmentContext(server) {}

    bool IsEnabled() override;
    void Enable() override;
    void Disable() override;
};

} // namespace Qyr::Tem::Kelvo::Base
