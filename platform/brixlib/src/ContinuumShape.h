#pragma once
// The shape the modelled background's fit gave the continuum beside the record's detector
// efficiency: exp(−x·(E₁/E)³ − y·d(E) − t·i(E)), E₁ the first fitted channel's energy, d(E) the
// optical depth of the record's window and i(E) that of a micrometre of ice. Internal to the
// library: the quantifier reads from it what a window or layer the record does not describe does to
// the lines.

namespace Qyr::Imaging::Brix::detail {

struct ContinuumShape {
    bool fitted = false;    // the fit ran without windows, over every channel from the begin energy
    double light = 0;       // x: a light absorber (≥ 0)
    double window = 0;      // y: −1 takes the record's window away, > 0 thickens it
    double ice = 0;         // t (µm)
    double lowest = 0;      // E₁ (eV)
    // Where the fit kept the record's shape without looking for ice: the thickness that fits best
    // there with x and y held (0 where less than none fits best), µm.
    double iceAtRecord = 0;
};

class ContinuumShapeMeasure {
public:
    virtual ~ContinuumShapeMeasure() = default;
    // The shape of the last fit.
    virtual ContinuumShape MeasuredShape() const = 0;
};

} // namespace Qyr::Imaging::Brix::detail
