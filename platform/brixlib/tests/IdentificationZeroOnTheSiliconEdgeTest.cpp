// Elements invented at 0.000 beside a pure metal at 10^7 counts, identified automatically and
// judged strictly against the truth (IdentificationOutcome.h): no element beyond the truth at any
// fraction, 0.000 included, and none named possibly present. The spectra come from the test
// renderer (RenderedSpectra.h), whose detector has no dead layer in front of its crystal and so no
// step in the continuum at silicon's K edge (1.84 keV); the library's model keeps one of a fixed
// layer, sharp. At 10^7 counts the difference, 3 % of the continuum above the edge, stood for
// yttrium's L lines (1.92 keV) and phosphorus' K line (2.01 keV). Beside them, traces whose lines lie
// on the edge, which must still be found, at short counts and long ones.

#include "IdentificationOutcome.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace IdentificationZeroOnTheSiliconEdgeTest {

using namespace BrixRendered;

namespace {

struct Row {
    Specimen specimen;
    double total;
    unsigned seed;
    bool simulated = false;
    double ice = 0;   // µm on the detector's window, not in its record
};

std::string Trace(const Row& r)
{
    return r.specimen.name + ", " + Fixed(r.total, 0) + " counts, ice " + Fixed(r.ice, 2) + " um, seed " + std::to_string(r.seed) + (r.simulated ? ", simulated" : ", rendered");
}

void Check(const std::vector<Row>& rows)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : rows) {
        Case c{"edge", r.specimen, {}, r.seed};
        c.acquisition.totalCounts = r.total;
        c.simulated = r.simulated;
        c.acquisition.iceThickness = r.ice;
        c.strict = true;
        SCOPED_TRACE(Trace(r));
        PeakIdFindings findings;
        const Judged a = Automatic(c, &pool, &findings);
        EXPECT_EQ(a.outcome, Outcome::Right) << "automatic: " << a.composition << " " << a.faults << NotesOf(a);
        std::string named;
        for (const auto& u : findings.undecided)
            if (!r.specimen.truth.count(u.atomicNumber))
                named += Symbol(u.atomicNumber) + " ";
        EXPECT_TRUE(named.empty()) << "named possibly present: " << named << NotesOf(a);
    }
}

Specimen Pure(int z)
{
    return {Symbol(z), {{z, 1.0}}};
}

} // namespace

// "Mg 1.000 Y 0.000", likewise Al, Fe, Co and Sn; "P 0.000 Ag 1.000", and with the yttrium taken
// from the composition, "Y may be present" beside silver.
TEST(IdentificationZeroOnTheSiliconEdge, PureMetalsNameNothingElse)
{
    Check({
        {Pure(12), 1e7, 6082},
        {Pure(13), 1e7, 6082},
        {Pure(26), 1e7, 6082},
        {Pure(27), 1e7, 6041},
        {Pure(50), 1e7, 6082},
        {Pure(47), 1e7, 6082},
    });
}

// The step falls above the edge as silicon's attenuation does, to about half 0.45 keV above: there
// it stood for molybdenum's L-alpha (2.29 keV) in SiC under half a micrometre of ice ("Mo 0.000").
TEST(IdentificationZeroOnTheSiliconEdge, CompoundNamesNothingAboveTheEdge)
{
    Check({
        {{"SiC", {{6, 0.2995}, {14, 0.7005}}}, 1e7, 6000, false, 0.5},
    });
}

// Yttrium's L lines and phosphorus' K line on the edge stand beside its step at long counts, and at
// short counts, where the step cannot be seen, zirconium's L-alpha (6 widths above the edge) is
// tested as before (with the step free at 10^4 counts it fell from 8 deviations under the
// significance). Beside molybdenum, nothing is named possibly present for the step's misfit (tested
// beside the step, yttrium stood 6.2 deviations on the modelled continuum and 0.8 beside it, and
// was named).
TEST(IdentificationZeroOnTheSiliconEdge, TracesOnTheEdgeAreFound)
{
    Check({
        {{"Al-0.5Y", {{13, 0.995}, {39, 0.005}}}, 1e7, 6000},
        {{"Mg-0.3Y", {{12, 0.997}, {39, 0.003}}}, 1e7, 6082},
        {{"Fe-1P", {{15, 0.01}, {26, 0.99}}}, 1e6, 6082},
        {{"Al-0.5Mo", {{13, 0.995}, {42, 0.005}}}, 1e7, 6000},
        {{"Al-2Zr", {{13, 0.98}, {40, 0.02}}}, 1e4, 6041, true},
    });
}

} // namespace IdentificationZeroOnTheSiliconEdgeTest
