// The beam arithmetic on the records: currents, crossover, pixel sizes, failures and the snapping
// of the optical rotation.
#include "Simulator/Models/BeamArithmetic.h"

#include <Keelson/Exceptions.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace BeamModelTests {

using namespace Qyr::Tem::Kelvo;
using namespace Qyr::Tem::Kelvo::Simulator;

constexpr double kPi = 3.141592653589793;

MicroscopeState FieldEmission()
{
    MicroscopeState state;
    state.gunLens = 1.0;   // the reference: no gun-lens effect
    state.pixelSize = {ScreenPixelSize(1), ScreenPixelSize(1)};
    state.imageSize = {982, 982};
    return state;
}

std::string Message(const std::exception& e) { return e.what(); }

TEST(ModelMicroscope, CurrentFollowsApertureSpotSizeGunLensAndSource)
{
    const SimulatorSettings settings;
    struct Case {
        const char* name;
        int source;
        double emission, aperture, spot, gunLens, current;
    };
    const Case cases[] = {
        {"reference aperture", 1, 0, 150e-6, 1, 1, 7.5e-8},
        {"default aperture", 1, 0, 70e-6, 1, 1, 7.5e-8 * (70.0 / 150) * (70.0 / 150)},
        {"spot size 2", 1, 0, 150e-6, 2, 1, 3.75e-8},
        {"spot size 3", 1, 0, 150e-6, 3, 1, 1.875e-8},
        {"gun lens 2", 1, 0, 150e-6, 1, 2, 5e-8},
        {"thermionic", 0, 1e-5, 150e-6, 1, 1, 1e-8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MicroscopeState state = FieldEmission();
        state.sourceType = c.source;
        state.emissionCurrent = c.emission;
        state.c2ApertureDiameter = c.aperture;
        state.spotSize = c.spot;
        state.gunLens = c.gunLens;
        EXPECT_NEAR(ModelMicroscope(settings, state).estimatedScreenCurrent, c.current, c.current * 1e-12);
    }
    EXPECT_NEAR(7.5e-8 * (70.0 / 150) * (70.0 / 150), 1.633e-8, 1e-11);
    MicroscopeState other = FieldEmission();
    other.sourceType = 2;
    try {
        ModelMicroscope(settings, other);
        FAIL();
    } catch (const KelvoException& e) {
        EXPECT_EQ(Message(e), "Unsupported source type used in maximum screen current model.");
    }
}

TEST(ModelMicroscope, CrossoverTurnsTheMajorAxisBelowIt)
{
    SimulatorSettings settings;
    const double crossover = CrossoverC2(settings.radiusCoefficients[0][0]);
    EXPECT_NEAR(crossover, 0.4385, 1e-4);
    MicroscopeState state = FieldEmission();
    state.condenserStigmator = {0.5, 0.2};
    state.c2 = crossover + 0.1;
    const BeamModel above = ModelMicroscope(settings, state);
    state.c2 = crossover - 0.1;
    const BeamModel below = ModelMicroscope(settings, state);
    EXPECT_NEAR(below.majorAxisAngle - above.majorAxisAngle, kPi / 2, 1e-12);
    // Without astigmatism both semi-axes are equal and at least the minimum of 4 px.
    state.condenserStigmator = {0, 0};
    state.c2 = crossover;
    const BeamModel round = ModelMicroscope(settings, state);
    EXPECT_EQ(round.ellipseSemiAxes.x, round.ellipseSemiAxes.y);
    EXPECT_GE(round.ellipseSemiAxes.x, 4.0);
    // Lorentz mode takes the LM row.
    state.objectiveMode = 2;
    EXPECT_EQ(IntrospectMicroscope(settings, state).crossoverC2, crossover);
}

TEST(ModelMicroscope, ParallelIlluminationSetsTheRadiusWhateverTheC2)
{
    const SimulatorSettings settings;
    MicroscopeState state = FieldEmission();
    state.parallelIllumination = true;
    state.illuminatedAreaRadius = 2e-5;
    state.c2ApertureDiameter = settings.referenceApertureDiameter;
    state.c2 = 0.1;
    const BeamModel first = ModelMicroscope(settings, state);
    state.c2 = 0.9;
    const BeamModel second = ModelMicroscope(settings, state);
    EXPECT_DOUBLE_EQ(first.ellipseSemiAxes.x, second.ellipseSemiAxes.x);
    EXPECT_NEAR(first.ellipseSemiAxes.x, 2e-5 / state.pixelSize.x * state.magnification, 1e-9);
}

TEST(ModelMicroscope, BeamShiftMovesTheCentreByTheCalibration)
{
    const SimulatorSettings settings;
    MicroscopeState state = FieldEmission();
    state.beamShift = {0.1, -0.05};
    const BeamModel model = ModelMicroscope(settings, state);
    const double perPixel = state.pixelSize.x / state.magnification;
    // Axes at pi/2: X along x, Y along y, 5e-5 m per unit.
    EXPECT_NEAR(model.ellipseCentre.x, 0.1 * 5e-5 / perPixel, 1e-9);
    EXPECT_NEAR(model.ellipseCentre.y, -0.05 * 5e-5 / perPixel, 1e-9);
}

TEST(ModelMicroscope, GridOriginFactorIsZeroAtTheMinimalMagnification)
{
    const SimulatorSettings settings;
    MicroscopeState state = FieldEmission();
    state.magnification = settings.minimalMagnification;
    EXPECT_EQ(ModelMicroscope(settings, state).gridOriginFactor, 0.0);
    state.magnification = 3 * settings.minimalMagnification;
    EXPECT_DOUBLE_EQ(ModelMicroscope(settings, state).gridOriginFactor, 1.0);
}

TEST(ModelMicroscope, NonFiniteBeamQuantitiesFailNamingThem)
{
    struct Case {
        const char* name;
        RadiusCoefficients k;
        double pixelSize;
        const char* quantity;
    };
    const Case cases[] = {
        {"k0 = 0", {0.0, 1e-4, -1e-4}, 4e-5, "crossoverC2"},
        {"negative discriminant", {1e-4, 1e-5, 1e-4}, 4e-5, "crossoverC2"},
        {"zero pixel size", {3.2822e-4, 1.8162e-4, -1.4273e-4}, 0.0, "gridCentre"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatorSettings settings;
        settings.radiusCoefficients[0][0] = c.k;
        MicroscopeState state = FieldEmission();
        state.pixelSize = {c.pixelSize, c.pixelSize};
        try {
            ModelMicroscope(settings, state);
            FAIL();
        } catch (const KelvoException& e) {
            EXPECT_NE(Message(e).find(c.quantity), std::string::npos) << e.what();
        }
    }
}

TEST(IntrospectMicroscope, CompensationsCancelTheMisalignmentAndASingularMatrixFails)
{
    SimulatorSettings settings;
    settings.beamShift.misalignment = {1e-6, kPi / 2};
    const MicroscopeState state = FieldEmission();
    const IntrospectionResult result = IntrospectMicroscope(settings, state);
    const Vector2 cancelled = ApplyShiftCalibration(result.beamShiftCompensation, settings.beamShift);
    EXPECT_NEAR(cancelled.x, 0.0, 1e-18);
    EXPECT_NEAR(cancelled.y, 0.0, 1e-18);
    for (const bool zeroX : {true, false}) {
        SimulatorSettings singular;
        (zeroX ? singular.condenserAstigmatism.strength.x : singular.condenserAstigmatism.strength.y) = 0.0;
        try {
            IntrospectMicroscope(singular, state);
            FAIL();
        } catch (const KelvoException& e) {
            EXPECT_EQ(Message(e), "Shift matrix cannot be inverted!");
        }
    }
}

TEST(ScreenPixelSize, ProductFamilies)
{
    EXPECT_NEAR(ScreenPixelSize(1), 4.3405e-5, 1e-9);
    EXPECT_NEAR(ScreenPixelSize(2), 5.9066e-5, 1e-9);
    for (const int family : {0, 3, -1}) {
        try {
            ScreenPixelSize(family);
            FAIL();
        } catch (const KelvoException& e) {
            EXPECT_EQ(Message(e), "Unknown ProductFamily!");
        }
    }
}

TEST(SnapRotation, NearestQuarterTurnHalvesAwayFromZero)
{
    struct Case {
        double rotation, snapped;
    };
    for (const Case c : {Case{1.2, kPi / 2}, Case{0.7, 0.0}, Case{-2.4, -kPi}, Case{kPi / 4, kPi / 2}, Case{-kPi / 4, -kPi / 2},
                         Case{std::numeric_limits<double>::quiet_NaN(), 0.0}})
        EXPECT_DOUBLE_EQ(SnapRotation(c.rotation), c.snapped) << c.rotation;
}

} // namespace BeamModelTests
