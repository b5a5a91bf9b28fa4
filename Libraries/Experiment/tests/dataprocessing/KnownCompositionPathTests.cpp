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
#include "Metadata/Metadata.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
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

    // The settings models with the background the host sets, automatic identification or the
    // elements of `chosen`; the summed-spectra processing of the counts with the metadata; the
    // quantifier as the engine runs it on what the processing delivers, and the lines it reports.
    struct Run {
        Brix::EdxQuantifier::Results results;
        std::vector<Brix::LineIdentifier> reported;
    };
    Run Quantify(const std::vector<float>& counts, const Qyr::Imaging::Spectrum::spectrum_info& info,
                 const Qyr::MetadataLib::Metadata& metadata, bool automatic, const std::set<int>& chosen)
    {
        DM::SpectrumQuantificationSettingsModel model(owner);
        auto& table = model.GetPeriodicTableModel();
        auto& options = model.GetQuantificationOptionsModel();
        options.SetBackgroundMethod(Brix::BackgroundMethod::Empirical);
        options.SetBgMethodModeled(false);
        table.SetAutoIDEnabled(automatic);
        if (!automatic)
            for (const int z : chosen)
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
        chain.AddUpdateSpectra(1, counts, info, metadata);
        chain.Wait();
        owner.Wait();
        std::lock_guard lock(mutex);
        if (!delivery) {
            ADD_FAILURE() << "nothing delivered";
            return {};
        }
        const Brix::EdxQuantifier quantifier(DP::QuantifierSettingsFor(delivery->settings, delivery->fit),
                                             {info, g_channels});
        std::vector<float> values = counts;
        Qyr::Imaging::Spectrum::spectrum_ref spectrum;
        spectrum.data = values.data();
        spectrum.encoding = Qyr::Imaging::Spectrum::Float32;
        spectrum.bin_count = g_channels;
        spectrum.info = info;
        Run run;
        run.results = quantifier(spectrum, true, 0.0f);
        run.reported = DP::QuantifiedLines(delivery->lines, run.results);
        return run;
    }
};

std::string Notes(const Brix::Composition& composition)
{
    std::string text;
    for (const auto& note : composition.notes)
        text += note + "\n";
    return text;
}

