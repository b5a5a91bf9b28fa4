#pragma once
// How the rotation filter crops its result (0, 1 or 2).
#include <cstdint>

namespace Qyr::Oskel::Types {
enum class CropMode : std::int32_t {};
} // namespace Qyr::Oskel::Types
