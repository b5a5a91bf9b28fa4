// Spectra whose zero and dispersion both lie far off their record the same way (every line moved
// up, or every line moved down, the lines of high energy the most), judged against the truth the
// spectrum was made from (IdentificationOutcome.h). Fe2O3 130 eV high on a dispersion 3 % large
// puts iron's K-alpha line 322 eV high, on holmium's L-alpha, and oxygen's on fluorine's: it read
// "F 0.153 Ne 0.038 Ho 0.808" (rendered) and "F 0.137 Ne 0.153 Ho 0.711" (simulated); 130 eV low on
// a dispersion 3 % small read "N 0.223 O 0.184 Gd 0.593" (simulated). Each named only elements the
// specimen lacks, on an axis the wrong elements measured within a detector's reach. Such a spectrum
// is refused with the reason, and no element it lacks is named.

#include "IdentificationOutcome.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <string>

namespace AxisSameWayTest {

using namespace BrixRendered;

namespace {

struct Row {
    double shift, gain;   // eV, relative: a line of energy E is recorded at E (1 + gain) + shift
    bool simulated;
};

} // namespace

TEST(AxisSameWay, LinesMovedFarTheSameWayByZeroAndDispersionAreRefusedNotReadAsOtherElements)
{
    const Specimen fe2o3{"Fe2O3", {{8, 0.3006}, {26, 0.6994}}};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : {Row{130, 0.03, false}, Row{130, 0.03, true}, Row{-130, -0.03, true}}) {
        Case c{"axis", fe2o3, {}, 7};
        c.acquisition.totalCounts = 1e4;
        c.acquisition.shift = r.shift;
        c.acquisition.gain = r.gain;
        c.simulated = r.simulated;
        SCOPED_TRACE(testing::Message() << fe2o3.name << " " << r.shift << " eV, dispersion " << 100 * r.gain << " % off"
                                        << (r.simulated ? ", simulated" : ", rendered"));
        PeakIdFindings findings;
        const Judged judged = Automatic(c, &pool, &findings);
        for (const int z : judged.elements)
            EXPECT_TRUE(fe2o3.truth.count(z)) << Symbol(z) << " in " << judged.composition << NotesOf(judged);
        for (const auto& u : findings.undecided)
            EXPECT_TRUE(fe2o3.truth.count(u.atomicNumber)) << Symbol(u.atomicNumber) << " named possibly present" << NotesOf(judged);
        EXPECT_NE(judged.outcome, Outcome::Wrong) << judged.composition << " " << judged.faults << NotesOf(judged);
        EXPECT_EQ(findings.axis.state, EnergyAxisMeasurement::TooFarOff) << judged.composition << " " << judged.faults << NotesOf(judged);
        ASSERT_FALSE(findings.notes.empty());
        EXPECT_NE(findings.notes.front().find("too far"), std::string::npos) << findings.notes.front();
        EXPECT_NE(findings.notes.front().find("calibrate"), std::string::npos) << findings.notes.front();
        // The note says which way the lines lie.
        EXPECT_NE(findings.notes.front().find(r.shift > 0 ? "eV above their energies" : "eV below their energies"), std::string::npos)
            << findings.notes.front();
    }
}

} // namespace AxisSameWayTest
