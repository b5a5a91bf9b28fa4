// Known compositions at 1e4, 1e5 and 1e7 counts in the spectrum, rendered with Poisson noise over
// many seeds and quantified with the elements chosen by hand: the mean of each mass fraction over
// the seeds lies within a third of the reported error of the truth (beside the uncertainty of a
// mean of that many seeds), and the scatter of the fractions matches the error the quantifier
// reports. A fit weighted by each channel's own counts comes out low at low counts for families
// spread over many lines and channels (the heavy elements' L families); the likelihood does not.
//
// The run here takes a few seeds for each row; BRIXLIB_COUNTING_SEEDS=400 in the environment
// makes the same table over 400 seeds (outside the test suite: a wide run of a few minutes) and
// prints it.

#include "BrixLib/Quantifier.h"
#include "BrixLib/Simulation.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace CountingStatisticsTest {

using namespace Qyr::Imaging::Brix;
using BrixTest::EdsAxis;
using BrixTest::FloatRef;

namespace {

struct Row {
    const char* name;
    std::map<int, AtomicShellFamily> families;   // the family each element is quantified by
    std::map<int, double> truth;                 // mass fractions
};

// Heavy elements' L families beside light K lines, a trace, an overlap.
const Row kRows[] = {
    {"SrTiO3 (Sr L)", {{8, K}, {22, K}, {38, L}}, {{8, 0.2616}, {22, 0.2609}, {38, 0.4775}}},
    {"TaSi2 (Ta L)", {{14, K}, {73, L}}, {{14, 0.2370}, {73, 0.7630}}},
    {"Au Si P (Au L)", {{14, K}, {15, K}, {79, L}}, {{14, 0.15}, {15, 0.05}, {79, 0.80}}},
    {"BaTiO3 (Ba L on Ti K)", {{8, K}, {22, K}, {56, L}}, {{8, 0.2058}, {22, 0.2053}, {56, 0.5889}}},
    {"SiO2 with Cu", {{8, K}, {14, K}, {29, K}}, {{8, 0.40}, {14, 0.35}, {29, 0.25}}},
    {"Fe with 5 % Mn", {{25, K}, {26, K}}, {{25, 0.05}, {26, 0.95}}},
};

struct Statistics {
    double mean = 0;
    double scatter = 0;         // standard deviation over the seeds
    double reported = 0;        // mean reported error
};

int Seeds()
{
    const char* wide = std::getenv("BRIXLIB_COUNTING_SEEDS");
    return wide ? std::max(2, std::atoi(wide)) : 12;
}

// The stretches of the axis from 200 eV to the beam energy that lie more than three widths from
// every line of the row's elements: the windows a user would draw for the continuum.
std::vector<EnergyWindow> ClearWindows(const AtomicInfo& atomic, const spectrum_info& info, const Row& row)
{
    const int n = 2048;
    std::vector<bool> clear(n, true);
    for (const auto& [z, fraction] : row.truth)
        for (int line = 0; line < EDX_LineCount; ++line) {
            const double e = atomic.EdgeEnergy(z, line);
            if (!(e > 0) || atomic.RadiativePartitioningFunction(z, line) < 0.001)
                continue;
            const double s = Sigma(e, *info.acquisition.edx);
            for (int j = 0; j < n; ++j)
                if (std::abs((j + 0.5) * info.dispersion - e) < 3 * s)
                    clear[static_cast<std::size_t>(j)] = false;
        }
    std::vector<EnergyWindow> windows;
    for (int j = 20; j < n; ++j) {
        if (!clear[static_cast<std::size_t>(j)])
            continue;
        int k = j;
        while (k + 1 < n && clear[static_cast<std::size_t>(k + 1)])
            ++k;
        windows.push_back({j * info.dispersion, (k + 1) * info.dispersion});
        j = k;
    }
    return windows;
}

// The quantifier's settings for a row: the modelled background fitted to every channel (peaks
// clipped) or through the clear windows, each element by its family with its other families beside.
EdxQuantifier::Settings SettingsOf(const Row& row, const spectrum_info& info, bool throughWindows)
{
    EdxQuantifier::Settings settings;
    settings.backgroundMethod = 1;
    if (throughWindows)
        settings.backgroundWindows = ClearWindows(settings.atomicInfo, info, row);
    settings.beginEnergy = 200;
    for (const auto& [z, family] : row.families) {
        settings.enabledFamilies.push_back({z, family, true});
        BrixTest::RequestEveryFamily(settings, z);
    }
    return settings;
}

// A row's spectrum at `total` counts, five sixths in the lines: the expected counts for seed 0.
std::vector<float> Simulate(const EdxQuantifier::Settings& settings, const spectrum_info& info, const Row& row,
                            double total, unsigned seed)
{
    SimulationParameters p;
    p.lineCounts = total * 5.0 / 6.0;
    p.backgroundCounts = total / 6.0;
    p.seed = seed;
    return SimulateThinFilmSpectrum(settings.kfactorDb, info, 2048, row.truth, p);
}

// Each element's statistics of a row at `total` counts over the seeds.
std::map<int, Statistics> Quantify(const Row& row, double total, int seeds, bool throughWindows)
{
    const auto info = EdsAxis();
    const EdxQuantifier::Settings settings = SettingsOf(row, info, throughWindows);
    const EdxQuantifier quantifier(settings, {info, 2048});
    std::map<int, std::vector<double>> fractions, errors;
    for (int seed = 1; seed <= seeds; ++seed) {
        auto counts = Simulate(settings, info, row, total, static_cast<unsigned>(seed));
        const auto results = quantifier(FloatRef(counts, info), false, 0.0f);
        for (const auto& e : results.composition.elements) {
            fractions[e.atomicNumber].push_back(e.massFraction);
            errors[e.atomicNumber].push_back(e.massFractionError);
        }
    }
    std::map<int, Statistics> out;
    for (const auto& [z, values] : fractions) {
        Statistics s;
        const double n = static_cast<double>(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            s.mean += values[i] / n;
            s.reported += errors[z][i] / n;
        }
        for (const double v : values)
            s.scatter += (v - s.mean) * (v - s.mean) / (n - 1);
        s.scatter = std::sqrt(s.scatter);
        out[z] = s;
    }
    return out;
}

// For each count level and row: every element quantified in every seed; the mean within a third of
// the reported error of the truth, allowing three standard errors of a mean of that many seeds;
// the scatter within the range a standard deviation of that many seeds takes (three of its own
// standard errors) of the reported error.
class CountingStatistics : public ::testing::TestWithParam<bool> {};

TEST_P(CountingStatistics, MeansAreTheTruthAndScatterIsTheReportedErrorAtEveryCount)
{
    const bool throughWindows = GetParam();
    const int seeds = Seeds();
    const bool wide = std::getenv("BRIXLIB_COUNTING_SEEDS") != nullptr;
    const AtomicInfo atomic;
    const double spread = 3.0 / std::sqrt(2.0 * (seeds - 1));
    for (const double total : {1e4, 1e5, 1e7}) {
        for (const Row& row : kRows) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(static_cast<long long>(total)) + " counts" +
                         (throughWindows ? ", through windows" : ""));
            const auto statistics = Quantify(row, total, seeds, throughWindows);
            for (const auto& [z, truth] : row.truth) {
                const auto found = statistics.find(z);
                ASSERT_NE(found, statistics.end()) << atomic.Symbol(z) << " not quantified";
                const Statistics& s = found->second;
                const std::string text = atomic.Symbol(z) + ": mean " + std::to_string(s.mean) + ", truth " +
                                         std::to_string(truth) + ", reported error " + std::to_string(s.reported) +
                                         ", scatter " + std::to_string(s.scatter);
                if (wide)
                    std::printf("%-8s %-24s %9.0f  %-2s truth %.4f mean %.4f  bias/error %+6.2f  scatter/error %5.2f\n",
                                throughWindows ? "windows" : "clipped", row.name, total, atomic.Symbol(z).c_str(), truth, s.mean, (s.mean - truth) / s.reported,
                                s.scatter / s.reported);
                ASSERT_GT(s.reported, 0.0) << text;
                EXPECT_LE(std::abs(s.mean - truth), s.reported / 3.0 + 3.0 * s.reported / std::sqrt(seeds)) << text;
                EXPECT_GE(s.scatter / s.reported, 1.0 - spread) << text;
                EXPECT_LE(s.scatter / s.reported, 1.0 + spread) << text;
            }
        }
    }
}

