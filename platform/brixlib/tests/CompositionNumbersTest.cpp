// The numbers of a composition that a user reads (result table, composition and line CSV files),
// each against a truth worked out here another way:
// - atomic weights: the standard atomic weights typed in from the published table;
// - atomic fractions: the formula of each compound (MoS2 is one third molybdenum by atoms), and the
//   mass fractions the quantification gives turned into atomic ones with those typed weights;
// - fraction errors: the spread of the fractions over Poisson-sampled spectra of the specimen;
// - fit errors: the residuals (counts less the fitted lines) summed here over the family's peak,
//   and, for a model that is exact, the counting noise of the counts under that peak;
// - net intensities, line intensities and net backgrounds: the counts summed here from the
//   spectrum and from its continuum rendered alone;
// - absorption corrections and Chi-Rho-Tau: the film's absorption worked out here from the mass
//   fractions, the attenuation coefficients, the take-off angle, density and thickness.
#include "BrixLib/AtomicData.h"
#include "BrixLib/Kfactors.h"
#include "BrixLib/Quantifier.h"
#include "BrixLib/Simulation.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace CompositionNumbersTest {

using namespace Qyr::Imaging::Brix;
using BrixTest::EdsAxis;
using BrixTest::FloatRef;

// Standard atomic weights (IUPAC, abridged to five significant figures), typed in.
const std::map<int, double> kStandardWeights = {
    {1, 1.0080},   {5, 10.81},    {6, 12.011},   {7, 14.007},   {8, 15.999},   {11, 22.990},  {12, 24.305},
    {13, 26.982},  {14, 28.085},  {15, 30.974},  {16, 32.06},   {17, 35.45},   {19, 39.098},  {20, 40.078},
    {22, 47.867},  {23, 50.942},  {24, 51.996},  {25, 54.938},  {26, 55.845},  {27, 58.933},  {28, 58.693},
    {29, 63.546},  {30, 65.38},   {31, 69.723},  {32, 72.630},  {33, 74.922},  {40, 91.224},  {41, 92.906},
    {42, 95.95},   {47, 107.87},  {48, 112.41},  {50, 118.71},  {51, 121.76},  {56, 137.33},  {57, 138.91},  {74, 183.84},  {78, 195.08},  {79, 196.97},
    {82, 207.2},   {92, 238.03},
};

// The library's weights come from xraylib's table, which gives two decimals and a few values of
// older tables (gold 197.20, hydrogen 1.01): within 0.25 % of the standard ones.
TEST(StandardAtomicWeights, TheLibrarysWeightsAreThePublishedOnes)
{
    const AtomicInfo atomic;
    for (const auto& [z, weight] : kStandardWeights)
        EXPECT_NEAR(atomic.AtomicWeight(z), weight, 0.0025 * weight) << atomic.Symbol(z);
}

// Atomic fractions from mass fractions, with the typed weights.
std::map<int, double> AtomicFromMass(const std::map<int, double>& mass)
{
    double sum = 0;
    for (const auto& [z, w] : mass)
        sum += w / kStandardWeights.at(z);
    std::map<int, double> atomic;
    for (const auto& [z, w] : mass)
        atomic[z] = w / kStandardWeights.at(z) / sum;
    return atomic;
}

// Mass fractions of a formula (atoms per formula unit), with the typed weights.
std::map<int, double> MassFromFormula(const std::map<int, double>& atoms)
{
    double sum = 0;
    for (const auto& [z, n] : atoms)
        sum += n * kStandardWeights.at(z);
    std::map<int, double> mass;
    for (const auto& [z, n] : atoms)
        mass[z] = n * kStandardWeights.at(z) / sum;
    return mass;
}

std::map<int, double> AtomicFromFormula(const std::map<int, double>& atoms)
{
    double sum = 0;
    for (const auto& [z, n] : atoms)
        sum += n;
    std::map<int, double> fractions;
    for (const auto& [z, n] : atoms)
        fractions[z] = n / sum;
    return fractions;
}

AtomicShellFamily QuantifiedFamily(int z)
{
    return z >= 45 ? L : K;
}

