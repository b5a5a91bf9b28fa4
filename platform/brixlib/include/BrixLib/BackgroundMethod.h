#pragma once
// How the background under an EDS spectrum is found: not at all, by the empirical model, or by a
// polynomial of several orders fitted to background windows.
#include <cstdint>

namespace Qyr::Imaging::Brix::BackgroundMethod {
enum type : std::int32_t { None = 0, Empirical = 1, MultiPolynomial = 2 };
} // namespace Qyr::Imaging::Brix::BackgroundMethod
