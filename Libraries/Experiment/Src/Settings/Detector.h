#pragma once
// The outline of one detector or aperture in its own plane below the crossover: centre, two
// extents, distance to the crossover and whether it is fitted. The detector-shape overlay projects
// a detector's outline onto the active camera's plane (ProjectAt) and scales it to the camera's
// width (Normalize). A value type; a new outline is not present.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT Detector
{
public:
    // Centre (0, 0), distance 1.0, both extents 0.
    Detector();
    Detector(Imaging::coordinate<double> position, double distanceToCrossover, double dimension1, double dimension2);
    Detector(const Detector&) = default;
    Detector& operator=(const Detector&) = default;
    virtual ~Detector() = default;

    Imaging::coordinate<double> Position() const { return m_position; }
    void SetPosition(const Imaging::coordinate<double>& position) { m_position = position; }
    double GetDimension1() const { return m_dimension1; }
    void SetDimension1(double dimension) { m_dimension1 = dimension; }
    double GetDimension2() const { return m_dimension2; }
    void SetDimension2(double dimension) { m_dimension2 = dimension; }
    double DistanceToCrossover() const { return m_distanceToCrossover; }
    void SetDistanceToCrossover(double distance) { m_distanceToCrossover = distance; }
    bool IsPresent() const { return m_present; }
    void SetPresent(bool present) { m_present = present; }

    // Carries the outline along the beam cone to the target's plane, relative to the target's
    // centre. A distance (own or target's) that is not a finite positive number raises
    // std::invalid_argument and leaves the outline unchanged.
    void ProjectAt(const Detector& target);
    // Expresses the outline in units of size and sets the distance to size; a size that is not a
    // finite positive number raises std::invalid_argument and leaves the outline unchanged.
    void Normalize(double size);

protected:
    // The other outline's distance over this one's.
    double MagnificationFactor(const Detector& other) const;

private:
    Imaging::coordinate<double> m_position;
    double m_distanceToCrossover = 1.0;
    double m_dimension1 = 0.0;
    double m_dimension2 = 0.0;
    bool m_present = false;
};

} // namespace Qyr::Oskel::DataModel
