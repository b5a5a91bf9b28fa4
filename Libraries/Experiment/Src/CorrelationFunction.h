#pragma once
// The correlation function of the drift measurement (0 or 1).
#include <cstdint>

namespace Qyr::Oskel::DataModel {
enum class CorrelationFunction : std::int32_t {};
} // namespace Qyr::Oskel::DataModel
