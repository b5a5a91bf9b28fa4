// A minor element whose lines lie far from every identified line, in a short point spectrum on a
// detector wider than its record, identified automatically and judged against the truth the
// spectrum was made from (IdentificationOutcome.h).
//
// Before, a 316 steel at 10^4 counts from the library's simulator on a detector 136 eV wide
// (130 eV recorded) read "Si Cr Fe Ni" without molybdenum and without a word: once iron's lines
// misfit on the record's width, the residual's peaks proposed only from a single channel's value at
// the misfit's share, and molybdenum's L-alpha at 2.3 keV and K-alpha at 17.5 keV, far from every
// identified line, no longer proposed it (2.5 % of molybdenum, standing 8 deviations with the
// elements given).

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

namespace IdentificationProposalAwayFromLinesTest {

using namespace BrixRendered;

// Molybdenum is identified or named possibly present, and the row is not wrong.
TEST(IdentificationProposalAwayFromLines, AMinorFarFromTheMisfitLinesIsStillProposed)
{
    const Specimen steel{"316 steel", {{14, 0.01}, {24, 0.17}, {25, 0.02}, {26, 0.655}, {28, 0.12}, {42, 0.025}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const DetectorRow& r : {DetectorRow{steel, 1e4, 136, 6082, true, 42}, DetectorRow{steel, 1e4, 136, 6000, true, 42}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(OnDetector("width", r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << Said(judged);
        ExpectFoundOrNamed(judged, findings, r.minor);
    }
}

} // namespace IdentificationProposalAwayFromLinesTest
