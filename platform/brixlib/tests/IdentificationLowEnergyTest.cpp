// Titanium, vanadium and chromium alloys at 10^6 to 3 x 10^6 counts, whose L lines lie among
// carbon's, nitrogen's and oxygen's K lines, identified automatically and chosen by hand, judged
// strictly against the truth (IdentificationOutcome.h): no element beyond the truth at any
// fraction, 0.000 included, every fraction within 0.02 or three errors. Beside them compounds of
// those light elements, whose lines must still be found at the same counts. From this folder's
// renderer, whose window is a smooth power law without the record's carbon and nitrogen edges, so
// that below 0.6 keV its continuum departs from the modelled one.

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

namespace IdentificationLowEnergyTest {

using namespace BrixRendered;

// The continuum's departure leaves weak peaks in the residual 1.5-1.6 widths above carbon's K line
// (at 326-327 eV). While any peak proposed every element with a line within two widths of it,
// these read "C 0.000 Al 0.060 Ti 0.901 V 0.038" and "C 0.001 Ti 0.801 V 0.097 Cr 0.101".
TEST(IdentificationLowEnergy, NoLightElementFromTheContinuumBesideItsLine)
{
    const Specimen ti64{"Ti-6Al-4V", {{22, 0.90}, {13, 0.06}, {23, 0.04}}};
    const Specimen tivcr{"Ti-10V-10Cr", {{22, 0.80}, {23, 0.10}, {24, 0.10}}};
    ExpectRightBothWays("low-energy", {
        {ti64, 1e6, 0, 0, 6041},
        {tivcr, 3e6, 0, 0, 6041},
    });
}

// Light elements whose peaks the lines beside them move: oxygen's in V2O5 lies 12 eV above its
// line at 3 x 10^6 counts, where its position error is a fraction of an eV; carbon's in SiC and
// Cr3C2, oxygen's in TiO2 and nitrogen's on titanium's L-l line in TiN.
TEST(IdentificationLowEnergy, LightElementsBesideTheLinesThatMoveTheirPeaks)
{
    const Specimen v2o5{"V2O5", {{8, 0.4398}, {23, 0.5602}}};
    const Specimen sic{"SiC", {{6, 0.2995}, {14, 0.7005}}};
    const Specimen cr3c2{"Cr3C2", {{6, 0.1334}, {24, 0.8666}}};
    const Specimen tio2{"TiO2", {{8, 0.4006}, {22, 0.5994}}};
    const Specimen tin{"TiN", {{7, 0.2263}, {22, 0.7737}}};
    ExpectRightBothWays("low-energy", {
        {v2o5, 3e6, 0, 0, 6000},
        {v2o5, 1e4, 0, 0, 6000},
        {sic, 1e6, 0, 0, 6000},
        {cr3c2, 3e6, 0, 0, 6000},
        {tio2, 1e6, 0.01, 0.03, 6041},
        {tin, 1e6, 0, 0, 6000},
    });
}

} // namespace IdentificationLowEnergyTest
