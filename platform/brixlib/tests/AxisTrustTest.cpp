// An energy axis and a width are taken only where the lines they rest on agree with them, judged
// against the truth the spectra were drawn from (IdentificationOutcome.h):
// - Pure iron at 10^6 counts with its dispersion 0.1 % off its record: taken as an offset alone
//   (3 eV everywhere) the axis put iron's L lines 2.3 eV high and its K lines 3.4-4.0 eV low, a
//   width 3 eV narrower than the lines' was measured on it, and dysprosium's L lines took what the
//   K lines' flanks left ("Dy 0.001-0.004"). The dispersion is measured, the width stays the
//   record's, nothing is invented; where the dispersion lies too close to the record to stand
//   (0.06 %), the offset alone stands and nothing is invented either.
// - The controls: the axis truly shifted alone (no dispersion measured off the record), the
//   dispersion truly 0.3 % off (measured).
// - 3 % of silicon in tungsten at 1.2 x 10^4 counts on a calibrated axis: silicon's K line under
//   tungsten's M-alpha pulled the M lines, the dispersion came out 0.11 % off and was taken, and on
//   that axis silicon (7 deviations) was neither found nor named ("W 1.000 +/- 0.000" with a note
//   that the axis lies off). The record's axis stands and silicon is found or named.
// - V2O5 50 eV low at 3,000 counts, rendered outside the library: oxygen's K line 14 eV above
//   vanadium's L lines, named possibly present and held where the record puts it, left its counts
//   to the L lines, which with the K lines measured a dispersion 0.5-0.6 % off (truly none) and
//   the note put the lines 38-39 eV low at 3.2-3.4 keV. The note gives the lines where they are.

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace AxisTrustTest {

using namespace BrixRendered;

namespace {

const Specimen kIron{"Fe", {{26, 1.0}}};
const Specimen kSteel{"Cr Fe Ni", {{24, 0.18}, {26, 0.74}, {28, 0.08}}};
const Specimen kSilicide{"W Si3", {{14, 0.03}, {74, 0.97}}};

Case Simulated(const Specimen& specimen, double counts, double shift, double gain, unsigned seed)
{
    Case c{"axis trust", specimen, {}, seed};
    c.acquisition.totalCounts = counts;
    c.acquisition.shift = shift;
    c.acquisition.gain = gain;
    c.simulated = true;
    c.strict = true;
    return c;
}

// The dispersion the lines of a spectrum drawn with `gain` give against the record: a line of
// energy e is recorded (1 + gain) times as far along the axis, so the record's channel spans
// 1 / (1 + gain) of what the true one does.
double DispersionOff(double gain)
{
    return 1.0 / (1.0 + gain) - 1.0;
}

// Whether the identification's note on the axis says its dispersion lies off the record's.
bool SaysDispersion(const PeakIdFindings& findings)
{
    const std::string& note = findings.axis.note;
    return note.rfind("The energy axis lies off its record", 0) == 0 && note.find("its dispersion is") != std::string::npos;
}

} // namespace

TEST(AxisTrust, ADispersionOffItsRecordIsNoShiftAloneAndNoWidthIsMeasuredOnOne)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    struct Row {
        double gain;
        unsigned seed;
    };
    for (const Row& r : {Row{0.001, 6000}, Row{0.001, 6041}, Row{0.001, 6164}, Row{-0.001, 6000}}) {
        const Case c = Simulated(kIron, 1e6, 0, r.gain, r.seed);
        SCOPED_TRACE(testing::Message() << "Fe 1e6, dispersion " << 100 * r.gain << " % off, seed " << r.seed);
        PeakIdFindings findings;
        const Judged judged = Automatic(c, &pool, &findings);
        ExpectNoneInvented(judged, c.specimen);
        EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
        const EnergyAxisMeasurement& axis = findings.axis;
        EXPECT_EQ(axis.state, EnergyAxisMeasurement::Corrected);
        EXPECT_TRUE(axis.gainMeasured) << axis.gain << " +/- " << axis.gainError;
        EXPECT_LE(std::abs(axis.gain - DispersionOff(r.gain)), 3.0 * axis.gainError) << axis.gain << " +/- " << axis.gainError;
        // The lines are as wide as the record says.
        EXPECT_FALSE(axis.widthMeasured) << axis.width << " +/- " << axis.widthError;
        EXPECT_LE(std::abs(axis.width - axis.recordWidth), 3.0 * axis.widthError) << axis.width << " +/- " << axis.widthError;
    }
}

