#pragma once
// CopyImage: copies the pixels of one image view into another of the same pixel type and size.
// Views may have any column and row steps, negative ones included, so images stored bottom-up or
// column by column are copied too. Large column-major sources are copied through small tiles so
// that reads follow the source's memory order and writes the target's.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <vector>

namespace Qyr::Imaging {

// How the height mismatch is worded: the radial profile's copy says "notidentical", the
// diffraction-pattern centre injection's "not identical".
enum class CopyHeightWording { Joined, Spaced };

// Checks, in this order, before anything is written (std::invalid_argument): equal pixel types
// "target pixel_type and source pixel_type not identical", equal widths "target width and source
// width not identical", equal heights "target height and source height notidentical" (or "not
// identical", see the wording), a pixel type of at most 19 "Unsupported pixel_type". Then copies
// every pixel to the same position of the target.
EXPERIMENT_EXPORT void CopyImage(const dynamic_image_ref& source, const dynamic_image_ref& target,
                                 CopyHeightWording wording = CopyHeightWording::Joined);

// Bytes of one pixel of the type (1, 2, 3, 4, 8 or 16); 0 for a type above 19.
EXPERIMENT_EXPORT int PixelElementSize(int pixelType);

// How CopyImage goes through a source: directly, or in tiles (pixel rectangles, right and bottom
// exclusive, bands top to bottom and blocks left to right within a band).
struct CopyPlan {
    bool tiled = false;
    std::vector<rectangle<int>> tiles;
};
EXPERIMENT_EXPORT CopyPlan PlanImageCopy(const dynamic_image_ref& source);

} // namespace Qyr::Imaging
