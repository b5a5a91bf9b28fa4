#pragma once
// How a display interpolates between pixels when it scales an image: 0 nearest neighbour,
// 1 linear (the mode of an export whose source has none); the displays define further modes.
#include <cstdint>

namespace Qyr::Oskel::Types {
enum class InterpolationMode : std::int32_t { Nearest = 0, Linear = 1 };
} // namespace Qyr::Oskel::Types
