#pragma once
// The mode of the EDS image quantification (0 to 3).
#include <cstdint>

namespace Qyr::Oskel::Types {
enum class QuantificationMode : std::int32_t {};
} // namespace Qyr::Oskel::Types
