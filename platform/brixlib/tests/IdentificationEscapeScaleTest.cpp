// Silicon escape peaks at 1 and 2 % of iron's K-alpha (a detector's geometry and dead layer make them
// up to seven times the thick crystal's probability, 0.28 % there), on titanium, chromium, iron,
// copper and germanium lines at 10^5 and 10^6 counts, identified automatically and chosen by hand,
// judged strictly against the truth (IdentificationOutcome.h): no element beyond the truth at any
// fraction. Before the escape scale was measured free of a prior held near the crystal's model,
// chromium with escape at 2 % at 10^5 counts read "Cr 0.995 Ca 0.005" (calcium's K-alpha 17 eV from
// chromium K-alpha's escape peak, which the fit held 4 % short) and germanium "Ge 0.989 Ta 0.011"
// (germanium K-alpha's escape peak on tantalum's L-alpha).

#include "IdentificationOutcome.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <string>

namespace IdentificationEscapeScaleTest {

using namespace BrixRendered;

TEST(IdentificationEscapeScale, NoElementOfEscapePeaksUpToSevenTimesTheCrystals)
{
    struct Row {
        int z;
        double total, escape;
        unsigned seed;
        bool simulated;
    };
    // Germanium is typed in no table of the renderer: simulated only.
    const Row rows[] = {
        {24, 1e5, 0.02, 6000, true}, {24, 1e5, 0.02, 6041, true}, {32, 1e5, 0.02, 6041, true}, {32, 1e5, 0.01, 6000, true},
        {22, 1e5, 0.02, 6000, false}, {26, 1e6, 0.02, 6041, true}, {29, 1e5, 0.02, 6000, false},
    };
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : rows) {
        Case c{"escape", {Symbol(r.z), {{r.z, 1.0}}}, {}, r.seed};
        c.acquisition.totalCounts = r.total;
        c.acquisition.artefacts.escape = r.escape;
        c.simulated = r.simulated;
        c.strict = true;
        SCOPED_TRACE(Symbol(r.z) + ", " + Fixed(r.total, 0) + " counts, escape " + Fixed(100 * r.escape, 1) + " %, seed " +
                     std::to_string(r.seed) + (r.simulated ? ", simulated" : ", rendered"));
        const Judged a = Automatic(c, &pool);
        const Judged h = ByHand(c);
        EXPECT_EQ(a.outcome, Outcome::Right) << "automatic: " << a.composition << " " << a.faults << NotesOf(a);
        EXPECT_EQ(h.outcome, Outcome::Right) << "by hand: " << h.composition << " " << h.faults;
    }
}

} // namespace IdentificationEscapeScaleTest
