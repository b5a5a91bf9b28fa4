// Pile-up of lines and continuum as the detector model renders it, against spectra rendered outside
// the library (RenderedSpectra.h: every pair of events, lines and continuum alike, piled at the sum
// of their energies).

#include "../src/DetectorResponse.h"
#include "IdentificationOutcome.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace PileUpContinuumTest {

using namespace Qyr::Imaging::Brix;
using namespace BrixRendered;
using BrixTest::CountsBetween;

namespace {

// A pure element rendered outside the library at 10^6 counts: its expected counts without pile-up
// and with the share `pileUp` of the events piled up, the lines as the renderer emits them (their
// energies and counts before any piled up) and the events before pile-up.
struct Pure {
    Case piled;
    Means plain, withPileUp;
    spectrum_info record;
    std::vector<detail::CountedLine> lines;
    double events = 0;
};

Pure Render(int z, double pileUp, unsigned seed, bool simulated = false)
{
    Pure out;
    out.piled = Case{"pile-up", {Symbol(z), {{z, 1.0}}}, {}, seed};
    out.piled.acquisition.totalCounts = 1e6;
    out.piled.acquisition.artefacts.pileUp = pileUp;
    out.piled.simulated = simulated;
    Case plain = out.piled;
    plain.acquisition.artefacts.pileUp = 0;
    out.record = Record(plain.specimen, plain.acquisition);
    out.plain = Rendered(plain).means;
    out.withPileUp = Rendered(out.piled).means;
    double lineCounts = 0;
    for (std::size_t j = 0; j < out.plain.lines.size(); ++j) {
        lineCounts += out.plain.lines[j];
        out.events += out.plain.lines[j] + out.plain.continuum[j];
    }
    // The renderer's lines of a pure element: each by its emitted share and this folder's detector
    // efficiency against the first family's first line, the whole holding the lines' counts.
    const double principal = LinesOf(z).front().lines.front().energy;
    double weights = 0;
    for (const auto& family : LinesOf(z))
        for (const auto& l : family.lines) {
            const double w = family.ratio * l.relative * Efficiency(l.energy, false) / Efficiency(principal, false);
            out.lines.push_back({l.energy, w});
            weights += w;
        }
    for (auto& l : out.lines)
        l.counts *= lineCounts / weights;
    return out;
}

} // namespace

// The events the renderer piled up (its spectrum with pile-up less the share of the events that left
// it) against the detector model's pile-up of the same lines and continuum: the sum peaks, each line
// with the continuum and the continuum with itself, in bands of 500 eV from the detector's lower
// limit to 16 keV, within 5 % of each band's piled events and 3 counts (the model piles with the
// continuum only the lines of a hundredth of the strongest or more: iron's weakest L lines, left
// out, hold 4 % of the events piled between 1.6 and 2.6 keV). The continuum piled with itself (3 % of
// the piled events in aluminium, most of them between 0.3 and 5 keV), which the sum peaks with the
// continuum alone leave out, within 2 % of the pairs of the renderer's continuum summing inside the
// bands.
TEST(PileUpContinuum, TheDetectorPilesTheContinuumWithItself)
{
    for (const int z : {13, 14, 26, 29}) {
        SCOPED_TRACE(Symbol(z));
        const double p = 0.05;
        const Pure pure = Render(z, p, 6000);
        const auto n = static_cast<long long>(pure.plain.lines.size());
        std::vector<double> truth(static_cast<std::size_t>(n));
        for (std::size_t j = 0; j < truth.size(); ++j)
            truth[j] = pure.withPileUp.continuum[j] - pure.plain.continuum[j] * (1.0 - 2.0 * p);
        std::vector<float> continuum(pure.plain.continuum.begin(), pure.plain.continuum.end());
        std::vector<float> model(static_cast<std::size_t>(n), 0.0f), withoutItself(static_cast<std::size_t>(n), 0.0f);
        detail::RenderPileUp(model.data(), n, pure.record.offset, pure.record.dispersion, pure.lines, pure.events, p,
                             *pure.record.acquisition.edx, continuum.data());
        detail::RenderSumPeaks(withoutItself.data(), n, pure.record.offset, pure.record.dispersion, pure.lines, pure.events, p,
                               *pure.record.acquisition.edx, continuum.data());
        const double floor = Acquisition().detector.Floor();
        double itself = 0;
        for (double from = floor; from < 16000.0; from += 500.0) {
            const double piled = CountsBetween(truth, pure.record, from, from + 500.0);
            const double rendered = CountsBetween(model, pure.record, from, from + 500.0);
            EXPECT_NEAR(rendered, piled, 0.05 * piled + 3.0) << "from " << from << " eV";
            itself += CountsBetween(model, pure.record, from, from + 500.0) - CountsBetween(withoutItself, pure.record, from, from + 500.0);
        }
        // The continuum with itself: the product of each pair of its channels' events over the
        // spectrum's, the share piled up, of the pairs summing below the bands' end.
        double expected = 0;
        const double d = pure.record.dispersion;
        for (long long i = 0; i < n; ++i)
            for (long long k = 0; k < n; ++k)
                if (pure.record.offset + (static_cast<double>(i) + 0.5) * d + pure.record.offset + (static_cast<double>(k) + 0.5) * d <
                    16000.0 + floor - std::fmod(16000.0 - floor, 500.0) + 500.0 * (std::fmod(16000.0 - floor, 500.0) > 0))
                    expected += p * pure.plain.continuum[static_cast<std::size_t>(i)] * pure.plain.continuum[static_cast<std::size_t>(k)] /
                                pure.events;
        EXPECT_NEAR(itself, expected, 0.02 * expected);
    }
}

} // namespace PileUpContinuumTest
