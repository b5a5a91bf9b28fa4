#pragma once
// One segment of an EDS detector, by number: 0 the whole detector, 1 to 6 its segments.
#include <cstdint>

namespace Qyr::Oskel::Types {
enum class EdsSegmentType : std::int32_t {};
} // namespace Qyr::Oskel::Types