// Each element by its usual family, with one line of every other family it has on the axis so
// that those are fitted beside it (as the element settings ask).
EdxQuantifier::Settings SettingsFor(const std::set<int>& elements, int backgroundMethod,
                                    const std::map<int, AtomicShellFamily>& families = {})
{
    EdxQuantifier::Settings settings;
    settings.backgroundMethod = backgroundMethod;
    settings.beginEnergy = 200;
    for (const int z : elements) {
        settings.enabledFamilies.push_back({z, families.count(z) ? families.at(z) : QuantifiedFamily(z), true});
        BrixTest::RequestEveryFamily(settings, z);
    }
    return settings;
}

std::set<int> ElementsOf(const std::map<int, double>& fractions)
{
    std::set<int> elements;
    for (const auto& [z, f] : fractions)
        elements.insert(z);
    return elements;
}

const Constituent* Find(const Composition& composition, int z)
{
    for (const auto& c : composition.elements)
        if (c.atomicNumber == z)
            return &c;
    return nullptr;
}

struct Specimen {
    const char* name;
    std::map<int, double> atoms;   // atoms per formula unit; empty for a mixture
    std::map<int, double> mass;    // the mixture's mass fractions (taken from `atoms` when given)
    std::map<int, double> Mass() const { return atoms.empty() ? mass : MassFromFormula(atoms); }
    std::map<int, double> Atomic() const { return atoms.empty() ? AtomicFromMass(mass) : AtomicFromFormula(atoms); }
};

const Specimen kSpecimens[] = {
    {"MoS2", {{16, 2}, {42, 1}}, {}},
    {"SiO2", {{8, 2}, {14, 1}}, {}},
    {"Al2O3", {{8, 3}, {13, 2}}, {}},
    {"SiC", {{6, 1}, {14, 1}}, {}},
    {"Fe3C", {{6, 1}, {26, 3}}, {}},
    {"NiAl", {{13, 1}, {28, 1}}, {}},
    {"BaTiO3", {{8, 3}, {22, 1}, {56, 1}}, {}},
    {"PbMoO4", {{8, 4}, {42, 1}, {82, 1}}, {}},
    {"WSi2", {{14, 2}, {74, 1}}, {}},
    {"Cu3Au", {{29, 3}, {79, 1}}, {}},
    {"O, Si and Cu, 40/35/25 % by mass", {}, {{8, 0.40}, {14, 0.35}, {29, 0.25}}},
    {"Fe with 5 % Mn by mass", {}, {{25, 0.05}, {26, 0.95}}},
};

// Rendered without continuum and noise and quantified without background, every atomic fraction
// is the formula's within 0.002 (the mass fractions come back within 0.001; the rest is the
// library's weights against the standard ones). Rendered with continuum and Poisson noise and
// quantified over the modelled background, each atomic fraction is its mass fraction over the
// typed weight, renormalised (0.4 % of itself), and the formula's within 0.03, as the mass
// fractions are the truth's.
TEST(AtomicFractions, AreTheFormulasAndTheMassFractionsOverTheStandardWeights)
{
    const auto info = EdsAxis();
    const AtomicInfo atomic;
    for (const Specimen& specimen : kSpecimens) {
        SCOPED_TRACE(specimen.name);
        const std::map<int, double> mass = specimen.Mass();
        const std::map<int, double> truth = specimen.Atomic();
        struct Rendering {
            const char* name;
            int backgroundMethod;
            double backgroundCounts;
            unsigned seed;
            double massTolerance;
            double atomicTolerance;
        };
        for (const Rendering& r : {Rendering{"exact", 0, 0.0, 0u, 0.001, 0.002}, Rendering{"noisy", 1, 4e5, 5u, 0.03, 0.03}}) {
            SCOPED_TRACE(r.name);
            const EdxQuantifier::Settings settings = SettingsFor(ElementsOf(mass), r.backgroundMethod);
            SimulationParameters p;
            p.lineCounts = 2e6;
            p.backgroundCounts = r.backgroundCounts;
            p.seed = r.seed;
            auto counts = SimulateThinFilmSpectrum(settings.kfactorDb, info, 2048, mass, p);
            const auto results = EdxQuantifier(settings, {info, 2048})(FloatRef(counts, info), false, 0.0f);
            ASSERT_EQ(results.composition.elements.size(), mass.size());
            std::map<int, double> reportedMass;
            for (const auto& c : results.composition.elements)
                reportedMass[c.atomicNumber] = c.massFraction;
            ASSERT_EQ(ElementsOf(reportedMass), ElementsOf(mass));
            const std::map<int, double> converted = AtomicFromMass(reportedMass);
            for (const auto& [z, expected] : truth) {
                const std::string symbol = atomic.Symbol(z);
                ASSERT_NE(Find(results.composition, z), nullptr) << symbol;
                const Constituent& c = *Find(results.composition, z);
                EXPECT_NEAR(c.massFraction, mass.at(z), r.massTolerance) << symbol;
                EXPECT_NEAR(c.atomicFraction, expected, r.atomicTolerance) << symbol << " atomic fraction";
                EXPECT_NEAR(c.atomicFraction, converted.at(z), 0.004 * converted.at(z))
                    << symbol << " atomic fraction from the mass fractions " << c.massFraction;
            }
        }
    }
}

