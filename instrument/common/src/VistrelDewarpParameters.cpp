// The screen-camera dewarp model and its built-in parameter sets.
#include "Keelson/VistrelDewarp.h"
#include "Keelson/Exceptions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Qyr::Tem::Kelvo {

namespace DewarpDefaults {
const VistrelDewarpParameters first(7.775, 10.462, {0.5, 0.67}, 0.0, {0.0, 0.029}, 0.0, 1.0);
const VistrelDewarpParameters second(-11.1, -14.9, {0.5, 0.88}, 0.0, {0.0, 0.13}, 0.0, 1.0);
} // namespace DewarpDefaults

VistrelDewarpParameters::VistrelDewarpParameters()
    : a(1.0), b(1.0), rotateIn(0.0), rotateOut(0.0), scaling(1.0), offsetIn{0.0, 0.0}, offsetOut{0.0, 0.0}
{
}

VistrelDewarpParameters::VistrelDewarpParameters(double a_, double b_, Qyr::Imaging::coordinate<double> offsetIn_,
                                                 double rotateIn_, Qyr::Imaging::coordinate<double> offsetOut_,
                                                 double rotateOut_, double scaling_)
    : a(a_), b(b_), rotateIn(rotateIn_), rotateOut(rotateOut_), scaling(scaling_), offsetIn(offsetIn_), offsetOut(offsetOut_)
{
}

VistrelDewarpParameters::~VistrelDewarpParameters() = default;

VistrelDewarpParameters VistrelDewarpParameters::GetDefaultDewarpParameters(bool firstSet)
{
    return firstSet ? DewarpDefaults::first : DewarpDefaults::second;
}

Qyr::Imaging::coordinate<double> VistrelDewarpParameters::CameraToGlowpaneCoordinate(double x, double y) const
{
    const double dx = x - offsetIn.x;
    const double dy = y - offsetIn.y;
    const double u = std::cos(rotateIn) * dy - std::sin(rotateIn) * dx;
    const double w = std::sin(rotateIn) * dy + std::cos(rotateIn) * dx;
    const double k = 1.0 / (b + u);
    const double X = w * b * k;
    const double Y = u * a * k;
    return {(std::cos(rotateOut) * X - std::sin(rotateOut) * Y + offsetOut.x) * scaling,
            (std::sin(rotateOut) * X + std::cos(rotateOut) * Y + offsetOut.y) * scaling};
}

Qyr::Imaging::coordinate<double> VistrelDewarpParameters::CameraToGlowpaneCoordinate(const Qyr::Imaging::coordinate<double>& point) const
{
    return CameraToGlowpaneCoordinate(point.x, point.y);
}

bool VistrelDewarpParameters::NumericallyValid(const Qyr::Imaging::size_2d<int>& size) const
{
    const double d = std::sqrt(static_cast<double>(size.height) * static_cast<double>(size.width)) / static_cast<double>(size.width);
    // A NaN product compares false.
    return (a - d) * (a + d) > 0.0 && (b - d) * (b + d) > 0.0;
}

Qyr::Imaging::size_2d<int> VistrelDewarpParameters::MaximumSquareImageSize(Qyr::Imaging::size_2d<int> size)
{
    const double w = size.width;
    const double h = size.height;
    const double r = h / w;
    const Qyr::Imaging::coordinate<double> corners[] = {CameraToGlowpaneCoordinate(0.0, 0.0), CameraToGlowpaneCoordinate(1.0, 0.0),
                                                        CameraToGlowpaneCoordinate(0.0, r), CameraToGlowpaneCoordinate(1.0, r)};
    double mx = std::numeric_limits<double>::infinity();
    double my = std::numeric_limits<double>::infinity();
    for (const auto& c : corners) {
        mx = std::min(mx, std::fabs(c.x));
        my = std::min(my, std::fabs(c.y));
    }
    // The model's lengths are widths: the vertical term is scaled by the smaller side, so that the
    // square never exceeds a frame taller than wide.
    const double s = std::min(2.0 * my * std::min(w, h), 2.0 * mx * w);
    const double n = std::ceil(s);
    bool finite = std::isfinite(n) && n >= 0.0 && n <= static_cast<double>(std::numeric_limits<std::int32_t>::max());
    for (const auto& c : corners)
        finite = finite && std::isfinite(c.x) && std::isfinite(c.y);
    if (!finite)
        throw DewarpArgumentException("Illegal dewarp parameters, the output size is not finite or too large.");
    int edge = static_cast<int>(n);
    if (edge % 2 != 0)
        edge -= 1;
    return {edge, edge};
}

} // namespace Qyr::Tem::Kelvo