TEST(AxisTrust, ADispersionTooNearItsRecordToStandInventsNothing)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const double gain : {0.0006, -0.0006}) {
        const Case c = Simulated(kIron, 1e6, 0, gain, 6041);
        SCOPED_TRACE(testing::Message() << "Fe 1e6, dispersion " << 100 * gain << " % off");
        PeakIdFindings findings;
        const Judged judged = Automatic(c, &pool, &findings);
        ExpectNoneInvented(judged, c.specimen);
        EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
        EXPECT_FALSE(findings.axis.widthMeasured) << findings.axis.width << " +/- " << findings.axis.widthError;
    }
}

TEST(AxisTrust, AnAxisTrulyShiftedOrTrulyStretchedIsMeasuredSo)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    struct Row {
        const Specimen* specimen;
        double shift, gain;
        unsigned seed;
    };
    for (const Row& r : {Row{&kIron, 5, 0, 6041}, Row{&kIron, -5, 0, 6000}, Row{&kSteel, 5, 0, 6041}, Row{&kIron, 0, 0.003, 6041},
                         Row{&kSteel, 0, -0.003, 6000}}) {
        const Case c = Simulated(*r.specimen, 1e6, r.shift, r.gain, r.seed);
        SCOPED_TRACE(testing::Message() << r.specimen->name << " 1e6, " << r.shift << " eV, dispersion " << 100 * r.gain << " % off");
        PeakIdFindings findings;
        const Judged judged = Automatic(c, &pool, &findings);
        ExpectNoneInvented(judged, c.specimen);
        EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
        EXPECT_TRUE(judged.axisFaults.empty()) << judged.axisFaults;
        const EnergyAxisMeasurement& axis = findings.axis;
        EXPECT_EQ(axis.state, EnergyAxisMeasurement::Corrected);
        if (r.gain == 0) {
            // A dispersion on the record's, to its errors, and none said.
            if (axis.gainMeasured)
                EXPECT_LE(std::abs(axis.gain), 3.0 * axis.gainError) << axis.gain << " +/- " << axis.gainError;
            EXPECT_FALSE(SaysDispersion(findings)) << NotesOf(judged);
        } else {
            EXPECT_TRUE(axis.gainMeasured);
            EXPECT_LE(std::abs(axis.gain - DispersionOff(r.gain)), 3.0 * axis.gainError) << axis.gain << " +/- " << axis.gainError;
            EXPECT_TRUE(SaysDispersion(findings)) << NotesOf(judged);
        }
    }
}

TEST(AxisTrust, ADispersionRestingOnANamedElementsCountsLeavesTheRecordsAxis)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const unsigned seed : {6082u, 6041u}) {
        const Case c = Simulated(kSilicide, 1.2e4, 0, 0, seed);
        SCOPED_TRACE(testing::Message() << "W-3Si 1.2e4 on a calibrated axis, seed " << seed);
        PeakIdFindings findings;
        const Judged judged = Automatic(c, &pool, &findings);
        ExpectNoneInvented(judged, c.specimen);
        ExpectFoundOrNamed(judged, findings, 14);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << Said(judged);
        EXPECT_TRUE(judged.axisFaults.empty()) << judged.axisFaults;
        EXPECT_FALSE(findings.axis.state == EnergyAxisMeasurement::Corrected && findings.axis.gainMeasured &&
                     std::abs(findings.axis.gain) > 3.0 * findings.axis.gainError)
            << findings.axis.gain << " +/- " << findings.axis.gainError;
    }
}

TEST(AxisTrust, ADispersionRestingOnAPossiblyPresentElementsLineIsNotNoted)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Specimen vanadiumOxide{"V2O5", {{8, 0.4398}, {23, 0.5602}}};
    for (const unsigned seed : {5000u, 5037u, 5074u}) {
        Case c{"axis trust", vanadiumOxide, {}, seed};
        c.acquisition.totalCounts = 3000;
        c.acquisition.shift = -50;
        SCOPED_TRACE(testing::Message() << "V2O5 50 eV low at 3000 counts, seed " << seed);
        PeakIdFindings findings;
        const Judged judged = Automatic(c, &pool, &findings);
        ExpectNoneInvented(judged, c.specimen);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << Said(judged);
        EXPECT_TRUE(judged.axisFaults.empty()) << judged.axisFaults << NotesOf(judged);
    }
}

} // namespace AxisTrustTest
