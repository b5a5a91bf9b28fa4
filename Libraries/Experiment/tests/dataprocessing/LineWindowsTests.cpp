// Deconvolution lines of an element and the channel windows of a list of lines, on the real
// atomic data of the spectral library.

#include "SpectralHelpers.h"

#include "BrixLib/AtomicData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace LineWindowsTests {

namespace Brix = Qyr::Imaging::Brix;
namespace DP = Qyr::Oskel::DataProcessing;
using Qyr::Imaging::Fit;
using Qyr::Imaging::Spectrum::spectrum_info;
using Ranges = std::map<int, std::vector<DP::ChannelRange>>;

// Checks which lines stand for an element in deconvolution and how a list of lines becomes channel
// windows per element. The linear axis of 4096 channels built here feeds the window tests; its edx
// part has to be engaged before it is dereferenced to receive the defaults, and the expected
// channel numbers hold only for the detector noise among those. Windows are half-open pairs, the
// second number one past the last channel, kept in a map by atomic number. Merging is tested
// through whole line lists and then directly on hand-written ranges.
spectrum_info EdsAxis(double dispersion, double offset = 0.0)
{
    spectrum_info info;
    info.dispersion = dispersion;
    info.offset = offset;
    info.stop_energy = offset + 4096 * dispersion;
    info.acquisition.edx.Engage();
    Qyr::Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(*info.acquisition.edx);
    return info;
}

TEST(DeconvolutionLineIdentifiers, OneLinePerFamilyOfLightMiddleAndHeavyElements)
{
    const Brix::AtomicInfo atomic;
    const std::pair<double, double> range{100.0, 20000.0};
    // Entry i of families and entry i of lines describe the same returned identifier, so the order
    // of the result is checked along with its content.
    struct Case {
        int z;
        std::vector<Brix::AtomicShellFamily> families;
        std::vector<int> lines;
    };
    // The energy range decides which families remain. Gold's K lines lie far above 20000 eV, which
    // leaves L and M, while iron keeps its L line near 705 eV beside K.
    const Case cases[] = {
        {8, {Brix::K}, {Brix::KA1}},
        {26, {Brix::K, Brix::L}, {Brix::KA1, Brix::LA1}},
        {79, {Brix::L, Brix::M}, {Brix::LA1, Brix::MA1}},
    };
    for (const auto& c : cases) {
        const auto identifiers = DP::GetDeconvolutionLineIdentifiers(atomic, c.z, range);
        // A wrong size has to end the test here, since the loop below indexes the expected lists
        // by the result's size.
        ASSERT_EQ(identifiers.size(), c.families.size()) << c.z;
        for (std::size_t i = 0; i < identifiers.size(); ++i) {
            const auto& identifier = identifiers[i];
            EXPECT_EQ(identifier.atomicNumber, c.z);
            EXPECT_EQ(identifier.family(), c.families[i]) << c.z;
            EXPECT_EQ(identifier.lineId, c.lines[i]) << c.z;
            EXPECT_DOUBLE_EQ(identifier.peak.energy, atomic.EdgeEnergy(c.z, c.lines[i]));
            EXPECT_EQ(identifier.peak.height, 0.0);
            EXPECT_FALSE(identifier.isDouble());
        }
    }
    // A range below every line of the element has no family.
    EXPECT_TRUE(DP::GetDeconvolutionLineIdentifiers(atomic, 26, {1.0, 2.0}).empty());
}

TEST(LineChannelRanges, MergedPerElementAndLeftOutNearTheMinimum)
{
    const Brix::AtomicInfo atomic;
    const spectrum_info axis = EdsAxis(10.0);
    // Windows of 5 peak widths at 10 eV per channel and the default detector noise: a line at
    // 5000 eV covers channels 472 to 527, one at 5565 eV 528 to 584, one at 5580 eV 529 to 586,
    // one at 300 eV reaches down to 146.2 eV.
    const double ironKa1 = atomic.EdgeEnergy(26, Brix::KA1);
    const double ironKa2 = atomic.EdgeEnergy(26, Brix::KA2);
    // Gives the window of a single line, with no neighbour to merge with. The at() calls throw if
    // the line got no window, so a missing one cannot pass as an empty range.
    const auto alone = [&](double energy) {
        return DP::GetLineChannelRanges({Brix::LineIdentifier(26, 0, energy)}, 5.0, axis, Fit(), 0.0).at(26).at(0);
    };
    const DP::ChannelRange ka1 = alone(ironKa1);
    const DP::ChannelRange ka2 = alone(ironKa2);
    struct Case {
        std::string name;
        std::vector<Brix::LineIdentifier> lines;
        double minimumEnergy;
        Ranges expected;
    };
    // Both edges round down to a channel and the end adds one: 146.2 eV falls in channel 14, and
    // 453.8 eV in channel 45, giving {14, 46}. Ranges merge when one ends where the next begins,
    // as 528 does for 5000 and 5565 eV; at 5580 eV the next begins at 529, so channel 528 stays
    // free between them.
    const Case cases[] = {
        {"one line", {{26, 0, 5000.0}}, 0.0, {{26, {{472, 528}}}}},
        {"overlapping lines of one element",
         {{26, Brix::KA1, ironKa1}, {26, Brix::KA2, ironKa2}},
         0.0,
         {{26, {{std::min(ka1.first, ka2.first), std::max(ka1.second, ka2.second)}}}}},
        {"touching lines merge", {{26, 0, 5565.0}, {26, 0, 5000.0}}, 0.0, {{26, {{472, 585}}}}},
        {"a channel apart stays apart, sorted", {{26, 0, 5580.0}, {26, 0, 5000.0}}, 0.0,
         {{26, {{472, 528}, {529, 587}}}}},
        {"a line joining two ranges", {{26, 0, 5000.0}, {26, 0, 6000.0}, {26, 0, 5565.0}}, 0.0,
         {{26, {{472, 630}}}}},
        {"two elements never merge", {{26, 0, 5000.0}, {25, 0, 5000.0}}, 0.0,
         {{25, {{472, 528}}}, {26, {{472, 528}}}}},
        {"window above the minimum", {{8, 0, 300.0}}, 146.0, {{8, {{14, 46}}}}},
        {"window reaching the minimum", {{8, 0, 300.0}, {26, 0, 5000.0}}, 146.25, {{26, {{472, 528}}}}},
        {"energy not finite", {{26, 0, std::numeric_limits<double>::quiet_NaN()},
                               {26, 0, std::numeric_limits<double>::infinity()}}, 0.0, {}},
    };
    // The whole maps are compared, so an element whose lines were all left out must have no key at
    // all; an empty list under its number would fail.
    for (const auto& c : cases)
        EXPECT_EQ(DP::GetLineChannelRanges(c.lines, 5.0, axis, Fit(), c.minimumEnergy), c.expected) << c.name;
}