double Mean(const std::vector<double>& values)
{
    double sum = 0;
    for (const double v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

double StandardDeviation(const std::vector<double>& values)
{
    const double mean = Mean(values);
    double sum = 0;
    for (const double v : values)
        sum += (v - mean) * (v - mean);
    return std::sqrt(sum / static_cast<double>(values.size() - 1));
}

// The error a composition gives each fraction is what the fraction scatters by: over 40 spectra
// of the same specimen with their own Poisson noise, the mean reported error of every mass and
// atomic fraction lies within 35 % of the fractions' standard deviation (the spread of 40 samples
// is itself known to about 11 %). Isolated peaks, peaks on a continuum, overlapping peaks (Mo L
// under S K, Ba L on Ti K, Mn K-beta on Fe K-alpha) and a trace.
TEST(FractionErrors, AreTheSpreadOfTheFractionsOverPoissonSpectra)
{
    struct Row {
        const char* name;
        std::map<int, double> mass;
        int backgroundMethod;
        double backgroundCounts;
    };
    const Row rows[] = {
        {"SiO2", MassFromFormula({{8, 2}, {14, 1}}), 0, 0.0},
        {"MoS2 on a continuum", MassFromFormula({{16, 2}, {42, 1}}), 1, 4e4},
        {"BaTiO3", MassFromFormula({{8, 3}, {22, 1}, {56, 1}}), 0, 0.0},
        {"Fe with 5 % Mn on a continuum", {{25, 0.05}, {26, 0.95}}, 1, 4e4},
    };
    const auto info = EdsAxis();
    const AtomicInfo atomic;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const EdxQuantifier::Settings settings = SettingsFor(ElementsOf(row.mass), row.backgroundMethod);
        const EdxQuantifier quantifier(settings, {info, 2048});
        std::map<int, std::vector<double>> mass, atomicFraction, massError, atomicError;
        for (unsigned seed = 1; seed <= 40; ++seed) {
            SimulationParameters p;
            p.lineCounts = 2e5;
            p.backgroundCounts = row.backgroundCounts;
            p.seed = seed;
            auto counts = SimulateThinFilmSpectrum(settings.kfactorDb, info, 2048, row.mass, p);
            const auto results = quantifier(FloatRef(counts, info), false, 0.0f);
            ASSERT_EQ(results.composition.elements.size(), row.mass.size());
            for (const auto& c : results.composition.elements) {
                mass[c.atomicNumber].push_back(c.massFraction);
                atomicFraction[c.atomicNumber].push_back(c.atomicFraction);
                massError[c.atomicNumber].push_back(c.massFractionError);
                atomicError[c.atomicNumber].push_back(c.atomicFractionError);
            }
        }
        for (const auto& [z, fraction] : row.mass) {
            const std::string symbol = atomic.Symbol(z);
            const double massSpread = StandardDeviation(mass[z]);
            const double atomicSpread = StandardDeviation(atomicFraction[z]);
            ASSERT_GT(massSpread, 0.0) << symbol;
            EXPECT_NEAR(Mean(massError[z]), massSpread, 0.35 * massSpread) << symbol << " mass error";
            EXPECT_NEAR(Mean(atomicError[z]), atomicSpread, 0.35 * atomicSpread) << symbol << " atomic error";
        }
    }
}

// The counts of a line in one channel: the Gaussian of the line's width about its energy, over
// the channel's energies.
double ChannelShare(const LineIdentifier& line, const spectrum_info& info, int channel)
{
    const double low = info.offset + channel * info.dispersion - line.peak.energy;
    const double k = 1.0 / (std::sqrt(2.0) * line.peak.width);
    return 0.5 * (std::erf((low + info.dispersion) * k) - std::erf(low * k));
}

double ChannelCentre(const spectrum_info& info, int channel)
{
    return info.offset + (channel + 0.5) * info.dispersion;
}

// The fit error of an element is the root of the summed squares of the residuals (the counts less
// the background and every fitted line) over its family's peak (the fitted channels where its
// family's lines give more than 1 % of their highest value), over its net intensity; summed here
// from the spectrum and the lines the fit reports (to 1e-4 of itself: the fit renders its lines in
// single precision). As the spectra are the
// model's own with Poisson noise, the residuals are that noise, and the fit error is also the
// counting error of the counts under the peak: sqrt(counts) / intensity, within 35 % (the sum of
// squares of some 30 noisy channels scatters by about a quarter).
TEST(FitErrors, AreTheResidualsOfTheFamilysPeakOverItsIntensity)
{
    struct Row {
        const char* name;
        std::map<int, double> mass;
        unsigned seed;
    };
    const Row rows[] = {
        {"SiO2", MassFromFormula({{8, 2}, {14, 1}}), 3},
        {"MoS2", MassFromFormula({{16, 2}, {42, 1}}), 4},
        {"O, Si and Cu", {{8, 0.40}, {14, 0.35}, {29, 0.25}}, 5},
        {"Mn and Fe", {{25, 0.30}, {26, 0.70}}, 6},
    };
    const auto info = EdsAxis();
    const AtomicInfo atomic;
    constexpr int channels = 2048;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // (A detector without escape peaks: the fitted lines are the whole model.)
        EdxQuantifier::Settings settings = SettingsFor(ElementsOf(row.mass), 0);
        settings.response = DetectorResponse::None();
        SimulationParameters p;
        p.lineCounts = 2e6;
        p.backgroundCounts = 0;
        p.seed = row.seed;
        p.response = settings.response;
        auto counts = SimulateThinFilmSpectrum(settings.kfactorDb, info, channels, row.mass, p);
        const auto results = EdxQuantifier(settings, {info, channels})(FloatRef(counts, info), true, 0.0f);
        ASSERT_EQ(results.composition.elements.size(), row.mass.size());
        // The model: every fitted line; the fitted channels: above the begin energy, within three
        // widths of a fitted line.
        std::vector<double> model(channels, 0.0);
        std::vector<bool> fitted(channels, false);
        for (const auto& line : results.lineIdentifiers)
            for (int j = 0; j < channels; ++j) {
                model[static_cast<std::size_t>(j)] += line.intensity(info.dispersion) * ChannelShare(line, info, j);
                if (ChannelCentre(info, j) >= settings.beginEnergy &&
                    std::abs(ChannelCentre(info, j) - line.peak.energy) <= 3 * line.peak.width)
                    fitted[static_cast<std::size_t>(j)] = true;
            }
        for (const auto& c : results.composition.elements) {
            const std::string symbol = atomic.Symbol(c.atomicNumber);
            SCOPED_TRACE(symbol);
            std::vector<double> family(channels, 0.0);
            double highest = 0;
            for (const auto& line : results.lineIdentifiers)
                if (line.atomicNumber == c.atomicNumber && line.family() == QuantifiedFamily(c.atomicNumber))
                    for (int j = 0; j < channels; ++j)
                        family[static_cast<std::size_t>(j)] += line.intensity(info.dispersion) * ChannelShare(line, info, j);
            for (int j = 0; j < channels; ++j)
                if (fitted[static_cast<std::size_t>(j)])
                    highest = std::max(highest, family[static_cast<std::size_t>(j)]);
            ASSERT_GT(highest, 0.0);
            double squares = 0, peakCounts = 0;
            int peakChannels = 0;
            for (int j = 0; j < channels; ++j) {
                const auto i = static_cast<std::size_t>(j);
                if (!fitted[i] || !(family[i] > 0.01 * highest))
                    continue;
                const double residual = counts[i] - model[i];
                squares += residual * residual;
                peakCounts += counts[i];
                ++peakChannels;
            }
            ASSERT_GT(c.netIntensity, 0.0);
            EXPECT_NEAR(c.fitError, std::sqrt(squares) / c.netIntensity, 1e-4 * c.fitError)
                << peakChannels << " channels, residual squares " << squares;
            EXPECT_NEAR(c.fitError, std::sqrt(peakCounts) / c.netIntensity, 0.35 * c.fitError)
                << peakChannels << " channels, counts " << peakCounts;
        }
    }
}

