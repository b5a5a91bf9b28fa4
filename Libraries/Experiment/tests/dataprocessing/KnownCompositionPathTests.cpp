// Spectra rendered from known mass fractions through the path of the spectrum quantification: the
// settings models, the summed-spectra processing (identification, deconvolution lines, families,
// quantifier settings), the quantifier as the engine runs it and the lines the engine reports for
// the export. With automatic identification and with the elements chosen by hand.

#include "DataProcessing/SumSpectraProcessing.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "SpectrumQuantification.h"
#include "SpectrumSimulation.h"

#include "BrixLib/BackgroundMethod.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace KnownCompositionPathTests {

namespace Brix = Qyr::Imaging::Brix;
namespace DP = Qyr::Oskel::DataProcessing;
namespace DM = Qyr::Oskel::DataModel;
using DP::Testing::EdsInfo;
using DP::Testing::g_channels;
using Qyr::Oskel::Threading::BackgroundWorker;

struct Row {
    const char* name;
    std::map<int, double> truth;
};

const Row kRows[] = {
    {"Al Fe (no overlap)", {{13, 0.30}, {26, 0.70}}},
    {"SiO2 with Cu", {{8, 0.40}, {14, 0.35}, {29, 0.25}}},
    {"MoS2 (Mo L on S K)", {{16, 0.4006}, {42, 0.5994}}},
    {"PbS (Pb M on S K)", {{16, 0.1340}, {82, 0.8660}}},
    {"Mn Fe (Mn K-beta on Fe K-alpha)", {{25, 0.30}, {26, 0.70}}},
    {"Fe Co (Fe K-beta on Co K-alpha)", {{26, 0.60}, {27, 0.40}}},
    {"BaTiO3 (Ba L on Ti K)", {{8, 0.2058}, {22, 0.2053}, {56, 0.5889}}},
    {"Fe with 2 % Cr", {{24, 0.02}, {26, 0.98}}},
};

// What the summed-spectra processing hands to the quantification.
struct Delivery {
    Brix::EdxQuantifier::Settings settings;
    std::vector<Brix::LineIdentifier> lines;
    Qyr::Imaging::Fit fit;
};

class KnownCompositionPath : public ::testing::TestWithParam<bool> {
protected:
    BackgroundWorker owner{"KnownCompositionOwner"};
};

// Each composition within 0.03 of the truth, nothing invented above 1 %, no fitted line with a
// negative intensity, and the reported lines exactly of the family each element was quantified by,
// with its k-factor and with the principal line's counts equal to the element's net intensity.
TEST_P(KnownCompositionPath, CompositionAndReportedLinesFollowTheTruth)
{
    const bool automatic = GetParam();
    const auto info = EdsInfo();
    const Brix::AtomicInfo atomic;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        DM::SpectrumQuantificationSettingsModel model(owner);
        auto& table = model.GetPeriodicTableModel();
        auto& options = model.GetQuantificationOptionsModel();
        options.SetBackgroundMethod(Brix::BackgroundMethod::Empirical);
        options.SetBgMethodModeled(false);
        table.SetAutoIDEnabled(automatic);
        if (!automatic)
            for (const auto& [z, w] : row.truth)
                table.SetElementSelected(z, true);

        std::mutex mutex;
        std::optional<Delivery> delivery;
        DP::SumSpectraProcessing chain(owner, model);
        fastsignals::scoped_connection connection = chain.ConnectSumSpectraProcessed(
            [&](const auto&, const auto& settings, const auto& lines, const auto& fit, const auto&, const auto&,
                const auto&) {
                std::lock_guard lock(mutex);
                delivery = Delivery{settings, lines, fit};
            });
        Brix::SimulationParameters parameters;
        parameters.lineCounts = 2e6;
        parameters.backgroundCounts = 4e5;
        parameters.seed = 3;
        const auto counts = Brix::SimulateThinFilmSpectrum(Brix::KfactorDb(atomic), info, g_channels, row.truth, parameters);
        chain.AddUpdateSpectra(1, counts, info, {});
        chain.Wait();
        owner.Wait();
        std::lock_guard lock(mutex);
        ASSERT_TRUE(delivery.has_value());

        // The engine's run: the settings for the fit, the quantifier, the reported lines.
        const Brix::EdxQuantifier quantifier(DP::QuantifierSettingsFor(delivery->settings, delivery->fit),
                                             {info, g_channels});
        std::vector<float> values = counts;
        Qyr::Imaging::Spectrum::spectrum_ref spectrum;
        spectrum.data = values.data();
        spectrum.encoding = Qyr::Imaging::Spectrum::Float32;
        spectrum.bin_count = g_channels;
        spectrum.info = info;
        const auto results = quantifier(spectrum, true, 0.0f);
        const auto reported = DP::QuantifiedLines(delivery->lines, results);

        std::string got;
        for (const auto& e : results.composition.elements)
            got += atomic.Symbol(e.atomicNumber) + " " + std::to_string(e.massFraction).substr(0, 5) + "  ";
        std::set<int> quantified;
        for (const auto& e : results.composition.elements) {
            quantified.insert(e.atomicNumber);
            const auto truth = row.truth.find(e.atomicNumber);
            if (truth == row.truth.end()) {
                EXPECT_LE(e.massFraction, 0.01) << "invented Z=" << e.atomicNumber << ": " << got;
                continue;
            }
            EXPECT_NEAR(e.massFraction, truth->second, 0.03) << "Z=" << e.atomicNumber << ": " << got;
            ASSERT_EQ(e.families.size(), 1u);
            const Brix::AtomicShellFamily family = *e.families.begin();
            int lines = 0;
            bool principal = false;
            for (const auto& line : reported) {
                if (line.atomicNumber != e.atomicNumber)
                    continue;
                ++lines;
                EXPECT_EQ(line.family(), family) << line.FullLine(1);
                EXPECT_EQ(line.kfactor, e.kfactor) << line.FullLine(1);
                EXPECT_GE(line.peak.height, 0.0) << line.FullLine(1);
                if (line.lineId == Brix::PrincipalLine(atomic, e.atomicNumber, family)) {
                    principal = true;
                    EXPECT_NEAR(line.intensity(info.dispersion), e.netIntensity, 1e-6 * e.netIntensity);
                }
            }
            EXPECT_GT(lines, 0) << "no reported line of Z=" << e.atomicNumber;
            EXPECT_TRUE(principal) << "no principal line of Z=" << e.atomicNumber;
        }
        for (const auto& [z, w] : row.truth)
            EXPECT_TRUE(quantified.count(z)) << "missing Z=" << z << ": " << got;
        for (const auto& line : reported)
            EXPECT_TRUE(quantified.count(line.atomicNumber)) << line.FullLine(1);
        for (const auto& line : results.lineIdentifiers)
            EXPECT_GE(line.peak.height, 0.0) << "Z=" << line.atomicNumber << " " << line.FullLine(1);
    }
}

INSTANTIATE_TEST_SUITE_P(Elements, KnownCompositionPath, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Automatic" : "ByHand"; });

} // namespace KnownCompositionPathTests
