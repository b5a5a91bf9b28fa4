#pragma once
// The beam arithmetic of the simulator: shift calibrations, the introspection of the settings and
// the model that turns settings and microscope state into the beam on the screen, and the
// snapping of the optical rotation. None of it reads the microscope.

#include "Simulator/Models/SimulatorRecords.h"

namespace Qyr::Tem::Kelvo::Simulator {

struct Matrix2 {
    double m00 = 1.0, m01 = 0.0, m10 = 0.0, m11 = 1.0;
};

// R(rotation) * K(symmetry * axesAngle) * S(strength).
Matrix2 ShiftMatrix(const ShiftCalibration& calibration);
// M(cal) * v + the misalignment offset along its angle (metres).
Vector2 ApplyShiftCalibration(const Vector2& input, const ShiftCalibration& calibration);
// By LU decomposition; a zero pivot raises KelvoException "Shift matrix cannot be inverted!".
Matrix2 InvertShiftMatrix(const Matrix2& matrix);

// The state's radius coefficients; the Lorentz mode (2) takes the LM row. Other modes raise
// KelvoException.
const RadiusCoefficients& StateRadiusCoefficients(const SimulatorSettings& settings, const MicroscopeState& state);
// The C2 value at which the radius vanishes (NaN without a real root).
double CrossoverC2(const RadiusCoefficients& k);

// Writes the compensations as warnings under "SimulatorIntrospect".
IntrospectionResult IntrospectMicroscope(const SimulatorSettings& settings, const MicroscopeState& state);
// Writes its lines as warnings under "SimulatorModel". A beam quantity that is not finite (no real
// crossover, a zero pixel size, ...) raises KelvoException naming it.
BeamModel ModelMicroscope(const SimulatorSettings& settings, const MicroscopeState& state);

// NaN gives 0; any other value the nearest multiple of pi/2, halves away from zero.
double SnapRotation(double rotation);
// 3.225e-5 m divided by the product family's factor (1: 0.743, 2: 0.546); any other family raises
// KelvoException "Unknown ProductFamily!".
double ScreenPixelSize(int productFamily);

} // namespace Qyr::Tem::Kelvo::Simulator
