/*
 * Stores the geometry of lines, arrows, rectangles and polygons and announces its changes.
 * SetGeometry checks the kind of shape and forwards the coordinates to the class's own update
 * method, so a change takes one path: store, SetModified, change signal. Line leaves that path
 * early when nothing differs, while Rectangle and Polygon run it unconditionally, even from their
 * constructors.
 */
#include "Data/Shapes.h"

#include "Types/Shape.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

Shape::Shape(Experiment& experiment)
    : Data(experiment)
{
}

Shape::~Shape() = default;

// Line -------------------------------------------------------------------------------------------

Line::Line(Experiment& experiment, const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2)
    : Shape(experiment)
    , m_p1(p1)
    , m_p2(p2)
{
}

Line::~Line() = default;

void Line::SetLine(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2)
{
    if (m_p1 == p1 && m_p2 == p2)
        return;
    // Both points are stored before anything is announced; the signal carries no data, so a slot
    // that reads GetP1 and GetP2 must already find the new pair.
    m_p1 = p1;
    m_p2 = p2;
    SetModified(std::string("Qyr::Oskel::DataModel::Line::SetLine"));
    m_lineChanged();
}

void Line::SetGeometry(const Types::Shape* geometry)
{
    // dynamic_cast turns a null pointer into null, so a missing geometry is refused just like one
    // of the wrong kind, and the held points stay as they were.
    const auto* line = dynamic_cast<const Types::LineShape*>(geometry);
    if (line == nullptr)
        throw std::invalid_argument("Wrong argument geometry is not a Types::LineShape");
    SetLine(line->GetPosition(), line->GetSecondPosition());
}

fastsignals::connection Line::ConnectDataChangedSignal(fastsignals::function<void()> slot)
{
    return m_lineChanged.connect(std::move(slot));
}

// Adds no state or behaviour: changes run through Line::SetLine and are reported under Line's
// name.
Arrow::Arrow(Experiment& experiment, const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2)
    : Line(experiment, p1, p2)
{
}

Arrow::~Arrow() = default;

// Rectangle --------------------------------------------------------------------------------------

Rectangle::Rectangle(Experiment& experiment, Imaging::rectangle<double> rectangle)
    : Shape(experiment)
{
    // No slot can be connected during construction, so the signal fired in here reaches nobody;
    // the report to the experiment is the visible effect.
    UpdateRectangle(rectangle);
}

Rectangle::~Rectangle() = default;

void Rectangle::UpdateRectangle(const Imaging::rectangle<double>& rectangle)
{
    m_rectangle = rectangle;
    SetModified(std::string("Qyr::Oskel::DataModel::Rectangle::UpdateRectangle"));
    m_changed(rectangle);
}

void Rectangle::SetGeometry(const Types::Shape* geometry)
{
    const auto* rectangle = dynamic_cast<const Types::RectangleShape*>(geometry);
    if (rectangle == nullptr)
        throw std::invalid_argument("Wrong argument geometry is not a Types::RectangleShape");
    UpdateRectangle(rectangle->GetBoundingRectangle());
}

fastsignals::connection Rectangle::ConnectDataChangedSignal(fastsignals::function<void(const Imaging::rectangle<double>&)> slot)
{
    return m_changed.connect(std::move(slot));
}

// Polygon ----------------------------------------------------------------------------------------

Polygon::Polygon(Experiment& experiment, std::vector<Imaging::coordinate<double>> points)
    : Shape(experiment)
    , m_points(std::move(points))
{
    UpdatePolygon(m_points);
}

Polygon::~Polygon() = default;

void Polygon::UpdatePolygon(const std::vector<Imaging::coordinate<double>>& points)
{
    // The constructor passes m_points itself, which needs no copy; the address test also covers a
    // caller that hands back the result of GetPoints.
    if (&points != &m_points)
        m_points = points;
    SetModified(std::string("Qyr::Oskel::DataModel::Polygon::UpdatePolygon"));
    m_changed(m_points);
}

void Polygon::SetGeometry(const Types::Shape* geometry)
{
    const auto* polygon = dynamic_cast<const Types::PolygonShape*>(geometry);
    if (polygon == nullptr)
        throw std::invalid_argument("Wrong argument geometry is not a Types::PolygonShape");
    // The points are rebuilt one by one as coordinate<double>. A polygon without points gives an
    // empty list, which is stored and announced like any other.
    const auto source = polygon->GetPoints();
    std::vector<Imaging::coordinate<double>> points;
    points.reserve(source.size());
    for (const auto& point : source)
        points.push_back({point.x, point.y});
    UpdatePolygon(points);
}

// The slot gets a reference to the held points and must copy what it wants to keep beyond the next
// update.
fastsignals::connection Polygon::ConnectDataChangedSignal(
    fastsignals::function<void(const std::vector<Imaging::coordinate<double>>&)> slot)
{
    return m_changed.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel
