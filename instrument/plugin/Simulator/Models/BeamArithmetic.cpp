// The beam arithmetic. Compiled with -ffp-contract=off, like the rest of the model library.
#include "Simulator/Models/BeamArithmetic.h"

#include <Keelson/Exceptions.h>
#include <Keelson/Logging.h>

#include <cmath>
#include <sstream>
#include <string>

namespace Qyr::Tem::Kelvo::Simulator {

namespace BeamDetail {

// Turns simulator settings and a microscope state into the beam ellipse, grid geometry and screen
// current in a BeamModel. ModelMicroscope maps the shifts and the stigmator through their
// calibrations, works in metres, and converts to pixels with the state's pixel size and
// magnification. IntrospectMicroscope inverts the same calibrations to find the inputs that cancel
// each misalignment. Both start from the radius coefficients chosen by the objective and probe
// modes. Bad modes, singular matrices and non-finite model results end in a KelvoException, while
// intermediate values go to the log as warnings.
constexpr double kPi = 3.141592653589793;

Vector2 Multiply(const Matrix2& m, const Vector2& v) { return {m.m00 * v.x + m.m01 * v.y, m.m10 * v.x + m.m11 * v.y}; }

// The product a * b applies b to a vector first, which fixes the order of the factors in
// ShiftMatrix.
Matrix2 Multiply(const Matrix2& a, const Matrix2& b)
{
    return {a.m00 * b.m00 + a.m01 * b.m10, a.m00 * b.m01 + a.m01 * b.m11, a.m10 * b.m00 + a.m11 * b.m10, a.m10 * b.m01 + a.m11 * b.m11};
}

Matrix2 Rotation(double a) { return {std::cos(a), -std::sin(a), std::sin(a), std::cos(a)}; }

// The misalignment is stored in polar form: x is the length and y the angle in radians. A length
// of 2 at angle 0 gives the offset (2, 0).
Vector2 MisalignmentOffset(const ShiftCalibration& calibration)
{
    return {calibration.misalignment.x * std::cos(calibration.misalignment.y), calibration.misalignment.x * std::sin(calibration.misalignment.y)};
}

std::string Pair(const std::string& label, const Vector2& v)
{
    // The stream's default precision is six significant digits, so logged values are rounded while
    // the model keeps full doubles.
    std::ostringstream text;
    text << label << "(" << v.x << ", " << v.y << ")";
    return text.str();
}

template <class T>
std::string Line(const std::string& label, T value)
{
    std::ostringstream text;
    text << label << value;
    return text.str();
}

void Warn(const wchar_t* source, const std::string& text) { Logging::Logger::GetInstance()->WriteWarning(source, text); }

void RequireFinite(const char* name, double value)
{
    if (!std::isfinite(value))
        throw KelvoException(std::string("The simulated beam quantity ") + name + " is not finite.");
}

} // namespace BeamDetail

// Scales the input per axis, lays the second axis at angle p to the first, then rotates both. With
// symmetry 2 and an axes angle of pi/4, p is pi/2 and the axes are perpendicular. The determinant
// is strength.x * strength.y * sin(p), so a zero strength or parallel axes leave no inverse.
Matrix2 ShiftMatrix(const ShiftCalibration& calibration)
{
    const double p = calibration.symmetry * calibration.axesAngle;
    const Matrix2 skew{1.0, std::cos(p), 0.0, std::sin(p)};
    const Matrix2 strength{calibration.strength.x, 0.0, 0.0, calibration.strength.y};
    return BeamDetail::Multiply(BeamDetail::Multiply(BeamDetail::Rotation(calibration.rotation), skew), strength);
}

Vector2 ApplyShiftCalibration(const Vector2& input, const ShiftCalibration& calibration)
{
    const Vector2 shifted = BeamDetail::Multiply(ShiftMatrix(calibration), input);
    const Vector2 offset = BeamDetail::MisalignmentOffset(calibration);
    return {shifted.x + offset.x, shifted.y + offset.y};
}

Matrix2 InvertShiftMatrix(const Matrix2& matrix)
{
    // LU with partial pivoting: P A = L U, then the inverse column by column.
    double a[2][2] = {{matrix.m00, matrix.m01}, {matrix.m10, matrix.m11}};
    int order[2] = {0, 1};
    // The larger entry of the first column becomes the pivot, which keeps l10 within -1 to 1. For
    // the rows (0, 2) and (4, 0) the swap gives a pivot of 4 and order {1, 0}; the inverse then
    // has the rows (0, 0.25) and (0.5, 0).
    if (std::fabs(a[1][0]) > std::fabs(a[0][0])) {
        std::swap(a[0][0], a[1][0]);
        std::swap(a[0][1], a[1][1]);
        std::swap(order[0], order[1]);
    }
    // After the swap a zero pivot means that the whole first column is zero.
    if (a[0][0] == 0.0)
        throw KelvoException("Shift matrix cannot be inverted!");
    const double l10 = a[1][0] / a[0][0];
    const double u11 = a[1][1] - l10 * a[0][1];
    if (u11 == 0.0)
        throw KelvoException("Shift matrix cannot be inverted!");
    Matrix2 inverse;
    double columns[2][2];
    for (int c = 0; c < 2; ++c) {
        // The permuted unit vector, forward then backward substitution.
        const double b0 = order[0] == c ? 1.0 : 0.0;
        const double b1 = order[1] == c ? 1.0 : 0.0;
        const double y1 = b1 - l10 * b0;
        const double x1 = y1 / u11;
        const double x0 = (b0 - a[0][1] * x1) / a[0][0];
        // The first subscript of columns is the column of the inverse, the second its row, hence
        // the crossed indices in the copy below.
        columns[c][0] = x0;
        columns[c][1] = x1;
    }
    inverse.m00 = columns[0][0];
    inverse.m10 = columns[0][1];
    inverse.m01 = columns[1][0];
    inverse.m11 = columns[1][1];
    return inverse;
}

const RadiusCoefficients& StateRadiusCoefficients(const SimulatorSettings& settings, const MicroscopeState& state)
{
    // Lorentz is a low-magnification mode: it takes the LM row.
    if (state.objectiveMode < 0 || state.objectiveMode > 2)
        throw KelvoException("Unknown objective mode " + std::to_string(state.objectiveMode) + " in the simulator model.");
    // Both modes are checked before they are used as array subscripts.
    if (state.probeMode < 0 || state.probeMode > 1)
        throw KelvoException("Unknown probe mode " + std::to_string(state.probeMode) + " in the simulator model.");
    // Mode 1 reads row 1; modes 0 and 2 share row 0. The returned reference points into settings,
    // which must outlive it.
    return settings.radiusCoefficients[state.objectiveMode == 1 ? 1 : 0][static_cast<std::size_t>(state.probeMode)];
}

// The root of k0*x^2 + k1*x + k2 taken with the positive square root, where the beam radius is
// zero. For k = (1, -3, 2) it is (1 + 3) / 2 = 2. A negative discriminant or a zero k0 gives a
// non-finite result, which ModelMicroscope rejects.
double CrossoverC2(const RadiusCoefficients& k)
{
    return (std::sqrt(k[1] * k[1] - 4 * k[0] * k[2]) - k[1]) / (2 * k[0]);
}

IntrospectionResult IntrospectMicroscope(const SimulatorSettings& settings, const MicroscopeState& state)
{
    IntrospectionResult result;
    result.crossoverC2 = CrossoverC2(StateRadiusCoefficients(settings, state));
    BeamDetail::Warn(L"SimulatorIntrospect", BeamDetail::Line("Intensity for spot [-]: ", result.crossoverC2));
    // Solves M * v = offset and negates v, so that feeding the result to ApplyShiftCalibration
    // gives (0, 0). With M = diag(2, 2) and offset (4, 0) the compensation is (-2, 0).
    const auto compensation = [](const ShiftCalibration& calibration) {
        const Vector2 v = BeamDetail::Multiply(InvertShiftMatrix(ShiftMatrix(calibration)), BeamDetail::MisalignmentOffset(calibration));
        return Vector2{-v.x, -v.y};
    };
    result.beamShiftCompensation = compensation(settings.beamShift);
    BeamDetail::Warn(L"SimulatorIntrospect", BeamDetail::Pair("Beam shift [norm, norm]: ", result.beamShiftCompensation));
    result.apertureC2Compensation = compensation(settings.apertureC2);
    BeamDetail::Warn(L"SimulatorIntrospect", BeamDetail::Pair("Aperture C2 offset [m, m]: ", result.apertureC2Compensation));
    result.condenserAstigmatismCompensation = compensation(settings.condenserAstigmatism);
    BeamDetail::Warn(L"SimulatorIntrospect",
                     BeamDetail::Pair("Condenser astigmatism [norm, norm]: ", result.condenserAstigmatismCompensation));
    result.imageShiftCompensation = compensation(settings.imageShift);
    BeamDetail::Warn(L"SimulatorIntrospect", BeamDetail::Pair("Image shift [norm, norm]: ", result.imageShiftCompensation));
    return result;
}

BeamModel ModelMicroscope(const SimulatorSettings& settings, const MicroscopeState& state)
{
    using BeamDetail::RequireFinite;
    using BeamDetail::Warn;
    BeamModel model;
    // Metres on the specimen to screen pixels: 1e-6 m at a pixel size of 5e-5 and magnification
    // 1000 is 20 pixels. The x pixel size serves both axes, so pixels are taken as square.
    const auto toPixels = [&](double metres) { return metres / state.pixelSize.x * state.magnification; };

    model.sampleImage = settings.sampleImage;
    model.imageSize = state.imageSize;
    model.binning = state.binning;
    // The bound keeps the shift below the width of a 32-bit unsigned value, where it would be
    // undefined. A depth of 12 gives a maximum of 4095, and 0 gives 0.
    if (settings.bitDepth < 0 || settings.bitDepth > 31)
        throw KelvoException("The simulated bit depth " + std::to_string(settings.bitDepth) + " is out of range.");
    model.maxValue = (1u << settings.bitDepth) - 1u;
    model.imageRotation = state.imageRotation;
    model.beamOn = state.beamOn;
    Warn(L"SimulatorModel", BeamDetail::Line("Image rotation [rad]: ", model.imageRotation));

    // Grid.
    model.gridSimulation = settings.gridSimulation;
    model.gridBarWidth = toPixels(settings.gridBarWidth);
    model.gridPeriod = toPixels(settings.gridPeriod);
    model.gridAngle = settings.gridAngle;
    const double diagonal = std::hypot(state.imageSize.x, state.imageSize.y);
    const double minimum = state.projectorMode == 0 ? settings.minimalMagnification : settings.minimalCameraLength;
    // The image diagonal in metres at the lowest magnification or camera length, the widest field
    // the grid has to cover.
    const double field = diagonal / minimum * state.pixelSize.x;
    const double w = settings.gridBarWidth, p = settings.gridPeriod;
    // Takes one bar and half an opening off half the field: field 100, bar 2 and period 10 give 50
    // - 2 - 4 = 44.
    const double half = field / 2 - w - (p - w) / 2;
    const Vector2 gridMetres = BeamDetail::Multiply(BeamDetail::Rotation(-settings.gridAngle), Vector2{half, half});
    Warn(L"SimulatorModel", BeamDetail::Pair("Grid center [m, m]: ", gridMetres));
    // The stage position is added before the conversion, so the grid moves with the stage and the
    // shift in pixels grows with magnification.
    model.gridCentre = {toPixels(state.stagePosition[0] + gridMetres.x), toPixels(state.stagePosition[1] + gridMetres.y)};
    // Zero at the minimal magnification and 1 at three times that value.
    model.gridOriginFactor = (state.magnification / settings.minimalMagnification - 1) * 0.5;

    // Beam ellipse.
    const RadiusCoefficients& k = StateRadiusCoefficients(settings, state);
    const double crossover = CrossoverC2(k);
    // Checked at once because the lever depends on it, and a NaN lever would fail the sign test
    // below and silently pick the turned axis.
    RequireFinite("crossoverC2", crossover);
    const ShiftCalibration& astigmatism = settings.condenserAstigmatism;
    const Vector2 stigma = ApplyShiftCalibration(state.condenserStigmator, astigmatism);
    const double r = std::hypot(stigma.x, stigma.y);
    const double t = std::atan2(stigma.y, stigma.x);
    // Divides the angle by the symmetry, measured from the calibration's rotation. Adding pi
    // before fmod lifts small negative angles, since fmod keeps the sign of its first argument:
    // with symmetry 2 and rotation 0, t = -pi/2 becomes 3*pi/4. An ellipse axis repeats after pi,
    // so the direction is unchanged.
    const double turned = std::fmod((t - astigmatism.rotation) / astigmatism.symmetry + astigmatism.rotation + BeamDetail::kPi, BeamDetail::kPi);
    Warn(L"SimulatorModel", BeamDetail::Pair("Condenser astigmatism [px, rad]: ", Vector2{toPixels(r), turned}));

    const Vector2 beam = ApplyShiftCalibration(state.beamShift, settings.beamShift);
    const Vector2 aperture = ApplyShiftCalibration(state.c2ApertureOffset, settings.apertureC2);
    const Vector2 image = ApplyShiftCalibration(state.imageShift, settings.imageShift);
    // The aperture offset moves the beam in proportion to the distance from crossover: not at all
    // at crossover, and in opposite directions on either side of it.
    const double lever = state.c2 - crossover;
    const Vector2 centre{beam.x + aperture.x * lever + image.x, beam.y + aperture.y * lever + image.y};
    model.ellipseCentre = {toPixels(centre.x), toPixels(centre.y)};
    Warn(L"SimulatorModel", BeamDetail::Pair("Ellipse center [px, px]: ", model.ellipseCentre));

    // Intensity factors relative to the reference settings. Twice the reference aperture gives q =
    // 4, two spot sizes above the reference give s = 0.25, and two gun lens steps above give g =
    // 4/9.
    const double q = std::pow(state.c2ApertureDiameter / settings.referenceApertureDiameter, 2);
    const double s = std::pow(0.5, state.spotSize - settings.referenceSpotSizeIndex);
    const double g = std::pow(2.0 / 3.0, state.gunLens - settings.referenceGunLens);
    // Outside parallel illumination the radius follows the quadratic in C2 and vanishes at
    // crossover: k = (1, -3, 2) gives 2 at C2 = 3 and 0 at C2 = 2.
    const double b = state.parallelIllumination ? state.illuminatedAreaRadius : std::fabs(k[0] * state.c2 * state.c2 + k[1] * state.c2 + k[2]);
    Vector2 axes{std::fabs(b + r) * std::sqrt(q), std::fabs(b - r) * std::sqrt(q)};
    // The spot area follows the same q * g * s as the current, so the radius takes the square
    // root. It is a lower limit that keeps the ellipse from collapsing at crossover.
    const double spot = settings.lensTypeScale * settings.spotRadius * std::sqrt(q * g * s);
    axes.x = std::max(axes.x, spot);
    axes.y = std::max(axes.y, spot);
    // The argument order matters: std::max returns its first argument when the comparison is
    // false, so a NaN axis survives to the finite check below instead of being replaced by the
    // minimum.
    model.ellipseSemiAxes = {std::max(toPixels(axes.x), settings.minimumSemiAxis), std::max(toPixels(axes.y), settings.minimumSemiAxis)};
    Warn(L"SimulatorModel", BeamDetail::Pair("Ellipse axes [px, px]: ", model.ellipseSemiAxes));
    // The major axis turns by a quarter turn when C2 passes below crossover.
    model.majorAxisAngle = lever >= 0 ? turned : turned + BeamDetail::kPi / 2;
    Warn(L"SimulatorModel", BeamDetail::Line("Major axis angle [rad]: ", model.majorAxisAngle));

    // Current.
    double source = 0.0;
    if (state.sourceType == 0)
        source = state.emissionCurrent * 0.001;
    else if (state.sourceType == 1)
        source = settings.maximumScreenCurrentFeg;
    else
        throw KelvoException("Unsupported source type used in maximum screen current model.");
    // The same factors scale the source current: q = 4, g = 1 and s = 0.25 leave it unchanged.
    model.estimatedScreenCurrent = q * g * s * source;
    Warn(L"SimulatorModel", BeamDetail::Line("Estimated screen current [A]: ", model.estimatedScreenCurrent));

    // Every quantity that reaches the image code's integer truncation must be finite.
    RequireFinite("imageSize", model.imageSize.x + model.imageSize.y);
    // One check of the sum covers both components, because a NaN or infinity in either makes the
    // sum non-finite, even for infinities of opposite sign.
    RequireFinite("binning", model.binning.x + model.binning.y);
    RequireFinite("imageRotation", model.imageRotation);
    RequireFinite("gridOriginFactor", model.gridOriginFactor);
    RequireFinite("gridCentre", model.gridCentre.x + model.gridCentre.y);
    RequireFinite("gridBarWidth", model.gridBarWidth);
    RequireFinite("gridPeriod", model.gridPeriod);
    RequireFinite("gridAngle", model.gridAngle);
    RequireFinite("ellipseCentre", model.ellipseCentre.x + model.ellipseCentre.y);
    RequireFinite("ellipseSemiAxes", model.ellipseSemiAxes.x + model.ellipseSemiAxes.y);
    RequireFinite("majorAxisAngle", model.majorAxisAngle);
    RequireFinite("estimatedScreenCurrent", model.estimatedScreenCurrent);
    return model;
}

double SnapRotation(double rotation)
{
    if (std::isnan(rotation))
        return 0.0;
    const double quarter = BeamDetail::kPi / 2;
    // Rounds to the nearest quarter turn, halves away from zero: 0.7 rad gives 0 and 1.0 rad gives
    // pi/2. Full turns are kept, and an infinite input stays infinite.
    return std::round(rotation / quarter) * quarter;
}

double ScreenPixelSize(int productFamily)
{
    double factor = 0.0;
    if (productFamily == 1)
        factor = 0.743;
    else if (productFamily == 2)
        factor = 0.546;
    else
        throw KelvoException("Unknown ProductFamily!");
    // Family 1 gives about 4.34e-5 and family 2 about 5.91e-5; the smaller factor means the larger
    // pixel.
    return 3.225e-5 / factor;
}

} // namespace Qyr::Tem::Kelvo::Simulator
