// The EDS quantification's error bars against counting statistics worked out by hand. A spectrum
// without continuum, whose elements' peaks lie far apart, holds N_e counts of element e: the
// Poisson error of its net intensity is sqrt(N_e), its relative error r_e = 1 / sqrt(N_e). A
// fraction f_e = u_e / sum(u) (u_e the intensity times the k-factor, divided by the atomic weight
// for atomic fractions) then has the first-order error
//     s_e^2 = (r_e f_e (1 - f_e))^2 + sum over j != e of (r_j f_j f_e)^2,
// for two elements f_1 f_2 sqrt(r_1^2 + r_2^2). The counts are summed here from the spectrum
// itself, between the midpoints of neighbouring elements' lines; the fit uses the channels within
// a few widths of each line, which hold all but a few parts in a thousand of them (3 % allows
// for a fit over two widths either side).
#include "BrixLib/Quantifier.h"
#include "BrixLib/Simulation.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace QuantifierErrorsTest {

using namespace Qyr::Imaging::Brix;
using BrixTest::EdsAxis;
using BrixTest::FloatRef;

struct Case
{
    const char* name;
    std::map<int, double> massFractions;
    double lineCounts;
    unsigned seed;   // 0: the expected counts; otherwise Poisson-sampled
};

// The first-order error of fraction e from the relative errors of every intensity.
double PropagatedError(const std::vector<double>& fractions, const std::vector<double>& relative, std::size_t e)
{
    double s = std::pow(relative[e] * fractions[e] * (1.0 - fractions[e]), 2);
    for (std::size_t j = 0; j < fractions.size(); ++j)
        if (j != e)
            s += std::pow(relative[j] * fractions[j] * fractions[e], 2);
    return std::sqrt(s);
}

TEST(QuantifierErrors, TheErrorsAreTheCountingStatisticsOfEachElementsPeaks)
{
    // Oxygen K (525 eV), magnesium K (1254 eV), silicon K (1740 eV) and sulphur K (2307 eV): no
    // other lines above 200 eV, and at least 480 eV, ten peak widths, between neighbours; a detector
    // without escape peaks (sulphur's would lie 42 eV above oxygen's K line).
    const Case cases[] = {
        {"SiO2, 2e6 counts", {{8, 0.5326}, {14, 0.4674}}, 2e6, 0},
        {"SiO2, 2e4 counts", {{8, 0.5326}, {14, 0.4674}}, 2e4, 0},
        {"10 % O in Si, 2e5 counts", {{8, 0.1}, {14, 0.9}}, 2e5, 0},
        {"O, Mg and S, 1e6 counts", {{8, 0.3}, {12, 0.3}, {16, 0.4}}, 1e6, 0},
        {"SiO2, 2e6 counts with Poisson noise", {{8, 0.5326}, {14, 0.4674}}, 2e6, 11},
    };
    const auto info = EdsAxis();
    const int channels = 2048;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdxQuantifier::Settings settings;
        settings.backgroundMethod = 0;
        settings.beginEnergy = 200;
        settings.response = DetectorResponse::None();
        for (const auto& [z, fraction] : c.massFractions)
            settings.enabledFamilies.push_back({z, K, true});
        SimulationParameters parameters;
        parameters.response = settings.response;
        parameters.lineCounts = c.lineCounts;
        parameters.backgroundCounts = 0;
        parameters.beginEnergy = settings.beginEnergy;
        parameters.seed = c.seed;
        auto counts = SimulateThinFilmSpectrum(settings.kfactorDb, info, channels, c.massFractions, parameters);

        // Each element's counts: from the midpoint below its K alpha line to the midpoint above.
        std::vector<int> elements;
        std::vector<double> lineEnergy;
        for (const auto& [z, fraction] : c.massFractions) {
            elements.push_back(z);
            lineEnergy.push_back(settings.atomicInfo.EdgeEnergy(z, PrincipalLine(settings.atomicInfo, z, K)));
        }
        std::vector<double> relative(elements.size());
        for (std::size_t e = 0; e < elements.size(); ++e) {
            const double low = e == 0 ? settings.beginEnergy : (lineEnergy[e - 1] + lineEnergy[e]) / 2;
            const double high = e + 1 == elements.size() ? info.stop_energy : (lineEnergy[e] + lineEnergy[e + 1]) / 2;
            double total = 0;
            for (int j = 0; j < channels; ++j) {
                const double centre = info.offset + (j + 0.5) * info.dispersion;
                if (centre >= low && centre < high)
                    total += counts[static_cast<std::size_t>(j)];
            }
            ASSERT_GT(total, 100.0) << "Z=" << elements[e];
            relative[e] = 1.0 / std::sqrt(total);
        }

        const EdxQuantifier quantifier(settings, {info, channels});
        const auto results = quantifier(FloatRef(counts, info), false, 0.0f);
        ASSERT_EQ(results.composition.elements.size(), elements.size());
        std::vector<double> mass, atomic;
        for (const int z : elements) {
            const auto found = std::find_if(results.composition.elements.begin(), results.composition.elements.end(),
                                            [z](const Constituent& k) { return k.atomicNumber == z; });
            ASSERT_NE(found, results.composition.elements.end()) << "Z=" << z;
            mass.push_back(found->massFraction);
            atomic.push_back(found->atomicFraction);
        }
        for (std::size_t e = 0; e < elements.size(); ++e) {
            const Constituent& k = *std::find_if(results.composition.elements.begin(), results.composition.elements.end(),
                                                 [&](const Constituent& x) { return x.atomicNumber == elements[e]; });
            SCOPED_TRACE("Z=" + std::to_string(elements[e]));
            // The fractions themselves come back (the spectrum is the model's own).
            EXPECT_NEAR(k.massFraction, c.massFractions.at(elements[e]), 0.01);
            const double massError = PropagatedError(mass, relative, e);
            const double atomicError = PropagatedError(atomic, relative, e);
            ASSERT_GT(massError, 0.0);
            EXPECT_NEAR(k.massFractionError, massError, 0.03 * massError);
            EXPECT_NEAR(k.atomicFractionError, atomicError, 0.03 * atomicError);
        }
    }
}

// A hundred times the counts makes every error ten times smaller, whatever the composition.
TEST(QuantifierErrors, ErrorsFallWithTheSquareRootOfTheCounts)
{
    const std::map<int, double> fractions{{8, 0.4}, {16, 0.6}};
    const auto info = EdsAxis();
    EdxQuantifier::Settings settings;
    settings.backgroundMethod = 0;
    settings.beginEnergy = 200;
    settings.enabledFamilies = {{8, K, true}, {16, K, true}};
    const EdxQuantifier quantifier(settings, {info, 2048});
    std::vector<std::vector<double>> errors;
    for (const double lineCounts : {1e4, 1e6}) {
        SimulationParameters parameters;
        parameters.lineCounts = lineCounts;
        parameters.backgroundCounts = 0;
        auto counts = SimulateThinFilmSpectrum(settings.kfactorDb, info, 2048, fractions, parameters);
        const auto results = quantifier(FloatRef(counts, info), false, 0.0f);
        std::vector<double> row;
        for (const auto& k : results.composition.elements) {
            row.push_back(k.massFractionError);
            row.push_back(k.atomicFractionError);
        }
        errors.push_back(row);
    }
    ASSERT_EQ(errors[0].size(), 4u);
    ASSERT_EQ(errors[1].size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_GT(errors[1][i], 0.0);
        EXPECT_NEAR(errors[0][i] / errors[1][i], 10.0, 0.05) << "error " << i;
    }
}

} // namespace QuantifierErrorsTest
