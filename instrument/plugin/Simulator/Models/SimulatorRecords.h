#pragma once
// The simulator's records: the settings of one simulation task, the live microscope state, the
// modelled beam and the introspection result. Metres, radians and amperes; pixels for image
// quantities.

#include <Keelson/MtaComPtr.h>
#include <pixelbank/Pixelbank.h>

#include <array>
#include <cstdint>

namespace Qyr::Tem::Kelvo::Simulator {

struct Vector2 {
    double x = 0.0;
    double y = 0.0;
};

// Turns a deflection-like element's input 2-vector into a displacement in metres.
struct ShiftCalibration {
    Vector2 strength{5e-5, 5e-5};            // metres per excitation unit along X and Y
    double axesAngle = 1.5707963267948966;   // between the X and Y axes, before the symmetry factor
    double rotation = 0.0;                   // of the element's axes
    double symmetry = 1.0;                   // on axesAngle; folds angles (astigmatism is two-fold)
    Vector2 misalignment{0.0, 0.0};          // polar: offset in metres, then angle
};

// Quadratic coefficients (k0, k1, k2) of the beam radius over the C2 lens value.
using RadiusCoefficients = std::array<double, 3>;

struct SimulatorSettings {
    double minimalMagnification = 25.125;
    double minimalCameraLength = 23.0;
    double maximumScreenCurrentFeg = 7.5e-8;
    // [objective mode: LM, HM][probe mode: Microprobe, Nanoprobe]
    std::array<std::array<RadiusCoefficients, 2>, 2> radiusCoefficients{{
        {{{3.2822e-4, 1.8162e-4, -1.4273e-4}, {3.2822e-4, 1.8162e-4, -1.4273e-4}}},
        {{{1.3659e-4, 2.382e-5, -4.383e-5}, {1.553e-5, 9.16e-6, -5.38e-6}}},
    }};
    double referenceApertureDiameter = 1.5e-4;
    double spotRadius = 1.575e-8;
    double referenceSpotSizeIndex = 1.0;
    double referenceGunLens = 1.0;
    double lensTypeScale = 1.0;
    ShiftCalibration beamShift{};
    ShiftCalibration condenserAstigmatism{{5e-5, 5e-5}, 0.7853981633974483, 0.0, 2.0, {0.0, 0.0}};
    ShiftCalibration imageShift{};
    ShiftCalibration apertureC2{{1.0, 1.0}, 1.5707963267948966, 0.0, 1.0, {0.0, 0.0}};
    bool gridSimulation = true;
    double gridBarWidth = 2.8e-5;
    double gridPeriod = 8e-5;
    double gridAngle = 0.0;
    double minimumSemiAxis = 4.0;
    Qyr::MtaComPtr<Pixelbank::IRawImage2> sampleImage;
    Vector2 imageSize{0.0, 0.0};
    std::int16_t bitDepth = 10;
    Vector2 screenCurrentAreaResolution{100.0, 100.0};
    double screenSizeFactor = 1.2;
};

struct MicroscopeState {
    int sourceType = 1;        // 0 thermionic, 1 field emission
    int objectiveMode = 0;     // 0 LM, 1 HM, 2 Lorentz
    int probeMode = 0;         // 0 Microprobe, 1 Nanoprobe
    int projectorMode = 0;     // 0 imaging, 1 diffraction
    bool beamOn = true;
    double emissionCurrent = 0.0;
    double gunLens = 3.0;
    double magnification = 25.0;   // or the camera length in diffraction
    double c2 = 0.0;
    bool parallelIllumination = false;
    double illuminatedAreaRadius = 0.0;
    double spotSize = 1.0;
    Vector2 beamShift{};
    Vector2 condenserStigmator{};
    Vector2 imageShift{};
    double c2ApertureDiameter = 7e-5;
    Vector2 c2ApertureOffset{};
    std::array<double, 5> stagePosition{0.0, 0.0, 0.0, 0.0, 0.0};
    Vector2 pixelSize{2e-5, 2e-5};
    Vector2 binning{1.0, 1.0};
    Vector2 imageSize{0.0, 0.0};
    double imageRotation = 0.0;   // a multiple of pi/2
};

struct BeamModel {
    Qyr::MtaComPtr<Pixelbank::IRawImage2> sampleImage;
    Vector2 imageSize{};
    Vector2 binning{1.0, 1.0};
    std::uint32_t maxValue = 0;
    double imageRotation = 0.0;
    double gridOriginFactor = 0.0;
    bool beamOn = false;
    double estimatedScreenCurrent = 0.0;
    bool gridSimulation = false;
    Vector2 gridCentre{};
    double gridBarWidth = 0.0;
    double gridPeriod = 0.0;
    double gridAngle = 0.0;
    Vector2 ellipseCentre{};     // relative to the image centre, y up
    Vector2 ellipseSemiAxes{};   // along the major axis, then across it
    double majorAxisAngle = 0.0;
};

struct IntrospectionResult {
    double crossoverC2 = 0.0;
    Vector2 beamShiftCompensation{};
    Vector2 condenserAstigmatismCompensation{};
    Vector2 apertureC2Compensation{};
    Vector2 imageShiftCompensation{};
};

} // namespace Qyr::Tem::Kelvo::Simulator
