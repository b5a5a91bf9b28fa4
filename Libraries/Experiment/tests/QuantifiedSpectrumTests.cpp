#include "Features/EDSFeature.h"
#include "Features/FeatureNetwork.h"
#include "Features/SpectroscopyFeatures.h"
#include "Spectra/QuantifiedSpectrum.h"
#include "TestExperiment.h"

#include "Exporting/PlotExport.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Threading/BackgroundWorker.h"
#include "Widgets/PlotSeries.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace QuantifiedSpectrumTesting {

using namespace Qyr::Oskel::DataModel;
using Qyr::MetadataLib::Metadata;
using Qyr::Oskel::DataProcessing::SharedSpectrum;
namespace fs = std::filesystem;

const Qyr::Imaging::Brix::AtomicInfo& Atomic()
{
    static const Qyr::Imaging::Brix::AtomicInfo atomic;
    return atomic;
}

// 20 float channels of 10 eV from 0 eV holding 1, 2, ..., 20.
SharedSpectrum Ramp(double dispersion = 10.0)
{
    std::vector<float> values(20);
    for (int i = 0; i < 20; ++i)
        values[i] = static_cast<float>(i + 1);
    Qyr::Imaging::Spectrum::spectrum_ref ref;
    ref.data = values.data();
    ref.encoding = Qyr::Imaging::Spectrum::Float32;
    ref.bin_count = 20;
    ref.info.dispersion = dispersion;
    ref.info.offset = 0.0;
    ref.info.stop_energy = 20 * dispersion;
    return SharedSpectrum(ref);
}

// A record whose EDS detector begins at `beginEnergy` eV (the low-energy cut-off).
Metadata WithBeginEnergy(int beginEnergy)
{
    Metadata record;
    auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
    detector->DetectorName = "EDS";
    detector->BeginEnergy = beginEnergy;
    detector->Dispersion = 10.0;
    detector->OffsetEnergy = 0.0;
    detector->ElectronicsNoise = 30.0;
    detector->Enabled = true;
    record.Detectors.push_back(std::move(detector));
    return record;
}

// The calibration is derived through a COM metadata object.
struct QuantifiedApartment {
    QuantifiedApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~QuantifiedApartment() { ::CoUninitialize(); }
};

std::vector<std::string> Lines(const fs::path& file);

