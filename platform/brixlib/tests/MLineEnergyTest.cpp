// The library's M-alpha1 energies against the measured lines the test renderer types (Bearden's
// energies, typed outside the library): xraylib's M line energies are the differences of its
// edges, which put lead's M-alpha1 2.2 eV above the measured line and tungsten's 2.0 eV below, and
// a line so misplaced beside a light element's K line stands for that element at 10^5 counts and
// more (pure lead named sulphur at 8 deviations at 10^5 counts, 25 at 10^6).

#include "RenderedSpectra.h"

#include <gtest/gtest.h>

#include <cmath>

namespace MLineEnergyTest {

using namespace BrixRendered;

TEST(MLineEnergy, MAlphaLinesLieWhereTheyAreMeasured)
{
    const AtomicInfo atomic;
    for (const int z : {73, 74, 79, 82}) {
        double measured = 0;
        for (const auto& family : LinesOf(z))
            if (family.family == M)
                measured = family.lines.front().energy;
        ASSERT_GT(measured, 0) << z;
        EXPECT_NEAR(atomic.EdgeEnergy(z, MA1), measured, 0.3) << atomic.Symbol(z) << " M-alpha1";
        // The lines of the same M5 vacancy move with it: M-alpha2 keeps its distance below M-alpha1
        // (2-5 eV in the atomic data).
        const double gap = atomic.EdgeEnergy(z, MA1) - atomic.EdgeEnergy(z, MA2);
        EXPECT_GT(gap, 1.0) << atomic.Symbol(z);
        EXPECT_LT(gap, 6.0) << atomic.Symbol(z);
    }
}

} // namespace MLineEnergyTest