// Barium's L lines on titanium's K lines: the two intensities are fitted against each other and
// anticorrelated, so the fractions' errors must carry that covariance. Without it the scatter of
// titanium's fraction over the seeds is 1.3 times the error reported (60 seeds here: the scatter
// of a standard deviation over them is about 0.09).
TEST(CountingStatisticsOverlap, ErrorsOfOverlappingFamiliesCarryTheirCovariance)
{
    const Row& row = kRows[3];
    ASSERT_EQ(std::string(row.name), "BaTiO3 (Ba L on Ti K)");
    const auto statistics = Quantify(row, 1e5, 60, false);
    for (const int z : {22, 56}) {
        const Statistics& s = statistics.at(z);
        EXPECT_NEAR(s.scatter / s.reported, 1.0, 0.2) << z << ": scatter " << s.scatter << ", reported " << s.reported;
    }
}

// The rows whose means were off by more than a third of their error, over 100 seeds (the mean's
// own scatter a tenth of the error): oxygen in BaTiO3 (1.1 errors high) and TaSi2 (0.67) at 1e4
// counts with the clipped background, whose peaks' flanks lifted it; titanium and barium in BaTiO3
// at 1e7 counts (0.75 errors apart) with either background, whose barium L family lacked its lines
// weaker than a thousandth of L-alpha1. Each mean lies within a third of its error of the truth,
// beside two and a half standard errors of the mean.
TEST(CountingStatisticsBias, MendedRowsAreUnbiasedOverAHundredSeeds)
{
    struct Case {
        const char* row;
        double total;
        bool throughWindows;
    };
    const Case cases[] = {
        {"BaTiO3 (Ba L on Ti K)", 1e4, false},
        {"TaSi2 (Ta L)", 1e4, false},
        {"BaTiO3 (Ba L on Ti K)", 1e7, false},
        {"BaTiO3 (Ba L on Ti K)", 1e7, true},
    };
    const AtomicInfo atomic;
    constexpr int seeds = 100;
    for (const Case& c : cases) {
        const Row* row = nullptr;
        for (const Row& r : kRows)
            if (std::string(r.name) == c.row)
                row = &r;
        ASSERT_NE(row, nullptr) << c.row;
        SCOPED_TRACE(std::string(c.row) + ", " + std::to_string(static_cast<long long>(c.total)) + " counts" +
                     (c.throughWindows ? ", through windows" : ", clipped"));
        const auto statistics = Quantify(*row, c.total, seeds, c.throughWindows);
        for (const auto& [z, truth] : row->truth) {
            const Statistics& s = statistics.at(z);
            EXPECT_LE(std::abs(s.mean - truth), s.reported / 3.0 + 2.5 * s.reported / std::sqrt(seeds))
                << atomic.Symbol(z) << ": mean " << s.mean << ", truth " << truth << ", bias " << (s.mean - truth) / s.reported
                << " errors";
        }
    }
}

