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
    // A rolling buffer of the last frames, kept circular.
    Circular = 2,
    // Frames taken while a focus series steps the defocus.
    FocusSeries = 3,
};
// Which surface reconstruction is made from the two difference images: 0 integrates (iDPC),
// every other value differentiates (dDPC).
enum class ComputationMethod : std::int32_t {
    IDPC = 0,
    DDPC = 1,
};
} // namespace Qyr::Oskel::Types
