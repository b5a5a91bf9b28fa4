#pragma once
// The pixel size and offset in a frame's metadata, as the filters that change a frame's geometry
// or calibration read and adjust them (defined with the geometry filters).

#include "MetadataLib/MetadataLib.h"

#include <atlbase.h>

namespace PipelineStandIn::detail::geometry {

struct PixelGeometry {
    bool hasSize = false;
    double width = 0, height = 0;   // pixel size
    bool hasOffset = false;
    double x = 0, y = 0;            // offset: where the first pixel lies, in the pixel size's unit
};

PixelGeometry ReadGeometry(MetadataLib::IBinaryResult* binary);

// The metadata of a frame whose pixels were resampled by (scaleX, scaleY) (new pixel size = old
// × scale) and whose first pixel is the source's pixel (shiftX, shiftY): a copy with the pixel
// size and offset adjusted. Null when nothing changes (no metadata, no pixel size) or the copy
// fails; the frame then keeps the received metadata.
ATL::CComPtr<MetadataLib::IMetadata> AdjustedMetadata(MetadataLib::IMetadata* source, double scaleX, double scaleY,
                                                      double shiftX, double shiftY);

} // namespace PipelineStandIn::detail::geometry
