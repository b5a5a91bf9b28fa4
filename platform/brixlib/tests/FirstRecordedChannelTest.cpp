// A spectrum whose counts begin above the begin energy the quantifier is given: the detector's
// lower limit lies higher than the settings say (a record without its begin energy, whose noise
// the settings took from a default). The empty channels below the first recorded one are no
// absorption: quantified from 0 eV or from 128.7 eV (4.5 times the default noise), the library's
// simulator's spectra rendered from 200 eV read as they do quantified from 200 eV (within 0.001:
// the lines' fit rows begin lower), within 0.01 of the truth at 2·10^6 line counts, and carry no
// word of a layer on the window. A window the record does not describe, whose continuum rises
// smoothly from nothing, is fitted as before: its counts are not taken for the detector's lower
// limit.

#include "TestSupport.h"

#include "BrixLib/Simulation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace FirstRecordedChannelTest {

using namespace BrixTest;

namespace {

struct Quantified {
    std::map<int, double> fractions;
    std::vector<std::string> notes;
    std::string text;
};

Quantified Quantify(std::vector<float> counts, const spectrum_info& info, const std::map<int, double>& truth, double beginEnergy)
{
    std::set<int> elements;
    for (const auto& [z, w] : truth)
        elements.insert(z);
    const EdxQuantifier quantifier(SettingsFor(elements, beginEnergy), {info, static_cast<int>(counts.size())});
    const auto results = quantifier(FloatRef(counts, info), true, 0.0f);
    Quantified out;
    out.notes = results.composition.notes;
    const AtomicInfo atomic;
    for (const auto& e : results.composition.elements) {
        out.fractions[e.atomicNumber] = e.massFraction;
        out.text += atomic.Symbol(e.atomicNumber) + " " + std::to_string(e.massFraction).substr(0, 6) + " ";
    }
    for (const auto& note : out.notes)
        out.text += "\n  note: " + note;
    return out;
}

struct Row {
    const char* name;
    std::map<int, double> truth;
    double noise;   // eV, as recorded
};

} // namespace

TEST(FirstRecordedChannel, EmptyChannelsBelowTheFirstRecordedOneAreNoAbsorption)
{
    const Row rows[] = {
        {"SiO2 with Cu", {{8, 0.40}, {14, 0.35}, {29, 0.25}}, 45.0},
        {"SiO2 with Cu, 28.6 eV noise", {{8, 0.40}, {14, 0.35}, {29, 0.25}}, 28.6},
        {"MgO", {{8, 0.3970}, {12, 0.6030}}, 45.0},
        {"Si3N4", {{7, 0.3994}, {14, 0.6006}}, 45.0},
    };
    const KfactorDb db{AtomicInfo()};
    for (const Row& row : rows)
        for (const unsigned seed : {3u, 4u}) {
            SCOPED_TRACE(std::string(row.name) + ", seed " + std::to_string(seed));
            spectrum_info info = EdsAxis();
            info.acquisition.edx->electronic_noise = row.noise;
            SimulationParameters p;
            p.lineCounts = 2e6;
            p.backgroundCounts = 4e5;
            p.seed = seed;   // rendered from 200 eV, the simulator's begin energy
            const std::vector<float> counts = SimulateThinFilmSpectrum(db, info, 2048, row.truth, p);
            const Quantified fromBegin = Quantify(counts, info, row.truth, p.beginEnergy);
            EXPECT_TRUE(fromBegin.notes.empty()) << fromBegin.text;
            for (const double begin : {0.0, 128.7}) {
                SCOPED_TRACE("quantified from " + std::to_string(begin) + " eV");
                const Quantified q = Quantify(counts, info, row.truth, begin);
                EXPECT_TRUE(q.notes.empty()) << q.text;
                for (const auto& [z, w] : row.truth) {
                    ASSERT_TRUE(q.fractions.count(z)) << q.text;
                    EXPECT_NEAR(q.fractions.at(z), w, 0.01) << "Z=" << z << ": " << q.text;
                    EXPECT_NEAR(q.fractions.at(z), fromBegin.fractions.at(z), 1e-3) << "Z=" << z << ": " << q.text << " | " << fromBegin.text;
                }
            }
        }
}

// A beryllium window the record (an ultra-thin window) does not describe empties the channels below
// about 600 eV and the continuum rises from there: quantified from 128.7 eV, the fit still sees the
// window's absorption and the composition says so (its oxygen, nearly all absorbed, is not read as
// right without a word).
TEST(FirstRecordedChannel, AWindowsSmoothRiseIsNotTakenForTheLowerLimit)
{
    const std::map<int, double> truth{{8, 0.40}, {14, 0.35}, {29, 0.25}};
    const KfactorDb db{AtomicInfo()};
    const spectrum_info info = EdsAxis();
    spectrum_info rendered = info;
    rendered.acquisition.edx->detector_preset = Qyr::Imaging::Spectrum::EdxDetectorPreset::BerylliumWindow;
    for (const double lines : {2e4, 2e6}) {
        SCOPED_TRACE(lines);
        SimulationParameters p;
        p.lineCounts = lines;
        p.backgroundCounts = lines / 5;
        p.seed = 3;
        const Quantified q = Quantify(SimulateThinFilmSpectrum(db, rendered, 2048, truth, p), info, truth, 128.7);
        EXPECT_FALSE(q.notes.empty()) << q.text;
    }
}

} // namespace FirstRecordedChannelTest
