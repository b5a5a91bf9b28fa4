#pragma once
// Which Fourier transform an FFT tool asks an image display for.
#include <cstdint>

namespace Qyr::Oskel::Types {
enum class FFT : std::int32_t { Image = 1, Selection = 2 };
} // namespace Qyr::Oskel::Types
