// The split between two elements' families within a resolution of each other (sulfur's K and
// molybdenum's L lines 14 eV apart, titanium's K and barium's L lines 45 eV apart), elements chosen
// by hand and the axis measured, on spectra rendered outside the library (RenderedSpectra.h) whose
// lines follow published relative intensities, or those scaled by 0.85 or 1.15 (every line but each
// family's first): the split rests on the relative intensities of the overlapping families' lines,
// which the atomic data give only to about a tenth (molybdenum's L-beta1 against L-alpha1: 0.40
// here, 0.53 in the published table). Every fraction lies within max(0.03, 3 reported errors) of
// the truth. Families clear of other elements' lines keep the errors of their counts alone.

#include "IdentificationOutcome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace OverlappingFamiliesTest {

using namespace BrixRendered;

struct Row {
    const char* name;
    Specimen specimen;
    double totalCounts;
    double shift;        // eV
    double otherLines;   // the scale of every line but each family's first
    unsigned seed;
};

// Each row read 4 to 11 errors off its truth without a word when the errors held the counts and
// the axis alone (S 0.360 +/- 0.013 for 0.401; S 0.358 +/- 0.002; Ba 0.412 +/- 0.011 for 0.448).
TEST(OverlappingFamilies, TheSplitIsRightWithinErrorsThatCarryTheLinesIntensities)
{
    const Specimen mos2{"MoS2", {{16, 0.4006}, {42, 0.5994}}};
    const Specimen tibao{"TiO2 + BaO", {{8, 0.2525}, {22, 0.2997}, {56, 0.4478}}};
    const std::vector<Row> rows = {
        {"MoS2, 10^4 counts, axis 7 eV high", mos2, 1e4, 7.0, 1.0, 6000},
        {"MoS2, 10^5 counts, lines x1.15", mos2, 1e5, 0.0, 1.15, 1},
        {"MoS2, 10^6 counts, lines x1.15", mos2, 1e6, 0.0, 1.15, 2},
        {"TiO2 + BaO, 10^5 counts, lines x0.85", tibao, 1e5, 0.0, 0.85, 1},
        {"TiO2 + BaO, 10^5 counts, lines x0.85, another seed", tibao, 1e5, 0.0, 0.85, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Case c{"overlap", row.specimen, {}, row.seed};
        c.acquisition.totalCounts = row.totalCounts;
        c.acquisition.shift = row.shift;
        c.acquisition.otherLines = row.otherLines;
        const Judged judged = ByHand(c);
        EXPECT_EQ(judged.outcome, Outcome::Right) << judged.composition << judged.faults;
    }
}

// Oxide of zinc at 10^5 counts from the library's simulator: oxygen's K and zinc's L and K lines lie
// clear of each other, and the line intensities' uncertainty leaves their errors as they are.
TEST(OverlappingFamilies, FamiliesClearOfEachOtherKeepTheirErrors)
{
    Case c{"clear", {"ZnO", {{8, 0.1966}, {30, 0.8034}}}, {}, 3};
    c.acquisition.totalCounts = 1e5;
    c.simulated = true;
    const BrixRendered::Run run = Rendered(c);
    std::vector<float> counts = run.counts;
    auto errors = [&](double tolerance) {
        EdxQuantifier::Settings settings = SettingsFor({8, 30}, c.acquisition.detector.Floor());
        settings.measureEnergyAxis = true;
        settings.lineRatioTolerance = tolerance;
        const EdxQuantifier quantifier(settings, {run.record, c.specimen.channels});
        std::vector<double> out;
        for (const auto& e : quantifier(BrixTest::FloatRef(counts, run.record), false, 0.0f).composition.elements)
            out.push_back(e.massFractionError);
        return out;
    };
    const std::vector<double> with = errors(0.15), without = errors(0.0);
    ASSERT_EQ(with.size(), 2u);
    ASSERT_EQ(without.size(), 2u);
    for (std::size_t e = 0; e < with.size(); ++e) {
        EXPECT_GT(with[e], 0.0);
        EXPECT_DOUBLE_EQ(with[e], without[e]);
    }
}

} // namespace OverlappingFamiliesTest
