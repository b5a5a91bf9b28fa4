#pragma once
// The arithmetic of the image and profile mathematics operations.
#include <cstdint>

namespace Qyr::Oskel::DataModel {
enum class MathematicsOperationType : std::int32_t { Add = 0, Subtract = 1, Multiply = 2, Divide = 3 };
} // namespace Qyr::Oskel::DataModel
