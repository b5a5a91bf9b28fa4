#pragma once
// Images of the data-access filter as the profile and centring code reads them: the view of a
// raw image, and a copy converted to 32-bit float with contiguous rows.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <vector>

namespace Qyr::Imaging {
struct raw_image;
}

namespace Qyr::Oskel::DataModel {

// The view of a raw image's pixels.
EXPERIMENT_EXPORT Imaging::dynamic_image_ref ViewOf(const Imaging::raw_image& image);

// Pixels converted by value to float, rows of width floats one after another.
struct FloatImage {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;

    Imaging::image_ref<float> View();
};

// The ten scalar pixel types (0 to 9) are converted; another type raises std::runtime_error
// "SWITCH_IMAGING_PIXELENCODING: Format not supported".
EXPERIMENT_EXPORT FloatImage ToFloatImage(const Imaging::dynamic_image_ref& image);

} // namespace Qyr::Oskel::DataModel
