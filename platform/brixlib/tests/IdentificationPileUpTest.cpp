// Pile-up of lines and continuum at the strength real detectors show at high count rates (3 to 5 %
// of the events), identified automatically and chosen by hand, judged strictly against the truth
// (IdentificationOutcome.h): no element beyond the truth at any fraction, every fraction within
// 0.02 or three errors. From this folder's renderer (every pair of events piled, the continuum with
// itself too) and the library's simulator with the renderer's artefacts added.

#include "IdentificationOutcome.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace IdentificationPileUpTest {

using namespace BrixRendered;

namespace {

// Before the sum peaks' column left the piled continuum's mean level to the continuum fitted to the
// same counts (which holds it), pure aluminium at 10^6 counts read "Al 0.998 Ar 0.002" (argon's K
// line 16 eV below the sum peak, which the column fitted a fifth short), and the mineral "S 0.000"
// beside silicon's and oxygen's sum peak, on every row below.
std::vector<Case> Rows(bool simulated)
{
    struct Row {
        Specimen specimen;
        double total, escape, pileUp;
        unsigned seed;
        bool simulated;
    };
    const Specimen al{"Al", {{13, 1.0}}};
    const Specimen mineral{"mineral", {{8, 0.44}, {11, 0.03}, {12, 0.05}, {13, 0.08}, {14, 0.24}, {19, 0.03}, {20, 0.06}, {26, 0.07}}};
    const Row rows[] = {
        {al, 1e6, 0, 0.05, 6000, false},       {al, 1e6, 0, 0.03, 6041, false},  {al, 1e6, 0.01, 0.05, 6041, false},
        {mineral, 1e6, 0.02, 0.03, 6041, false}, {al, 1e6, 0, 0.05, 6041, true}, {al, 1e6, 0.01, 0.05, 6000, true},
        {mineral, 1e5, 0, 0.05, 6041, true},
    };
    std::vector<Case> cases;
    for (const Row& r : rows) {
        if (r.simulated != simulated)
            continue;
        Case c{"pile-up", r.specimen, {}, r.seed};
        c.acquisition.totalCounts = r.total;
        c.acquisition.artefacts.escape = r.escape;
        c.acquisition.artefacts.pileUp = r.pileUp;
        c.simulated = r.simulated;
        c.strict = true;
        cases.push_back(c);
    }
    return cases;
}

void Check(bool simulated)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Case& c : Rows(simulated)) {
        SCOPED_TRACE(c.specimen.name + ", " + Fixed(c.acquisition.totalCounts, 0) + " counts, escape " +
                     Fixed(100 * c.acquisition.artefacts.escape, 1) + " %, pile-up " + Fixed(100 * c.acquisition.artefacts.pileUp, 1) +
                     " %, seed " + std::to_string(c.seed));
        const Judged a = Automatic(c, &pool);
        const Judged h = ByHand(c);
        EXPECT_EQ(a.outcome, Outcome::Right) << "automatic: " << a.composition << " " << a.faults << NotesOf(a);
        EXPECT_EQ(h.outcome, Outcome::Right) << "by hand: " << h.composition << " " << h.faults;
    }
}

} // namespace

TEST(IdentificationPileUp, NoElementOfTheLinesAndContinuumPiledUp) { Check(false); }

TEST(IdentificationPileUp, NoElementOfTheLinesAndContinuumPiledUpSimulated) { Check(true); }

} // namespace IdentificationPileUpTest
