/*
 * Projects a detector outline onto another plane and rescales it, using the ratio of distances to
 * the crossover. Both operations check their inputs before they change a field, so a failed call
 * leaves the outline as it was.
 */
#include "Settings/Detector.h"

#include <cmath>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace DetectorOutlineDetail {
void RequirePositive(double value, const char* what)
{
    // NaN compares false with 0.0, so the sign test alone would let it through.
    if (!std::isfinite(value) || value <= 0.0)
        throw std::invalid_argument(what);
}
} // namespace DetectorOutlineDetail

Detector::Detector() = default;

Detector::Detector(Imaging::coordinate<double> position, double distanceToCrossover, double dimension1,
                   double dimension2)
    : m_position(position)
    , m_distanceToCrossover(distanceToCrossover)
    , m_dimension1(dimension1)
    , m_dimension2(dimension2)
{
}

double Detector::MagnificationFactor(const Detector& other) const
{
    return other.m_distanceToCrossover / m_distanceToCrossover;
}

void Detector::ProjectAt(const Detector& target)
{
    DetectorOutlineDetail::RequirePositive(m_distanceToCrossover, "Detector distance to crossover must be positive");
    DetectorOutlineDetail::RequirePositive(target.m_distanceToCrossover,
                                           "Target distance to crossover must be positive");
    // Taken before the distance is overwritten below. Going from 100 to 200 gives c = 2: x = 3
    // with the target centre at 1 becomes 5, and both extents double.
    const double c = MagnificationFactor(target);
    m_position.x = c * m_position.x - target.m_position.x;
    m_position.y = c * m_position.y - target.m_position.y;
    m_distanceToCrossover = target.m_distanceToCrossover;
    m_dimension1 *= c;
    m_dimension2 *= c;
}

void Detector::Normalize(double size)
{
    DetectorOutlineDetail::RequirePositive(size, "Normalization size must be positive");
    // A size of 4 turns x = 2 into 0.5.
    const double r = 1.0 / size;
    m_position.x *= r;
    m_position.y *= r;
    m_dimension1 *= r;
    m_dimension2 *= r;
    m_distanceToCrossover = size;
}

} // namespace Qyr::Oskel::DataModel
