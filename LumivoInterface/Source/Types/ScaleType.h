#pragma once
// How a plot's value axis is scaled.
#include <cstdint>

namespace Qyr::Oskel::Types {
enum class ScaleType : std::int32_t { Linear = 0, Logarithmic = 1 };
} // namespace Qyr::Oskel::Types