// Without continuum and noise, the lines the fit reports hold the counts of the spectrum: those
// of each element's region summed here equal the intensities of its lines (0.5 %: the fit leaves
// out lines below a thousandth of their family's principal line), and an element's net intensity
// is the counts of its family's principal line. On a continuum, the net background is the
// continuum (rendered alone) summed over the channels within two widths of the principal line,
// within 5 % (the modelled background is fitted to the counts).
TEST(LineIntensities, HoldTheCountsOfTheSpectrumAndTheNetBackgroundTheContinuum)
{
    // SiO2 with magnesium and titanium: O K 525 eV, Mg K 1254 eV, Si K 1740 eV, Ti L 452 eV
    // beside O K and Ti K 4511 eV; regions between the midpoints.
    const std::map<int, double> mass{{8, 0.45}, {12, 0.15}, {14, 0.30}, {22, 0.10}};
    const struct Region {
        int z;
        double low, high;
    } regions[] = {{12, 1000, 1500}, {14, 1500, 2500}};
    const auto info = EdsAxis();
    constexpr int channels = 2048;
    const AtomicInfo atomic;
    {
        SCOPED_TRACE("lines alone");
        const EdxQuantifier::Settings settings = SettingsFor(ElementsOf(mass), 0);
        SimulationParameters p;
        p.lineCounts = 2e6;
        p.backgroundCounts = 0;
        auto counts = SimulateThinFilmSpectrum(settings.kfactorDb, info, channels, mass, p);
        const auto results = EdxQuantifier(settings, {info, channels})(FloatRef(counts, info), true, 0.0f);
        double total = 0, fittedTotal = 0;
        for (const float v : counts)
            total += v;
        for (const auto& line : results.lineIdentifiers)
            fittedTotal += line.intensity(info.dispersion);
        EXPECT_NEAR(fittedTotal, total, 0.005 * total);
        for (const Region& region : regions) {
            SCOPED_TRACE(atomic.Symbol(region.z));
            double summed = 0, lines = 0;
            for (int j = 0; j < channels; ++j)
                if (ChannelCentre(info, j) >= region.low && ChannelCentre(info, j) < region.high)
                    summed += counts[static_cast<std::size_t>(j)];
            for (const auto& line : results.lineIdentifiers)
                if (line.atomicNumber == region.z)
                    lines += line.intensity(info.dispersion);
            EXPECT_NEAR(lines, summed, 0.005 * summed);
        }
        for (const auto& c : results.composition.elements) {
            SCOPED_TRACE(atomic.Symbol(c.atomicNumber));
            const EDX_Lines principal = PrincipalLine(atomic, c.atomicNumber, QuantifiedFamily(c.atomicNumber));
            const auto line = std::find_if(results.lineIdentifiers.begin(), results.lineIdentifiers.end(),
                                           [&](const LineIdentifier& l) {
                                               return l.atomicNumber == c.atomicNumber && l.lineId == principal;
                                           });
            ASSERT_NE(line, results.lineIdentifiers.end());
            EXPECT_NEAR(c.netIntensity, line->intensity(info.dispersion), 1e-9 * c.netIntensity);
            EXPECT_EQ(c.netBackground, 0.0);
        }
    }
    {
        SCOPED_TRACE("on a continuum");
        const EdxQuantifier::Settings settings = SettingsFor(ElementsOf(mass), 1);
        SimulationParameters p;
        p.lineCounts = 2e6;
        p.backgroundCounts = 2e6;
        auto counts = SimulateThinFilmSpectrum(settings.kfactorDb, info, channels, mass, p);
        p.lineCounts = 0;
        const auto continuum = SimulateThinFilmSpectrum(settings.kfactorDb, info, channels, mass, p);
        const auto results = EdxQuantifier(settings, {info, channels})(FloatRef(counts, info), false, 0.0f);
        const auto record = *info.acquisition.edx;
        for (const auto& c : results.composition.elements) {
            SCOPED_TRACE(atomic.Symbol(c.atomicNumber));
            const double energy =
                atomic.EdgeEnergy(c.atomicNumber, PrincipalLine(atomic, c.atomicNumber, QuantifiedFamily(c.atomicNumber)));
            const double width = Sigma(energy, record);
            double under = 0;
            for (int j = 0; j < channels; ++j)
                if (std::abs(ChannelCentre(info, j) - energy) <= 2 * width)
                    under += continuum[static_cast<std::size_t>(j)];
            ASSERT_GT(under, 0.0);
            EXPECT_NEAR(c.netBackground, under, 0.05 * under);
        }
    }
}

