#pragma once
// How a complex-valued image is rendered (modulus, phase, real or imaginary part, ...): the
// complex-image operation defines the values; the bindings only carry them.
#include <cstdint>

namespace Qyr::Oskel::Types {
enum class ComplexRenderingMode : std::int32_t {};
} // namespace Qyr::Oskel::Types