struct QuantifiedSpectrumTest : ::testing::Test {
    QuantifiedApartment apartment;
    Qyr::Oskel::Threading::BackgroundWorker worker{"QuantifiedSpectrumTest"};
    Testing::TestExperiment experiment;
    fs::path folder = fs::temp_directory_path() /
                      ("quantified-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }

    std::unique_ptr<QuantifiedSpectrum> Make()
    {
        return std::make_unique<QuantifiedSpectrum>(experiment, worker, Atomic());
    }
};

TEST_F(QuantifiedSpectrumTest, StartsWithItsLabelsScalesAndFourPlots)
{
    auto spectrum = Make();
    EXPECT_EQ(spectrum->GetSeriesLabel(), L"EDS Spectrum");
    EXPECT_EQ(spectrum->GetXScale(), std::make_pair(std::wstring(L"Energy"), std::wstring(L"eV")));
    EXPECT_EQ(spectrum->GetYScale(), std::make_pair(std::wstring(L"Intensity"), std::wstring(L"Counts")));
    const wchar_t* labels[] = {L"Spectrum", L"Background", L"Modeled", L"Residual"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(spectrum->GetPlotLabel(i), labels[i]);
    // No spectroscopy feature: the first default colour, not registered anywhere.
    EXPECT_EQ(spectrum->GetSpectrumColor().IndexInColorManager(), -1);
    const auto first = SpectrumColorManager::DefaultSpectrumColors().front();
    EXPECT_EQ(spectrum->GetSpectrumColor().iGetMeasuredColor().g, first.g);

    const auto access = spectrum->GetPresenter()->Access();
    const auto plots = access->Plot().Plots();
    ASSERT_EQ(plots.size(), 4u);
    EXPECT_EQ(plots[0].kind, 1);
    EXPECT_TRUE(plots[0].flag);
    EXPECT_EQ(plots[0].rectangle.right(), 20000.0);
    EXPECT_EQ(plots[0].rectangle.left(), 0.0);
    EXPECT_EQ(plots[1].colorA, plots[1].colorB);
    EXPECT_FALSE(plots[2].colorB.isValid());
    EXPECT_FALSE(plots[3].flag);

    EXPECT_THROW(spectrum->SetPlotLabel(4, L"x"), std::out_of_range);
    EXPECT_THROW(spectrum->SetPlotLabel(-1, L"x"), std::out_of_range);
    EXPECT_EQ(spectrum->GetPlotLabel(3), L"Residual");
}

TEST_F(QuantifiedSpectrumTest, TakesItsColourFromTheFirstFeatureWithAManager)
{
    auto& network = experiment.GetFeatureNetwork();
    // A point-spectra feature of its own: its manager colours the spectrum.
    network.AddFeature(std::make_unique<PointSpectraFeature>(experiment, worker));
    auto plain = Make();
    EXPECT_EQ(plain->GetSpectrumColor().IndexInColorManager(), 0);
    EXPECT_EQ(network.GetFeaturesOfType<PointSpectraFeature>().front()->GetSpectrumColorManager()->GetNumberOfColorsUsed(), 1);

    // A stored single-channel EDS spectrum.
    auto context = std::make_unique<EDSFeatureContext>();
    context->spectra[Qyr::Oskel::Types::EdsSegmentType{0}] = experiment.CreateSpectrum();
    context->streams[Qyr::Oskel::Types::EdsSegmentType{0}] = experiment.CreateSpectrumStream(nullptr);
    context->summedSettings = std::make_unique<SpectrumQuantificationSettingsModel>(worker);
    network.AddFeature(std::make_unique<EDSFeature>(experiment, worker, std::move(context)));
    network.AddFeature(std::make_unique<SIFeature>(experiment, worker));
    auto* si = network.GetFeaturesOfType<SIFeature>().front();
    auto first = Make();
    auto second = Make();
    EXPECT_EQ(first->GetSpectrumColor().IndexInColorManager(), 0);
    EXPECT_EQ(second->GetSpectrumColor().IndexInColorManager(), 1);
    EXPECT_EQ(si->GetSpectrumColorManager()->GetNumberOfColorsUsed(), 2);
    EXPECT_EQ(network.GetFeaturesOfType<EDSFeature>().front()->GetSpectrumColorManager()->GetNumberOfColorsUsed(), 0);
    const auto palette = SpectrumColorManager::DefaultSpectrumColors();
    EXPECT_EQ(second->GetSpectrumColor().iGetMeasuredColor().r, palette[1].r);
    EXPECT_EQ(second->GetSpectrumColor().iGetMeasuredColor().g, palette[1].g);
}

TEST(QuantifiedSpectrumLabel, SeriesLabelFromMetadata)
{
    struct Row {
        const char* name;
        std::optional<std::string> detector;
        std::optional<std::wstring> property;
        std::optional<std::wstring> expected;
    };
    const Row rows[] = {
        {"no detector", std::nullopt, std::nullopt, std::nullopt},
        {"property wins", "GatanEels", L"Area 1", L"Spectra from Area 1"},
        {"segment of the lite detector", "ArdelG2Lite3", std::nullopt, L"Segment #3"},
        {"the lite name alone falls to the longer prefix", "ArdelG2Lite", std::nullopt, L"Segment #Lite"},
        {"segment", "ArdelG24", std::nullopt, L"Segment #4"},
        {"the bare prefix is no segment", "ArdelG2", std::nullopt, std::nullopt},
        {"peakor", "Peakor2", std::nullopt, L"Segment #2"},
        {"EELS", "GatanEels", std::nullopt, L"EELS Spectrum"},
        {"other detector", "HAADF", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        Metadata record;
        record.BinaryResult.Detector = row.detector;
        if (row.property)
            record.CustomProperties[L"Lumivo.Plot.Label"] = *row.property;
        EXPECT_EQ(SeriesLabelFromMetadata(record), row.expected) << row.name;
    }
    Metadata wrongKind;
    wrongKind.CustomProperties[L"Lumivo.Plot.Label"] = 3.0;
    EXPECT_THROW(SeriesLabelFromMetadata(wrongKind), std::bad_variant_access);
}

TEST_F(QuantifiedSpectrumTest, SetSpectrumLabelsTheSeriesAndKeepsTheLabelOtherwise)
{
    auto spectrum = Make();
    Metadata eels;
    eels.BinaryResult.Detector = "GatanEels";
    spectrum->SetSpectrum(Ramp(), eels);
    EXPECT_EQ(spectrum->GetSeriesLabel(), L"EELS Spectrum");
    spectrum->SetSpectrum(Ramp(), Metadata());
    EXPECT_EQ(spectrum->GetSeriesLabel(), L"EELS Spectrum");
    EXPECT_EQ(spectrum->GetData().bin_count, 20);
    EXPECT_EQ(spectrum->GetPresenter()->GetSpectrum().GetSpectrumRef().bin_count, 20);
}

TEST_F(QuantifiedSpectrumTest, CountStatistics)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        double dispersion;
        int beginEnergy;
        double low, high;
        bool counted;
        double minimum, maximum, total, mean, deviation;
    };
    // Channel c covers [10 c, 10 c + 10) and holds c + 1 counts.
    const Row rows[] = {
        // Cut-off at 40 eV: channel 4. Channels 4..9 (5..10 counts) over a range of 10 channels.
        {"cut-off and range-width divisor", 10.0, 40, 0.0, 100.0, true, 5, 10, 45, 4.5, std::sqrt(71.5 / 10)},
        {"reversed range", 10.0, 40, 100.0, 0.0, true, 5, 10, 45, 4.5, std::sqrt(71.5 / 10)},
        {"range below the cut-off", 10.0, 150, 0.0, 100.0, false, 0, 0, 0, 0, 0},
        {"empty range", 10.0, 0, 50.0, 50.0, false, 0, 0, 0, 0, 0},
        {"zero dispersion", 0.0, 0, 0.0, 100.0, false, 0, 0, 0, 0, 0},
        {"negative dispersion", -10.0, 0, 0.0, 100.0, false, 0, 0, 0, 0, 0},
        {"NaN dispersion", nan, 0, 0.0, 100.0, false, 0, 0, 0, 0, 0},
        {"range past the end", 10.0, 0, 150.0, 1e300, true, 16, 20, 90, 0, 0},
    };
    for (const auto& row : rows) {
        auto spectrum = Make();
        spectrum->SetSpectrum(Ramp(row.dispersion), WithBeginEnergy(row.beginEnergy));
        const auto stats = spectrum->GetCountStatistics({row.low, row.high});
        EXPECT_EQ(stats.rangeStart, std::min(row.low, row.high)) << row.name;
        EXPECT_EQ(stats.rangeEnd, std::max(row.low, row.high)) << row.name;
        EXPECT_EQ(stats.rangeWidth, std::fabs(row.high - row.low)) << row.name;
        EXPECT_TRUE(std::isfinite(stats.mean) && std::isfinite(stats.standardDeviation)) << row.name;
        EXPECT_EQ(stats.minimumCount, row.minimum) << row.name;
        EXPECT_EQ(stats.maximumCount, row.maximum) << row.name;
        EXPECT_EQ(stats.totalCount, row.total) << row.name;
        if (row.counted && row.high < 1e299) {
            EXPECT_DOUBLE_EQ(stats.mean, row.mean) << row.name;
            EXPECT_DOUBLE_EQ(stats.standardDeviation, row.deviation) << row.name;
        }
    }
    auto empty = Make();
    const auto stats = empty->GetCountStatistics({10.0, 20.0});
    EXPECT_EQ(stats.rangeWidth, 10.0);
    EXPECT_EQ(stats.totalCount, 0.0);
}

std::vector<std::string> Lines(const fs::path& file);

std::vector<std::string> Lines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(QuantifiedSpectrumTest, TextExportWritesFourFilesNamedAfterSeriesAndPlot)
{
    auto spectrum = Make();
    spectrum->SetSpectrum(Ramp(), WithBeginEnergy(0));
    std::vector<float> zeros(20, 0.0f);
    const Qyr::Imaging::Spectrum::spectrum_ref derived{zeros.data(), Qyr::Imaging::Spectrum::Float32, 20, {}};
    spectrum->SetDerived(derived, derived, derived);
    spectrum->Export((folder / "out").wstring(), Qyr::Oskel::Exporting::TXT, 1.0);
    for (const char* plot : {"Spectrum", "Background", "Modeled", "Residual"}) {
        const fs::path file = folder / (std::string("out-EDS Spectrum-") + plot + ".txt");
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(Lines(file).size(), 20u) << plot;
    }
    // Another type fails at the first file and writes nothing.
    EXPECT_THROW(spectrum->Export((folder / "csv").wstring(), Qyr::Oskel::Exporting::CSV, 1.0), std::runtime_error);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);
}

