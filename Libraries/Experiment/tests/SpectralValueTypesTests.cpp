/*
 * Pins down the arithmetic and defaults of small spectral value types, with no worker or pipeline
 * involved. A Fit is applied to a spectrum axis and to energy windows, undone again, and derived
 * from an acquired and a measured axis. The element settings are built on an atomic database and
 * checked for how they identify elements and select edges, including out-of-range atomic numbers
 * and requests that match nothing.
 */
#include "Fit.h"
#include "Types/EelsElementSettings.h"
#include "Types/EnergyCountStats.h"

#include "BrixLib/AtomicData.h"
#include "BrixLib/Kfactors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using Qyr::Imaging::CalculateOptimizedFit;
using Qyr::Imaging::Fit;
using Qyr::Imaging::Spectrum::spectrum_info;
using Qyr::Oskel::Types::EelsElementSettings;
using Edge = EelsElementSettings::Edge;

// The channel count is not stored; it follows from (stop_energy - offset) / dispersion. An offset
// of -50 with 2048 channels of 10 stops at 20430.
spectrum_info InfoWithChannels(double offset, double dispersion, int channels)
{
    spectrum_info info;
    info.offset = offset;
    info.dispersion = dispersion;
    info.stop_energy = offset + dispersion * channels;
    return info;
}

