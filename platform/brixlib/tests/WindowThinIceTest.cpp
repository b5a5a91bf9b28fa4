// A tenth of a micrometre of ice on the detector's window weakens boron's K line (183 eV) by a
// tenth and nitrogen's (392 eV) by a fiftieth: BN from the library's simulator then reads boron
// 0.409 for its formula's 0.436. At 10^6 and 10^7 counts the continuum's fit takes such a layer for
// a window somewhat thicker than the record's, and measures no ice; the composition must then say
// what a layer the continuum cannot rule out would do (or measure it), never give boron 0.409 with
// an error of a thousandth and no word. The truth is the formula's mass fractions; a bound the
// note gives must cover how far the fraction lies from it.

#include "IdentificationOutcome.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace WindowThinIceTest {

using namespace BrixRendered;

namespace {

// B 10.81 and N 14.007 g/mol, one atom each.
const Specimen kBoronNitride{"BN", {{5, 10.81 / (10.81 + 14.007)}, {7, 14.007 / (10.81 + 14.007)}}};

// The mass fraction of element `symbol` a composition as the user reads it gives ("B 0.409+/-0.001
// N ..."), or a negative number.
double FractionOf(const std::string& composition, const std::string& symbol)
{
    const std::string key = symbol + " ";
    for (auto at = composition.find(key); at != std::string::npos; at = composition.find(key, at + 1))
        if (at == 0 || composition[at - 1] == ' ')
            return std::atof(composition.c_str() + at + key.size());
    return -1.0;
}

// The largest amount by which the notes say a fraction may read low ("may read low by up to
// 0.031"), or 0.
double SaidLowBy(const std::vector<std::string>& notes)
{
    double largest = 0;
    for (const auto& note : notes) {
        const auto at = note.find("may read low by up to ");
        if (at != std::string::npos)
            largest = std::max(largest, std::atof(note.c_str() + at + 22));
    }
    return largest;
}

bool MeasuredLayer(const std::vector<std::string>& notes)
{
    for (const auto& note : notes)
        if (note.find("a layer on the window absorbs, as ") != std::string::npos)
            return true;
    return false;
}

struct Row {
    double total;
    double ice;   // µm
    unsigned seed;
};

} // namespace

// Under 0.1 µm: no row wrong, automatically or by hand; where boron lies more than 0.02 from its
// truth and no layer is measured, the notes say it may read low by at least that much.
TEST(WindowThinIce, BoronUnderATenthOfAMicrometreIsMeasuredOrSaid)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const double truth = kBoronNitride.truth.at(5);
    for (const Row& r : std::vector<Row>{{1e6, 0.1, 6000}, {1e6, 0.1, 6041}, {1e7, 0.1, 6000}}) {
        Acquisition a;
        a.totalCounts = r.total;
        a.iceThickness = r.ice;
        Case c{"ice", kBoronNitride, a, r.seed};
        c.simulated = true;
        c.strict = true;
        char label[96];
        std::snprintf(label, sizeof label, "BN, %.0e counts, %.2f um of ice, seed %u", r.total, r.ice, r.seed);
        SCOPED_TRACE(label);
        const std::vector<Judged> judged{ByHand(c), Automatic(c, &pool)};
        for (const Judged& j : judged) {
            EXPECT_NE(j.outcome, Outcome::Wrong) << j.composition << " " << j.faults << NotesOf(j);
            const double boron = FractionOf(j.composition, "B");
            ASSERT_GE(boron, 0.0) << j.composition;
            if (truth - boron > 0.02 && !MeasuredLayer(j.notes)) {
                EXPECT_GE(SaidLowBy(j.notes) + 1e-3, truth - boron) << j.composition << NotesOf(j);
            }
        }
    }
}

// Without ice the same spectra stay right and say nothing of a layer.
TEST(WindowThinIce, BoronNitrideWithoutIceSaysNoLayer)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const double total : {1e6, 1e7}) {
        Acquisition a;
        a.totalCounts = total;
        Case c{"no ice", kBoronNitride, a, 6000};
        c.simulated = true;
        c.strict = true;
        SCOPED_TRACE(total);
        const std::vector<Judged> judged{ByHand(c), Automatic(c, &pool)};
        for (const Judged& j : judged) {
            EXPECT_EQ(j.outcome, Outcome::Right) << j.composition << " " << j.faults << NotesOf(j);
            EXPECT_EQ(SaidLowBy(j.notes), 0.0) << j.composition << NotesOf(j);
            EXPECT_FALSE(MeasuredLayer(j.notes)) << j.composition << NotesOf(j);
        }
    }
}

// Fe3C (C 12.011, Fe 55.845 g/mol) rendered at 10^7 counts with escape peaks (1 % of iron's
// K-alpha) and pile-up (3 % of the events), no ice on the window: its continuum departs from the
// record's window below 2 keV, and the fit must not take that for a layer of ice (nor name an
// element the layer's correction lifts). Automatically and by hand: no layer measured, nothing
// beyond carbon and iron named.
TEST(WindowThinIce, CarbideWithArtefactsMeasuresNoIce)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const double carbon = 12.011 / (12.011 + 3 * 55.845);
    const Specimen ironCarbide{"Fe3C", {{6, carbon}, {26, 1.0 - carbon}}};
    for (const unsigned seed : {6000u, 6041u}) {
        Acquisition a;
        a.totalCounts = 1e7;
        a.artefacts.escape = 0.01;
        a.artefacts.pileUp = 0.03;
        Case c{"artefacts", ironCarbide, a, seed};
        c.strict = true;
        SCOPED_TRACE(seed);
        const std::vector<Judged> judged{ByHand(c), Automatic(c, &pool)};
        for (const Judged& j : judged) {
            EXPECT_NE(j.outcome, Outcome::Wrong) << j.composition << " " << j.faults << NotesOf(j);
            EXPECT_FALSE(MeasuredLayer(j.notes)) << j.composition << NotesOf(j);
        }
    }
}

} // namespace WindowThinIceTest
