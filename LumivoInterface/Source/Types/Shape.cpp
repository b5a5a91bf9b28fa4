/*
 * Compares shapes by value, tests points against rings and polygons, and measures polygon areas.
 * Shape::operator== matches the dynamic types before it calls the virtual IsEqual, whose overrides
 * rely on that to downcast. GetPolygonArea closes the outline, then takes an exact sum for a
 * simple ring or counts sample points with IsPointInPolygon for one that meets itself.
 */
#include "Types/Shape.h"

// boost.geometry 1.74 still includes a header that boost itself marks deprecated.
#ifndef BOOST_ALLOW_DEPRECATED_HEADERS
#define BOOST_ALLOW_DEPRECATED_HEADERS
#endif

#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/ring.hpp>
#include <boost/geometry/algorithms/intersects.hpp>

#include <cmath>
#include <typeinfo>

namespace Qyr::Oskel::Types {

namespace ShapeDetail {

constexpr double g_shapeTolerance = 2.220446049250313e-16;   // 2^-52

using BoostPoint = boost::geometry::model::d2::point_xy<double>;
using BoostRing = boost::geometry::model::ring<BoostPoint>;

// The first vertex must be repeated at the end, because a boost ring is closed by default.
bool RingIntersectsItself(const std::vector<Imaging::coordinate<double>>& closed)
{
    BoostRing ring;
    ring.reserve(closed.size());
    for (const auto& p : closed)
        ring.emplace_back(p.x, p.y);
    // boost.geometry's self-turn detection: a ring that touches or crosses itself.
    return boost::geometry::intersects(ring);
}

} // namespace ShapeDetail

Shape::~Shape() = default;

bool Shape::operator==(const Shape& other) const
{
    return typeid(*this) == typeid(other) && IsEqual(other);
}

RectangleShape::RectangleShape(double x0, double y0, double x1, double y1, double angle)
    : m_rectangle{x0, y0, x1, y1}, m_angle(angle)
{
}

bool RectangleShape::IsEqual(const Shape& other) const
{
    const auto& o = static_cast<const RectangleShape&>(other);
    // Corners are compared as stored: (0, 0, 2, 1) and (2, 1, 0, 0) are unequal though they span
    // the same area.
    return m_rectangle.left == o.m_rectangle.left && m_rectangle.top == o.m_rectangle.top &&
           m_rectangle.right == o.m_rectangle.right && m_rectangle.bottom == o.m_rectangle.bottom &&
           m_angle == o.m_angle;
}

EllipseShape::EllipseShape(Imaging::coordinate<double> center, double radiusX, double radiusY, double angle, bool flag)
    : m_center(center), m_radiusX(radiusX), m_radiusY(radiusY), m_angle(angle), m_flag(flag ? 1 : 0)
{
}

bool EllipseShape::IsEqual(const Shape& other) const
{
    const auto& o = static_cast<const EllipseShape&>(other);
    // Only the centre has a tolerance; radii, angle and flag must match exactly.
    return Imaging::AlmostEqual(m_center.x, o.m_center.x, ShapeDetail::g_shapeTolerance) &&
           Imaging::AlmostEqual(m_center.y, o.m_center.y, ShapeDetail::g_shapeTolerance) &&
           m_radiusX == o.m_radiusX && m_radiusY == o.m_radiusY && m_angle == o.m_angle && m_flag == o.m_flag;
}

AnnularShape::AnnularShape(Imaging::coordinate<double> center, double innerRadius, double outerRadius,
                           Imaging::rectangle<double> rectangle)
    : m_inner(center, innerRadius, innerRadius, 0.0, false),
      m_outer(center, outerRadius, outerRadius, 0.0, false),
      m_rectangle(rectangle)
{
}

bool AnnularShape::IsEqual(const Shape& other) const
{
    const auto& o = static_cast<const AnnularShape&>(other);
    // m_rectangle takes no part, so rings that differ only in it are equal.
    return static_cast<const Shape&>(m_inner) == o.m_inner && static_cast<const Shape&>(m_outer) == o.m_outer;
}

bool AnnularShape::Contains(Imaging::coordinate<double> point, double minimumWidth) const
{
    double inner = m_inner.GetRadiusX();
    const double outer = m_outer.GetRadiusX();
    // With radii 8 and 10 and a minimum width of 5, inner drops to 5. A width of 12 would give -2,
    // so it is held at 0 and the ring becomes a full disc.
    if (minimumWidth > outer - inner)
        inner = std::max(0.0, outer - minimumWidth);
    const double dx = point.x - m_inner.GetCenter().x;
    const double dy = point.y - m_inner.GetCenter().y;
    // Leaves before the divisions by outer below.
    if (Imaging::AlmostEqual(outer, 0.0, ShapeDetail::g_shapeTolerance))
        return false;
    // A zero inner radius has no hole to test and would divide by zero. Points exactly on the
    // inner or outer edge count as inside.
    if (!Imaging::AlmostEqual(inner, 0.0, ShapeDetail::g_shapeTolerance) &&
        (dx / inner) * (dx / inner) + (dy / inner) * (dy / inner) < 1.0)
        return false;
    return (dx / outer) * (dx / outer) + (dy / outer) * (dy / outer) <= 1.0;
}

LineShape::LineShape(Imaging::coordinate<double> first, Imaging::coordinate<double> second)
    : m_first(first), m_second(second)
{
}

bool LineShape::IsEqual(const Shape& other) const
{
    const auto& o = static_cast<const LineShape&>(other);
    return m_first == o.m_first && m_second == o.m_second;
}

PolygonShape::PolygonShape(std::vector<Imaging::coordinate<double>> points)
    : m_points(std::move(points))
{
}

bool PolygonShape::IsEqual(const Shape& other) const
{
    // Order and length count: the same outline started at another vertex, or closed instead of
    // open, is unequal.
    return m_points == static_cast<const PolygonShape&>(other).m_points;
}

bool IsPointInPolygon(const std::vector<Imaging::coordinate<double>>& points, Imaging::coordinate<double> point)
{
    bool inside = false;
    const std::size_t n = points.size();
    // j trails i by one, so the first edge runs from the last vertex to the first. For an empty
    // list n - 1 wraps, but the loop body never runs.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const auto& pi = points[i];
        const auto& pj = points[j];
        // The first test guarantees pi.y != pj.y, so the division cannot be by zero, and a
        // repeated closing vertex adds no crossing. For the square (0,0), (4,0), (4,4), (0,4) and
        // the point (1,2), only the edge at x = 4 toggles: inside.
        if ((pi.y > point.y) != (pj.y > point.y) &&
            point.x < (pj.x - pi.x) * (point.y - pi.y) / (pj.y - pi.y) + pi.x)
            inside = !inside;
    }
    return inside;
}

