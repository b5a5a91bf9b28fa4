// Ice on the detector's window, which the record does not describe: it weakens the lines below
// 2 keV (nitrogen's K line by 27 % under 1.5 µm, sodium's by half and oxygen's by a fifth under
// 2 µm) and takes the continuum away above oxygen's K edge. Spectra from this folder's renderer
// (water's attenuation typed in from published tables, RenderedSpectra.h) and from the library's
// simulator, each identified automatically and chosen by hand: every row is right (the judge of
// IdentificationOutcome.h) or says that it could not decide; the thickness the continuum measures
// lies within three of its errors of the truth; spectra without ice keep their results and carry no
// measured layer.

#include "IdentificationOutcome.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace WindowAbsorptionTest {

using namespace BrixRendered;

namespace {

struct IceRow {
    Specimen specimen;
    double ice;          // µm
    bool automatic;      // also identified automatically
};

// The specimens and the ice that weakens their lightest lines by a fifth to two fifths: albite
// (oxygen by 20 %, sodium by half under 2 µm), MgO (oxygen 20 %, magnesium 34 %), Si3N4 (nitrogen
// 27 % under 1.5 µm), a steel with carbon (carbon 30 % under 0.7 µm; chosen by hand only: the
// identification misses 2 % of carbon beside iron's L lines at these counts without ice too) and an
// oxide mineral (sodium 29 %, magnesium 19 %, oxygen 10 % under 1 µm).
const std::vector<IceRow>& IceRows()
{
    static const std::vector<IceRow> rows = {
        {{"albite", {{8, 0.4881}, {11, 0.0877}, {13, 0.1029}, {14, 0.3213}}}, 2.0, true},
        {{"MgO", {{8, 0.3970}, {12, 0.6030}}}, 2.0, true},
        {{"Si3N4", {{7, 0.3994}, {14, 0.6006}}}, 1.5, true},
        {{"steel with C", {{6, 0.02}, {24, 0.18}, {26, 0.72}, {28, 0.08}}}, 0.7, false},
        {{"mineral", {{8, 0.44}, {11, 0.03}, {12, 0.05}, {13, 0.08}, {14, 0.24}, {19, 0.03}, {20, 0.06}, {26, 0.07}}}, 1.0, true},
    };
    return rows;
}

std::string RowText(const Case& c)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s, %.0f counts, %.1f um of ice, %s, seed %u", c.specimen.name.c_str(), c.acquisition.totalCounts,
                  c.acquisition.iceThickness, c.simulated ? "simulated" : "rendered", c.seed);
    return text;
}

// The thickness and error a composition's notes give a measured layer, or false.
bool MeasuredLayer(const std::vector<std::string>& notes, double& thickness, double& error)
{
    for (const auto& note : notes) {
        const auto at = note.find("a layer on the window absorbs, as ");
        if (at == std::string::npos)
            continue;
        return std::sscanf(note.c_str() + at, "a layer on the window absorbs, as %lf +/- %lf um", &thickness, &error) == 2;
    }
    return false;
}

// The largest error a composition as the user reads it ("O 0.397+/-0.004 Mg ...") gives.
double LargestError(const std::string& composition)
{
    double largest = 0;
    for (auto at = composition.find("+/-"); at != std::string::npos; at = composition.find("+/-", at + 3))
        largest = std::max(largest, std::atof(composition.c_str() + at + 3));
    return largest;
}

bool SaysTheLightElementsMayReadLow(const std::vector<std::string>& notes)
{
    for (const auto& note : notes)
        if (note.find("cannot measure an absorbing layer") != std::string::npos ||
            note.find("does not measure an absorbing layer") != std::string::npos)
            return true;
    return false;
}

// Every row of the ice table from one source, at 1e4 to 1e5 counts: right or undecided, automatic and
// by hand (at 3e3 counts some rows are still wrong without a word: the wider run's ice class counts
// them); a layer the notes call measured lies within three of its errors (and a tenth of a
// micrometre for the renderer's water, typed apart from the library's) of the truth.
void CheckIce(bool simulated)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const bool print = std::getenv("BRIXLIB_IDENTIFICATION_TABLE") != nullptr;
    int rows = 0, measured = 0;
    for (const IceRow& r : IceRows())
        for (const double total : {1e4, 3e4, 1e5}) {
            Acquisition a;
            a.totalCounts = total;
            a.iceThickness = r.ice;
            Case c{"ice", r.specimen, a, 7001};
            c.simulated = simulated;
            SCOPED_TRACE(RowText(c));
            ++rows;
            const Judged h = ByHand(c);
            EXPECT_NE(h.outcome, Outcome::Wrong) << "by hand: " << h.composition << " " << h.faults;
            std::vector<const Judged*> judged{&h};
            Judged au;
            if (r.automatic) {
                au = Automatic(c, &pool);
                std::string notes;
                for (const auto& note : au.notes)
                    notes += "\n  note: " + note;
                EXPECT_NE(au.outcome, Outcome::Wrong) << "automatic: " << au.composition << " " << au.faults << notes;
                judged.push_back(&au);
            }
            for (const Judged* j : judged) {
                double t = 0, e = 0;
                if (MeasuredLayer(j->notes, t, e)) {
                    ++measured;
                    EXPECT_NEAR(t, r.ice, 3.0 * e + (simulated ? 0.0 : 0.1)) << j->composition;
                }
            }
            if (print)
                std::printf("%-60s hand %-9s %s%s | auto %-9s %s%s\n", RowText(c).c_str(), OutcomeText(h.outcome), h.composition.c_str(),
                            h.faults.c_str(), r.automatic ? OutcomeText(au.outcome) : "-", au.composition.c_str(), au.faults.c_str());
        }
    EXPECT_GT(rows, 0);
    // The continuum measures the ice on most of the simulator's rows (its continuum is the model's
    // shape): the rows are right by the correction, not by widened errors alone.
    if (simulated) {
        EXPECT_GE(measured, rows / 2);
    }
}

} // namespace

