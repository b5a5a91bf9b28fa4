// Thin-film spectra rendered outside the library (RenderedSpectra.h), not through its simulator,
// so that an error the simulator and the quantifier share can show: line energies and the relative
// intensities of the lines of each family typed in from published tables, the other families of
// each element from approximate published family ratios at 200 kV, a continuum, a window roll-off
// and a detector absorption of their own, Gaussian peaks of a detector resolution given as a FWHM at
// Mn K-alpha, Poisson noise from the standard library. The one thing taken from the library is the
// detector's calibration, its k-factors: the quantified family of each element holds counts in
// proportion to mass fraction / k (the thin-film relation the quantifier inverts, as a user's
// measured k-factors would make it); its other lines follow their relative intensities, the family
// ratios and the rendering's detector efficiency.
//
// Among the specimens are elements whose default family is weak or missing: zinc, gallium and
// arsenic whose L lines a thick window has all but absorbed (a detector whose window the record
// does not describe, or a specimen that absorbs them), and gold whose L lines lie beyond the end of
// a short axis, quantified by its M lines. Each specimen is identified automatically and
// quantified by the families the element settings give (K below rhodium, L from it on), and chosen
// by hand the same way: every mass fraction within 0.03 of the truth, nothing missing, nothing
// invented.

#include "BrixLib/Identification.h"
#include "BrixLib/Quantifier.h"
#include "BrixLib/Simulation.h"

#include "RenderedSpectra.h"
#include "TestSupport.h"
#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace RenderedSpectraTest {

using namespace Qyr::Imaging::Brix;
using BrixTest::FloatRef;

