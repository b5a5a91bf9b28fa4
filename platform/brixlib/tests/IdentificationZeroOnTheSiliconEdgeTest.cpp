// Elements invented at 0.000 beside a pure metal at 10^7 counts, identified automatically and
// judged strictly against the truth (IdentificationOutcome.h): no element beyond the truth at any
// fraction, 0.000 included, and none named possibly present. The spectra come from the test
// renderer (RenderedSpectra.h), whose detector has no dead layer in front of its crystal and so no
// step in the continuum at silicon's K edge (1.84 keV); the library's model keeps one of a fixed
// layer, sharp. At 10^7 counts the difference, 3 % of the continuum above the edge, stood for
// yttrium's L lines (1.92 keV) and phosphorus' K line (2.01 keV). Beside them, traces whose lines lie
// on the edge, which must still be found, at short counts and long ones.

#include "SpectrumScenes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace IdentificationZeroOnTheSiliconEdgeTest {

using namespace BrixRendered;

namespace {

// A row without artefacts, under `ice` µm of ice on the detector's window (not in its record).
struct Row {
    ArtefactRow spectrum;
    double ice = 0;
};

Row Plain(const Specimen& specimen, double total, unsigned seed, bool simulated = false, double ice = 0)
{
    return {{specimen, total, 0.0, 0.0, seed, simulated}, ice};
}

// Right, identified automatically and judged strictly, and nothing named possibly present.
void Check(const std::vector<Row>& rows)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& r : rows) {
        Case c = Strictly("edge", r.spectrum);
        c.acquisition.iceThickness = r.ice;
        SCOPED_TRACE(Described(r.spectrum) + ", ice " + Fixed(r.ice, 2) + " um");
        PeakIdFindings findings;
        const Judged a = Automatic(c, &pool, &findings);
        EXPECT_EQ(a.outcome, Outcome::Right) << "automatic: " << Said(a);
        ExpectNoneNamed(a, findings);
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
        Plain(Pure(12), 1e7, 6082),
        Plain(Pure(13), 1e7, 6082),
        Plain(Pure(26), 1e7, 6082),
        Plain(Pure(27), 1e7, 6041),
        Plain(Pure(50), 1e7, 6082),
        Plain(Pure(47), 1e7, 6082),
    });
}

// The step falls above the edge as silicon's attenuation does, to about half 0.45 keV above: there
// it stood for molybdenum's L-alpha (2.29 keV) in SiC under half a micrometre of ice ("Mo 0.000").
TEST(IdentificationZeroOnTheSiliconEdge, CompoundNamesNothingAboveTheEdge)
{
    Check({
        Plain({"SiC", {{6, 0.2995}, {14, 0.7005}}}, 1e7, 6000, false, 0.5),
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
        Plain({"Al-0.5Y", {{13, 0.995}, {39, 0.005}}}, 1e7, 6000),
        Plain({"Mg-0.3Y", {{12, 0.997}, {39, 0.003}}}, 1e7, 6082),
        Plain({"Fe-1P", {{15, 0.01}, {26, 0.99}}}, 1e6, 6082),
        Plain({"Al-0.5Mo", {{13, 0.995}, {42, 0.005}}}, 1e7, 6000),
        Plain({"Al-2Zr", {{13, 0.98}, {40, 0.02}}}, 1e4, 6041, true),
    });
}

} // namespace IdentificationZeroOnTheSiliconEdgeTest
