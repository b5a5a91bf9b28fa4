#pragma once
// The microscope's operating mode as the camera displays see it: 0 unknown, 1 ZIV (conventional
// imaging with a parallel beam), 2 STEM. A single-image camera display made in mode 1 does not get
// capability 12.
#include <cstdint>

namespace Qyr::Oskel::Types {
enum class OperatingMode : std::int32_t { Undefined = 0, ZIV = 1, STEM = 2 };
} // namespace Qyr::Oskel::Types
