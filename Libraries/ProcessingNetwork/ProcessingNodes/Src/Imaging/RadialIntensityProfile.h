#pragma once
// The radial intensity profile of an image: the mean pixel value as a function of the distance
// from a centre, one value per pixel of radius (or per bin of a length of its own, on pixels
// that are not square), optionally within an angular sector with soft edges. A plain function
// without state, callable from any thread.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <vector>

namespace Qyr::Imaging {

// The ten scalar pixel types (0 to 9) are read, each element as a 32-bit float; another type
// raises std::runtime_error "RadialIntensityProfile: Format not supported". A NaN or infinite
// coordinate or angle, or a centre or end point so far from the image that the bins could not be
// held, raises std::invalid_argument before anything is computed. An image less than 3 pixels
// wide or high gives an empty profile.
//
// Centre and end point are in pixels (pixel (c, r) covers (c, r) to (c + 1, r + 1)); when all
// four coordinates are 0 or both points are equal, the image centre is used and the profile has
// ceil(min(width, height) / 2) values, otherwise ceil(|end - centre|) values. The angle is in
// degrees; 0 or a magnitude above 360 means the full circle, otherwise the sector starts at the
// direction from the centre to the end point and opens by the angle towards increasing atan2
// angles (clockwise on screen, y pointing down).
EXPERIMENT_EXPORT std::vector<double> RadialIntensityProfile(const dynamic_image_ref& image,
                                                             const coordinate<float>& centre,
                                                             const coordinate<float>& end, float angle);
// The same with distances measured in bins of a length of their own: a pixel is `pixel.width`
// bins wide and `pixel.height` bins high (its width and height over the bin's length, both
// positive and finite, else std::invalid_argument). Every distance (a pixel's from the centre,
// the end point's, the image corners') is sqrt((dx × pixel.width)² + (dy × pixel.height)²) for
// the offset (dx, dy) in pixels; the sector stays the one drawn in pixels. With (1, 1) this is
// the profile above, value for value.
EXPERIMENT_EXPORT std::vector<double> RadialIntensityProfile(const dynamic_image_ref& image,
                                                             const coordinate<float>& centre,
                                                             const coordinate<float>& end, float angle,
                                                             const size_2d<float>& pixel);

namespace RadialProfileDetail {

// The share of a pixel's weight given to bin ceil(d) when t = ceil(d) - d: a smooth step from 1
// at t = 0 through 0.5 at t = 0.5 to 0 at t = 1.
EXPERIMENT_EXPORT float BinWeight(float t);
// The signed distance of the offset (dx, dy) from the ray of direction (cos, sin) through the
// centre: dx sin - dy cos, or 10 when the point lies behind the centre along either axis of the
// ray.
EXPERIMENT_EXPORT float SignedRayDistance(float dx, float dy, float cos, float sin);

// The angular weight of pixels for a sector from `start` (radians) opening by `angle` (radians,
// not a full circle): 1 inside, 0 outside, a soft edge within half a pixel of a boundary ray.
class EXPERIMENT_EXPORT SectorWeight {
public:
    SectorWeight(float start, float angle);
    float operator()(float dx, float dy) const;

private:
    float m_start;
    float m_angle;
    float m_cos0, m_sin0, m_cos1, m_sin1;
};

} // namespace RadialProfileDetail

} // namespace Qyr::Imaging
