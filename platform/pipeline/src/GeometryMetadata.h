#pragma once
// The pixel size and offset in a frame's metadata, as the filters that change a frame's geometry
// or calibration read and adjust them (defined with the geometry filters).

#include "MetadataLib/MetadataLib.h"

#include <atlbase.h>

#include <string>

namespace PipelineStandIn::detail::geometry {

struct PixelGeometry {
    bool hasSize = false;
    double width = 0, height = 0;   // pixel size
    bool hasOffset = false;
    double x = 0, y = 0;            // offset: the first pixel's corner, in the pixel size's unit
    std::wstring unitX, unitY;      // of the pixel size; empty when absent (metres)
    bool writeUnits = false;        // WithGeometry writes both unit texts
};

PixelGeometry ReadGeometry(MetadataLib::IBinaryResult* binary);

// A copy of the metadata with the geometry's pixel size (when it has one), offset (when it has
// one) and, when asked, unit texts; null when the copy fails.
ATL::CComPtr<MetadataLib::IMetadata> WithGeometry(MetadataLib::IMetadata* source, const PixelGeometry& g);

// The metadata of a frame whose pixels were resampled by (scaleX, scaleY) (new pixel size = old
// × scale) and whose first pixel is the source's pixel (shiftX, shiftY): a copy with the pixel
// size and offset adjusted. Null when nothing changes (no metadata, no pixel size) or the copy
// fails; the frame then keeps the received metadata.
ATL::CComPtr<MetadataLib::IMetadata> AdjustedMetadata(MetadataLib::IMetadata* source, double scaleX, double scaleY,
                                                      double shiftX, double shiftY);

// The metadata of the transform of a width × height frame, or of the frame a width × height
// transform turns back into: pixel size p becomes 1 / (size × p) per axis (one frequency step of
// the transform, the pixel of its inverse), and the pixel size's unit its reciprocal ("1/m" of
// "m", which a pixel size without a unit is in; "m" of "1/m"), its origin (0, 0): the zero
// frequency of the transform, the origin of its inverse, whose real-space position the
// transform does not keep. A copy; null (the received metadata passes on) without a positive
// pixel size or when the copy fails.
ATL::CComPtr<MetadataLib::IMetadata> ReciprocalMetadata(MetadataLib::IMetadata* source, int width, int height);

// The unit of the reciprocal of a quantity in `unit`: for a unit the pixel-unit reader knows
// (ImagingTypes/PixelUnits.h), in any of its forms, the form it reads ("1/nm" of "nm", "nm" of
// "nm^-1" or "1/nm"; "1/m" of the empty unit, which is metres); for another unit, "1/" before it,
// or what follows a leading "1/" (an unknown unit stays unknown).
std::wstring ReciprocalUnit(const std::wstring& unit);

} // namespace PipelineStandIn::detail::geometry
