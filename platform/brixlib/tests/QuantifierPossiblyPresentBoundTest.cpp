// A major element quantified beside a minor that the identification names possibly present, not
// identified (its line under the major's L-beta or K-beta): the major's fraction's error must take
// in what the named element could take, so that the major's true fraction (the specimen's, less the
// minor's) lies within three of its errors. Spectra rendered outside the library
// (RenderedSpectra.h) or by its simulator, quantified as the spectrum quantification drives the
// library with an identification's findings (the major asked for, the minor named possibly
// present).
//
// Before, 1 % of gold under tungsten's L-beta lines at 3 x 10^4 counts, which the fit gives no
// counts, read "W 1.000 +/- 0.000" beside the note naming gold: what the named element would take
// was taken at its fitted intensity, nothing.

#include "IdentificationOutcome.h"

#include <gtest/gtest.h>

#include <string>

namespace QuantifierPossiblyPresentBoundTest {

using namespace BrixRendered;

namespace {

struct Row {
    const char* name;
    int major, minor;
    double share;   // the minor's mass fraction
    double total, fwhm;
    unsigned seed;
    bool simulated;
};

} // namespace

TEST(QuantifierPossiblyPresentBound, AMajorsErrorTakesInWhatTheNamedMinorCouldTake)
{
    for (const Row& r : {Row{"W-1Au", 74, 79, 0.01, 3e4, 130, 5000, false}, Row{"W-1Au", 74, 79, 0.01, 3e4, 140, 5037, true},
                         Row{"W-3Au", 74, 79, 0.03, 3e4, 130, 5000, false}, Row{"Ag-3Cd", 47, 48, 0.03, 3e4, 130, 5037, false},
                         Row{"Ag-3Cd", 47, 48, 0.03, 1e6, 130, 5000, false}, Row{"In-3Sn", 49, 50, 0.03, 1e6, 120, 5000, false},
                         Row{"Fe-3Mn", 26, 25, 0.03, 1e4, 130, 5000, false}, Row{"Ti-3V", 22, 23, 0.03, 1e4, 126, 5037, true},
                         Row{"Cr-3Mn", 24, 25, 0.03, 3e3, 122, 5000, false}}) {
        Case c{"bound", {r.name, {{r.major, 1.0 - r.share}, {r.minor, r.share}}}, {}, r.seed};
        c.acquisition.totalCounts = r.total;
        c.acquisition.detector.fwhmAtMnKa = r.fwhm;
        c.acquisition.recordedFwhm = 130;
        c.simulated = r.simulated;
        SCOPED_TRACE(testing::Message() << r.name << " at " << r.total << " counts, " << r.fwhm << " eV, seed " << r.seed
                                        << (r.simulated ? ", simulated" : ", rendered"));
        BrixRendered::Run run = Rendered(c);
        const int n = c.specimen.channels;
        EdxQuantifier::Settings settings = SettingsFor({r.major}, c.acquisition.detector.Floor());
        settings.measureEnergyAxis = true;
        settings.reportNotDetected = false;
        settings.possiblyPresent = {r.minor};
        const EdxQuantifier quantifier(settings, {run.record, n});
        const Composition composition = quantifier(BrixTest::FloatRef(run.counts, run.record), true, 0.0f).composition;
        ASSERT_EQ(composition.elements.size(), 1u);
        const auto& major = composition.elements.front();
        ASSERT_EQ(major.atomicNumber, r.major);
        std::string notes;
        bool said = false;
        for (const auto& note : composition.notes) {
            notes += "\n  note: " + note;
            said = said || (note.rfind("The fractions' errors include what the elements named possibly present would take", 0) == 0 &&
                            note.find("(" + Symbol(r.minor) + " 0.") != std::string::npos);
        }
        EXPECT_LE(std::abs(major.massFraction - (1.0 - r.share)), 3.0 * major.massFractionError)
            << Symbol(r.major) << " " << major.massFraction << " +/- " << major.massFractionError << notes;
        EXPECT_TRUE(said) << notes;
        // (What the minor could take is a bound, not the whole: no more than the minor's share and a
        // tenth of the mass.)
        EXPECT_LE(major.massFractionError, r.share + 0.1) << notes;
    }
}

} // namespace QuantifierPossiblyPresentBoundTest
