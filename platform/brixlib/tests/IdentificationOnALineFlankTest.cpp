// A minor element whose line lies on a major line's flank, on a detector wider than its record,
// identified automatically and judged against the truth the spectrum was made from
// (IdentificationOutcome.h); and the majors alone on the same detectors.
//
// Before, the variance each test took from the counts smoothed over half a width stood 2-4 times
// the counts a channel holds on the major line's flank, and the minor lost a sixth to a fifth of
// its significance there: aluminium in silicon at 10^4 and 3 x 10^4 counts on a 180 eV detector
// recorded as 130 eV, standing 6.0 deviations in the counts expected, read "Si 1.000 +/- 0.000"
// without a word (now named possibly present, standing 5.2 where 5 is needed).

#include "IdentificationOutcome.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace IdentificationOnALineFlankTest {

using namespace BrixRendered;

namespace {

struct Row {
    Specimen specimen;
    double total, fwhm;
    unsigned seed;
    bool simulated;
    int minor;   // the element on the major line's flank (0: none)
};

Case CaseOf(const Row& r)
{
    Case c{"flank", r.specimen, {}, r.seed};
    c.acquisition.totalCounts = r.total;
    c.acquisition.detector.fwhmAtMnKa = r.fwhm;
    c.acquisition.recordedFwhm = 130;
    c.simulated = r.simulated;
    return c;
}

std::string Described(const Row& r)
{
    return r.specimen.name + " at " + std::to_string(static_cast<long>(r.total)) + " counts, " + std::to_string(static_cast<int>(r.fwhm)) +
           " eV, seed " + std::to_string(r.seed) + (r.simulated ? ", simulated" : ", rendered");
}

} // namespace

// The minor is identified or named possibly present; nothing is invented.
TEST(IdentificationOnALineFlank, AMinorOnAMajorLinesFlankIsIdentifiedOrNamed)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Specimen siAl1{"Si-1Al", {{13, 0.01}, {14, 0.99}}};
    const Specimen siAl05{"Si-0.5Al", {{13, 0.005}, {14, 0.995}}};
    for (const Row& r : {Row{siAl05, 3e4, 180, 5007, false, 13}, Row{siAl1, 1e4, 180, 5009, true, 13}, Row{siAl05, 3e4, 180, 5037, true, 13}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(CaseOf(r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << judged.composition << " " << judged.faults << NotesOf(judged);
        for (const int z : judged.elements)
            EXPECT_TRUE(r.specimen.truth.count(z)) << Symbol(z) << " in " << judged.composition << NotesOf(judged);
        const bool named = std::any_of(findings.undecided.begin(), findings.undecided.end(),
                                       [&](const PeakIdFindings::Undecided& u) { return u.atomicNumber == r.minor; });
        EXPECT_TRUE(judged.elements.count(r.minor) || named) << Symbol(r.minor) << ": " << judged.composition << NotesOf(judged);
    }
}

// The majors alone on the same detectors: right, and nothing named possibly present.
TEST(IdentificationOnALineFlank, TheMajorsAloneNameNothing)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Specimen si{"Si", {{14, 1.0}}};
    for (const Row& r : {Row{si, 3e4, 180, 5007, false, 0}, Row{si, 1e4, 180, 5009, true, 0}, Row{si, 3e4, 180, 5037, true, 0}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(CaseOf(r), &pool, &findings);
        EXPECT_EQ(judged.outcome, Outcome::Right) << judged.composition << " " << judged.faults << NotesOf(judged);
        for (const auto& u : findings.undecided)
            ADD_FAILURE() << Symbol(u.atomicNumber) << " named possibly present" << NotesOf(judged);
    }
}

} // namespace IdentificationOnALineFlankTest
