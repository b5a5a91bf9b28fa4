#pragma once
// One segment of a segmented STEM detector: the generic segment, seen through the STEM
// segment interface.

#include "Base/Segment.h"

namespace Qyr::Tem::Kelvo::Base {

class StemDetectorSegment final : public Segment, public IStemDetectorSegment {
public:
    explicit StemDetectorSegment(IUnknown* server) : Segment(server) {}
};

} // namespace Qyr::Tem::Kelvo::Base
