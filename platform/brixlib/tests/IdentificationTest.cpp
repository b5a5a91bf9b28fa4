/*
 * Checks the peak identification against thin-film spectra the library itself simulates, so the
 * elements that should come out are known beforehand. The three tests that run the classifier
 * follow one path: mass fractions are rendered to counts, a modelled background is fitted to those
 * counts, and the classifier receives both and returns lines, which the tests reduce to sets of
 * atomic numbers or families. The two last tests exercise helpers without the classifier:
 * candidate lines for one energy, and background windows beside known lines. Axis, background
 * vector and classifier must agree on 2048 channels.
 */
#include "BrixLib/Identification.h"
#include "BrixLib/Simulation.h"

#include "TestSupport.h"
#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace IdentificationTest {

using namespace Qyr::Imaging::Brix;
using BrixTest::EdsAxis;
using BrixTest::FloatRef;

namespace {

// One specimen: the keys of `massFractions` serve both as input to the simulator and as the
// expected answer, while `name` only labels a failure.
struct Case {
    const char* name;
    std::map<int, double> massFractions;
};

TEST(Identification, RenderedSpectraGiveExactlyTheirElements)
{
    const auto info = EdsAxis();
    const AtomicInfo atomic;
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Case cases[] = {
        {"NiFe", {{26, 0.8}, {28, 0.2}}},
        {"Al2O3", {{8, 0.47}, {13, 0.53}}},
        {"SiO2 + Cu", {{8, 0.4}, {14, 0.35}, {29, 0.25}}},
        {"Au + Ti", {{79, 0.6}, {22, 0.4}}},
    };
    for (const auto& c : cases) {
        SimulationParameters p;
        // A fixed seed makes the simulated noise the same on every run, so a failure can be
        // reproduced.
        p.seed = 11;
        p.lineCounts = 1e6;
        auto counts = SimulateThinFilmSpectrum(KfactorDb(atomic), info, 2048, c.massFractions, p);
        std::unique_ptr<ModeledBackgroundFitter> fitter(CreateBackgroundModeled(info, 2048, atomic, 200, {}, 2, nullptr));
        const float* b = fitter->Background(counts.data());
        const std::vector<float> background(b, b + 2048);
        const PeakIdClassifier classifier(&pool, atomic, info, 2048, {85, 86, 87, 88, 89}, PeakIdClassifier::preBgFilter_default);
        std::set<int> found;
        // The classifier reports lines, and several may belong to one element; the set folds them
        // into one entry.
        for (const auto& l : classifier.eval(counts, background, PeakIdClassifier::Parameters()))
            found.insert(l.atomicNumber);
        std::set<int> expected;
        for (const auto& [z, w] : c.massFractions)
            expected.insert(z);
        // Set equality fails in both directions: NiFe must give 26 and 28, so a lost nickel and an
        // invented cobalt are both errors.
        EXPECT_EQ(found, expected) << c.name;
        // The classifier was built for 2048 channels, so 10 channels of counts must be refused by
        // an exception even though the background has the right length.
        EXPECT_THROW(classifier.eval(std::vector<float>(10), background), std::invalid_argument);
    }
}

// Elements no specimen holds are never proposed (the parameters' `unheld`: technetium, promethium,
// polonium, astatine, radon, francium, and the elements above uranium): a spectrum of technetium's,
// promethium's, neptunium's, berkelium's or californium's lines, as the simulator renders them,
// names none of them, neither identified nor possibly present; asked to consider every element, the
// identification finds each.
TEST(Identification, ElementsNoSpecimenHoldsAreNeverProposed)
{
    const auto info = EdsAxis();
    const AtomicInfo atomic;
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    // Twelve elements in all: these six and 93 to 98. Uranium (92) stays out of the set and so
    // remains open to proposal.
    std::set<int> unheld{43, 61, 84, 85, 86, 87};
    for (int z = 93; z <= 98; ++z)
        unheld.insert(z);
    // Pins the library's default list exactly; a change there has to be made here too.
    EXPECT_EQ(PeakIdParameters::UnheldElements(), unheld);
    for (const int z : {43, 61, 93, 97, 98}) {
        SCOPED_TRACE(z);
        SimulationParameters p;
        p.seed = 11;
        p.lineCounts = 1e5;
        auto counts = SimulateThinFilmSpectrum(KfactorDb(atomic), info, 2048, {{z, 1.0}}, p);
        std::unique_ptr<ModeledBackgroundFitter> fitter(CreateBackgroundModeled(info, 2048, atomic, 200, {}, 2, nullptr));
        const float* b = fitter->Background(counts.data());
        const std::vector<float> background(b, b + 2048);
        const PeakIdClassifier classifier(&pool, atomic, info, 2048, {}, PeakIdClassifier::preBgFilter_default);
        PeakIdFindings findings;
        std::set<int> found;
        for (const auto& l : classifier.eval(counts, background, PeakIdClassifier::Parameters(), findings))
            found.insert(l.atomicNumber);
        for (const int f : found)
            EXPECT_EQ(unheld.count(f), 0u) << f;
        // An unheld element must not slip through as a mere possibility either, so the undecided
        // ones are checked like those found.
        for (const auto& u : findings.undecided)
            EXPECT_EQ(unheld.count(u.atomicNumber), 0u) << u.atomicNumber;
        PeakIdClassifier::Parameters every;
        // Same counts and background, only the exclusion list emptied: finding the element now
        // shows that the list kept it out above, not lines too weak to see.
        every.unheld.clear();
        found.clear();
        for (const auto& l : classifier.eval(counts, background, every))
            found.insert(l.atomicNumber);
        // Asks only that the rendered element is among those found; others beside it do not fail
        // the test.
        EXPECT_EQ(found.count(z), 1u);
    }
}

// Copper in a silica film shows its L peak and its K peak: the identification names it by the
// family it is quantified by when one is given, else by the family that found it.
TEST(Identification, AnElementIsReportedWithTheLinesOfItsPreferredFamily)
{
    const auto info = EdsAxis();
    const AtomicInfo atomic;
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    SimulationParameters p;
    p.seed = 11;
    p.lineCounts = 1e6;
    const auto counts = SimulateThinFilmSpectrum(KfactorDb(atomic), info, 2048, {{8, 0.4}, {14, 0.35}, {29, 0.25}}, p);
    std::unique_ptr<ModeledBackgroundFitter> fitter(CreateBackgroundModeled(info, 2048, atomic, 200, {}, 2, nullptr));
    const float* b = fitter->Background(counts.data());
    const std::vector<float> background(b, b + 2048);
    const PeakIdClassifier classifier(&pool, atomic, info, 2048, {85, 86, 87, 88, 89}, PeakIdClassifier::preBgFilter_default);
    // The families of copper's reported lines.
    const auto copperFamilies = [&](const PeakIdParameters& parameters) {
        // Runs the whole identification anew on the shared counts and background, so two calls
        // differ only by the parameters passed in.
        std::set<int> families;
        for (const auto& l : classifier.eval(counts, background, parameters))
            if (l.atomicNumber == 29)
                families.insert(static_cast<int>(l.family()));
        return families;
    };
    struct Row {
        const char* name;
        std::map<int, AtomicShellFamily> preferred;
        std::set<int> families;
    };
    // The third row's expectation is not a constant: it is computed here by an identification
    // without preference, so that row demands the same answer as having no preference at all.
    const Row rows[] = {
        {"preferred K", {{29, K}}, {static_cast<int>(K)}},
        {"preferred L", {{29, L}}, {static_cast<int>(L)}},
        // M lines of copper lie below the detector's floor: the family that found it stays.
        {"preferred M, not shown", {{29, M}}, copperFamilies(PeakIdParameters())},
    };
    for (const Row& row : rows) {
        PeakIdParameters parameters;
        parameters.preferredFamilies = row.preferred;
        EXPECT_EQ(copperFamilies(parameters), row.families) << row.name;
    }
    // Without a preference, copper is found through one family alone.
    EXPECT_EQ(copperFamilies(PeakIdParameters()).size(), 1u);
}

// The same query with a pool and with a null pool must agree in length and in order of elements,
// so threading may not change the ranking.
TEST(Identification, CandidatesAt6400IncludeIron)
{
    const AtomicInfo atomic;
    Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo edx;
    Qyr::Imaging::Thread::MultiThreadedPool pool(3);
    const auto onPool = GetLineCandidatesForEnergy(&pool, atomic, 6400.0, edx);
    const auto serial = GetLineCandidatesForEnergy(nullptr, atomic, 6400.0, edx);
    ASSERT_FALSE(onPool.empty());
    // The order of the list matters: iron's K-alpha, at about 6404 eV and so some 4 eV from the
    // energy asked for, has to come first.
    EXPECT_EQ(onPool.front().atomicNumber, 26);
    EXPECT_EQ(onPool.front().lineId, KA1);
    // Stops the test on unequal lengths, since the loop below indexes both lists by the size of
    // one.
    ASSERT_EQ(onPool.size(), serial.size());
    for (std::size_t i = 0; i < serial.size(); ++i)
        EXPECT_EQ(onPool[i].atomicNumber, serial[i].atomicNumber);
    // No candidate may lie further than three detector widths from the energy asked for, the width
    // being taken at that energy.
    for (const auto& l : onPool)
        EXPECT_LE(std::abs(l.peak.energy - 6400.0), 3 * Sigma(6400.0, edx));
}

TEST(Identification, BackgroundWindowsKeepClearOfLinesAndSnap)
{
    const auto info = EdsAxis();
    SimulationParameters p;
    auto counts = SimulateThinFilmSpectrum(KfactorDb{AtomicInfo()}, info, 2048, {{26, 0.8}, {28, 0.2}}, p);
    // Only the two K-alpha lines are handed over, yet the windows are checked below against the
    // other lines of both elements too, K-beta and L included.
    const std::vector<LineIdentifier> lines{LineIdentifier(26, KA1, 6403.8), LineIdentifier(28, KA1, 7478.2)};
    const auto windows = SnapEnergyWindows(SuggestBackgroundWindows2(FloatRef(counts, info), {}, lines), info.offset, info.dispersion);
    ASSERT_GE(windows.size(), 3u);
    const AtomicInfo atomic;
    const auto edx = *info.acquisition.edx;
    for (const auto& w : windows) {
        // Expects channel boundaries at multiples of 10 eV, so it depends on the offset and
        // dispersion of the test axis.
        EXPECT_DOUBLE_EQ(std::fmod(w.begin, 10.0), 0.0);
        for (int z : {26, 28})
            for (int line = 0; line < EDX_LineCount; ++line) {
                const double e = atomic.EdgeEnergy(z, line);
                // Lines carrying less than 1 % by the partitioning function are too weak to spoil
                // a window and may fall inside one.
                if (atomic.RadiativePartitioningFunction(z, line) >= 0.01) {
                    // The line's band of two widths to either side must lie wholly below or wholly
                    // above the window. With a width of 60 eV, a line at 6403.8 eV would bar
                    // 6283.8 to 6523.8 eV.
                    EXPECT_TRUE(e + 2 * Sigma(e, edx) < w.begin || e - 2 * Sigma(e, edx) > w.end) << w.begin << " " << e;
                }
            }
    }
    // A dispersion of zero gives no channel grid to snap to and must be refused.
    EXPECT_THROW(SnapEnergyWindows(windows, 0.0, 0.0), std::invalid_argument);
    // Both ends lie inside the one channel from 100 to 110 eV, so nothing is left after snapping,
    // and the window is dropped instead of returned with no width.
    EXPECT_TRUE(SnapEnergyWindows({{101, 104}}, 0.0, 10.0).empty());
}

} // namespace

} // namespace IdentificationTest