TEST_F(QuantifiedSpectrumTest, EmsaExportWritesTheMeasuredCurveOnly)
{
    auto spectrum = Make();
    spectrum->SetSpectrum(Ramp(), WithBeginEnergy(0));
    std::vector<float> zeros(20, 0.0f);
    const Qyr::Imaging::Spectrum::spectrum_ref derived{zeros.data(), Qyr::Imaging::Spectrum::Float32, 20, {}};
    spectrum->SetDerived(derived, derived, derived);
    spectrum->Export((folder / "out").wstring(), Qyr::Oskel::Exporting::MSA, 1.0);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "out-EDS Spectrum-Spectrum.msa");
    const auto lines = Lines(files[0]);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "#FORMAT      : EMSA/MAS Spectral Data File\r");
    // The measured values as they are, the channels below the cut-off included.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1\r"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "20\r"), lines.end());
}

TEST_F(QuantifiedSpectrumTest, LabelsFromMetadataNeverMoveTheFileToAnotherFolder)
{
    auto spectrum = Make();
    Metadata record = WithBeginEnergy(0);
    record.CustomProperties[L"Lumivo.Plot.Label"] = std::wstring(L"../../a/b");
    spectrum->SetSpectrum(Ramp(), record);
    EXPECT_EQ(spectrum->GetSeriesLabel(), L"Spectra from ../../a/b");
    spectrum->SetPlotLabel(1, L"x/../y");
    spectrum->Export((folder / "out").wstring(), Qyr::Oskel::Exporting::TXT, 1.0);
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        EXPECT_EQ(entry.path().parent_path(), folder) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 4);
}

