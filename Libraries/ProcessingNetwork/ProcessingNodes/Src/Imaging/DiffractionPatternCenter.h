#pragma once
// The centre of a diffraction pattern's bright central disc and its building blocks: minimum and
// maximum, the two-sided threshold, the exact squared Euclidean distance transform and the
// iteration over pixel coordinates. Plain functions without state, callable from any thread.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <functional>
#include <utility>

namespace Qyr::Imaging {

// The pixel position (column + 0.5, row + 0.5) that lies farthest from every pixel below
// fraction × the image maximum (the image border does not count as dark; the first such pixel in
// row order wins a tie); (0.5, 0.5) when no pixel lies above that threshold. The radius does not
// enter the result. Failures of the working images or of MinMax propagate.
EXPERIMENT_EXPORT coordinate<float> FindDiffractionPatternCenter(const image_ref<float>& image, int radius,
                                                                 float fraction);

// The smallest and largest value of the region (right and bottom exclusive; a negative right or
// bottom counts from the image's end, -1 giving the full width or height). std::runtime_error
// "MinMax<float>: IPP error <status>" when the primitive fails (an empty region, a null image).
EXPERIMENT_EXPORT std::pair<double, double> MinMax(const image_ref<float>& image,
                                                   const rectangle<int>& region = {0, 0, -1, -1});

// For every pixel: below lowThreshold lowValue, otherwise above highThreshold highValue,
// otherwise a copy. Images of one size and one layout with lowThreshold ≤ highThreshold go through
// the IPP primitive (its failure raises "Ipp error <status> (<text>)"), others through a loop with
// the same rule. The destination must be at least as large as the source.
EXPERIMENT_EXPORT void Threshold(const image_ref<float>& source, const image_ref<float>& destination,
                                 float lowThreshold, float lowValue, float highThreshold, float highValue);

// The exact squared Euclidean distance transform of `source` into `destination` (same size):
// along every row, then along every column of the result, each the lower envelope of parabolas
// over the line's values. Any row and column steps; lines of any length.
EXPERIMENT_EXPORT void DistanceTransform(const image_ref<float>& source, const image_ref<float>& destination);

// Calls the function for every pixel: rows in increasing order, columns in increasing order
// within a row.
EXPERIMENT_EXPORT void ForEachCoordinate(const size_2d<int>& size, const std::function<void(const coordinate<int>&)>& function);

} // namespace Qyr::Imaging