// Cadmium to praseodymium have no M-alpha line, and the atomic data give their M5 subshell no
// fluorescence: quantified by their M lines, as a user may choose for a light matrix, they are
// quantified by the strongest line that is emitted (M4-N2) with the family's other lines tied to
// it, and come back at the truth as by their L lines; the oxygen beside their M lines too.
TEST(ElementsWithoutAnMAlphaLine, AreQuantifiedByTheMLinesTheyEmit)
{
    struct Row {
        const char* name;
        std::map<int, double> atoms;
        int z;   // the element quantified by its M lines
    };
    const Row rows[] = {
        {"SnO2, Sn by M", {{8, 2}, {50, 1}}, 50},
        {"CdS, Cd by M", {{16, 1}, {48, 1}}, 48},
        {"BaTiO3, Ba by M", {{8, 3}, {22, 1}, {56, 1}}, 56},
        {"BaTiO3, Ba by L", {{8, 3}, {22, 1}, {56, 1}}, 0},
    };
    const auto info = EdsAxis();
    const AtomicInfo atomic;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::map<int, double> mass = MassFromFormula(row.atoms);
        const std::map<int, double> truth = AtomicFromFormula(row.atoms);
        std::map<int, AtomicShellFamily> families;
        if (row.z)
            families[row.z] = M;
        const EdxQuantifier::Settings settings = SettingsFor(ElementsOf(mass), 0, families);
        SimulationParameters p;
        p.lineCounts = 2e6;
        p.backgroundCounts = 0;
        auto counts = SimulateThinFilmSpectrum(settings.kfactorDb, info, 2048, mass, p);
        const auto results = EdxQuantifier(settings, {info, 2048})(FloatRef(counts, info), true, 0.0f);
        ASSERT_EQ(results.composition.elements.size(), mass.size());
        for (const auto& [z, expected] : truth) {
            const std::string symbol = atomic.Symbol(z);
            ASSERT_NE(Find(results.composition, z), nullptr) << symbol;
            const Constituent& c = *Find(results.composition, z);
            EXPECT_GT(c.kfactor, 0.0) << symbol;
            EXPECT_NEAR(c.massFraction, mass.at(z), 0.001) << symbol;
            EXPECT_NEAR(c.atomicFraction, expected, 0.002) << symbol << " atomic fraction";
        }
        if (row.z) {
            const EDX_Lines principal = PrincipalLine(atomic, row.z, M);
            EXPECT_EQ(LineStr(principal, 1), "M4-N2");
            EXPECT_GT(atomic.FluorescenceYield(row.z, EDXSubShellOf(principal)), 0.0);
        }
    }
}

