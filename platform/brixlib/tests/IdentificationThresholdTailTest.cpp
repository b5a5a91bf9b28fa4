// Half a per cent to a per cent of a light element whose K line lies a few widths below a major's,
// beneath that line's tail (magnesium in Al-7Si, aluminium in silicon, sodium in magnesium), at
// 10^4 and 3 x 10^4 counts on detectors 20 to 50 eV wider than their 130 eV record, identified
// automatically and judged against the truth the spectrum was made from (IdentificationOutcome.h);
// and the majors alone on the same detectors.
//
// Before, each minor row read the majors alone without a word ("Al 0.928 Si 0.072", "Si 1.000",
// "Mg 1.000") where the minor stands 6 to 7 deviations in the counts expected: fitted beside the
// tails' column, which may hold up to a per cent of the lines, the minor's K line 3.7 widths below
// the major's stood 4.5 (its error 71 counts where the counts give 37 at 10^5 counts), and in one
// spectrum no peak of the residual proposed it at all.

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace IdentificationThresholdTailTest {

using namespace BrixRendered;

namespace {

const Specimen kAlSiMg05{"Al-7Si-0.5Mg", {{12, 0.005}, {13, 0.925}, {14, 0.07}}};
const Specimen kAlSiMg1{"Al-7Si-1Mg", {{12, 0.01}, {13, 0.92}, {14, 0.07}}};
const Specimen kSiAl05{"Si-0.5Al", {{13, 0.005}, {14, 0.995}}};
const Specimen kSiAl1{"Si-1Al", {{13, 0.01}, {14, 0.99}}};
const Specimen kMgNa05{"Mg-0.5Na", {{11, 0.005}, {12, 0.995}}};

} // namespace

// The minor is identified or named possibly present (and the majors' errors then take what it
// could hold); no element is invented.
TEST(IdentificationThresholdTail, ALightMinorBeneathAMajorsTailIsIdentifiedOrNamed)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    // (A row's minor: the light element beneath the major's tail.)
    for (const DetectorRow& r : {DetectorRow{kAlSiMg05, 3e4, 180, 5000, false, 12}, DetectorRow{kAlSiMg05, 3e4, 165, 5037, true, 12},
                                 DetectorRow{kAlSiMg1, 1e4, 150, 5037, false, 12}, DetectorRow{kSiAl05, 3e4, 150, 5000, false, 13},
                                 DetectorRow{kSiAl1, 1e4, 180, 5000, true, 13}, DetectorRow{kMgNa05, 3e4, 165, 5000, true, 11}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(OnDetector("tail", r), &pool, &findings);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << Said(judged);
        ExpectNoneInvented(judged, r.specimen);
        const bool named = NamedPossiblyPresent(findings, r.minor);
        ExpectFoundOrNamed(judged, findings, r.minor);
        // Named, it is said to lie beneath the major's line, and the major's error takes it in.
        if (named && !judged.elements.count(r.minor)) {
            const std::string symbol = Symbol(r.minor) + " may be present";
            EXPECT_TRUE(std::any_of(judged.notes.begin(), judged.notes.end(),
                                    [&](const std::string& note) { return note.rfind(symbol, 0) == 0; }))
                << NotesOf(judged);
        }
    }
}

// The majors alone on the same detectors: right, and nothing named possibly present.
TEST(IdentificationThresholdTail, TheMajorsAloneNameNothing)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Specimen alsi{"Al-7Si", {{13, 0.93}, {14, 0.07}}};
    const Specimen si{"Si", {{14, 1.0}}};
    const Specimen mg{"Mg", {{12, 1.0}}};
    for (const DetectorRow& r : {DetectorRow{alsi, 3e4, 180, 5000, false, 0}, DetectorRow{alsi, 1e4, 165, 5037, true, 0},
                                 DetectorRow{si, 3e4, 150, 5000, false, 0}, DetectorRow{mg, 3e4, 165, 5000, true, 0}}) {
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(OnDetector("tail", r), &pool, &findings);
        EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
        ExpectNoneNamed(judged, findings);
    }
}

} // namespace IdentificationThresholdTailTest
