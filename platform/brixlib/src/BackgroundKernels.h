#pragma once
// Passes of the modelled background's fit over a grid's groups that are checked on their own.
// Internal to the library.

#include <cstddef>

namespace Qyr::Imaging::Brix::detail {

// Where the model's sum over a group's window (model[i]) holds fewer than 1000 counts and the
// counts' sum there (counts[i]) stands above model + 4·√(dispersion·max(model, 1)), a weak line:
// peak[i] set to 1 (the other marks kept). The dispersion lies within 1e-4 to 1e4.
void BackgroundWeakLines(const double* counts, const double* model, double dispersion, std::size_t m, unsigned char* peak);

// The running count of the marks: out[0] = 0, out[i + 1] = peak[0] + … + peak[i].
void BackgroundPeakCounts(const unsigned char* peak, std::size_t m, int* out);

} // namespace Qyr::Imaging::Brix::detail
