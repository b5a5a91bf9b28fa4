#pragma once
// The images of differential phase contrast: the four segments, the two differences and the
// three DPC results.
#include <cstdint>

namespace Qyr::Oskel::Types {
enum class DpcType : std::int32_t {
    SegmentA = 1,
    SegmentB = 2,
    SegmentC = 3,
    SegmentD = 4,
    AMinusC = 5,
    BMinusD = 6,
    IDpc = 7,
    DDpc = 8,
    Dpc = 9,
    // The same roles under the names the segmented STEM feature and its image graph use.
    None = 0,
    A = SegmentA,
    B = SegmentB,
    C = SegmentC,
    D = SegmentD,
    AMinC = AMinusC,
    BMinD = BMinusD,
    IDPC = IDpc,
    DDPC = DDpc,
    DPC = Dpc,
};
} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Types {
// Which of a DPC preset's two composite images: 0 the first, any other value the second.
enum class DpcCompositeIndex : std::int32_t {
    First = 0,
    Second = 1,
};
} // namespace Qyr::Oskel::Types