TEST_F(QuantifiedSpectrumTest, SingleFileExportAddsFourColumnsWithTheirLabels)
{
    auto spectrum = Make();
    spectrum->SetSeriesLabel(L"");
    spectrum->SetSpectrum(Ramp(), WithBeginEnergy(0));
    std::vector<float> zeros(20, 0.0f);
    const Qyr::Imaging::Spectrum::spectrum_ref derived{zeros.data(), Qyr::Imaging::Spectrum::Float32, 20, {}};
    spectrum->SetDerived(derived, derived, derived);
    Qyr::Oskel::Exporting::PlotExportDataSet set;
    spectrum->ExportToSingleFile(Qyr::Oskel::Exporting::CSV, {}, 1.0, &set);
    ASSERT_EQ(set.Columns.size(), 4u);
    EXPECT_EQ(set.Columns[0].Name, L"Spectrum");
    EXPECT_EQ(set.Columns[3].Name, L"Residual");
    EXPECT_EQ(set.Columns[0].Unit, L"Counts");
    Qyr::Oskel::Exporting::PlotExportDataSet other;
    EXPECT_THROW(spectrum->ExportToSingleFile(Qyr::Oskel::Exporting::TXT, {}, 1.0, &other), std::runtime_error);
}

TEST_F(QuantifiedSpectrumTest, CalibrationPropertiesAreDoublesEvenOverText)
{
    auto spectrum = Make();
    Metadata record = WithBeginEnergy(0);
    record.CustomProperties[L"Spectrum.Calibrated.Offset"] = std::wstring(L"text");
    spectrum->SetSpectrum(Ramp(), record);
    const Qyr::Imaging::Fit fit(2.0, 5.0, 1.5);
    for (int round = 0; round < 2; ++round) {
        spectrum->SetEnergyCalibration(fit);
        const auto& properties = spectrum->GetMetadata().CustomProperties;
        EXPECT_EQ(std::get<double>(properties.at(L"Spectrum.Calibrated.Offset")), 5.0);
        EXPECT_EQ(std::get<double>(properties.at(L"Spectrum.Calibrated.Dispersion")), 20.0);
        EXPECT_EQ(std::get<double>(properties.at(L"Spectrum.Calibrated.Electronics.Noise")), 45.0);
    }
    EXPECT_EQ(spectrum->GetPresenter()->GetMetadata().CustomProperties.size(), 3u);

    // The acquisition's metadata always yields an EDX part: a record without detectors gives the
    // default noise, calibrated.
    auto plain = Make();
    plain->SetSpectrum(Ramp(), Metadata());
    plain->SetEnergyCalibration(fit);
    EXPECT_EQ(std::get<double>(plain->GetMetadata().CustomProperties.at(L"Spectrum.Calibrated.Electronics.Noise")),
              1.5 * 28.6);
    EXPECT_EQ(std::get<double>(plain->GetMetadata().CustomProperties.at(L"Spectrum.Calibrated.Offset")), 5.0);
}

TEST_F(QuantifiedSpectrumTest, ScaleTypeSwitchesTheUnitAndReachesThePresenter)
{
    auto spectrum = Make();
    spectrum->SetSpectrum(Ramp(), WithBeginEnergy(0));
    spectrum->SetYAxisScaleType(Qyr::Oskel::Types::ScaleType::Logarithmic);
    EXPECT_EQ(spectrum->GetYScale().second, L"Counts/s");
    EXPECT_EQ(spectrum->GetPresenter()->GetYAxisScaleType(), Qyr::Oskel::Types::ScaleType::Logarithmic);
    spectrum->SetYAxisScaleType(Qyr::Oskel::Types::ScaleType::Linear);
    EXPECT_EQ(spectrum->GetYScale().second, L"Counts");
    // The presenter's cut-off: the detector's begin energy, else 4.5 times its noise.
    auto other = Make();
    Metadata noisy;
    auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
    detector->ElectronicsNoise = 40.0;
    noisy.Detectors.push_back(std::move(detector));
    other->SetSpectrum(Ramp(), noisy);
    EXPECT_DOUBLE_EQ(other->GetPresenter()->GetBeginEnergy(), 180.0);
    other->SetSpectrum(Ramp(), Metadata());
    EXPECT_DOUBLE_EQ(other->GetPresenter()->GetBeginEnergy(), 4.5 * 28.6);
}

} // namespace QuantifiedSpectrumTesting
