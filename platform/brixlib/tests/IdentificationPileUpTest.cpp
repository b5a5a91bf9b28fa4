// Pile-up of lines and continuum at the strength real detectors show at high count rates (3 to 5 %
// of the events), identified automatically and chosen by hand, judged strictly against the truth
// (IdentificationOutcome.h): no element beyond the truth at any fraction, every fraction within
// 0.02 or three errors. From this folder's renderer (every pair of events piled, the continuum with
// itself too) and the library's simulator with the renderer's artefacts added.

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace IdentificationPileUpTest {

using namespace BrixRendered;

namespace {

// Before the sum peaks' column left the piled continuum's mean level to the continuum fitted to the
// same counts (which holds it), pure aluminium at 10^6 counts read "Al 0.998 Ar 0.002" (argon's K
// line 16 eV below the sum peak, which the column fitted a fifth short), and the mineral "S 0.000"
// beside silicon's and oxygen's sum peak, on every row below.
std::vector<ArtefactRow> Rows(bool simulated)
{
    using Row = ArtefactRow;
    const Specimen al{"Al", {{13, 1.0}}};
    const Specimen mineral{"mineral", {{8, 0.44}, {11, 0.03}, {12, 0.05}, {13, 0.08}, {14, 0.24}, {19, 0.03}, {20, 0.06}, {26, 0.07}}};
    const Row rows[] = {
        {al, 1e6, 0, 0.05, 6000, false},       {al, 1e6, 0, 0.03, 6041, false},  {al, 1e6, 0.01, 0.05, 6041, false},
        {mineral, 1e6, 0.02, 0.03, 6041, false}, {al, 1e6, 0, 0.05, 6041, true}, {al, 1e6, 0.01, 0.05, 6000, true},
        {mineral, 1e5, 0, 0.05, 6041, true},
    };
    std::vector<Row> those;
    for (const Row& r : rows)
        if (r.simulated == simulated)
            those.push_back(r);
    return those;
}

} // namespace

TEST(IdentificationPileUp, NoElementOfTheLinesAndContinuumPiledUp) { ExpectRightBothWays("pile-up", Rows(false)); }

TEST(IdentificationPileUp, NoElementOfTheLinesAndContinuumPiledUpSimulated) { ExpectRightBothWays("pile-up", Rows(true)); }

} // namespace IdentificationPileUpTest
