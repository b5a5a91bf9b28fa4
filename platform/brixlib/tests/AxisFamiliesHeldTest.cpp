// Spectra whose zero and dispersion lie far off their record the opposite way, so that the lines of
// one part of the spectrum stay near their record while those of another move onto other
// elements' lines, judged against the truth the spectrum was made from (IdentificationOutcome.h).
// A line of energy E is recorded at E (1 + gain) + shift. 200 eV high on a dispersion 3 % small
// keeps iron's K-alpha line 8 eV from its record and puts its K-beta 12 eV low, while oxygen's K
// line lies 184 eV high, on iron's L lines: Fe2O3 read "Ne 0.084 Fe 0.916" and a 316 steel "Na 0.013
// Cr 0.189 Fe 0.682 Ni 0.117" (nickel's L lines on sodium's K line; silicon, manganese and
// molybdenum lost), each on an axis the wrong elements measured within a detector's reach. 130 eV
// low on a dispersion 3 % large read CaTiO3 as "Ca 0.453 Ti 0.547", its oxygen lost. On a
// dispersion 3 % small and a zero near the record zirconium's L lines lie 60 eV low, on
// phosphorus's K line, and its K lines 470 eV low: zirconia read "O 0.440 Si 0.014 P 0.454 Mo 0.093".
// Each is refused with the reason, and no element the specimen lacks is named. A K family's own
// lines (K-alpha against K-beta) measure the dispersion whatever another element's lines are
// taken for, and the axis that the lines of the rest need where one family's are another element's.
// Within reach, the same specimens stay right.

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

namespace AxisFamiliesHeldTest {

using namespace BrixRendered;

namespace {

using Row = AxisRow;

const Specimen& Fe2O3()
{
    static const Specimen s{"Fe2O3", {{8, 0.3006}, {26, 0.6994}}};
    return s;
}

const Specimen& Steel316()
{
    static const Specimen s{"316 steel", {{14, 0.01}, {24, 0.17}, {25, 0.02}, {26, 0.655}, {28, 0.12}, {42, 0.025}}};
    return s;
}

const Specimen& CaTiO3()
{
    static const Specimen s{"CaTiO3", {{8, 0.3530}, {20, 0.2948}, {22, 0.3522}}};
    return s;
}

const Specimen& Zirconia()
{
    static const Specimen s{"ZrO2", {{8, 0.2597}, {40, 0.7403}}};
    return s;
}

void Check(const Row& r, Qyr::Imaging::Thread::ThreadPool* pool)
{
    const Specimen& specimen = *r.specimen;
    SCOPED_TRACE(Described(r));
    PeakIdFindings findings;
    const Judged judged = Automatic(OffAxis(r), pool, &findings);
    ExpectNoneInvented(judged, specimen);
    if (r.decided) {
        EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
        return;
    }
    for (const auto& u : findings.undecided)
        EXPECT_TRUE(specimen.truth.count(u.atomicNumber)) << Symbol(u.atomicNumber) << " named possibly present" << NotesOf(judged);
    EXPECT_NE(judged.outcome, Outcome::Wrong) << Said(judged);
    ExpectRefusedBeyondReach(judged, findings, "too far");
}

} // namespace

// A K family's lines or the other families' need an axis beyond reach where the identification's
// elements put one part of the spectrum's lines on other elements'.
TEST(AxisFamiliesHeld, LinesOnOtherElementsWhereOnePartOfTheSpectrumStaysNearItsRecordAreRefused)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{&Fe2O3(), 200, -0.03, false, 1e4, false}, Row{&Steel316(), 200, -0.03, false, 1e4, false},
                         Row{&CaTiO3(), -130, 0.03, false, 1e4, false}, Row{&Fe2O3(), -20, 0.005, false, 1e4, true},
                         Row{&CaTiO3(), 20, -0.01, false, 1e4, true}})
        Check(r, &pool);
}

// The lines of high energy moved by hundreds of eV while those of low energy stay near the record:
// the axes searched 3 % off in dispersion find the specimen's elements there.
TEST(AxisFamiliesHeld, LinesOfLowEnergyNearTheirRecordOnADispersionFarOffAreRefused)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{&Zirconia(), 0, -0.03, false, 1e4, false}, Row{&Zirconia(), 30, -0.03, true, 1e5, false},
                         Row{&Zirconia(), -20, 0.01, false, 1e4, true}})
        Check(r, &pool);
}

} // namespace AxisFamiliesHeldTest