TEST(WindowAbsorptionRendered, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckIce(false);
}

TEST(WindowAbsorptionSimulated, EveryRowIsRightOrSaysWhyItCannotDecide)
{
    CheckIce(true);
}

// Without ice the continuum measures none: no layer in the notes and every row right as before;
// the simulator's spectra (the record's continuum) carry no word of a layer at 10^5 counts. The
// renderer's continuum departs from the record's below 1 keV (its window absorbs more than the
// record's: the fit takes a light absorber), and there the notes may say the light elements could
// read low, with the fractions as they are.
TEST(WindowAbsorptionWithoutIce, NoLayerIsInventedAndEveryRowIsRight)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const IceRow& r : IceRows())
        for (const double total : {1e4, 1e5})
            for (const bool simulated : {false, true}) {
                Acquisition a;
                a.totalCounts = total;
                Case c{"no ice", r.specimen, a, 7001};
                c.simulated = simulated;
                SCOPED_TRACE(RowText(c));
                std::vector<Judged> judged{ByHand(c)};
                if (r.automatic)
                    judged.push_back(Automatic(c, &pool));
                for (const Judged& j : judged) {
                    double t = 0, e = 0;
                    EXPECT_FALSE(MeasuredLayer(j.notes, t, e)) << t << " +/- " << e << " um: " << j.composition;
                    EXPECT_EQ(j.outcome, Outcome::Right) << j.composition << " " << j.faults;
                    if (total >= 1e5 && simulated) {
                        EXPECT_FALSE(SaysTheLightElementsMayReadLow(j.notes)) << j.composition;
                    }
                }
            }
}

// At 3·10^3 and 10^4 counts the continuum cannot tell a quarter to a whole micrometre of ice from
// none, with the record's shape as without ice: carbides' carbon and MgO's magnesium read a fifth
// to two fifths low under it. No such row is silently wrong: where a fraction lies off its truth (by
// more than 0.03 and three of its errors), a note says that the light elements may read low, or the
// composition is undecided, by hand and automatically.
TEST(WindowAbsorptionAtLowCounts, NoLightElementReadsLowWithoutAWord)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const std::vector<Specimen> specimens = {{"SiC", {{6, 0.2996}, {14, 0.7004}}}, {"Cr3C2", {{6, 0.1335}, {24, 0.8665}}},
                                             {"MgO", {{8, 0.3970}, {12, 0.6030}}}};
    int wrong = 0;
    for (const Specimen& specimen : specimens)
        for (const double ice : {0.25, 0.5, 1.0})
            for (const double total : {3e3, 1e4})
                for (const bool simulated : {false, true}) {
                    Acquisition a;
                    a.totalCounts = total;
                    a.iceThickness = ice;
                    Case c{"ice", specimen, a, 7001};
                    c.simulated = simulated;
                    SCOPED_TRACE(RowText(c));
                    std::vector<Judged> judged{ByHand(c)};
                    if (total < 1e4)
                        judged.push_back(Automatic(c, &pool));
                    for (const Judged& j : judged) {
                        if (j.outcome != Outcome::Wrong)
                            continue;
                        ++wrong;
                        std::string notes;
                        for (const auto& note : j.notes)
                            notes += "\n  note: " + note;
                        EXPECT_TRUE(SaysTheLightElementsMayReadLow(j.notes)) << j.composition << " " << j.faults << notes;
                    }
                }
    // (Rows the note's bound of two errors falls short of are still wrong: they are said.)
    if (std::getenv("BRIXLIB_IDENTIFICATION_TABLE"))
        std::printf("ice at low counts: %d rows outside their truth\n", wrong);
}

// A layer the continuum measures is corrected, and its error is carried by the fractions: Si3N4 and
// MgO from the simulator at 10^5 counts under 1 and 2 µm read within 0.02 or three errors of the
// truth with errors of counts and layer alone (a few hundredths at most), and the note names the
// thickness.
TEST(WindowAbsorptionSimulated, AMeasuredLayerIsCorrectedAndSaid)
{
    for (const auto& specimen : {Specimen{"Si3N4", {{7, 0.3994}, {14, 0.6006}}}, Specimen{"MgO", {{8, 0.3970}, {12, 0.6030}}}})
        for (const double ice : {1.0, 2.0}) {
            Acquisition a;
            a.totalCounts = 1e5;
            a.iceThickness = ice;
            Case c{"ice", specimen, a, 7001};
            c.simulated = true;
            SCOPED_TRACE(RowText(c));
            const Judged h = ByHand(c);
            double t = 0, e = 0;
            ASSERT_TRUE(MeasuredLayer(h.notes, t, e)) << h.composition;
            EXPECT_NEAR(t, ice, 3.0 * e);
            EXPECT_EQ(h.outcome, Outcome::Right) << h.composition << " " << h.faults;
            EXPECT_LT(LargestError(h.composition), 0.03) << h.composition;
        }
}

} // namespace WindowAbsorptionTest
