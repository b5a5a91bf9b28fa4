#pragma once
// Geometric regions drawn on images and detectors: rectangles, ellipses, annuli, lines and
// polygons. Shapes are polymorphic values recognised by dynamic type; coordinates are doubles in
// whatever frame the user of the shape chose.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <cstdint>
#include <vector>

namespace Qyr::Oskel::Types {

class EXPERIMENT_EXPORT Shape {
public:
    virtual ~Shape();
    // Called only with a shape of the same dynamic type.
    virtual bool IsEqual(const Shape& other) const = 0;

    // Same dynamic type and IsEqual.
    bool operator==(const Shape& other) const;
    bool operator!=(const Shape& other) const { return !(*this == other); }
};

class EXPERIMENT_EXPORT RectangleShape : public Shape {
public:
    RectangleShape(double x0, double y0, double x1, double y1, double angle);
    bool IsEqual(const Shape& other) const override;

    const Imaging::rectangle<double>& GetBoundingRectangle() const { return m_rectangle; }
    double GetValue() const { return m_angle; }

private:
    Imaging::rectangle<double> m_rectangle;   // corners (x0, y0) and (x1, y1)
    double m_angle = 0.0;
};

class EXPERIMENT_EXPORT EllipseShape : public Shape {
public:
    EllipseShape() = default;
    EllipseShape(Imaging::coordinate<double> center, double radiusX, double radiusY, double angle, bool flag);
    bool IsEqual(const Shape& other) const override;

    const Imaging::coordinate<double>& GetCenter() const { return m_center; }
    double GetRadiusX() const { return m_radiusX; }
    double GetRadiusY() const { return m_radiusY; }
    double GetAngle() const { return m_angle; }

private:
    Imaging::coordinate<double> m_center;
    double m_radiusX = 0.0;
    double m_radiusY = 0.0;
    double m_angle = 0.0;
    std::uint8_t m_flag = 0;
};

// A circular ring: both ellipses share the centre, each has equal radii. The rectangle is only
// carried along.
class EXPERIMENT_EXPORT AnnularShape : public Shape {
public:
    AnnularShape(Imaging::coordinate<double> center, double innerRadius, double outerRadius,
                 Imaging::rectangle<double> rectangle);
    bool IsEqual(const Shape& other) const override;

    const Imaging::coordinate<double>& GetCenter() const { return m_inner.GetCenter(); }
    double GetInnerRadius() const { return m_inner.GetRadiusX(); }
    double GetOuterRadius() const { return m_outer.GetRadiusX(); }
    const Imaging::rectangle<double>& GetRectangle() const { return m_rectangle; }

    // Whether the point lies in the ring; a ring narrower than minimumWidth is widened inwards.
    bool Contains(Imaging::coordinate<double> point, double minimumWidth) const;

private:
    EllipseShape m_inner;
    EllipseShape m_outer;
    Imaging::rectangle<double> m_rectangle;
};

class EXPERIMENT_EXPORT LineShape : public Shape {
public:
    LineShape(Imaging::coordinate<double> first, Imaging::coordinate<double> second);
    bool IsEqual(const Shape& other) const override;

    const Imaging::coordinate<double>& GetPosition() const { return m_first; }
    const Imaging::coordinate<double>& GetSecondPosition() const { return m_second; }

private:
    Imaging::coordinate<double> m_first;
    Imaging::coordinate<double> m_second;
};

// Vertices of an open or closed outline (the last may repeat the first).
class EXPERIMENT_EXPORT PolygonShape : public Shape {
public:
    explicit PolygonShape(std::vector<Imaging::coordinate<double>> points);
    bool IsEqual(const Shape& other) const override;

    std::vector<Imaging::coordinate<double>> GetPoints() const { return m_points; }

private:
    std::vector<Imaging::coordinate<double>> m_points;
};

// The area of the polygon; a self-intersecting outline is estimated by sampling resolution x
// resolution points of its bounding box.
EXPERIMENT_EXPORT double GetPolygonArea(const PolygonShape& polygon, int resolution);

// Even-odd crossing rule over all edges, the closing edge included. An empty list gives false.
EXPERIMENT_EXPORT bool IsPointInPolygon(const std::vector<Imaging::coordinate<double>>& points,
                                        Imaging::coordinate<double> point);

} // namespace Qyr::Oskel::Types
