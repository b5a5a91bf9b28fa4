// What a detector's energy axis can do: its zero drifts by tens of electronvolts and its dispersion
// by about a per cent. A measurement of the axis is judged against that reach (the zero it gives,
// its dispersion), and lines that fit only an axis beyond it leave the spectrum undecided.
// The measurements of the first table are made here from the offset and the gain a spectrum would be
// recorded with (a line of energy E recorded at E · (1 + gain) + offset): the zero is the offset.

#include "../src/EnergyAxis.h"
#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

namespace AxisReachTest {

using namespace BrixRendered;
using Qyr::Imaging::Brix::EnergyAxisMeasurement;
namespace detail = Qyr::Imaging::Brix::detail;

namespace {

struct Measured {
    const char* what;
    EnergyAxisMeasurement::State state;
    bool gainMeasured, spanTooShort;
    double offset, gain;        // eV, relative: the truth the measurement was made from
    double energy;              // eV: where the shift is given
    double shiftError, gainError;
    bool beyond;
};

// The measurement of an axis recorded `offset` eV and `gain` off, its shift given at `energy`.
EnergyAxisMeasurement MeasurementOf(const Measured& m)
{
    EnergyAxisMeasurement out;
    out.state = m.state;
    out.energy = m.energy;
    out.shift = m.gain * m.energy + m.offset;
    out.shiftError = m.shiftError;
    out.gainMeasured = m.gainMeasured;
    out.spanTooShort = m.spanTooShort;
    // The measured dispersion over the record's, less 1: the record's channel spans 1 + gain times
    // the true one.
    out.gain = m.gainMeasured ? 1.0 / (1.0 + m.gain) - 1.0 : 0.0;
    out.gainError = m.gainError;
    return out;
}

} // namespace

// The zero a measurement gives, and whether it lies within a detector's reach (35 eV, 1 %).
TEST(AxisReach, AZeroAndADispersionWithinADetectorsDriftAreWithinReachTogether)
{
    using S = EnergyAxisMeasurement;
    const Measured rows[] = {
        // Fe2O3 30 eV high on a dispersion 1 % large: iron's K-alpha line 94 eV off, the centroid 56 eV.
        {"30 eV and 1 % together", S::Corrected, true, false, 30, 0.01, 2570, 1.4, 0.0004, false},
        {"-30 eV and -1 % together", S::Corrected, true, false, -30, -0.01, 2570, 1.4, 0.0004, false},
        {"80 eV off, the dispersion on its record", S::Corrected, true, false, 80, 0.0, 2930, 1.7, 0.0003, true},
        {"the dispersion 2.4 % off", S::Corrected, true, false, 0, 0.024, 3000, 2.0, 0.003, true},
        {"the dispersion 1.2 % off, to 0.1 %", S::Corrected, true, false, 0, 0.012, 3000, 2.0, 0.001, false},
        // An aluminium alloy's lines alone: 30 eV and 1 % give 45 eV at aluminium's line.
        {"45 eV over lines that cannot tell a zero from a dispersion", S::Corrected, false, true, 30, 0.01, 1487, 1.3, 0.7, false},
        {"80 eV over lines that cannot tell", S::Corrected, false, true, 80, 0.0, 1487, 1.3, 0.7, true},
        // Lines that measure the dispersion to 0.2 % allow no 1 % at their centroid.
        {"50 eV over lines that measure the dispersion to 0.2 %", S::Corrected, false, true, 50, 0.0, 1990, 4.9, 0.002, true},
        {"40 eV, the dispersion measured on its record", S::Corrected, false, false, 40, 0.0, 4870, 9.2, 0.002, true},
        {"30 eV, the dispersion measured on its record", S::Corrected, false, false, 30, 0.0, 4870, 9.2, 0.002, false},
        // Phosphorus on zirconium's L lines 80 eV low: 76 eV, 3.4 either way.
        {"76 eV placed too loosely to measure", S::NotMeasured, false, false, -76, 0.0, 2042, 3.4, 0.0, true},
        {"50 eV placed too loosely to measure", S::NotMeasured, false, false, 50, 0.0, 2042, 5.0, 0.0, false},
        {"on its record", S::OnRecord, false, false, 2, 0.0, 2042, 1.0, 0.0, false},
    };
    for (const Measured& row : rows) {
        SCOPED_TRACE(row.what);
        const EnergyAxisMeasurement m = MeasurementOf(row);
        if (row.gainMeasured) {
            EXPECT_NEAR(detail::ZeroShift(m).first, row.offset, 1e-6);
        }
        EXPECT_EQ(detail::BeyondReach(m, {35.0, 0.01}), row.beyond);
    }
}

// An aluminium alloy 200 eV off its record: each of its lines lies on the next element's (magnesium's
// on aluminium's, aluminium's on silicon's, silicon's on phosphorus's, or the other way), which the
// major line alone cannot tell from an axis within reach; the minor elements' lines can: the
// dispersion those elements need lies 5-9 % off the record's. Identified automatically, the spectrum
// is refused with a note that says why; with its elements given, the composition is undecided. It
// read "Na 0.036 Mg 0.942 Al 0.022" (200 eV low) and "Al 0.030 Si 0.950 P 0.021" (200 eV high, the
// dispersion 3 % large) with only an axis note 33 or 9 eV off.
TEST(AxisReach, AnAlloysLinesMovedOntoTheNextElementsAreRefusedNotIdentifiedAsThem)
{
    const Specimen alloy{"Al-3Mg-2Si", {{12, 0.03}, {13, 0.95}, {14, 0.02}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const AxisRow& r : {AxisRow{&alloy, -200, 0, false, 1e4, false}, AxisRow{&alloy, -200, -0.03, true, 1e5, false},
                             AxisRow{&alloy, 200, 0.03, true, 1e5, false}, AxisRow{&alloy, -200, -0.01, false, 1e4, false},
                             AxisRow{&alloy, 0, 0, false, 1e4, true}, AxisRow{&alloy, 30, -0.01, true, 1e4, true}}) {
        const Case c = OffAxis(r);
        SCOPED_TRACE(Described(r));
        PeakIdFindings findings;
        const Judged judged = Automatic(c, &pool, &findings);
        ExpectNoneInvented(judged, alloy);
        if (r.decided) {
            EXPECT_EQ(judged.outcome, Outcome::Right) << Said(judged);
            continue;
        }
        ExpectRefusedBeyondReach(judged, findings, "dispersion");
        const Judged hand = ByHand(c);
        EXPECT_NE(hand.outcome, Outcome::Right) << hand.composition << NotesOf(hand);
        bool undecided = false;
        for (const auto& note : hand.notes)
            undecided = undecided || note.rfind("The composition is undecided", 0) == 0;
        EXPECT_TRUE(undecided) << hand.composition << NotesOf(hand);
    }
}

} // namespace AxisReachTest
