/*
 * Tests the window integration and the full quantification of a multi-point EDX profile. Two small
 * helpers build the spectrum description and a view over a flat float buffer, and the tests pass
 * these to ProfileWindowIntegrator and ProfileQuantifier. Both engines write into a ProfileResults
 * table supplied at construction, keyed by atomic number with one value per point, and the tests
 * read the outcome from there. Expected values come from hand-computable constant spectra or from
 * running the library's own quantifier directly on one simulated spectrum.
 */
#include "Operations/ProfileQuantifier.h"

#include "BrixLib/Simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace ProfileEngineTesting {

using namespace Qyr::Oskel::DataModel;
using Qyr::Imaging::Spectrum::spectrum_info;
using Qyr::Imaging::Spectrum::spectrum_profile_ref;

// Keeps the stop energy consistent with the other values: a dispersion of 10, an offset of 0 and
// 100 bins give 1000.
spectrum_info Info(double dispersion, double offset, int bins)
{
    spectrum_info info;
    info.dispersion = dispersion;
    info.offset = offset;
    info.stop_energy = offset + dispersion * bins;
    info.acquisition.high_tension = 200e3;
    return info;
}

// The returned view does not own its data, so the vector must outlive it and must not reallocate
// meanwhile. Points lie one after another, with point p starting at p * bins. The size is not
// checked here, so the caller must supply at least bins * points values.
spectrum_profile_ref Profile(std::vector<float>& values, int bins, int points)
{
    spectrum_profile_ref profile;
    profile.data = values.data();
    profile.bin_count = bins;
    profile.spectrum_count = points;
    return profile;
}

TEST(ProfileWindowIntegrator, WindowsAroundEachLineCutAtTheBinCount)
{
    const int bins = 100, points = 3;
    // Line energies: one in the middle, one whose window runs past the last channel, one below the
    // begin energy, and a second line of the first element.
    const std::vector<ProfileLine> lines{{26, 400.0}, {29, 990.0}, {6, 30.0}, {26, 700.0}};
    // The same lines, info and limits go to the integrator below, so these windows can serve as
    // the reference for its sums.
    const auto windows = ProfileWindowIntegrator::CalculateIntegrationWindows(lines, Info(10.0, 0.0, bins), {}, 5.0, 100.0);
    ASSERT_EQ(windows.count(6), 0u) << "a window reaching down to the begin energy is left out";
    ASSERT_EQ(windows.at(26).size(), 2u) << "one window per line, not merged";
    for (const auto& [start, end] : windows.at(26))
        EXPECT_LT(start, end);
    // Windows are half-open channel ranges in the order of the lines. Energy 400 at 10 per channel
    // is channel 40, which must lie inside the first one.
    EXPECT_LE(windows.at(26)[0].first, 40u);
    EXPECT_GT(windows.at(26)[0].second, 40u);
    // The window calculation leaves the end unclipped; the cut at the bin count happens during
    // integration. Without this assertion the copper sum below might not exercise that cut.
    ASSERT_GT(windows.at(29)[0].second, static_cast<std::size_t>(bins)) << "the copper window must run past the end";

    // Every channel of point p holds p + 1, so a sum is simply the window width times p + 1, and
    // reading the wrong point's row shows up at once.
    std::vector<float> values(bins * points);
    for (int p = 0; p < points; ++p)
        for (int b = 0; b < bins; ++b)
            values[p * bins + b] = static_cast<float>(p + 1);
    ProfileResults results;
    ProfileWindowIntegrator integrator(lines, Info(10.0, 0.0, bins), {}, {6, 26, 29, 50}, results, points, 5.0, 100.0);
    integrator.Integrate(Profile(values, bins, points), {0, points - 1});
    for (int p = 0; p < points; ++p) {
        double iron = 0;
        for (const auto& [start, end] : windows.at(26))
            iron += static_cast<double>(end - start) * (p + 1);
        EXPECT_DOUBLE_EQ(results.at(26)[p], iron) << p;
        // Only channels up to the last bin count. A window starting at channel 95, for example,
        // would give 5, 10 and 15 for the three points.
        EXPECT_DOUBLE_EQ(results.at(29)[p], static_cast<double>(bins - windows.at(29)[0].first) * (p + 1)) << p;
        EXPECT_EQ(results.at(6)[p], 0.0);
        EXPECT_EQ(results.at(50)[p], 0.0) << "an element without lines";
    }
    // The range is inclusive at both ends, so the last valid index is points - 1 and passing
    // points itself must throw.
    EXPECT_THROW(integrator.Integrate(Profile(values, bins, points), {1, points}), std::out_of_range);
    integrator.Integrate(Profile(values, bins, points), {2, 1});   // nothing to do
}

TEST(ProfileWindowIntegrator, ZeroDispersionGivesNoWindows)
{
    EXPECT_TRUE(ProfileWindowIntegrator::CalculateIntegrationWindows({{26, 6400.0}}, Info(0.0, 0.0, 10), {}, 5.0, 0.0).empty());
    const Qyr::Imaging::Fit zeroGain(0.0, 0.0, 1.0);   // the inverse fit divides the dispersion by 0
    EXPECT_TRUE(
        ProfileWindowIntegrator::CalculateIntegrationWindows({{26, 6400.0}}, Info(10.0, 0.0, 10), zeroGain, 5.0, 0.0).empty());
}

