#pragma once
// One drift measurement of the shift-measure filter, as the data model's drift node reports it
// and the host's acquisition takes it (IAcquisition::CompensateDrift).
#include <cstdint>

namespace Qyr::Oskel::DataProcessing {

// The shift (x, y) in pixels, the event's frame number and status, the quality.
struct DriftMeasureResult {
    float shiftX = 0.0f;
    float shiftY = 0.0f;
    std::uint8_t reserved[8] = {};
    std::int32_t frameNumber = 0;   // first integer of the filter's event
    std::int32_t status = 0;        // second integer: 0 measured, 1 new reference, 2 not measured
    float thirdValue = 0.0f;        // the quality
};

} // namespace Qyr::Oskel::DataProcessing
