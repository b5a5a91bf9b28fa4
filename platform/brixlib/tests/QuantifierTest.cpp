/*
 * Renders thin-film spectra of known composition and checks that the quantifier and the background
 * fitters recover what went in. The quantifier tests take a specimen from one constant table,
 * build settings for it and, where they need a realistic spectrum, simulate it with the k-factors
 * held in those same settings. Agreement therefore shows that simulation and quantification are
 * consistent with each other, not that the k-factors themselves are right. The background tests
 * bypass the quantifier and compare a fitter's output directly with a known continuum.
 */
#include "BrixLib/Quantifier.h"
#include "BrixLib/Simulation.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>

namespace QuantifierTest {

using namespace Qyr::Imaging::Brix;
using BrixTest::EdsAxis;
using BrixTest::FloatRef;

namespace {

// The mass fractions of a specimen must sum to 1, because they are compared with quantified
// fractions that are normalised to 1. The families must cover the same elements, or the round trip
// finds a different number of elements.
struct Specimen {
    const char* name;
    std::map<int, double> massFractions;
    std::vector<EnabledFamily> families;
};

// Tests pick entries by position: 0 for the alloy, 1 for Al2O3, whose oxygen fraction 0.4707 is
// repeated as a literal in the absorption test, and 2 for SiO2 with Cu. Add new specimens at the
// end.
const Specimen kSpecimens[] = {
    {"NiFe alloy", {{26, 0.8}, {28, 0.2}}, {{26, K, true}, {28, K, true}}},
    {"Al2O3", {{8, 0.4707}, {13, 0.5293}}, {{8, K, true}, {13, K, true}}},
    {"SiO2 with Cu", {{8, 0.40}, {14, 0.35}, {29, 0.25}}, {{8, K, true}, {14, K, true}, {29, K, true}}},
    {"AuCu (L lines)", {{29, 0.5}, {79, 0.5}}, {{29, K, true}, {79, L, true}}},
};

EdxQuantifier::Settings SettingsFor(const Specimen& s, int backgroundMethod)
{
    EdxQuantifier::Settings settings;
    settings.backgroundMethod = backgroundMethod;
    settings.beginEnergy = 200;
    settings.enabledFamilies = s.families;
    return settings;
}

// Keyed by atomic number, so an element listed twice would collapse into one entry; the caller's
// size check then shows a mismatch if another element is missing.
std::map<int, double> MassFractions(const Composition& c)
{
    std::map<int, double> m;
    for (const auto& e : c.elements)
        m[e.atomicNumber] = e.massFraction;
    return m;
}

class RoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(RoundTrip, RenderedThinFilmsQuantifyBack)
{
    const int method = GetParam();
    const auto info = EdsAxis();
    for (const auto& s : kSpecimens) {
        SimulationParameters p;
        // A seed other than 0 draws Poisson noise, and fixing it makes every run see the same
        // counts.
        p.seed = 42;
        p.lineCounts = 2e6;
        p.backgroundCounts = 5e5;
        auto settings = SettingsFor(s, method);
        auto counts = SimulateThinFilmSpectrum(settings.kfactorDb, info, 2048, s.massFractions, p);
        const EdxQuantifier quantifier(settings, {info, 2048});
        const auto results = quantifier(FloatRef(counts, info), true, 0.0f);
        const auto found = MassFractions(results.composition);
        ASSERT_EQ(found.size(), s.massFractions.size()) << s.name;
        double sum = 0;
        for (const auto& [z, c] : s.massFractions) {
            // The tolerance is 3 % of the fraction but never tighter than 0.006: iron at 0.8 may
            // be off by 0.024, nickel at 0.2 by 0.006, and a smaller fraction would still get
            // 0.006.
            EXPECT_NEAR(found.at(z), c, 0.03 * std::max(c, 0.2)) << s.name << " Z=" << z << " method " << method;
            sum += found.at(z);
        }
        // Far tighter than the per-element tolerance, because normalisation fixes the sum however
        // the fit shares out the counts.
        EXPECT_NEAR(sum, 1.0, 1e-9);
        EXPECT_EQ(results.background.size(), 2048u);
        EXPECT_FALSE(results.lineIdentifiers.empty());
        // The background under each element's principal line: the channels within ±2σ of it.
        for (const auto& c : results.composition.elements) {
            // Each specimen enables one family per element, so the first family is the one whose
            // principal line was quantified.
            const auto family = *c.families.begin();
            const double e = settings.atomicInfo.EdgeEnergy(c.atomicNumber, PrincipalLine(settings.atomicInfo, c.atomicNumber, family));
            const double sigma = Sigma(e, *info.acquisition.edx);
            // Recomputed from the returned background by channel centres. The centre is taken as
            // (j + 0.5) times the dispersion without an offset, so this holds only for an axis
            // that starts at 0.
            double want = 0;
            for (int j = 0; j < 2048; ++j)
                if (std::abs((j + 0.5) * info.dispersion - e) <= 2 * sigma)
                    want += results.background[static_cast<std::size_t>(j)];
            // Must come with the comparison below: at a sum of zero the relative tolerance would
            // vanish and two empty backgrounds would agree.
            EXPECT_GT(want, 0.0) << s.name << " Z=" << c.atomicNumber;
            EXPECT_NEAR(c.netBackground, want, 1e-9 * want) << s.name << " Z=" << c.atomicNumber;
        }
    }
}

// Each value arrives through GetParam and becomes backgroundMethod, so the whole specimen table
// runs once per method.
INSTANTIATE_TEST_SUITE_P(BackgroundMethods, RoundTrip, ::testing::Values(1, 2));

TEST(Quantifier, ScalingCountsKeepsTheComposition)
{
    const auto info = EdsAxis();
    const auto& s = kSpecimens[2];
    SimulationParameters p;
    p.seed = 7;
    auto settings = SettingsFor(s, 1);
    auto counts = SimulateThinFilmSpectrum(settings.kfactorDb, info, 2048, s.massFractions, p);
    // Scaling the spectrum already drawn keeps its noise pattern, so differences between the two
    // results come from the fit and not from a second random draw.
    auto scaled = counts;
    for (auto& c : scaled)
        c *= 10.0f;
    const EdxQuantifier quantifier(settings, {info, 2048});
    const auto a = quantifier(FloatRef(counts, info), true, 0.0f).composition;
    const auto b = quantifier(FloatRef(scaled, info), true, 0.0f).composition;
    ASSERT_EQ(a.elements.size(), b.elements.size());
    for (std::size_t i = 0; i < a.elements.size(); ++i) {
        // The Poisson weights and the peak clipping of the background see ten times the counts
        // as ten times more certain, so the values agree to well within their errors only.
        EXPECT_NEAR(a.elements[i].massFraction, b.elements[i].massFraction, 1e-3);
        EXPECT_NEAR(a.elements[i].atomicFraction, b.elements[i].atomicFraction, 1e-3);
        EXPECT_NEAR(b.elements[i].netIntensity, 10 * a.elements[i].netIntensity, 5e-3 * b.elements[i].netIntensity);
        // Ten times the counts: errors shrink by about √10.
        EXPECT_LT(b.elements[i].massFractionError, a.elements[i].massFractionError);
    }
}

TEST(Quantifier, AbsorptionCorrectionTendsToOneAndGrowsWithThickness)
{
    const auto& s = kSpecimens[1];   // Al2O3: O K is strongly absorbed
    auto settings = SettingsFor(s, 1);
    settings.matrixCorrection = MatrixCorrection::Absorption;
    // The thicknesses must stay in ascending order, since each correction has to exceed the one
    // before. The first, 1e-12, is practically no specimen and is held to 1 instead.
    double previous = 0;
    for (double thickness : {1e-12, 20e-9, 100e-9, 300e-9}) {
        auto info = EdsAxis();
        // Thickness and density travel in the axis record, which goes to both the simulator and
        // the quantifier, so the record is rebuilt on each pass.
        info.acquisition.thickness = thickness;
        info.acquisition.density = 3.95;
        SimulationParameters p;
        auto counts = SimulateThinFilmSpectrum(settings.kfactorDb, info, 2048, s.massFractions, p);
        const EdxQuantifier quantifier(settings, {info, 2048});
        const auto c = quantifier(FloatRef(counts, info), true, 0.0f).composition;
        const auto oxygen = std::find_if(c.elements.begin(), c.elements.end(), [](const Constituent& e) { return e.atomicNumber == 8; });
        ASSERT_NE(oxygen, c.elements.end());
        if (thickness < 1e-9)
            EXPECT_NEAR(oxygen->absorptionCorrection, 1.0, 1e-4);
        else
            EXPECT_GT(oxygen->absorptionCorrection, previous);
        previous = oxygen->absorptionCorrection;
        // With the correction the thick specimen still quantifies right.
        EXPECT_NEAR(oxygen->massFraction, 0.4707, 0.015) << thickness;
    }
    // Growth alone could be negligible; at the last thickness, 300 nm, the correction must be
    // substantial.
    EXPECT_GT(previous, 1.2);
}

TEST(Quantifier, BadInputRaisesClearErrors)
{
    const auto& s = kSpecimens[0];
    auto settings = SettingsFor(s, 2);
    auto info = EdsAxis();
    // NaN needs its own case: every ordered comparison with it is false, so a plain test for
    // dispersion <= 0 would let it through.
    for (double dispersion : {0.0, -1.0, std::nan("")}) {
        auto bad = info;
        bad.dispersion = dispersion;
        EXPECT_THROW(EdxQuantifier(settings, {bad, 2048}), std::invalid_argument) << dispersion;
    }
    auto outside = settings;
    // The axis ends near 20 keV, so this window holds no channel at all.
    outside.backgroundWindows = {{50000, 60000}};
    EXPECT_THROW(EdxQuantifier(outside, {info, 2048}), std::invalid_argument);
    auto reversed = settings;
    reversed.backgroundWindows = {{3000, 2000}};
    EXPECT_THROW(EdxQuantifier(reversed, {info, 2048}), std::invalid_argument);
    std::vector<float> shortSpectrum(1000, 1.0f);
    // Construction succeeds here; a spectrum of 1000 channels against the 2048 prepared for can
    // only be noticed at the call.
    const EdxQuantifier quantifier(settings, {info, 2048});
    EXPECT_THROW(quantifier(FloatRef(shortSpectrum, info), true, 0.0f), std::invalid_argument);
}

TEST(Quantifier, EmptyOrDegenerateFitsGiveZerosNotNaN)
{
    const auto info = EdsAxis();
    // No counts at all.
    auto settings = SettingsFor(kSpecimens[0], 0);
    std::vector<float> zeros(2048, 0.0f);
    const auto empty = EdxQuantifier(settings, {info, 2048})(FloatRef(zeros, info), true, 0.0f).composition;
    // With no intensity to normalise by, a plain division would be 0 / 0; the fractions must be
    // exactly 0 instead.
    for (const auto& e : empty.elements) {
        EXPECT_EQ(e.massFraction, 0.0);
        EXPECT_EQ(e.atomicFraction, 0.0);
        EXPECT_FALSE(std::isnan(e.massFractionError));
    }
    // The same line twice: coincident peaks.
    settings.lineIdentifiers = {LineIdentifier(30, KA1, 6403.8), LineIdentifier(31, KA1, 6403.8)};
    SimulationParameters p;
    auto counts = SimulateThinFilmSpectrum(settings.kfactorDb, info, 2048, kSpecimens[0].massFractions, p);
    const auto r = EdxQuantifier(settings, {info, 2048})(FloatRef(counts, info), true, 0.0f);
    for (const auto& e : r.composition.elements) {
        EXPECT_FALSE(std::isnan(e.massFraction));
        EXPECT_GE(e.massFraction, 0.0);
    }
}

TEST(Quantifier, RemeasuresAShiftedCalibration)
{
    const auto truth = EdsAxis();
    const auto& s = kSpecimens[2];
    auto settings = SettingsFor(s, 1);
    SimulationParameters p;
    p.lineCounts = 5e6;
    auto counts = SimulateThinFilmSpectrum(settings.kfactorDb, truth, 2048, s.massFractions, p);
    // The spectrum is read with a calibration that is 15 eV off and 1 % too narrow.
    auto assumed = truth;
    // Both errors lie inside the search ranges set below, 15 of 20 eV and 1 of 3 %. Together they
    // put copper's K-alpha line near 8048 eV about 95 eV too low (80 from the dispersion, 15 from
    // the offset).
    assumed.offset = truth.offset - 15.0;
    assumed.dispersion = truth.dispersion * 0.99;
    settings.remeasureOffsetRange = 20.0;
    settings.remeasureDispersionRange = 0.03;
    settings.remeasureSignificance = 4.0;
    const auto r = EdxQuantifier(settings, {assumed, 2048})(FloatRef(counts, assumed), true, 0.0f);
    EXPECT_NEAR(r.info.offset, truth.offset, 3.0);
    EXPECT_NEAR(r.info.dispersion, truth.dispersion, 0.01);
    // The assumed axis still carries the stop energy copied from the true one, so the returned end
    // must follow from the remeasured offset and dispersion.
    EXPECT_NEAR(r.info.stop_energy, r.info.offset + 2048 * r.info.dispersion, 1e-9);
}

TEST(Backgrounds, MultiPolyFollowsAPolynomialContinuum)
{
    const auto info = EdsAxis(1000);
    std::vector<float> counts(1000);
    for (int j = 0; j < 1000; ++j) {
        const double e = (j + 0.5) * 10.0;
        counts[j] = static_cast<float>(100.0 + 0.01 * e - 1e-6 * e * e);
    }
    std::unique_ptr<BackgroundFitter> fitter(CreateBackgroundMultiPoly(info, 1000, {{500, 1500}, {4000, 5000}, {8000, 9500}}, 2, 0));
    const float* b = fitter->Background(counts.data());
    // These channels lie at 5, 3005 and 9995 eV, outside all three windows, so the fit is tested
    // where it extrapolates or bridges a gap, not where it was given data.
    for (int j : {0, 300, 999})
        EXPECT_NEAR(b[j], counts[j], 1e-2) << j;
    EXPECT_THROW(CreateBackgroundMultiPoly(info, 1000, {}, 2, 1), std::invalid_argument);
    EXPECT_THROW(CreateBackgroundMultiPoly(info, 1000, {{20000, 30000}}, 2, 1), std::invalid_argument);
}

TEST(Backgrounds, ModeledFollowsTheContinuumUnderPeaks)
{
    const auto info = EdsAxis();
    SimulationParameters p;
    p.lineCounts = 0;
    auto continuum = SimulateThinFilmSpectrum(KfactorDb{AtomicInfo()}, info, 2048, {{26, 1.0}}, p);
    // Only the line counts change between the two simulations, so the first spectrum is the
    // continuum that lies under the peaks of the second.
    p.lineCounts = 1e6;
    auto withPeaks = SimulateThinFilmSpectrum(KfactorDb{AtomicInfo()}, info, 2048, {{26, 1.0}}, p);
    std::unique_ptr<ModeledBackgroundFitter> fitter(CreateBackgroundModeled(info, 2048, AtomicInfo(), 200, {}, 2, nullptr));
    const float* b = fitter->Background(withPeaks.data());
    for (int j : {100, 640 /* Fe Ka */, 1500})
        EXPECT_NEAR(b[j], continuum[j], 0.05 * continuum[j] + 1.0) << j;
    EXPECT_EQ(b[5], 0.0f);   // below the begin energy
}

// The peak-clipped continuum fit for every number of terms and for channel counts that leave 0 to 3
// channels beyond a multiple of four, on a short axis too: against the continuum the spectrum was
// simulated with (which the fit's model can follow exactly), each keV of the axis within 2 % and
// three counting errors.
TEST(Backgrounds, ModeledClippingFollowsTheSimulatedContinuumWithEveryNumberOfTerms)
{
    const AtomicInfo atomic;
    const KfactorDb db(atomic);
    // 333 channels end the axis at 3330 eV, which leaves iron's K lines off it.
    for (const int channels : {2048, 2049, 2050, 2051, 333})
        for (int terms = 1; terms <= 5; ++terms) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << terms << " terms");
            const auto info = EdsAxis(channels);
            SimulationParameters p;
            p.seed = 7 + static_cast<unsigned>(terms);
            auto counts = SimulateThinFilmSpectrum(db, info, channels, {{14, 0.5}, {26, 0.5}}, p);
            // The same parameters without noise or lines give the expected continuum; they may be
            // changed only after the noisy spectrum has been drawn.
            p.seed = 0;
            p.lineCounts = 0;
            const auto continuum = SimulateThinFilmSpectrum(db, info, channels, {{14, 0.5}, {26, 0.5}}, p);
            std::unique_ptr<ModeledBackgroundFitter> fitter(CreateBackgroundModeled(info, channels, atomic, 200, {}, terms, nullptr));
            const float* got = fitter->Background(counts.data());
            for (int j = 0; j < 20; ++j)
                EXPECT_EQ(got[j], 0.0f) << "channel " << j << " lies below the begin energy";
            // Sums over blocks of 100 channels even out the noise of single channels. The last
            // block is cut at the axis end: with 333 channels it starts at 320 and holds 13.
            for (int first = 20; first < channels; first += 100) {
                double fitted = 0, truth = 0;
                for (int j = first; j < std::min(channels, first + 100); ++j) {
                    fitted += got[j];
                    truth += continuum[static_cast<std::size_t>(j)];
                }
                // For a block of 10000 expected counts the allowance is 200 + 300 = 500; in sparse
                // blocks the counting term dominates.
                EXPECT_NEAR(fitted, truth, 0.02 * truth + 3 * std::sqrt(truth)) << "channels " << first << " to " << first + 99;
            }
        }
}

} // namespace

} // namespace QuantifierTest
