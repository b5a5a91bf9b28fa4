// The synthetic specimen: drift is a plain shift, the gradient matches the phase, the segments
// carry the gradient, and the noise has the asked spread.
#include "specimen/SyntheticSpecimen.h"

#include <gtest/gtest.h>

#include <cmath>

namespace SyntheticSpecimenTests {

using Qyr::SimSpecimen::SpecimenNoise;
using Qyr::SimSpecimen::SyntheticSpecimen;

TEST(SyntheticSpecimen, DriftShiftsTheViewAndTheGradientMatchesThePhase)
{
    const SyntheticSpecimen specimen(7);
    for (double x : {3.0, 40.5, 200.25})
        for (double y : {5.0, 77.0}) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            // Frame 3 with drift (1.5, -2.0) is a shift of (4.5, -6.0).
            EXPECT_DOUBLE_EQ(specimen.Seen(x, y, 3, 1.5, -2.0).intensity, specimen.At(x + 4.5, y - 6.0).intensity);
            // Step of the central differences that check the analytic gradient; their error falls
            // with h squared and stays well below the 1e-6 tolerance.
            const double h = 1e-4;
            const auto s = specimen.At(x, y);
            EXPECT_NEAR(s.gradientX, (specimen.At(x + h, y).phase - specimen.At(x - h, y).phase) / (2 * h), 1e-6);
            EXPECT_NEAR(s.gradientY, (specimen.At(x, y + h).phase - specimen.At(x, y - h).phase) / (2 * h), 1e-6);
            const double ac = SyntheticSpecimen::Segment(s, 0) - SyntheticSpecimen::Segment(s, 2);
            const double bd = SyntheticSpecimen::Segment(s, 1) - SyntheticSpecimen::Segment(s, 3);
            // Opposite segments differ by 2 × contrast × (0.2 + intensity) × gradient, and the
            // default contrast of 0.5 makes the leading factor 1. Another default would break both
            // checks.
            EXPECT_NEAR(ac, (0.2 + s.intensity) * s.gradientX, 1e-9);
            EXPECT_NEAR(bd, (0.2 + s.intensity) * s.gradientY, 1e-9);
        }
    // Not a constant image.
    EXPECT_NE(specimen.At(0, 0).intensity, specimen.At(4.5, 4.5).intensity);
}

TEST(SyntheticSpecimen, NoiseHasTheAskedSpreadAndRepeatsForASeed)
{
    // Equal seeds, drawn in step, must give identical values.
    SpecimenNoise a(5), b(5);
    double sum = 0, squares = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const double v = a.Gaussian(2.0);
        EXPECT_EQ(v, b.Gaussian(2.0));
        sum += v;
        squares += v * v;
    }
    // The standard error of the mean is 2 / sqrt(20000), about 0.014, so 0.1 leaves ample room.
    EXPECT_NEAR(sum / n, 0, 0.1);
    EXPECT_NEAR(std::sqrt(squares / n), 2.0, 0.1);
    EXPECT_EQ(a.Gaussian(0), 0);
}

} // namespace SyntheticSpecimenTests