TEST(LineChannelRanges, TheFitIsTakenOutFirst)
{
    const std::vector<Brix::LineIdentifier> lines{{26, 0, 5000.0}, {29, 0, 8000.0}};
    // The calibrated axis of gain 2 and delta 30 over the acquired one of 10 eV per channel.
    const Fit fit(2.0, 30.0, 1.0);
    // With gain 2 and delta 30 a channel is 20 eV wide and the axis starts at 30 eV. Taking the
    // fit out again leads back to 10 eV from 0 eV, where 5000 eV is channel 500, the middle of the
    // expected window.
    const spectrum_info calibrated = fit.Apply(EdsAxis(10.0));
    const Ranges expected{{26, {{472, 528}}}, {29, {{767, 833}}}};
    EXPECT_EQ(DP::GetLineChannelRanges(lines, 5.0, calibrated, fit, 0.0), expected);
    EXPECT_EQ(DP::GetLineChannelRanges(lines, 5.0, EdsAxis(10.0), Fit(), 0.0), expected);
    // Counter-check: with an identity fit the calibrated axis is used as it is, and 5000 eV lands
    // near channel 248 instead of 500.
    EXPECT_NE(DP::GetLineChannelRanges(lines, 5.0, calibrated, Fit(), 0.0), expected);
}

TEST(LineChannelRanges, RefusesAnAxisWithoutChannels)
{
    const std::vector<Brix::LineIdentifier> lines{{26, 0, 5000.0}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::string name;
        spectrum_info info;
        Fit fit;
    };
    // Each case leaves an energy without a usable channel. NaN needs its own case because it
    // compares false with everything, so a plain test for values of 0 or less would let it
    // through. A gain of 0 spoils a good axis, as taking out the fit would divide by it.
    const Case cases[] = {
        {"dispersion 0", EdsAxis(0.0), Fit()},
        {"negative dispersion", EdsAxis(-10.0), Fit()},
        {"dispersion NaN", EdsAxis(nan), Fit()},
        {"dispersion infinite", EdsAxis(infinity), Fit()},
        {"gain 0", EdsAxis(10.0), Fit(0.0, 0.0, 1.0)},
        {"offset NaN", EdsAxis(10.0, nan), Fit()},
    };
    for (const auto& c : cases)
        EXPECT_THROW(DP::GetLineChannelRanges(lines, 5.0, c.info, c.fit, 0.0), std::invalid_argument) << c.name;
    // Without lines there is nothing to place, but the axis is still refused.
    EXPECT_THROW(DP::GetLineChannelRanges({}, 5.0, EdsAxis(0.0), Fit(), 0.0), std::invalid_argument);
}

TEST(InsertMergedRange, KeepsTheListSortedAndApart)
{
    // The list before is already sorted with gaps between its ranges, and the insertion has to
    // keep it so.
    struct Case {
        std::vector<DP::ChannelRange> before;
        DP::ChannelRange range;
        std::vector<DP::ChannelRange> after;
    };
    // Touching counts as overlapping: {15, 30} overlaps {10, 20} and meets {30, 40} at 30, so the
    // three become {10, 40}. {6, 9} stays on its own, because channel 5 lies free after {0, 5} and
    // channel 9 before {10, 20}.
    const Case cases[] = {
        {{}, {5, 8}, {{5, 8}}},
        {{{10, 20}}, {0, 5}, {{0, 5}, {10, 20}}},
        {{{10, 20}}, {30, 40}, {{10, 20}, {30, 40}}},
        {{{10, 20}}, {20, 25}, {{10, 25}}},
        {{{10, 20}}, {5, 10}, {{5, 20}}},
        {{{10, 20}}, {12, 15}, {{10, 20}}},
        {{{0, 5}, {10, 20}, {30, 40}, {50, 60}}, {15, 30}, {{0, 5}, {10, 40}, {50, 60}}},
        {{{0, 5}, {10, 20}, {30, 40}}, {6, 9}, {{0, 5}, {6, 9}, {10, 20}, {30, 40}}},
        {{{10, 20}, {30, 40}}, {0, 100}, {{0, 100}}},
    };
    for (const auto& c : cases) {
        // The insertion changes the list in place, so it works on a copy of the constant case.
        auto ranges = c.before;
        DP::InsertMergedRange(ranges, c.range);
        EXPECT_EQ(ranges, c.after) << c.range.first << "-" << c.range.second;
    }
}

} // namespace LineWindowsTests