// The expected counts themselves (no noise) of every row at 1e5 and 1e7 counts: each fraction
// within a twentieth of its reported error of the truth. Through windows drawn three widths from
// the lines, the lines' flanks (0.9 % of the windows' counts in SiO2 with copper at 1e7
// counts) lifted the background under the oxygen peak by 1.6 % and put oxygen 0.6 errors low.
TEST(CountingStatisticsExpected, ExpectedCountsGiveTheTruthWithEitherBackground)
{
    const AtomicInfo atomic;
    const auto info = EdsAxis();
    for (const bool throughWindows : {false, true})
        for (const double total : {1e5, 1e7})
            for (const Row& row : kRows) {
                SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(static_cast<long long>(total)) + " counts" +
                             (throughWindows ? ", through windows" : ", clipped"));
                const EdxQuantifier::Settings settings = SettingsOf(row, info, throughWindows);
                const EdxQuantifier quantifier(settings, {info, 2048});
                auto counts = Simulate(settings, info, row, total, 0);
                const auto results = quantifier(FloatRef(counts, info), false, 0.0f);
                ASSERT_EQ(results.composition.elements.size(), row.truth.size());
                for (const auto& e : results.composition.elements) {
                    const double truth = row.truth.at(e.atomicNumber);
                    ASSERT_GT(e.massFractionError, 0.0) << atomic.Symbol(e.atomicNumber);
                    EXPECT_LE(std::abs(e.massFraction - truth), e.massFractionError / 20.0)
                        << atomic.Symbol(e.atomicNumber) << ": " << e.massFraction << ", truth " << truth << ", bias "
                        << (e.massFraction - truth) / e.massFractionError << " errors";
                }
            }
}

INSTANTIATE_TEST_SUITE_P(ModelledBackground, CountingStatistics, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ThroughWindows" : "Clipped"; });

} // namespace

} // namespace CountingStatisticsTest
