// The detector's response as the simulator renders it and the quantifier measures it, against
// truths computed in this folder (RecordedArtefacts.h: Reed and Ware's escape probability from
// published attenuation values, the renderer's sum peaks and tails).

#include "BrixLib/DetectorResponse.h"
#include "BrixLib/Quantifier.h"
#include "BrixLib/Simulation.h"

#include "IdentificationOutcome.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace DetectorResponseTest {

using namespace Qyr::Imaging::Brix;
using BrixTest::EdsAxis;

namespace {

double Total(const std::vector<float>& counts)
{
    double sum = 0;
    for (const float v : counts)
        sum += v;
    return sum;
}

// The counts of an expected spectrum within `reach` eV of an energy.
double CountsNear(const std::vector<float>& counts, const spectrum_info& info, double energy, double reach)
{
    double sum = 0;
    for (std::size_t j = 0; j < counts.size(); ++j) {
        const double e = info.offset + (static_cast<double>(j) + 0.5) * info.dispersion;
        if (std::abs(e - energy) <= reach)
            sum += counts[j];
    }
    return sum;
}

} // namespace

// The escape probability of a photon absorbed in the silicon crystal, from the atomic data, against
// Reed and Ware's formula on published attenuation values (within 15 %, what the two tables of
// silicon's attenuation and fluorescence yield leave between them); none at or below silicon's K
// edge, where no photon ionises silicon's K shell.
TEST(DetectorResponse, EscapeProbabilityIsReedAndWaresOfTheCrystal)
{
    const AtomicInfo atomic;
    for (const double energy : {1900.0, 2307.8, 3691.7, 4510.8, 6403.8, 8047.8, 10551.5, 17479.3}) {
        SCOPED_TRACE(energy);
        const double truth = BrixRendered::EscapeProbability(energy);
        EXPECT_NEAR(EscapeProbability(atomic, energy), truth, 0.15 * truth);
    }
    for (const double energy : {525.0, 1486.7, 1739.8, 1838.0})
        EXPECT_EQ(EscapeProbability(atomic, energy), 0.0) << energy;
}

// Pure iron and calcium as the simulator renders them with the detector's response: the escape
// peaks (each K line less silicon's K-alpha) hold the shares the escape probability gives their
// lines, taken from them, so that every photon is counted once; a tail moves its share of each line
// below it as an exponential of the response's slope convolved with the line's Gaussian; with
// pile-up the sum peak of two K-alpha photons holds the share of the events times the square of
// K-alpha's share of the spectrum.
TEST(DetectorResponse, TheSimulatorRendersEachArtefactAtItsShare)
{
    const KfactorDb db{AtomicInfo()};
    const AtomicInfo atomic;
    spectrum_info info = EdsAxis();
    info.acquisition.edx->electronic_noise = 20.0;
    const auto& record = *info.acquisition.edx;
    auto render = [&](int z, const DetectorResponse& response) {
        SimulationParameters p;
        p.lineCounts = 1e6;
        p.backgroundCounts = 0;
        p.response = response;
        return SimulateThinFilmSpectrum(db, info, 2048, {{z, 1.0}}, p);
    };
    for (const int z : {20, 26}) {
        SCOPED_TRACE(z);
        const double alpha = atomic.EdgeEnergy(z, KA1), beta = atomic.EdgeEnergy(z, KB1);
        const double alphaSigma = Sigma(alpha, record), betaSigma = Sigma(beta, record);
        const auto plain = render(z, DetectorResponse::None());
        const double total = Total(plain);
        const double alphaCounts = CountsNear(plain, info, alpha, 4 * alphaSigma);
        const double betaCounts = CountsNear(plain, info, beta, 4 * betaSigma);
        DetectorResponse escape = DetectorResponse::None();
        escape.escape = 1.0;
        const auto escaped = render(z, escape);
        EXPECT_NEAR(Total(escaped), total, 1e-4 * total);
        // The escape peaks of K-alpha and K-beta, each by its own probability (Reed and Ware, this
        // folder's).
        const double expected = alphaCounts * BrixRendered::EscapeProbability(alpha) + betaCounts * BrixRendered::EscapeProbability(beta);
        double found = 0;
        for (const double e : {alpha, beta})
            found += CountsNear(escaped, info, e - BrixRendered::kSiliconKAlpha, 4 * Sigma(e - BrixRendered::kSiliconKAlpha, record)) -
                     CountsNear(plain, info, e - BrixRendered::kSiliconKAlpha, 4 * Sigma(e - BrixRendered::kSiliconKAlpha, record));
        EXPECT_NEAR(found, expected, 0.15 * expected);
        // A tail of 4 %: the counts from 2 to 12 widths below K-alpha grow by the tail's share there
        // (this folder's exponential convolved with the Gaussian, of the response's slope) less the
        // Gaussian's, and the whole spectrum keeps its counts.
        DetectorResponse tail = DetectorResponse::None();
        tail.tail = 0.04;
        const auto tailed = render(z, tail);
        EXPECT_NEAR(Total(tailed), total, 1e-4 * total);
        const double from = alpha - 12 * alphaSigma, to = alpha - 2 * alphaSigma;
        double grown = 0;
        for (std::size_t j = 0; j < plain.size(); ++j) {
            const double lo = info.offset + static_cast<double>(j) * info.dispersion, hi = lo + info.dispersion;
            if (lo >= from && hi <= to)
                grown += tailed[j] - plain[j];
        }
        const double beta0 = tail.tailSlope * alphaSigma;
        double share = 0;
        for (int step = 0; step < 40; ++step)
            share += BrixRendered::TailBetween(from - alpha + step * (to - from) / 40, from - alpha + (step + 1) * (to - from) / 40,
                                               alphaSigma, beta0);
        const double gaussian = 0.5 * (std::erf(-2 / std::sqrt(2.0)) - std::erf(-12 / std::sqrt(2.0)));
        const double tailExpected = 0.04 * alphaCounts * (share - gaussian);
        EXPECT_NEAR(grown, tailExpected, 0.1 * tailExpected);
        // Pile-up of 1 %: the sum peak of two K-alpha photons.
        DetectorResponse pile = DetectorResponse::None();
        pile.pileUp = 0.01;
        const auto piled = render(z, pile);
        const double sum = CountsNear(piled, info, 2 * alpha, 4 * Sigma(2 * alpha, record));
        const double alphaShare = alphaCounts / total;
        EXPECT_NEAR(sum, 0.01 * alphaShare * alphaShare * total, 0.1 * 0.01 * alphaShare * alphaShare * total);
    }
}