TEST(Fit, DefaultIsIdentityAndComparesExactly)
{
    const Fit fit;
    EXPECT_TRUE(fit.IsIdentity());
    EXPECT_EQ(fit, Fit(1.0, 0.0, 1.0));
    // Equality has no tolerance, so even a difference of 1e-12 counts. NaN makes a Fit unequal to
    // itself, as usual for floating point.
    EXPECT_NE(fit, Fit(1.0, 1e-12, 1.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(Fit(nan, 0, 1), Fit(nan, 0, 1));
    EXPECT_EQ(Qyr::Oskel::Types::EnergyCountStats{}, Qyr::Oskel::Types::EnergyCountStats{});
}

TEST(Fit, ApplyKeepsTheChannelCountAndScalesNoise)
{
    spectrum_info info = InfoWithChannels(-50.0, 10.0, 2048);
    // Engage creates the optional EDX part, which has to exist before its noise can be set.
    info.acquisition.edx.Engage().electronic_noise = 30.0;
    const Fit fit(1.5, 20.0, 2.0);
    const spectrum_info calibrated = fit.Apply(info);
    // The delta is added to the offset without applying the gain: -50 + 20 = -30. The gain scales
    // only the dispersion, and the stop energy is recomputed as -30 + 15 * 2048 = 30690 to keep
    // 2048 channels.
    EXPECT_DOUBLE_EQ(calibrated.offset, -30.0);
    EXPECT_DOUBLE_EQ(calibrated.dispersion, 15.0);
    EXPECT_DOUBLE_EQ(calibrated.stop_energy, -30.0 + 15.0 * 2048);
    EXPECT_DOUBLE_EQ(calibrated.acquisition.edx->electronic_noise, 60.0);
    // Unapply reverses each step: -30 - 20 = -50, 15 / 1.5 = 10 and 60 / 2 = 30.
    const spectrum_info back = fit.Unapply(calibrated);
    EXPECT_DOUBLE_EQ(back.offset, info.offset);
    EXPECT_DOUBLE_EQ(back.dispersion, info.dispersion);
    EXPECT_DOUBLE_EQ(back.stop_energy, info.stop_energy);
    EXPECT_DOUBLE_EQ(back.acquisition.edx->electronic_noise, 30.0);

    // Without an EDX part nothing is engaged; a zero dispersion gives no channels, not a crash.
    const spectrum_info plain = fit.Apply(InfoWithChannels(0, 0, 0));
    EXPECT_FALSE(plain.acquisition.edx);
    EXPECT_DOUBLE_EQ(plain.stop_energy, plain.offset);
}

TEST(Fit, WindowsAndOptimizedFit)
{
    const std::vector<Qyr::Imaging::Brix::EnergyWindow> windows{{100, 200}, {300, 400}};
    // For windows the gain does apply to the energies: 300 * 2 + 5 = 605 and 400 * 2 + 5 = 805.
    const auto moved = ApplyToWindows(windows, Fit(2.0, 5.0, 1.0));
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_DOUBLE_EQ(moved[1].begin, 605.0);
    EXPECT_DOUBLE_EQ(moved[1].end, 805.0);

    spectrum_info acquired = InfoWithChannels(0, 10, 100);
    spectrum_info measured = InfoWithChannels(4, 10.1, 100);
    Fit fit = CalculateOptimizedFit(acquired, measured);
    // The gain is the ratio of the dispersions, 10.1 / 10, and the delta the difference of the
    // offsets, 4 - 0. Without EDX parts the noise factor stays 1.
    EXPECT_DOUBLE_EQ(fit.gain, 1.01);
    EXPECT_DOUBLE_EQ(fit.delta, 4.0);
    EXPECT_DOUBLE_EQ(fit.noiseFactor, 1.0);
    acquired.acquisition.edx.Engage().electronic_noise = 0;
    measured.acquisition.edx.Engage().electronic_noise = 40;
    // The noise factor is measured over acquired noise. 40 over 0 has no finite value and throws,
    // while 40 over 20 gives 2.
    EXPECT_THROW(CalculateOptimizedFit(acquired, measured), std::runtime_error);
    acquired.acquisition.edx->electronic_noise = 20;
    EXPECT_DOUBLE_EQ(CalculateOptimizedFit(acquired, measured).noiseFactor, 2.0);
    EXPECT_THROW(CalculateOptimizedFit(InfoWithChannels(0, 0, 0), measured), std::runtime_error);
}

// The order of the members matters: the database is constructed from atomicInfo and the settings
// from the database.
class EelsElementSettingsTest : public ::testing::Test {
protected:
    Qyr::Imaging::Brix::AtomicInfo atomicInfo;
    Qyr::Imaging::Brix::KfactorDb database{atomicInfo};
    EelsElementSettings settings{database};
};

TEST_F(EelsElementSettingsTest, DefaultRecord)
{
    // The index is the atomic number, so slot 0 exists without being an element and 96 is the last
    // valid one.
    ASSERT_EQ(settings.elements.size(), 97u);
    EXPECT_DOUBLE_EQ(settings.energyRange.minimum, Edge::minEdgeEnergy);
    EXPECT_DOUBLE_EQ(settings.energyRange.maximum, Edge::maxEdgeEnergy);
    for (int z = 0; z < 4; ++z) {
        EXPECT_TRUE(settings.elements[z].edges.empty()) << z;
        EXPECT_FALSE(settings.elements[z].usedForQuantification) << z;
        EXPECT_FALSE(settings.elements[z].includedForAutoId) << z;
    }
    EXPECT_TRUE(settings.elements[88].includedForAutoId);
    EXPECT_FALSE(settings.elements[89].includedForAutoId);
    for (int z = 4; z <= 96; ++z) {
        // An element is used for quantification exactly when it has edges, yet no edge is selected
        // by default.
        EXPECT_EQ(settings.elements[z].usedForQuantification, !settings.elements[z].edges.empty()) << z;
        EXPECT_TRUE(settings.GetSelectedEdges(z).empty()) << z;
    }
    EXPECT_FALSE(settings.elements[26].edges.empty());
    EXPECT_NO_THROW(settings.GetSelectedEdges(96));
    EXPECT_THROW(settings.GetSelectedEdges(97), std::out_of_range);
    EXPECT_THROW(settings.SetDefaultEdgeSelectionActive(-1, true), std::out_of_range);
}

TEST_F(EelsElementSettingsTest, SetIdentifiedElementsReportsChangesBeforeFiltering)
{
    const auto changes = settings.SetIdentifiedElements({0, 5, 200});
    // The changes list every requested number that differs from the stored set, even 0 and 200,
    // which are then dropped. As they were never stored, later calls do not report them as
    // removed.
    EXPECT_EQ(changes, (std::map<int, bool>{{0, true}, {5, true}, {200, true}}));
    EXPECT_EQ(settings.identifiedElements, (std::set<int>{5}));
    EXPECT_TRUE(settings.SetIdentifiedElements({5}).empty());
    EXPECT_EQ(settings.SetIdentifiedElements({6}), (std::map<int, bool>{{5, false}, {6, true}}));
}

TEST_F(EelsElementSettingsTest, UpdateSelectedEdges)
{
    const int iron = 26;
    const auto& stored = settings.elements[iron].edges;
    // The test needs two different edges to show that the order of the request does not matter.
    ASSERT_GE(stored.size(), 2u);
    const Edge first = stored.begin()->first;
    const Edge last = stored.rbegin()->first;
    // Requested in reverse order, with different energies: the stored edges are selected.
    Edge lastRequested = last;
    lastRequested.Energy = 1.0;
    auto [accepted, rejected] = settings.UpdateSelectedEdges(iron, {lastRequested, first, first});
    // Accepted counts requests, so the repeated edge appears twice, while the selection holds each
    // edge once and in stored order.
    EXPECT_EQ(accepted.size(), 3u);
    EXPECT_TRUE(rejected.empty());
    const auto selected = settings.GetSelectedEdges(iron);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0], first);
    EXPECT_EQ(selected[1], last);
    EXPECT_TRUE(settings.IsAvailableEdge(iron, lastRequested));

    // A subshell the element lacks is rejected, and the old selection is cleared all the same.
    const Edge missing{999, 1.0};
    std::tie(accepted, rejected) = settings.UpdateSelectedEdges(iron, {missing});
    EXPECT_TRUE(accepted.empty());
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_TRUE(settings.GetSelectedEdges(iron).empty());
    EXPECT_FALSE(settings.IsAvailableEdge(iron, missing));

    // Selects an edge again so that the empty request has something to clear.
    settings.UpdateSelectedEdges(iron, {first});
    std::tie(accepted, rejected) = settings.UpdateSelectedEdges(iron, {});
    EXPECT_TRUE(accepted.empty() && rejected.empty());
    EXPECT_TRUE(settings.GetSelectedEdges(iron).empty());
    EXPECT_THROW(settings.UpdateSelectedEdges(97, {first}), std::out_of_range);
}

TEST(PeriodicTable, Default)
{
    const Qyr::Oskel::Types::PeriodicTable table;
    EXPECT_TRUE(table.autoIdEnabled);
    EXPECT_TRUE(table.selectedElements.empty());
}

} // namespace
