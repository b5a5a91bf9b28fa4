#pragma once
// Enumerations of a STEM acquisition preset.
#include <cstdint>

namespace Qyr::Oskel::Types {
// What a STEM acquisition records. Series (2) is the mode whose frame count is the series size.
enum class StemMode : std::int32_t {
    Image = 0,
    SpectrumImage = 1,
    Series = 2,
};
// How the frames of a STEM series are taken.
enum class StemSeriesMode : std::int32_t {
    Frames = 0,
    Continuous = 1,
};
} // namespace Qyr::Oskel::Types
