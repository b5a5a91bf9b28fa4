#pragma once
// The plain shapes: a line (and an arrow, which is a line of its own class), a rectangle and a
// polygon. Each reports its changes to the experiment and fires its change signal afterwards.

#include "Data/Shape.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <fastsignals/signal.h>

#include <vector>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT Line : public Shape {
public:
    Line(Experiment& experiment, const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2);
    ~Line() override;

    Imaging::coordinate<double> GetP1() const { return m_p1; }
    Imaging::coordinate<double> GetP2() const { return m_p2; }

    // Stores and reports unless both points equal the held ones exactly (a NaN never does).
    void SetLine(const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2);
    // A Types::LineShape; anything else throws std::invalid_argument.
    void SetGeometry(const Types::Shape* geometry) override;

    fastsignals::connection ConnectDataChangedSignal(fastsignals::function<void()> slot);

protected:
    Imaging::coordinate<double>& GetP1ByRef() { return m_p1; }
    Imaging::coordinate<double>& GetP2ByRef() { return m_p2; }
    fastsignals::signal<void()>& GetLineChangedSignal() { return m_lineChanged; }

private:
    fastsignals::signal<void()> m_lineChanged;
    Imaging::coordinate<double> m_p1;
    Imaging::coordinate<double> m_p2;
};

class EXPERIMENT_EXPORT Arrow : public Line {
public:
    Arrow(Experiment& experiment, const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2);
    ~Arrow() override;
};

class EXPERIMENT_EXPORT Rectangle : public Shape {
public:
    // Reports a modification: construction stores the rectangle through UpdateRectangle.
    Rectangle(Experiment& experiment, Imaging::rectangle<double> rectangle);
    ~Rectangle() override;

    Imaging::rectangle<double> GetRectangle() const { return m_rectangle; }
    // Stores, reports and fires without comparing with the held rectangle.
    void UpdateRectangle(const Imaging::rectangle<double>& rectangle);
    // A Types::RectangleShape; anything else throws std::invalid_argument.
    void SetGeometry(const Types::Shape* geometry) override;

    fastsignals::connection ConnectDataChangedSignal(fastsignals::function<void(const Imaging::rectangle<double>&)> slot);

private:
    fastsignals::signal<void(const Imaging::rectangle<double>&)> m_changed;
    Imaging::rectangle<double> m_rectangle;
};

class EXPERIMENT_EXPORT Polygon : public Shape {
public:
    // Reports a modification: construction stores the points through UpdatePolygon.
    Polygon(Experiment& experiment, std::vector<Imaging::coordinate<double>> points);
    ~Polygon() override;

    const std::vector<Imaging::coordinate<double>>& GetPoints() const { return m_points; }
    // Stores (unless given the polygon's own points), reports and fires without comparing.
    void UpdatePolygon(const std::vector<Imaging::coordinate<double>>& points);
    // A Types::PolygonShape; anything else throws std::invalid_argument.
    void SetGeometry(const Types::Shape* geometry) override;

    fastsignals::connection ConnectDataChangedSignal(
        fastsignals::function<void(const std::vector<Imaging::coordinate<double>>&)> slot);

private:
    std::vector<Imaging::coordinate<double>> m_points;
    fastsignals::signal<void(const std::vector<Imaging::coordinate<double>>&)> m_changed;
};

} // namespace Qyr::Oskel::DataModel
