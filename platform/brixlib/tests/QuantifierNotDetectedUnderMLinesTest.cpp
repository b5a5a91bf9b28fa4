// A light element chosen by hand whose K lines lie under a heavy element's M lines (sulphur's
// K-alpha, 2.307 keV, under lead's M-alpha, 2.346 keV, and M-beta), on a detector narrower than its
// record: the fit's lead M lines, as wide as the record makes them, take the counts of sulphur's
// channels and the non-negative fit gives sulphur nothing. It must not read "not detected": it is
// quantified, or named against the element whose lines lie under it and the composition said
// undecided. Sulphur chosen by hand beside lead where the spectrum holds none, on a detector as wide
// as its record, still reads not detected (or at a fraction within its errors of 0), with nothing
// undecided. Spectra from the library's simulator, quantified on the elements of the truth.
//
// Before, 0.5 % of sulphur in lead at 10^6 counts on a 125 eV detector recorded as 130 eV, standing
// 16 deviations on the counts, read "Pb 1.000 +/- 0.000" and "S is not detected: the fit gives its K
// lines no counts".

#include "IdentificationOutcome.h"

#include <gtest/gtest.h>

#include <string>

namespace QuantifierNotDetectedUnderMLinesTest {

using namespace BrixRendered;

namespace {

struct Row {
    double share;   // sulphur's mass fraction (0: absent, chosen by hand all the same)
    double total;
    double fwhm;    // the detector's width at Mn K-alpha (eV); its record says 130
    unsigned seed;
};

} // namespace

TEST(QuantifierNotDetectedUnderMLines, SulphurUnderLeadsMLinesIsNeverFalselyNotDetected)
{
    constexpr int lead = 82, sulphur = 16;
    for (const Row& r : {Row{0.005, 1e6, 125, 6041}, Row{0.005, 1e6, 125, 6082}, Row{0.01, 1e5, 125, 6041},
                         Row{0.005, 1e6, 130, 6041}, Row{0.0, 1e6, 130, 6041}, Row{0.0, 1e5, 130, 6000}}) {
        Case c{"by hand", {"Pb-S", {{lead, 1.0 - r.share}, {sulphur, r.share}}}, {}, r.seed};
        c.acquisition.totalCounts = r.total;
        c.acquisition.detector.fwhmAtMnKa = r.fwhm;
        c.acquisition.recordedFwhm = 130;
        c.simulated = true;
        SCOPED_TRACE(testing::Message() << "Pb with " << r.share << " S at " << r.total << " counts, " << r.fwhm
                                        << " eV detector, seed " << r.seed);
        BrixRendered::Run run = Rendered(c);
        const int n = c.specimen.channels;
        EdxQuantifier::Settings settings = SettingsFor({lead, sulphur}, c.acquisition.detector.Floor());
        settings.measureEnergyAxis = true;
        const EdxQuantifier quantifier(settings, {run.record, n});
        const Composition composition = quantifier(BrixTest::FloatRef(run.counts, run.record), true, 0.0f).composition;
        std::string notes;
        bool notDetected = false, untold = false, undecided = false;
        for (const auto& note : composition.notes) {
            notes += "\n  note: " + note;
            notDetected = notDetected || note.rfind("S is not detected", 0) == 0;
            untold = untold || note.rfind("S is not quantified: its K lines cannot be told from Pb's lines here", 0) == 0;
            undecided = undecided || note.rfind("The composition is undecided", 0) == 0;
        }
        const Constituent* listed = nullptr;
        for (const auto& e : composition.elements)
            if (e.atomicNumber == sulphur)
                listed = &e;
        if (r.share > 0) {
            // (Its lines stand on the counts of the simulator's own lines: 16 deviations for 0.5 %
            // at 10^6 counts, 10 for 1 % at 10^5.)
            ASSERT_GE(Standing(run.means).at(sulphur), 5.0);
            EXPECT_FALSE(notDetected) << notes;
            if (listed)
                EXPECT_LE(std::abs(listed->massFraction - r.share), std::max(0.02, 3.0 * listed->massFractionError)) << notes;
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

} // namespace QuantifierNotDetectedUnderMLinesTest
