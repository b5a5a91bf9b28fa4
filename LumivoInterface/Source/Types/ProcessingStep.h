#pragma once
// The key of every progress map (step to a fraction from 0 to 1).
#include <cstdint>

namespace Qyr::Oskel::Types {
enum class ProcessingStep : std::int32_t {
    FrameCount = 0,
    SelectingEvents = 1,
    PreFiltering = 2,
    Quantifying = 3,
    Exporting = 4,
    FrameIntegration = 5,
    AcquiringProgress = 7,
    ExtractingSpectrumProfile = 8,
    ScanLinePos = 9,
    ScanLineLeftPos = 10,
};
} // namespace Qyr::Oskel::Types