// Each composition within 0.03 of the truth, nothing invented above 1 %, no fitted line with a
// negative intensity, and the reported lines exactly of the family each element was quantified by,
// with its k-factor and with the principal line's counts equal to the element's net intensity.
// Nothing is said beside these compositions: every element asked for is quantified and nothing
// lies at the detector's lower limit.
TEST_P(KnownCompositionPath, CompositionAndReportedLinesFollowTheTruth)
{
    const bool automatic = GetParam();
    const auto info = EdsInfo();
    const Brix::AtomicInfo atomic;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Brix::SimulationParameters parameters;
        parameters.lineCounts = 2e6;
        parameters.backgroundCounts = 4e5;
        parameters.seed = 3;
        const auto counts = Brix::SimulateThinFilmSpectrum(Brix::KfactorDb(atomic), info, g_channels, row.truth, parameters);
        std::set<int> chosen;
        for (const auto& [z, w] : row.truth)
            chosen.insert(z);
        const Run run = Quantify(counts, info, {}, automatic, chosen);
        const auto& results = run.results;
        const auto& reported = run.reported;

        std::string got;
        for (const auto& e : results.composition.elements)
            got += atomic.Symbol(e.atomicNumber) + " " + std::to_string(e.massFraction).substr(0, 5) + "  ";
        EXPECT_TRUE(results.composition.notes.empty()) << Notes(results.composition);
        EXPECT_TRUE(results.composition.unquantified.empty());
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

struct LightRow {
    const char* name;
    double noise;                    // the detector's noise (eV); its lower limit lies at 4.5 times it
    std::map<int, double> truth;     // mass fractions (of the elements with X-ray lines)
    std::set<int> undecided;         // identified: the elements the composition lacks and its notes name
    std::set<int> unquantified;      // chosen by hand: the elements without a line above the limit
};

// B K 183 eV, C K 277 eV, N K 392 eV, O K 525 eV; lower limits 128.7, 202.5 and 270 eV.
const LightRow kLightRows[] = {
    {"B4C, 28.6 eV", 28.6, {{5, 0.7826}, {6, 0.2174}}, {}, {}},
    {"B4C, 45 eV (B below the limit)", 45.0, {{5, 0.7826}, {6, 0.2174}}, {5, 6}, {5}},
    {"BN, 45 eV (B below the limit)", 45.0, {{5, 0.4356}, {7, 0.5644}}, {5}, {5}},
    {"CaCO3, 45 eV", 45.0, {{6, 0.1200}, {8, 0.4796}, {20, 0.4004}}, {}, {}},
    {"SiC, 45 eV", 45.0, {{6, 0.2996}, {14, 0.7004}}, {}, {}},
    {"TiN, 60 eV", 60.0, {{7, 0.2263}, {22, 0.7737}}, {}, {}},
    {"PMMA, 60 eV (C at the limit)", 60.0, {{6, 0.6522}, {8, 0.3478}}, {6}, {}},
    {"Fe3C, 60 eV (C at the limit)", 60.0, {{6, 0.0669}, {26, 0.9331}}, {6}, {}},
    {"BN, 60 eV (B below the limit)", 60.0, {{5, 0.4356}, {7, 0.5644}}, {5}, {5}},
};

// Light elements rendered as the detector records them (from its lower limit, its zero peak, and
// the flank that its noise lifts above the limit of a line below it), the frames carrying the
// detector's noise, through the same path. Identified: the elements in `undecided` are not found
// and the composition's notes say that a line at the lower limit could not be identified, naming
// each of them; every other element is found within 0.03 of the truth renormalised to the found
// ones, nothing is invented, and without undecided elements there are no notes. Chosen by hand:
// the elements in `unquantified` are named as not quantified, with the reason, and the fractions
// of the others lie within 0.03 of the truth renormalised to them; without such elements there
// are no notes.
TEST_P(KnownCompositionPath, LightElementsAtTheDetectorsLowerLimitAreSaid)
{
    const bool automatic = GetParam();
    const Brix::AtomicInfo atomic;
    for (const LightRow& row : kLightRows) {
        SCOPED_TRACE(row.name);
        auto info = EdsInfo();
        info.acquisition.edx->electronic_noise = row.noise;
        Qyr::MetadataLib::Metadata metadata;
        auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
        detector->DetectorName = "EDS";
        detector->Dispersion = info.dispersion;
        detector->OffsetEnergy = info.offset;
        detector->ElectronicsNoise = row.noise;
        detector->ElevationAngle = info.acquisition.edx->detectors.front().elevation;
        metadata.Detectors.push_back(std::move(detector));

        Brix::SimulationParameters parameters;
        parameters.lineCounts = 2e6;
        parameters.backgroundCounts = 4e5;
        parameters.zeroPeakCounts = 4e5;
        parameters.beginEnergy = 4.5 * row.noise;
        parameters.flanksBelowBegin = true;
        parameters.seed = 3;
        Brix::KfactorDb database(atomic);
        std::set<int> chosen;
        for (const auto& [z, w] : row.truth)
            chosen.insert(z);
        // The section's cross-sections: those of the options model.
        parameters.crossSectionMethod = static_cast<int>(
            DM::SpectrumQuantificationSettingsModel(owner).GetQuantificationOptionsModel().IonizationCrossSectionModel());
        const auto counts = Brix::SimulateThinFilmSpectrum(database, info, g_channels, row.truth, parameters);
        const Run run = Quantify(counts, info, metadata, automatic, chosen);
        const Brix::Composition& composition = run.results.composition;
        const std::string notes = Notes(composition);

        const std::set<int>& left = automatic ? row.undecided : row.unquantified;
        std::set<int> named;
        for (const auto& u : composition.unquantified)
            named.insert(u.atomicNumber);
        double rest = 0;
        for (const auto& [z, w] : row.truth)
            if (!left.count(z))
                rest += w;
        std::string got;
        std::set<int> found;
        for (const auto& e : composition.elements) {
            got += atomic.Symbol(e.atomicNumber) + " " + std::to_string(e.massFraction).substr(0, 5) + "  ";
            if (e.massFraction > 0.01)
                found.insert(e.atomicNumber);
        }
        for (const auto& [z, w] : row.truth) {
            const std::string symbol = atomic.Symbol(z);
            const bool present = found.count(z) != 0;
            EXPECT_EQ(present, !left.count(z)) << symbol << ": " << got << "\n" << notes;
            if (!left.count(z)) {
                for (const auto& e : composition.elements) {
                    if (e.atomicNumber == z) {
                        EXPECT_NEAR(e.massFraction, w / rest, 0.03) << symbol << ": " << got;
                    }
                }
                continue;
            }
            if (automatic) {
                EXPECT_NE(notes.find("could not be identified"), std::string::npos) << notes;
                EXPECT_NE(notes.find(symbol + " "), std::string::npos) << symbol << " not named: " << notes;
            } else {
                EXPECT_TRUE(named.count(z)) << symbol << " not named as not quantified: " << notes;
                EXPECT_NE(notes.find(symbol + " is not quantified: its K line"), std::string::npos) << notes;
                EXPECT_NE(notes.find("lies below the begin energy"), std::string::npos) << notes;
                EXPECT_NE(notes.find("normalised without"), std::string::npos) << notes;
            }
        }
        for (const int z : found)
            EXPECT_TRUE(row.truth.count(z)) << "invented " << atomic.Symbol(z) << ": " << got;
        if (automatic) {
            EXPECT_TRUE(named.empty()) << notes;
        }
        if (left.empty()) {
            EXPECT_TRUE(composition.notes.empty()) << notes;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Elements, KnownCompositionPath, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Automatic" : "ByHand"; });

} // namespace KnownCompositionPathTests