namespace {

using BrixRendered::Acquisition;
using BrixRendered::DefaultFamily;
using BrixRendered::Lines;
using BrixRendered::PoissonCounts;
using BrixRendered::Specimen;
using RenderedDetector = BrixRendered::Detector;
using RenderedMeans = BrixRendered::Means;

const Specimen kSpecimens[] = {
    {"brass, Zn L absorbed", {{29, 0.70}, {30, 0.30}}, true},
    {"ZnS, Zn L absorbed", {{16, 0.329}, {30, 0.671}}, true},
    {"Ni Zn, Zn L absorbed", {{28, 0.50}, {30, 0.50}}, true},
    {"GaAs, L lines absorbed", {{31, 0.482}, {33, 0.518}}, true},
    {"Fe Zn, Zn L absorbed", {{26, 0.85}, {30, 0.15}}, true},
    {"brass", {{29, 0.70}, {30, 0.30}}},
    {"ZnS", {{16, 0.329}, {30, 0.671}}},
    {"SrTiO3", {{8, 0.2616}, {22, 0.2609}, {38, 0.4775}}},
    {"SrTiO3, Sr K beyond the axis", {{8, 0.2616}, {22, 0.2609}, {38, 0.4775}}, false, 1000},
    {"GaAs, Ga and As K beyond the axis", {{31, 0.482}, {33, 0.518}}, false, 900},
    {"TaSi2", {{14, 0.2370}, {73, 0.7630}}},
    {"Au Si P", {{14, 0.15}, {15, 0.05}, {79, 0.80}}},
    {"Au Si P, Au L beyond the axis", {{14, 0.30}, {15, 0.10}, {79, 0.60}}, false, 920},
};

spectrum_info Axis(const RenderedDetector& detector, const Specimen& specimen)
{
    Acquisition acquisition;
    acquisition.detector = detector;
    return BrixRendered::Record(specimen, acquisition);
}

// The expected counts of a specimen, its lines and its continuum apart: `lineCounts` in the lines and
// `continuumCounts` (a fifth of them) in the continuum, from the detector's lower limit up.
RenderedMeans RenderMeans(const Specimen& specimen, const RenderedDetector& detector, const spectrum_info& info,
                          double lineCounts, double continuumCounts)
{
    EXPECT_NEAR(continuumCounts, lineCounts / 5.0, 1e-9 * lineCounts);
    Acquisition acquisition;
    acquisition.detector = detector;
    acquisition.totalCounts = lineCounts + continuumCounts;
    return BrixRendered::Render(specimen, acquisition, info);
}

// The counts of a specimen: 2e6 in the lines, 4e5 in the continuum, from the detector's lower
// limit up, Poisson noise with the seed.
std::vector<float> Render(const Specimen& specimen, const RenderedDetector& detector, const spectrum_info& info,
                          unsigned seed)
{
    return PoissonCounts(RenderMeans(specimen, detector, info, 2e6, 4e5), seed);
}

std::string Describe(const Composition& c)
{
    const AtomicInfo atomic;
    std::string text;
    for (const auto& e : c.elements) {
        text += atomic.Symbol(e.atomicNumber) + " " + std::to_string(e.massFraction).substr(0, 5) + " (";
        for (const auto f : e.families)
            text += FamilyStr(f);
        text += ")  ";
    }
    for (const auto& note : c.notes)
        text += "\n  " + note;
    return text;
}

class RenderedSpectra : public ::testing::TestWithParam<bool> {};

// Identified automatically (true) or chosen by hand (false), every specimen quantifies to its
// truth: each mass fraction within 0.03, no element missing, none invented.
TEST_P(RenderedSpectra, EveryElementIsFoundByTheFamilyItShowsAndQuantifiedRight)
{
    const bool automatic = GetParam();
    const RenderedDetector detector;
    const AtomicInfo atomic;
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    for (const Specimen& specimen : kSpecimens) {
        SCOPED_TRACE(specimen.name);
        const spectrum_info info = Axis(detector, specimen);
        const int n = specimen.channels;
        const double floor = 4.5 * detector.NoiseSigma();
        auto counts = Render(specimen, detector, info, 7);
        std::set<int> elements;
        for (const auto& [z, w] : specimen.truth)
            elements.insert(z);
        if (automatic) {
            std::unique_ptr<ModeledBackgroundFitter> fitter(CreateBackgroundModeled(info, n, atomic, floor, {}, 2, nullptr));
            const float* b = fitter->Background(counts.data());
            const std::vector<float> background(b, b + n);
            const PeakIdClassifier classifier(&pool, atomic, info, n, {85, 86, 87, 88, 89},
                                              PeakIdClassifier::preBgFilter_default);
            PeakIdParameters parameters;
            for (int z = 1; z <= 96; ++z)
                parameters.preferredFamilies[z] = DefaultFamily(z);
            std::set<int> found;
            for (const auto& l : classifier.eval(counts, background, parameters))
                found.insert(l.atomicNumber);
            std::string names;
            for (const int z : found)
                names += atomic.Symbol(z) + " ";
            EXPECT_EQ(found, elements) << "identified: " << names;
            elements = found;
        }
        EdxQuantifier::Settings settings;
        settings.backgroundMethod = 1;
        settings.beginEnergy = floor;
        for (const int z : elements) {
            settings.enabledFamilies.push_back({z, DefaultFamily(z), true});
            BrixTest::RequestEveryFamily(settings, z);
        }
        const EdxQuantifier quantifier(settings, {info, n});
        const auto results = quantifier(FloatRef(counts, info), true, 0.0f);
        const std::string got = Describe(results.composition);
        if (std::getenv("BRIXLIB_RENDERED_TABLE"))
            std::printf("%-8s %-36s %s\n", automatic ? "auto" : "by hand", specimen.name.c_str(), got.substr(0, got.find('\n')).c_str());
        std::set<int> quantified;
        for (const auto& e : results.composition.elements) {
            quantified.insert(e.atomicNumber);
            const auto expected = specimen.truth.find(e.atomicNumber);
            if (expected == specimen.truth.end()) {
                ADD_FAILURE() << "invented " << atomic.Symbol(e.atomicNumber) << ": " << got;
                continue;
            }
            EXPECT_NEAR(e.massFraction, expected->second, 0.03) << atomic.Symbol(e.atomicNumber) << ": " << got;
        }
        for (const auto& [z, w] : specimen.truth)
            EXPECT_TRUE(quantified.count(z)) << "missing " << atomic.Symbol(z) << ": " << got;
    }
}

INSTANTIATE_TEST_SUITE_P(Specimens, RenderedSpectra, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Automatic" : "ByHand"; });

// The modelled background fitted to every channel (peaks clipped) against the continuum the
// spectrum was rendered with, channel by channel: continua of this file's own window and detector
// shapes (an ultra-thin window without the absorption edges of the record's polymer window, a thick
// window the record does not name) and of the library's simulation, at 1e4, 1e5 and 1e7 counts,
// five sixths of them in the lines. In each band of the axis the fitted counts, averaged over a
// few seeds at the lower counts, lie within 5 % of the truth, three counting errors of that mean,
// and a ten-thousandth of the whole continuum (the few counts below 250 eV that a window passes).
struct ContinuumCase {
    const char* shape;
    const Specimen* specimen;   // rendered here; null: the library's simulation of `simulated`
    std::map<int, double> simulated;
};

const Specimen& SpecimenNamed(const char* name)
{
    for (const Specimen& s : kSpecimens)
        if (s.name == name)
            return s;
    throw std::invalid_argument(name);
}

TEST(RenderedContinuum, ModelledBackgroundFollowsTheContinuumOfEveryShape)
{
    const RenderedDetector detector;
    const AtomicInfo atomic;
    const ContinuumCase cases[] = {
        {"rendered, ultra-thin", &SpecimenNamed("TaSi2"), {}},
        {"rendered, ultra-thin", &SpecimenNamed("SrTiO3"), {}},
        {"rendered, ultra-thin", &SpecimenNamed("Au Si P"), {}},
        {"rendered, ultra-thin", &SpecimenNamed("SrTiO3, Sr K beyond the axis"), {}},
        {"rendered, thick window", &SpecimenNamed("brass, Zn L absorbed"), {}},
        {"rendered, thick window", &SpecimenNamed("GaAs, L lines absorbed"), {}},
        {"simulated, ultra-thin", nullptr, {{14, 0.2370}, {73, 0.7630}}},
        {"simulated, ultra-thin", nullptr, {{8, 0.2058}, {22, 0.2053}, {56, 0.5889}}},
    };
    const double bands[] = {0, 250, 350, 500, 750, 1000, 1500, 2000, 3000, 5000, 8000, 12000, 16000, 20480};
    for (const ContinuumCase& c : cases) {
        const bool rendered = c.specimen != nullptr;
        const spectrum_info info = rendered ? Axis(detector, *c.specimen) : BrixTest::EdsAxis();
        const int n = rendered ? c.specimen->channels : 2048;
        const double begin = rendered ? 4.5 * detector.NoiseSigma() : 200.0;
        std::string name = c.shape;
        name += rendered ? std::string(", ") + c.specimen->name : std::string(", simulated");
        for (const double total : {1e4, 1e5, 1e7}) {
            RenderedMeans means;
            if (rendered) {
                means = RenderMeans(*c.specimen, detector, info, total * 5.0 / 6.0, total / 6.0);
            } else {
                const KfactorDb db{atomic};
                SimulationParameters p;
                p.beginEnergy = begin;
                p.lineCounts = total * 5.0 / 6.0;
                p.backgroundCounts = 0;
                const auto lines = SimulateThinFilmSpectrum(db, info, n, c.simulated, p);
                p.lineCounts = 0;
                p.backgroundCounts = total / 6.0;
                const auto continuum = SimulateThinFilmSpectrum(db, info, n, c.simulated, p);
                means.lines.assign(lines.begin(), lines.end());
                means.continuum.assign(continuum.begin(), continuum.end());
            }
            const int seeds = total < 5e4 ? 10 : total < 5e5 ? 3 : 1;
            std::vector<double> fitted(static_cast<std::size_t>(n), 0.0);
            std::unique_ptr<ModeledBackgroundFitter> fitter(CreateBackgroundModeled(info, n, atomic, begin, {}, 2, nullptr));
            for (int seed = 0; seed < seeds; ++seed) {
                const auto counts = PoissonCounts(means, 11 + static_cast<unsigned>(seed));
                const float* b = fitter->Background(counts.data());
                for (int j = 0; j < n; ++j)
                    fitted[static_cast<std::size_t>(j)] += b[j] / seeds;
            }
            double continuumTotal = 0;
            for (const double c : means.continuum)
                continuumTotal += c;
            std::string table = name + ", " + std::to_string(static_cast<long long>(total)) + " counts: fitted / truth by band";
            bool within = true;
            for (std::size_t k = 0; k + 1 < std::size(bands); ++k) {
                double got = 0, truth = 0;
                for (int j = 0; j < n; ++j) {
                    const double e = info.offset + (j + 0.5) * info.dispersion;
                    if (e >= bands[k] && e < bands[k + 1]) {
                        got += fitted[static_cast<std::size_t>(j)];
                        truth += means.continuum[static_cast<std::size_t>(j)];
                    }
                }
                if (truth <= 0 && got <= 0)
                    continue;
                const double tolerance = 0.05 * truth + 3.0 * std::sqrt(truth / seeds) + 1e-4 * continuumTotal;
                const bool ok = std::abs(got - truth) <= tolerance;
                within = within && ok;
                char cell[128];
                std::snprintf(cell, sizeof cell, "\n  %5.2f-%5.2f keV  %10.1f / %10.1f%s", bands[k] / 1000, bands[k + 1] / 1000, got, truth,
                              ok ? "" : "   <- off");
                table += cell;
            }
            EXPECT_TRUE(within) << table;
            if (std::getenv("BRIXLIB_CONTINUUM_TABLE"))
            std::printf("%s\n", table.c_str());
        }
    }
}

// An element whose lines the renderer does not type (niobium, chlorine, hafnium, fluorine) is
// refused with its name, never rendered without lines or with a lookup's bare failure.
TEST(RenderedSpectraTable, AnElementWithoutTypedLinesIsRefusedByName)
{
    for (const auto& [z, symbol] : {std::pair{41, "Nb"}, std::pair{17, "Cl"}, std::pair{72, "Hf"}, std::pair{9, "F"}}) {
        SCOPED_TRACE(symbol);
        const Specimen specimen{std::string(symbol) + " in Fe", {{26, 0.9}, {z, 0.1}}};
        const Acquisition acquisition;
        try {
            BrixRendered::Render(specimen, acquisition, BrixRendered::Record(specimen, acquisition));
            ADD_FAILURE() << "rendered without lines";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(std::string(" ") + symbol + " (Z=" + std::to_string(z) + ")"), std::string::npos) << e.what();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "refused without the element's name: " << e.what();
        }
    }
}

} // namespace

} // namespace RenderedSpectraTest
