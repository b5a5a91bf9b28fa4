// An element chosen by hand whose quantified family the fit gives no counts, while its lines hold
// counts: its principal line lies under another element's lines (gold's L-alpha under tungsten's
// L-beta), and the non-negative fit gives that element's lines the counts. It must not read "not
// detected": it is quantified, or named against the element whose lines take its counts and the
// composition said undecided. An element truly absent, chosen by hand beside the same major,
// still reads not detected. Spectra rendered outside the library (RenderedSpectra.h) or by its
// simulator, quantified on the elements of the truth.
//
// Before, 1 % of gold in tungsten at 3 x 10^4 counts, standing 6 deviations on the counts, read
// "W 1.000 +/- 0.000" and "Au is not detected: the fit gives its L lines no counts".

#include "IdentificationOutcome.h"

#include <gtest/gtest.h>

#include <string>

namespace QuantifierNotDetectedUnderAnotherTest {

using namespace BrixRendered;

namespace {

struct Row {
    const char* name;
    int major, minor;
    double share;   // the minor's mass fraction (0: absent, chosen by hand all the same)
    double total;
    unsigned seed;
    bool simulated;
};

} // namespace

TEST(QuantifierNotDetectedUnderAnother, AnElementWhoseLinesHoldCountsIsNeverNotDetected)
{
    for (const Row& r : {Row{"W-1Au", 74, 79, 0.01, 3e4, 5000, false}, Row{"W-3Au", 74, 79, 0.03, 3e3, 5037, false},
                         Row{"W", 74, 79, 0.0, 3e4, 5000, false},
                         Row{"W", 74, 79, 0.0, 3e4, 5037, false}, Row{"W", 74, 79, 0.0, 1e6, 5000, false},
                         Row{"W", 74, 79, 0.0, 3e4, 5000, true}, Row{"W", 74, 79, 0.0, 1e5, 5037, true}}) {
        Case c{"by hand", {r.name, {{r.major, 1.0 - r.share}, {r.minor, r.share}}}, {}, r.seed};
        c.acquisition.totalCounts = r.total;
        c.acquisition.detector.fwhmAtMnKa = 130;
        c.acquisition.recordedFwhm = 130;
        c.simulated = r.simulated;
        SCOPED_TRACE(testing::Message() << r.name << " at " << r.total << " counts, seed " << r.seed
                                        << (r.simulated ? ", simulated" : ", rendered"));
        BrixRendered::Run run = Rendered(c);
        const int n = c.specimen.channels;
        EdxQuantifier::Settings settings = SettingsFor({r.major, r.minor}, c.acquisition.detector.Floor());
        settings.measureEnergyAxis = true;
        const EdxQuantifier quantifier(settings, {run.record, n});
        const Composition composition = quantifier(BrixTest::FloatRef(run.counts, run.record), true, 0.0f).composition;
        const std::string minor = Symbol(r.minor);
        std::string notes;
        bool notDetected = false, untold = false, undecided = false;
        for (const auto& note : composition.notes) {
            notes += "\n  note: " + note;
            notDetected = notDetected || note.rfind(minor + " is not detected", 0) == 0;
            untold = untold || note.rfind(minor + " is not quantified: its L lines cannot be told from " + Symbol(r.major) + "'s lines here", 0) == 0;
            undecided = undecided || note.rfind("The composition is undecided", 0) == 0;
        }
        const Constituent* listed = nullptr;
        for (const auto& e : composition.elements)
            if (e.atomicNumber == r.minor)
                listed = &e;
        if (r.share > 0) {
            // (Its lines stand: 6 deviations on the counts for 1 % of gold at 3 x 10^4 counts, 4.6 for
            // 3 % at 3 x 10^3.)
            ASSERT_GE(Standing(run.means).at(r.minor), 4.5);
            EXPECT_FALSE(notDetected) << notes;
            if (listed)
                EXPECT_LE(std::abs(listed->massFraction - r.share), std::max(0.03, 3.0 * listed->massFractionError)) << notes;
            else
                EXPECT_TRUE(untold && undecided) << notes;
        } else {
            EXPECT_FALSE(untold || undecided) << notes;
            if (!listed)
                EXPECT_TRUE(notDetected) << notes;
            else
                EXPECT_LE(listed->massFraction, std::max(0.01, 3.0 * listed->massFractionError)) << notes;
        }
    }
}

} // namespace QuantifierNotDetectedUnderAnotherTest
