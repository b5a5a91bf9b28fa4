// Light elements at 3 x 10^6 counts, whose K lines lie where the modelled continuum is least known,
// identified automatically and chosen by hand, judged strictly against the truth
// (IdentificationOutcome.h): no element beyond the truth at any fraction, 0.000 included, every
// fraction within 0.02 or three errors. A light element's line must stand beside what the
// continuum under it may be too, measured from the channels beside it; one that stands only at the
// modelled continuum is named possibly present, never listed. Beside them the light-element
// compounds whose lines must still be found: nitrogen on titanium's L-l line, boron at the
// detector's lower limit.

#include "SpectrumScenes.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace IdentificationNetPeakContinuumTest {

using namespace BrixRendered;

namespace {

const Specimen kVanadium{"V", {{23, 1.0}}};
const Specimen kVanadiumChromium{"V-50Cr", {{23, 0.50}, {24, 0.50}}};
const Specimen kAlumina{"Al2O3", {{8, 0.4707}, {13, 0.5293}}};
const Specimen kVanadiumPentoxide{"V2O5", {{8, 0.4398}, {23, 0.5602}}};
const Specimen kMagnesia{"MgO", {{8, 0.3970}, {12, 0.6030}}};
const Specimen kTitaniumNitride{"TiN", {{7, 0.2263}, {22, 0.7737}}};
const Specimen kBoronNitride{"BN", {{5, 0.4356}, {7, 0.5644}}};

} // namespace

// The modelled continuum fitted about three times too low between carbon's K line and vanadium's L
// lines (the renderer's window lacks the record's edges) left its departure standing for nitrogen
// (13.7 deviations) and carbon (10.9): "C 0.000 N 0.001 V 0.998". With escape peaks and pile-up the
// same departure read nitrogen in V-50Cr, Al2O3, V2O5 and MgO ("N 0.001-0.003").
TEST(IdentificationNetPeakContinuum, NoLightElementFromTheContinuumUnderItsLine)
{
    ExpectRightBothWays("light", {
        {kVanadium, 3e6, 0, 0, 6041},
        {kVanadiumChromium, 3e6, 0.01, 0.03, 6041},
        {kAlumina, 3e6, 0.01, 0.03, 6041},
        {kVanadiumPentoxide, 3e6, 0.01, 0.03, 6041},
        {kMagnesia, 3e6, 0.01, 0.03, 6000},
    });
}

// Where the light element's line stands at the modelled continuum but not beside it, the
// composition does not list it and the identification names it possibly present with the reason.
TEST(IdentificationNetPeakContinuum, ALightElementHeldByTheContinuumIsNamedPossiblyPresent)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const ArtefactRow r{kVanadium, 3e6, 0, 0, 6041};
    SCOPED_TRACE(Described(r));
    PeakIdFindings findings;
    const Judged a = Automatic(Strictly("light", r), &pool, &findings);
    EXPECT_EQ(a.elements, std::set<int>{23}) << a.composition << NotesOf(a);
    for (const int z : {6, 7}) {
        EXPECT_TRUE(NamedPossiblyPresent(findings, z)) << Symbol(z) << " not named" << NotesOf(a);
        EXPECT_TRUE(std::any_of(a.notes.begin(), a.notes.end(), [z](const std::string& note) {
            return note.rfind(Symbol(z) + " may be present", 0) == 0 && note.find("continuum under it") != std::string::npos;
        })) << Symbol(z) << NotesOf(a);
    }
}

// Compounds whose light element must still be found: nitrogen on titanium's L-l line (freed
// together with the continuum, the L-l line and the continuum took it, 36 deviations down to 3),
// boron within three widths of the detector's lower limit (its ramps there cannot be told from the
// continuum's rise at the limit), and oxygen and carbon at 10^4 counts.
TEST(IdentificationNetPeakContinuum, LightElementCompoundsKeepTheirLightElements)
{
    ExpectRightBothWays("light", {
        {kTitaniumNitride, 3e4, 0.01, 0.03, 6000, true},
        {kTitaniumNitride, 1e4, 0, 0, 6000},
        {kBoronNitride, 1e4, 0, 0, 6000, true},
        {kVanadiumPentoxide, 1e4, 0, 0, 6000},
        {{"Cr3C2", {{6, 0.1334}, {24, 0.8666}}}, 1e4, 0, 0, 6000},
    });
}

} // namespace IdentificationNetPeakContinuumTest
