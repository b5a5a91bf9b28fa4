#pragma once
// What a display can do; displays hold sets of these. Meanings come with the displays.
#include <cstdint>

namespace Qyr::Oskel::Types {
enum class DisplayCapability : std::int32_t {};
} // namespace Qyr::Oskel::Types
