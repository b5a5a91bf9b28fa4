// The simulator's pile-up against every pair of its own events summed channel by channel: the sum
// peaks of the lines, each line with the continuum and the continuum with itself, as a detector's
// pulse processor records them.

#include "BrixLib/Simulation.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace SimulationPileUpTest {

using namespace Qyr::Imaging::Brix;
using BrixTest::CountsBetween;
using BrixTest::EdsAxis;

namespace {

// The events a spectrum of expected counts `plain` piles up, `total` photons before pile-up and the
// share `p` of the events piled: each pair of channels' counts, both orders, summed at the channel
// holding the sum of their centres (p · a · b / total per ordered pair).
std::vector<double> PairsOf(const std::vector<float>& plain, const spectrum_info& info, double total, double p)
{
    const auto n = static_cast<long long>(plain.size());
    std::vector<double> piled(plain.size(), 0.0);
    std::vector<long long> held;
    for (long long j = 0; j < n; ++j)
        if (plain[static_cast<std::size_t>(j)] > 0)
            held.push_back(j);
    for (const long long i : held)
        for (const long long k : held) {
            const double ei = info.offset + (static_cast<double>(i) + 0.5) * info.dispersion;
            const double ek = info.offset + (static_cast<double>(k) + 0.5) * info.dispersion;
            const auto at = static_cast<long long>(std::floor((ei + ek - info.offset) / info.dispersion));
            if (at >= 0 && at < n)
                piled[static_cast<std::size_t>(at)] +=
                    p * static_cast<double>(plain[static_cast<std::size_t>(i)]) * plain[static_cast<std::size_t>(k)] / total;
        }
    return piled;
}

} // namespace

// Specimens with a strong continuum beside their lines, on the default axis and on one of 5 eV
// channels whose zero lies 40 eV below its first channel. Every pair of events piles up: the events
// the simulator piles (its spectrum with pile-up less the share of the events that left it) hold the
// share times each pair of its events over the photons, those that sum on the axis, within 1 % (the
// model leaves out the weakest lines' pairs). Below the lowest line's energy plus the begin energy, less three widths,
// only the continuum piled with itself lies (aluminium's 0.4 to 1.6 keV): there the simulator's
// piled events are the pairs of its own continuum's channels summed (every pair, both orders, at the
// channel of the sum of their centres), within 2 % of the region's and 3 counts. A simulator that
// piles the continuum only with the lines leaves that region empty and the whole 3 % short.
TEST(SimulationPileUp, TheSimulatorPilesEveryPairOfEvents)
{
    struct Row {
        const char* name;
        std::map<int, double> fractions;
        double lineCounts, backgroundCounts, pileUp;
        int channels;
        double dispersion, offset;
        double lowestLine;   // eV: the lowest line of a hundredth of the strongest or more
    };
    const Row rows[] = {
        {"Al", {{13, 1.0}}, 1e6, 2e5, 0.05, 2048, 10.0, 0.0, 1486.7},
        {"Si, 5 eV channels", {{14, 1.0}}, 5e5, 4e5, 0.03, 4096, 5.0, -40.0, 1739.8},
        {"Cu", {{29, 1.0}}, 1e6, 4e5, 0.03, 2048, 10.0, 0.0, 811.1},
    };
    const KfactorDb db{AtomicInfo()};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        spectrum_info info = EdsAxis(row.channels, row.dispersion);
        info.offset = row.offset;
        info.stop_energy = row.offset + row.channels * row.dispersion;
        SimulationParameters p;
        p.lineCounts = row.lineCounts;
        p.backgroundCounts = row.backgroundCounts;
        p.response = DetectorResponse::None();
        const std::vector<float> plain = SimulateThinFilmSpectrum(db, info, row.channels, row.fractions, p);
        const double photons = row.lineCounts + row.backgroundCounts;
        p.backgroundCounts = 0;
        const std::vector<float> linesAlone = SimulateThinFilmSpectrum(db, info, row.channels, row.fractions, p);
        p.backgroundCounts = row.backgroundCounts;
        p.response.pileUp = row.pileUp;
        const std::vector<float> withPileUp = SimulateThinFilmSpectrum(db, info, row.channels, row.fractions, p);
        std::vector<double> simulated(plain.size());
        std::vector<float> continuum(plain.size());
        double events = 0, piled = 0;
        for (std::size_t j = 0; j < plain.size(); ++j) {
            simulated[j] = withPileUp[j] - (1.0 - 2.0 * row.pileUp) * plain[j];
            continuum[j] = plain[j] - linesAlone[j];
            events += plain[j];
            piled += simulated[j];
        }
        double onAxis = 0;
        for (const double v : PairsOf(plain, info, photons, row.pileUp))
            onAxis += v;
        EXPECT_GT(onAxis, 0.9 * row.pileUp * events * events / photons);
        EXPECT_NEAR(piled, onAxis, 0.01 * onAxis);
        const double sigma = Sigma(row.lowestLine, *info.acquisition.edx);
        const double from = 2 * p.beginEnergy, to = row.lowestLine + p.beginEnergy - 3 * sigma;
        const std::vector<double> pairs = PairsOf(continuum, info, photons, row.pileUp);
        const double expected = CountsBetween(pairs, info, from, to);
        EXPECT_NEAR(CountsBetween(simulated, info, from, to), expected, 0.02 * expected + 3.0) << from << " to " << to << " eV";
    }
}

} // namespace SimulationPileUpTest