TEST(ProfileQuantifier, ContinueCheckAndRanges)
{
    const int bins = 64, points = 4;
    std::vector<float> values(bins * points, 1.0f);
    const auto info = Info(10.0, 0.0, bins);
    // Starts with an unrelated row so that the size check below can tell a cleared table from one
    // that was merely extended.
    ProfileResults results{{99, {1.0}}};
    ProfileQuantifier quantifier({}, info, {}, Qyr::Oskel::DataProcessing::AtomicFractions, {26, 29}, bins, results, points);
    ASSERT_EQ(results.size(), 2u) << "allocation clears the table";
    EXPECT_EQ(results.at(26), std::vector<double>(points, 0.0));

    int asked = 0;
    quantifier.SetCheckToContinue([&] {
        ++asked;
        return false;
    });
    quantifier.Quantify(Profile(values, bins, points), {0, points - 1});
    EXPECT_EQ(asked, 1) << "a check that stops at once stops before the first point";
    EXPECT_EQ(results.at(26), std::vector<double>(points, 0.0));

    quantifier.Quantify(Profile(values, bins, points), {3, 2});   // first after last: nothing
    EXPECT_EQ(asked, 1);
    EXPECT_THROW(quantifier.Quantify(Profile(values, bins, points), {2, points}), std::out_of_range);
    // The profile's bin count must equal the one given at construction, even when the point range
    // is valid.
    EXPECT_THROW(quantifier.Quantify(Profile(values, bins + 1, points), {0, 0}), std::out_of_range);

    quantifier.SetCheckToContinue({});
    // An empty check counts as "continue" when queried directly, yet Quantify throws on it. A
    // quantifier whose check was never set behaves differently: the next test runs one that way to
    // completion.
    EXPECT_TRUE(quantifier.CheckToContinue());
    EXPECT_THROW(quantifier.Quantify(Profile(values, bins, points), {0, 0}), std::bad_function_call);
}

// The same rendered spectrum at every point: what each unit stores is the matching field of the
// library's own result for that spectrum; an element the table holds no row for is left out.
TEST(ProfileQuantifier, EachUnitStoresItsFieldOfTheLibrarysResult)
{
    namespace Brix = Qyr::Imaging::Brix;
    using Qyr::Oskel::DataProcessing::EdxQuantUnits;
    const int bins = 2048, points = 3;
    spectrum_info info = Info(10.0, 0.0, bins);
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    Qyr::Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(edx);
    // The elevation is in radians. The detector has to be adjusted before edx is copied into info,
    // because simulation and quantification both read info.
    edx.detectors.front().elevation = 18.0 * std::numbers::pi / 180.0;
    info.acquisition.edx = edx;

    Brix::EdxQuantifier::Settings settings;
    settings.backgroundMethod = 2;
    settings.beginEnergy = 200;
    settings.enabledFamilies = {{26, Brix::K, true}, {28, Brix::K, true}};
    Brix::SimulationParameters simulation;
    simulation.lineCounts = 2e6;
    simulation.backgroundCounts = 5e5;
    const auto counts = Brix::SimulateThinFilmSpectrum(settings.kfactorDb, info, bins, {{26, 0.8}, {28, 0.2}}, simulation);
    std::vector<float> values;
    for (int p = 0; p < points; ++p)
        values.insert(values.end(), counts.begin(), counts.end());

    Qyr::Imaging::Spectrum::spectrum_ref single;
    // The view takes a mutable pointer, but counts is const, so nothing may write through it.
    single.data = const_cast<float*>(counts.data());
    single.encoding = Qyr::Imaging::Spectrum::Float32;
    single.bin_count = bins;
    single.info = info;
    // Reference run with the same settings, info and bin count as the profile quantifiers below,
    // so any difference comes from the profile path.
    const auto direct = Brix::EdxQuantifier(settings, {info, bins})(single, true, 0.0f);
    // Points into direct, which must stay alive while iron is used. It stays null if no iron is
    // reported, hence the assertion before the first dereference.
    const Brix::Constituent* iron = nullptr;
    for (const auto& constituent : direct.composition.elements)
        if (constituent.atomicNumber == 26)
            iron = &constituent;
    ASSERT_NE(iron, nullptr);
    ASSERT_EQ(direct.composition.elements.size(), 2u) << "the library reports nickel too";

    struct Case {
        EdxQuantUnits unit;
        double expected;
    };
    const Case cases[] = {
        {Qyr::Oskel::DataProcessing::FastMapping, iron->netIntensity},
        {Qyr::Oskel::DataProcessing::NetIntensities, iron->netIntensity},
        {Qyr::Oskel::DataProcessing::AtomicFractions, iron->atomicFraction},
        {Qyr::Oskel::DataProcessing::WeightFractions, iron->massFraction},
    };
    for (const auto& c : cases) {
        ProfileResults results;
        // Only iron has a row: nickel's record has nowhere to go and is skipped.
        ProfileQuantifier quantifier(settings, info, {}, c.unit, {26}, bins, results, points);
        quantifier.Quantify(Profile(values, bins, points), {0, points - 1});
        ASSERT_EQ(results.size(), 1u) << static_cast<int>(c.unit);
        ASSERT_EQ(results.at(26).size(), static_cast<std::size_t>(points));
        // The tolerance is relative for values above 1 and absolute below: an intensity of 1e6 may
        // differ by 1e-3, a fraction by 1e-9.
        for (int p = 0; p < points; ++p)
            EXPECT_NEAR(results.at(26)[p], c.expected, 1e-9 * std::max(1.0, std::abs(c.expected)))
                << "unit " << static_cast<int>(c.unit) << " point " << p;
    }
    EXPECT_LT(iron->atomicFraction, 1.0) << "fractions are stored as the library gives them, not in percent";
    // If both fractions were equal, the cases above could not notice the two units being swapped.
    EXPECT_NE(iron->atomicFraction, iron->massFraction);
}

} // namespace ProfileEngineTesting