// The quantifier that measures the energy axis measures the escape peaks' scale and the share of
// the events piled up from spectra recorded with them outside the library (this folder's renderer
// and the library's simulator with the artefacts added here), 10^6 counts: the escape scale within
// a fifth of the truth's, the pile-up within 15 % of it (and 0.002 where there is none), the
// fractions within 0.02 (or three errors) of the truth; the tail is not measured (the settings give
// it). Aluminium's sum peak lies 11 eV from silver's L-alpha: unmodelled, it read Ag 0.087 for 0.05.
TEST(DetectorResponse, TheQuantifierMeasuresTheEscapeAndThePileUp)
{
    struct Row {
        const char* name;
        std::map<int, double> truth;
        double escape, pileUp;
        bool simulated;
    };
    const Row rows[] = {
        {"Fe, escape 1 %", {{26, 1.0}}, 0.01, 0, false},
        {"Cu Fe, escape 0.5 %", {{26, 0.5}, {29, 0.5}}, 0.005, 0, true},
        {"Al, sum peaks 2 %", {{13, 1.0}}, 0, 0.02, false},
        {"Al 5 % Ag, sum peaks 2 %", {{13, 0.95}, {47, 0.05}}, 0, 0.02, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BrixRendered::Case c{"detector", {row.name, row.truth}, {}, 6041};
        c.acquisition.totalCounts = 1e6;
        c.acquisition.artefacts.escape = row.escape;
        c.acquisition.artefacts.pileUp = row.pileUp;
        c.simulated = row.simulated;
        BrixRendered::Run run = BrixRendered::Rendered(c);
        std::set<int> chosen;
        for (const auto& [z, w] : row.truth)
            chosen.insert(z);
        EdxQuantifier::Settings settings = BrixTest::SettingsFor(chosen, c.acquisition.detector.Floor());
        settings.measureEnergyAxis = true;
        const EdxQuantifier quantifier(settings, {run.record, c.specimen.channels});
        const auto results = quantifier(BrixTest::FloatRef(run.counts, run.record), false, 0.0f);
        // The truth's escape scale against the crystal's model: the renderer's share of iron's
        // K-alpha over the library's probability there.
        const double escape = row.escape > 0 ? row.escape / EscapeProbability(AtomicInfo(), 6403.8) : 1.0;
        EXPECT_NEAR(results.response.escape, escape, 0.2 * escape);
        EXPECT_NEAR(results.response.pileUp, row.pileUp, 0.15 * row.pileUp + 0.002);
        EXPECT_EQ(results.response.tail, 0.0);
        for (const auto& e : results.composition.elements)
            EXPECT_NEAR(e.massFraction, row.truth.at(e.atomicNumber), std::max(0.02, 3 * e.massFractionError)) << e.atomicNumber;
        EXPECT_EQ(results.composition.elements.size(), row.truth.size());
        EXPECT_EQ(results.sumPeaks.empty(), !(results.response.pileUp > 0));
    }
}

} // namespace DetectorResponseTest
