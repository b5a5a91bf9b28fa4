#pragma once
// The settling-time library's performance modes, which the object model's detector contexts carry
// under the same type.

#include <cstdint>

namespace Qyr::Tem::Kelvo::LatencyLib {
enum LatencyPerformanceMode : std::int32_t { Disabled = 0, FastPerformance = 1, HighPrecision = 2 };
} // namespace Qyr::Tem::Kelvo::LatencyLib

namespace Qyr::Tem::Kelvo {
using LatencyLib::LatencyPerformanceMode;
} // namespace Qyr::Tem::Kelvo