double GetPolygonArea(const PolygonShape& polygon, int resolution)
{
    std::vector<Imaging::coordinate<double>> ring = polygon.GetPoints();
    if (ring.size() < 3)
        return 0.0;
    if (ring.front().x != ring.back().x || ring.front().y != ring.back().y)
        ring.push_back(ring.front());

    if (!ShapeDetail::RingIntersectsItself(ring)) {
        // A triangle has four entries once closed; three mean an outline such as A, B, A.
        if (ring.size() < 4)
            return 0.0;
        // Shoelace sum, whose sign follows the winding, hence the fabs. The square (0,0), (2,0),
        // (2,2), (0,2) sums to -8, which gives 4.
        double sum = 0.0;
        for (std::size_t i = 1; i < ring.size(); ++i)
            sum += (ring[i - 1].y - ring[i].y) * (ring[i].x + ring[i - 1].x);
        return std::fabs(0.5 * sum);
    }

    double minX = ring.front().x, maxX = ring.front().x, minY = ring.front().y, maxY = ring.front().y;
    for (const auto& p : ring) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    if (resolution <= 0)
        return 0.0;
    // A 64-bit count, since resolution squared exceeds an int above 46340.
    long long inside = 0;
    for (int i = 0; i < resolution; ++i) {
        for (int j = 0; j < resolution; ++j) {
            const Imaging::coordinate<double> sample{minX + i * (maxX - minX) / resolution,
                                                     minY + j * (maxY - minY) / resolution};
            if (IsPointInPolygon(ring, sample))
                ++inside;
        }
    }
    // The share of hits times the box area: 2500 hits at resolution 100 in a 4 x 2 box give 2.
    return static_cast<double>(inside) * (maxX - minX) * (maxY - minY) / (double(resolution) * resolution);
}

} // namespace Qyr::Oskel::Types
