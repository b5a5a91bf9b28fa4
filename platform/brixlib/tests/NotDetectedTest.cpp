// An element chosen by hand that the specimen lacks: the fit gives its lines no counts, and the
// composition names it as not detected instead of listing it at a fraction of 0 with an error of
// the whole (which reads as found). Where noise leaves it a few counts, it is listed with an error
// that covers 0, as a measurement.

#include "BrixLib/Quantifier.h"
#include "BrixLib/Simulation.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace NotDetectedTest {

using namespace Qyr::Imaging::Brix;
using BrixTest::EdsAxis;
using BrixTest::FloatRef;

namespace {

// An Al-Mg-Si alloy; bromine (K 11.9 keV, L 1.48 keV under aluminium's K) and nickel chosen too.
const std::map<int, double> kAlloy{{12, 0.01}, {13, 0.97}, {14, 0.02}};
constexpr unsigned kSeeds[] = {0u, 3u, 4u, 5u};

EdxQuantifier::Settings AlloySettings()
{
    EdxQuantifier::Settings settings;
    settings.backgroundMethod = 1;
    settings.beginEnergy = 200;
    for (const int z : {12, 13, 14, 28, 35})
        settings.enabledFamilies.push_back({z, K, true});
    return settings;
}

std::vector<float> AlloySpectrum(unsigned seed)
{
    SimulationParameters p;
    p.lineCounts = 1e6;
    p.backgroundCounts = 2e5;
    p.seed = seed;
    return SimulateThinFilmSpectrum(KfactorDb(AtomicInfo()), EdsAxis(), 2048, kAlloy, p);
}

TEST(NotDetected, AnElementTheSpectrumLacksIsNamedNotDetectedOrMeasuredAtZero)
{
    const auto info = EdsAxis();
    const AtomicInfo atomic;
    const std::map<int, double>& truth = kAlloy;
    const EdxQuantifier quantifier(AlloySettings(), {info, 2048});
    int named = 0;
    for (const unsigned seed : kSeeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        auto counts = AlloySpectrum(seed);
        const auto results = quantifier(FloatRef(counts, info), false, 0.0f);
        std::map<int, const Constituent*> listed;
        for (const auto& c : results.composition.elements) {
            listed[c.atomicNumber] = &c;
            EXPECT_GT(c.netIntensity, 0.0) << atomic.Symbol(c.atomicNumber);
            EXPECT_LT(c.massFractionError, 0.5) << atomic.Symbol(c.atomicNumber) << " listed with an error of the whole";
        }
        std::map<int, std::string> notDetected;
        for (const auto& u : results.composition.notDetected)
            notDetected[u.atomicNumber] = u.reason;
        for (const auto& [z, fraction] : truth) {
            ASSERT_TRUE(listed.count(z)) << atomic.Symbol(z) << " missing";
            EXPECT_NEAR(listed[z]->massFraction, fraction, 0.03) << atomic.Symbol(z);
        }
        for (const int z : {28, 35}) {
            const std::string symbol = atomic.Symbol(z);
            EXPECT_NE(listed.count(z), notDetected.count(z)) << symbol << " either listed or not detected";
            if (listed.count(z)) {
                // Measured: a fraction its error covers.
                EXPECT_LE(listed[z]->massFraction, 3 * listed[z]->massFractionError) << symbol;
            } else if (notDetected.count(z)) {
                EXPECT_EQ(notDetected[z], "the fit gives its K lines no counts");
                EXPECT_NE(std::find(results.composition.notes.begin(), results.composition.notes.end(),
                                    symbol + " is not detected: the fit gives its K lines no counts."),
                          results.composition.notes.end());
            }
        }
        named += static_cast<int>(notDetected.size());
    }
    // Of the two elements in the four spectra, some are fitted to nothing.
    EXPECT_GT(named, 0);
}

// Where the elements are an identification's proposals, nobody's choice, an element the fit gives
// no counts is left out without a word: the same spectra, the same elements, not one not-detected
// note or entry, and the fractions of the others as when it is named.
TEST(NotDetected, AnElementNobodyChoseIsLeftOutUnnamed)
{
    const auto info = EdsAxis();
    EdxQuantifier::Settings proposed = AlloySettings();
    proposed.reportNotDetected = false;
    const EdxQuantifier byHand(AlloySettings(), {info, 2048}), identified(proposed, {info, 2048});
    int named = 0;
    for (const unsigned seed : kSeeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        auto counts = AlloySpectrum(seed);
        const auto asked = byHand(FloatRef(counts, info), false, 0.0f);
        const auto left = identified(FloatRef(counts, info), false, 0.0f);
        named += static_cast<int>(asked.composition.notDetected.size());
        EXPECT_TRUE(left.composition.notDetected.empty());
        for (const auto& note : left.composition.notes)
            EXPECT_EQ(note.find("is not detected"), std::string::npos) << note;
        ASSERT_EQ(left.composition.elements.size(), asked.composition.elements.size());
        for (std::size_t e = 0; e < left.composition.elements.size(); ++e)
            EXPECT_DOUBLE_EQ(left.composition.elements[e].massFraction, asked.composition.elements[e].massFraction);
    }
    EXPECT_GT(named, 0);
}

} // namespace

} // namespace NotDetectedTest