// The absorption correction of each element in a film, and the Chi-Rho-Tau its lines carry,
// worked out here from the composition's mass fractions: χρt = Σ w_j (μ/ρ)_j(E) × ρ t / sin(take-off),
// E the element's principal line, the take-off the detector's 18° elevation over the untilted
// film, ρ t the density times the thickness in centimetres, and A = χρt / (1 - exp(-χρt)) (to 1e-6
// of itself; the iteration stops when the fractions change by less than 1e-9).
TEST(AbsorptionCorrections, AreTheFilmsAbsorptionOfEachElementsLine)
{
    struct Row {
        const char* name;
        std::map<int, double> mass;
        double thickness;   // m
        double density;     // g/cm³
    };
    const Row rows[] = {
        {"Al2O3, 100 nm", MassFromFormula({{8, 3}, {13, 2}}), 100e-9, 3.95},
        {"O, Si and Cu, 200 nm", {{8, 0.40}, {14, 0.35}, {29, 0.25}}, 200e-9, 2.6},
        {"Fe3C, 50 nm", MassFromFormula({{6, 1}, {26, 3}}), 50e-9, 7.69},
    };
    const AtomicInfo atomic;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto info = EdsAxis();
        info.acquisition.thickness = row.thickness;
        info.acquisition.density = row.density;
        EdxQuantifier::Settings settings = SettingsFor(ElementsOf(row.mass), 0);
        settings.matrixCorrection = MatrixCorrection::Absorption;
        SimulationParameters p;
        p.lineCounts = 2e6;
        p.backgroundCounts = 0;
        auto counts = SimulateThinFilmSpectrum(settings.kfactorDb, info, 2048, row.mass, p);
        const auto results = EdxQuantifier(settings, {info, 2048})(FloatRef(counts, info), true, 0.0f);
        ASSERT_EQ(results.composition.elements.size(), row.mass.size());
        const double rhoT = row.density * row.thickness * 100.0;
        const double cosecTakeOff = 1.0 / std::sin(18.0 * std::numbers::pi / 180.0);
        for (const auto& c : results.composition.elements) {
            SCOPED_TRACE(atomic.Symbol(c.atomicNumber));
            const EDX_Lines principal = PrincipalLine(atomic, c.atomicNumber, QuantifiedFamily(c.atomicNumber));
            const double energy = atomic.EdgeEnergy(c.atomicNumber, principal);
            double chi = 0;
            for (const auto& other : results.composition.elements)
                chi += other.massFraction * atomic.MassAttenuation(other.atomicNumber, energy);
            const double chiRhoTau = chi * cosecTakeOff * rhoT;
            const double expected = chiRhoTau / -std::expm1(-chiRhoTau);
            ASSERT_GT(chiRhoTau, 0.0);
            EXPECT_NEAR(c.absorptionCorrection, expected, 1e-6 * expected) << "χρt " << chiRhoTau;
            // The mass fraction is the truth's, as the film was rendered with the same absorption.
            EXPECT_NEAR(c.massFraction, row.mass.at(c.atomicNumber), 0.002);
            const auto line = std::find_if(results.lineIdentifiers.begin(), results.lineIdentifiers.end(),
                                           [&](const LineIdentifier& l) {
                                               return l.atomicNumber == c.atomicNumber && l.lineId == principal;
                                           });
            ASSERT_NE(line, results.lineIdentifiers.end());
            EXPECT_NEAR(line->chiRhoTau, chiRhoTau, 1e-6 * chiRhoTau);
            EXPECT_NEAR(line->absorptionCorrection, expected, 1e-6 * expected);
        }
    }
}

} // namespace CompositionNumbersTest
