#pragma once
// The kind of an elemental map image, and the name with kind that identifies one.
#include <cstdint>
#include <string>
#include <utility>

namespace Qyr::Oskel::Types {
// 0 STEM detector image (named by the detector), 1 component map (by the component), 2 EDS and
// 3 EELS element map (by the element symbol).
enum class ElementalMapType : std::int32_t { StemDetector = 0, Component = 1, EdsElement = 2, EelsElement = 3 };
// Ordered by name, then kind.
using ElementalMapId = std::pair<std::string, ElementalMapType>;
} // namespace Qyr::Oskel::Types
