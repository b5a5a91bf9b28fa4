#pragma once
// The kinds of annotation the user can draw on an image; stored in the settings as the integer.
#include <cstdint>

namespace Qyr::Oskel::Types {
enum class AnnotationType : std::int32_t {
    Distance = 0,
    Angle = 1,
    SimpleLine = 2,
    Arrow = 3,
    Polygon = 4,
    Rectangle = 5,
    Text = 6,
    Ellipse = 7
};
} // namespace Qyr::Oskel::Types
