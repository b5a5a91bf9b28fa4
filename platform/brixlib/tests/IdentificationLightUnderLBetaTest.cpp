// Light elements whose K line lies under the L-beta lines of titanium to chromium, identified
// automatically and chosen by hand at 10^6 to 3 x 10^6 counts, judged strictly against the truth
// (IdentificationOutcome.h): no element beyond the truth at any fraction, 0.000 included, every
// fraction within 0.02 or three errors. Those L-beta lines lie above the element's own L3 edge,
// where the element absorbs its own line as steeply as the specimen's thickness and state give:
// their ratio to L-alpha is known no better than for manganese to zinc. Beside them the oxides
// whose oxygen lies under those lines and must still be found.

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

namespace IdentificationLightUnderLBetaTest {

using namespace BrixRendered;

namespace {

const Specimen kVanadiumChromium{"V-50Cr", {{23, 0.50}, {24, 0.50}}};

} // namespace

// The renderer's vanadium L-beta1 line (typed at 0.40 of L-alpha1, the library's model 0.35) lies
// 6 eV below oxygen's K line; allowed only a tenth, its excess stood for oxygen: "O 0.004 V 0.495
// Cr 0.501" at 10^6 and 3 x 10^6 counts.
TEST(IdentificationLightUnderLBeta, NoOxygenFromVanadiumsLBeta)
{
    ExpectRightBothWays("light", {
        {kVanadiumChromium, 1e6, 0, 0, 6000},
        {kVanadiumChromium, 3e6, 0, 0, 6000},
    });
}

// Oxides whose oxygen lies under those L-beta lines (vanadium's 6 eV below it, titanium's L-beta3
// 4 eV above it) keep their oxygen, at short counts and long ones, from both sources.
TEST(IdentificationLightUnderLBeta, OxidesKeepTheirOxygen)
{
    ExpectRightBothWays("light", {
        {{"V2O5", {{8, 0.4398}, {23, 0.5602}}}, 1e4, 0, 0, 6000},
        {{"V2O5", {{8, 0.4398}, {23, 0.5602}}}, 1e6, 0, 0, 6041, true},
        {{"TiO2", {{8, 0.4006}, {22, 0.5994}}}, 1e4, 0, 0, 6041, true},
        {{"Cr2O3", {{8, 0.3158}, {24, 0.6842}}}, 1e5, 0.01, 0.03, 6000},
    });
}

} // namespace IdentificationLightUnderLBetaTest
