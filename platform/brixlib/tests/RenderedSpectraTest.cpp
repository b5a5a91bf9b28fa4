// Thin-film spectra rendered here, not through the library's simulator, so that an error the
// simulator and the quantifier share can show: line energies and the relative intensities of the
// lines of each family typed in from published tables, the other families of each element from
// approximate published family ratios at 200 kV, a continuum, a window roll-off and a detector
// absorption of this file's own, Gaussian peaks of a detector resolution given as a FWHM at Mn
// K-alpha, Poisson noise from the standard library. The one thing taken from the library is the
// detector's calibration, its k-factors: the quantified family of each element holds counts in
// proportion to mass fraction / k (the thin-film relation the quantifier inverts, as a user's
// measured k-factors would make it); its other families follow the family ratios and the window.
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
#include <vector>

namespace RenderedSpectraTest {

using namespace Qyr::Imaging::Brix;
using BrixTest::FloatRef;

namespace {

struct TypedLine {
    double energy;     // eV
    double relative;   // intensity relative to the family's first line
};

struct TypedFamily {
    AtomicShellFamily family;
    // Intensity of the family's first line relative to the element's K-alpha1 (or, for an element
    // without K lines on the axis, to its L-alpha1), unabsorbed.
    double ratio;
    std::vector<TypedLine> lines;
};

// Published line energies (eV) and relative intensities within each family; family ratios are
// approximate values for a thin film at 200 kV. The L and M families of tantalum and gold are
// emitted under 200 kV electrons as published atomic data give them, the sum made outside the
// library: the yields and Coster-Kronig probabilities of Chen, Crasemann and Mark (with EADL's M
// transfers), the radiative rates of Scofield (L) and Bhalla (M), the lines of 0.5 % and more of
// the first.
const std::map<int, std::vector<TypedFamily>> kLines = {
    {8, {{K, 1.0, {{524.9, 1.0}, {524.9, 0.50}}}}},
    {13, {{K, 1.0, {{1486.7, 1.0}, {1486.3, 0.50}, {1557.4, 0.013}}}}},
    {14, {{K, 1.0, {{1740.0, 1.0}, {1739.4, 0.50}, {1835.9, 0.04}}}}},
    {15, {{K, 1.0, {{2013.7, 1.0}, {2012.7, 0.50}, {2139.1, 0.06}}}}},
    {16, {{K, 1.0, {{2307.8, 1.0}, {2306.6, 0.50}, {2464.0, 0.09}}}}},
    {22, {{K, 1.0, {{4510.8, 1.0}, {4504.9, 0.50}, {4931.8, 0.19}}},
          {L, 0.02, {{452.2, 1.0}, {458.4, 0.4}, {395.3, 0.1}}}}},
    {26, {{K, 1.0, {{6403.8, 1.0}, {6390.8, 0.51}, {7058.0, 0.20}}},
          {L, 0.25, {{705.0, 1.0}, {718.5, 0.3}, {615.2, 0.1}, {628.0, 0.03}, {792.0, 0.04}}}}},
    {28, {{K, 1.0, {{7478.2, 1.0}, {7460.9, 0.51}, {8264.7, 0.20}}},
          {L, 0.28, {{851.5, 1.0}, {868.8, 0.3}, {742.7, 0.1}, {762.0, 0.03}, {941.0, 0.04}}}}},
    {29, {{K, 1.0, {{8047.8, 1.0}, {8027.8, 0.51}, {8905.3, 0.20}}},
          {L, 0.30, {{929.7, 1.0}, {949.8, 0.3}, {811.1, 0.1}, {831.0, 0.03}, {1022.0, 0.04}}}}},
    {30, {{K, 1.0, {{8638.9, 1.0}, {8615.8, 0.51}, {9572.0, 0.20}}},
          {L, 0.32, {{1011.7, 1.0}, {1034.7, 0.3}, {884.0, 0.1}, {906.7, 0.03}, {1107.0, 0.04}}}}},
    {31, {{K, 1.0, {{9251.7, 1.0}, {9224.8, 0.51}, {10264.2, 0.20}}},
          {L, 0.35, {{1097.9, 1.0}, {1124.8, 0.3}, {957.2, 0.1}, {984.0, 0.03}, {1196.2, 0.04}, {1193.0, 0.02}}}}},
    {33, {{K, 1.0, {{10543.7, 1.0}, {10508.0, 0.51}, {11726.2, 0.21}}},
          {L, 0.40, {{1282.0, 1.0}, {1317.0, 0.35}, {1120.0, 0.1}, {1155.0, 0.03}, {1386.0, 0.04}, {1379.0, 0.02}}}}},
    {38, {{K, 1.0, {{14165.0, 1.0}, {14097.9, 0.52}, {15835.7, 0.21}, {16084.6, 0.03}}},
          {L, 1.5, {{1806.6, 1.0}, {1871.7, 0.45}, {1582.2, 0.05}, {1649.2, 0.015}, {1947.0, 0.05}, {1935.0, 0.03}}}}},
    {73, {{L, 1.0, {{8146.1, 1.0}, {8087.9, 0.113}, {9343.1, 0.445}, {9651.8, 0.176}, {9487.5, 0.112}, {9212.6, 0.088}, {10895.2, 0.082},
                    {11277.0, 0.029}, {11216.7, 0.022}, {7173.1, 0.051}, {8428.0, 0.012}, {9639.8, 0.020}, {9315.6, 0.012}}},
          {M, 0.8, {{1709.6, 1.0}, {1707.6, 0.069}, {1765.4, 0.510}, {1964.7, 0.031}, {1330.6, 0.091}, {1328.4, 0.081},
                    {2227.4, 0.013}, {1628.5, 0.024}, {1903.2, 0.005}, {1952.7, 0.006}, {2243.2, 0.006}, {1748.3, 0.012}, {1698.7, 0.013}}}}},
    {79, {{L, 1.0, {{9713.3, 1.0}, {9628.0, 0.113}, {11442.3, 0.379}, {11584.7, 0.187}, {11610.0, 0.071}, {11204.9, 0.062}, {13381.7, 0.075},
                    {13731.0, 0.007}, {13807.4, 0.019}, {13709.1, 0.016}, {8493.9, 0.056}, {10308.0, 0.010}, {11566.7, 0.021}, {11159.9, 0.014}}},
          {M, 0.8, {{2122.9, 1.0}, {2117.9, 0.068}, {2204.6, 0.576}, {2409.2, 0.041}, {1660.3, 0.077}, {1647.4, 0.082},
                    {2795.8, 0.014}, {1984.2, 0.033}, {2389.0, 0.005}, {2391.0, 0.008}, {2781.2, 0.007}, {2635.2, 0.007}, {2219.4, 0.014}, {2147.0, 0.013}}}}},
};

// Published total mass attenuation of silicon, as a power law through 10 and 20 keV: the 450 µm
// crystal of the detector absorbs 97 % at 10 keV and 38 % at 20 keV.
double DetectorAbsorption(double energy)
{
    return 1.0 - std::exp(-3.55 * std::pow(10000.0 / energy, 2.9));
}

// Window transmission: an ultra-thin polymer window passes 85 % at 1 keV and 45 % at 525 eV; a
// thick one 0.1 % at 1 keV and 57 % at 2.3 keV.
double WindowTransmission(double energy, bool thick)
{
    return std::exp(-(thick ? 6.9 : 0.16) * std::pow(1000.0 / energy, thick ? 3.0 : 2.5));
}

struct RenderedDetector {
    double fwhmAtMnKa = 136.0;       // eV
    double fano = 0.112;
    double pairEnergy = 3.76;        // eV per electron-hole pair in silicon
    double NoiseSigma() const
    {
        const double sigma = fwhmAtMnKa / (2.0 * std::sqrt(2.0 * std::log(2.0)));
        return std::sqrt(sigma * sigma - pairEnergy * fano * 5898.75);
    }
    double Sigma(double energy) const
    {
        const double noise = NoiseSigma();
        return std::sqrt(noise * noise + pairEnergy * fano * energy);
    }
};

struct Specimen {
    const char* name;
    std::map<int, double> truth;   // mass fractions
    bool thickWindow = false;
    int channels = 2048;           // 10 eV each
};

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

// The family the element settings quantify an element by: L from rhodium on, K below.
AtomicShellFamily DefaultFamily(int z)
{
    return z >= 45 ? L : K;
}

spectrum_info Axis(const RenderedDetector& detector, const Specimen& specimen)
{
    spectrum_info info = BrixTest::EdsAxis(specimen.channels);
    // The record of a detector whose thick window it does not describe.
    if (specimen.thickWindow)
        info.acquisition.edx->detector_preset = Qyr::Imaging::Spectrum::EdxDetectorPreset::Windowless;
    info.acquisition.edx->electronic_noise = detector.NoiseSigma();
    info.acquisition.edx->fano_factor = detector.fano;
    return info;
}

// The family of each element that its calibration holds: the default one when the axis shows it,
// else the element's other family with lines on it.
AtomicShellFamily CalibratedFamily(int z, double axisEnd)
{
    const auto& families = kLines.at(z);
    for (const auto& f : families)
        if (f.family == DefaultFamily(z) && f.lines.front().energy < axisEnd)
            return f.family;
    for (const auto& f : families)
        if (f.lines.front().energy < axisEnd)
            return f.family;
    return DefaultFamily(z);
}

// The expected counts of a specimen, its lines and its continuum apart: `lineCounts` in the lines and
// `continuumCounts` in the continuum, from the detector's lower limit up.
struct RenderedMeans {
    std::vector<double> lines, continuum;
};

RenderedMeans RenderMeans(const Specimen& specimen, const RenderedDetector& detector, const spectrum_info& info,
                          double lineCounts, double continuumCounts)
{
    const int n = specimen.channels;
    const double e0 = info.acquisition.high_tension;
    const double floor = 4.5 * detector.NoiseSigma();
    const double axisEnd = info.offset + n * info.dispersion;
    const KfactorDb db{AtomicInfo()};
    RenderedMeans means{std::vector<double>(static_cast<std::size_t>(n), 0.0), std::vector<double>(static_cast<std::size_t>(n), 0.0)};
    std::vector<double>& lines = means.lines;
    std::vector<double>& continuum = means.continuum;
    auto addPeak = [&](double energy, double counts) {
        const double s = detector.Sigma(energy);
        for (int j = 0; j < n; ++j) {
            const double lo = info.offset + j * info.dispersion, hi = lo + info.dispersion;
            if (hi <= floor)
                continue;
            const double a = (std::max(lo, floor) - energy) / (std::sqrt(2.0) * s), b = (hi - energy) / (std::sqrt(2.0) * s);
            lines[static_cast<std::size_t>(j)] += counts * 0.5 * (std::erf(b) - std::erf(a));
        }
    };
    for (const auto& [z, fraction] : specimen.truth) {
        const auto& families = kLines.at(z);
        const AtomicShellFamily calibrated = CalibratedFamily(z, axisEnd);
        const double k = db.Kfactor(z, calibrated, e0, *info.acquisition.edx);
        EXPECT_GT(k, 0.0);
        double reference = 0;
        for (const auto& f : families)
            if (f.family == calibrated)
                reference = f.ratio;
        for (const auto& f : families) {
            const bool quantified = f.family == calibrated;
            const double first = fraction / k * f.ratio / reference;
            for (const auto& l : f.lines)
                addPeak(l.energy, first * l.relative * (quantified ? 1.0 : WindowTransmission(l.energy, specimen.thickWindow)));
        }
    }
    for (int j = 0; j < n; ++j) {
        const double e = info.offset + (j + 0.5) * info.dispersion;
        if (e >= floor && e < e0)
            continuum[static_cast<std::size_t>(j)] =
                (e0 - e) / e * WindowTransmission(e, specimen.thickWindow) * DetectorAbsorption(e);
    }
    double lineSum = 0, continuumSum = 0;
    for (int j = 0; j < n; ++j) {
        lineSum += lines[static_cast<std::size_t>(j)];
        continuumSum += continuum[static_cast<std::size_t>(j)];
    }
    for (int j = 0; j < n; ++j) {
        lines[static_cast<std::size_t>(j)] *= lineCounts / lineSum;
        continuum[static_cast<std::size_t>(j)] *= continuumCounts / continuumSum;
    }
    return means;
}

// Poisson counts of expected line and continuum counts, with the seed.
std::vector<float> PoissonCounts(const RenderedMeans& means, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<float> counts(means.lines.size());
    for (std::size_t j = 0; j < counts.size(); ++j) {
        const double mean = means.lines[j] + means.continuum[j];
        counts[j] = mean > 0 ? static_cast<float>(std::poisson_distribution<long long>(mean)(random)) : 0.0f;
    }
    return counts;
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
            std::printf("%-8s %-36s %s\n", automatic ? "auto" : "by hand", specimen.name, got.substr(0, got.find('\n')).c_str());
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
        if (std::string(s.name) == name)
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

} // namespace

} // namespace RenderedSpectraTest
