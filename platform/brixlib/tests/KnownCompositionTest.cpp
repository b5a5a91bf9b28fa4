// Thin-film spectra rendered from known mass fractions, identified and quantified the way the
// spectrum quantification drives the library: the elements found by the peak classifier over the
// modelled background (or chosen by hand), each quantified by its default family with every other
// family of it on the axis fitted beside it.

#include "BrixLib/Identification.h"
#include "BrixLib/Quantifier.h"
#include "BrixLib/Simulation.h"

#include "TestSupport.h"
#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace KnownCompositionTest {

using namespace Qyr::Imaging::Brix;
using BrixTest::EdsAxis;
using BrixTest::FloatRef;

namespace {

struct Row {
    const char* name;
    std::map<int, double> truth;   // mass fractions by atomic number
};

// Specimens a user meets: no overlap, light K lines under heavy L or M lines, a K-beta on its
// neighbour's K-alpha, oxides with one overlap, traces.
const Row kRows[] = {
    {"Al Fe (no overlap)", {{13, 0.30}, {26, 0.70}}},
    {"SiO2 with Cu", {{8, 0.40}, {14, 0.35}, {29, 0.25}}},
    {"MoS2 (Mo L on S K)", {{16, 0.4006}, {42, 0.5994}}},
    {"PbS (Pb M on S K)", {{16, 0.1340}, {82, 0.8660}}},
    {"WSi2 (W M on Si K)", {{14, 0.2340}, {74, 0.7660}}},
    {"Mn Fe (Mn K-beta on Fe K-alpha)", {{25, 0.30}, {26, 0.70}}},
    {"Ti V (Ti K-beta on V K-alpha)", {{22, 0.50}, {23, 0.50}}},
    {"V Cr (V K-beta on Cr K-alpha)", {{23, 0.30}, {24, 0.70}}},
    {"Fe Co (Fe K-beta on Co K-alpha)", {{26, 0.60}, {27, 0.40}}},
    {"Fe with 5 % Mn", {{25, 0.05}, {26, 0.95}}},
    {"BaTiO3 (Ba L on Ti K)", {{8, 0.2058}, {22, 0.2053}, {56, 0.5889}}},
    {"PbMoO4 (Pb M, Mo L)", {{8, 0.1743}, {42, 0.2613}, {82, 0.5644}}},
    {"Fe with 2 % Cr", {{24, 0.02}, {26, 0.98}}},
    {"Al2O3 with 2 % Ti", {{8, 0.4613}, {13, 0.5187}, {22, 0.02}}},
};

// The family each element is quantified by when chosen: L from rhodium on, K below.
AtomicShellFamily DefaultFamily(int z)
{
    return z >= 45 ? L : K;
}

EdxQuantifier::Settings SettingsFor(const std::set<int>& elements)
{
    const AtomicInfo atomic;
    EdxQuantifier::Settings settings;
    settings.backgroundMethod = 1;
    settings.beginEnergy = 200;
    for (const int z : elements) {
        settings.enabledFamilies.push_back({z, DefaultFamily(z), true});
        // One line of every family the element has, as the element settings name them.
        for (const auto family : DeconvolutionFamilies(atomic, z, {-1920.0, 80000.0}))
            for (int line = 0; line < EDX_LineCount; ++line)
                if (toFamily(line) == family && atomic.RadiativePartitioningFunction(z, line) > 0) {
                    settings.lineIdentifiers.emplace_back(z, line, atomic.EdgeEnergy(z, line));
                    break;
                }
    }
    return settings;
}

std::set<int> Identify(const std::vector<float>& counts, const spectrum_info& info, Qyr::Imaging::Thread::ThreadPool* pool,
                       std::vector<LineIdentifier>* lines = nullptr)
{
    const AtomicInfo atomic;
    std::unique_ptr<ModeledBackgroundFitter> fitter(CreateBackgroundModeled(info, 2048, atomic, 200, {}, 2, nullptr));
    const float* b = fitter->Background(counts.data());
    const std::vector<float> background(b, b + 2048);
    const PeakIdClassifier classifier(pool, atomic, info, 2048, {85, 86, 87, 88, 89}, PeakIdClassifier::preBgFilter_default);
    PeakIdParameters parameters;
    for (int z = 1; z <= 96; ++z)
        parameters.preferredFamilies[z] = DefaultFamily(z);
    std::set<int> found;
    auto identified = classifier.eval(counts, background, parameters);
    for (const auto& l : identified)
        found.insert(l.atomicNumber);
    if (lines)
        *lines = std::move(identified);
    return found;
}

std::string Describe(const Composition& c)
{
    const AtomicInfo atomic;
    std::string text;
    for (const auto& e : c.elements)
        text += atomic.Symbol(e.atomicNumber) + " " + std::to_string(e.massFraction).substr(0, 5) + "  ";
    return text;
}

class KnownComposition : public ::testing::TestWithParam<bool> {};

// Every row, with the elements found automatically (true) or chosen by hand (false): each
// fraction within 0.03 of the truth, no element that is not there above 1 %, no line of a fitted
// family with a negative intensity, and the lines of the quantified family carrying its k-factor.
TEST_P(KnownComposition, EveryRowQuantifiesToItsTruth)
{
    const bool automatic = GetParam();
    const auto info = EdsAxis();
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        SimulationParameters p;
        p.seed = 5;
        p.lineCounts = 2e6;
        p.backgroundCounts = 4e5;
        auto counts = SimulateThinFilmSpectrum(KfactorDb(AtomicInfo()), info, 2048, row.truth, p);
        std::set<int> elements;
        for (const auto& [z, w] : row.truth)
            elements.insert(z);
        if (automatic) {
            const std::set<int> found = Identify(counts, info, &pool);
            EXPECT_EQ(found, elements);
            elements = found;
        }
        const auto settings = SettingsFor(elements);
        const EdxQuantifier quantifier(settings, {info, 2048});
        const auto results = quantifier(FloatRef(counts, info), true, 0.0f);
        const std::string got = Describe(results.composition);
        std::set<int> quantified;
        for (const auto& e : results.composition.elements) {
            quantified.insert(e.atomicNumber);
            const auto truth = row.truth.find(e.atomicNumber);
            if (truth == row.truth.end()) {
                EXPECT_LE(e.massFraction, 0.01) << "invented Z=" << e.atomicNumber << ": " << got;
                continue;
            }
            EXPECT_NEAR(e.massFraction, truth->second, 0.03) << "Z=" << e.atomicNumber << ": " << got;
            EXPECT_EQ(e.families, std::set<AtomicShellFamily>{DefaultFamily(e.atomicNumber)});
            EXPECT_GT(e.netIntensity, 0.0) << "Z=" << e.atomicNumber;
        }
        for (const auto& [z, w] : row.truth)
            EXPECT_TRUE(quantified.count(z)) << "missing Z=" << z << ": " << got;
        for (const auto& l : results.lineIdentifiers) {
            EXPECT_GE(l.peak.height, 0.0) << "Z=" << l.atomicNumber << " " << l.FullLine(1);
            if (l.family() == DefaultFamily(l.atomicNumber)) {
                EXPECT_GT(l.kfactor, 0.0) << "Z=" << l.atomicNumber << " " << l.FullLine(1);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Elements, KnownComposition, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Automatic" : "ByHand"; });

} // namespace

} // namespace KnownCompositionTest
