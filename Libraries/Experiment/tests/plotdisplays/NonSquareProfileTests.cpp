// Profiles of frames, pixels and diffractograms that are not square, read as a user reads them:
// on the plot's x axis and in its CSV export. The radial profile of the diffractogram (FFT) of a
// frame that holds a ring of one spatial frequency peaks at that frequency, whatever the frame's
// width, height and pixel shape; a line profile across 2:1 pixels is as long as the distance
// between its samples worked out by hand, along x, along y and at 30 degrees.
#include "CsvTestSupport.h"
#include "ProfileTestSupport.h"
#include "TestExperiment.h"

#include "Displays/PlotDisplay.h"
#include "Operations/FFTOperation.h"
#include "Operations/IntensityProfileOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/RadialProfileOperation.h"
#include "Overlays/RadialProfileOverlay.h"
#include "Profiles/Profiles.h"
#include "Threading/BackgroundWorker.h"

#include "Exporting/PlotExport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace NonSquareProfileTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
using namespace ProfileTestSupport;

// A curve as the plot shows it: x in the axis' unit, y.
struct Curve {
    std::vector<double> x, y;
    std::wstring unit;
};

// The CSV export of the display (its one profile): the x and y columns and the x unit.
Curve Exported(PlotDisplay& display, Threading::BackgroundWorker& worker, const std::filesystem::path& folder)
{
    const auto file = folder / "plot.csv";
    std::filesystem::remove(file);
    worker.Call([&] { display.Export((folder / "plot").wstring(), Exporting::CSV, {}); });
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const auto csv = CsvTestSupport::ReadCsv(text.str());
    Curve curve;
    if (csv.rows.size() < 4 || csv.rows[2].empty())
        return curve;
    curve.unit = std::wstring(csv.rows[2][0].begin(), csv.rows[2][0].end());
    for (std::size_t i = 3; i < csv.rows.size(); ++i) {
        if (csv.rows[i].size() < 2)
            continue;
        curve.x.push_back(std::stod(csv.rows[i][0]));
        curve.y.push_back(std::stod(csv.rows[i][1]));
    }
    return curve;
}

// The position of the curve's highest sample beyond `skip` samples (away from the centre's
// peak), refined by the parabola through it and its neighbours, in the units of x.
double PeakPosition(const Curve& curve, std::size_t skip)
{
    std::size_t best = skip;
    for (std::size_t i = skip; i + 1 < curve.y.size(); ++i)
        if (curve.y[i] > curve.y[best])
            best = i;
    if (best == 0 || best + 1 >= curve.y.size())
        return curve.x.empty() ? 0.0 : curve.x[best];
    const double a = curve.y[best - 1], b = curve.y[best], c = curve.y[best + 1];
    const double denominator = a - 2 * b + c;
    const double shift = denominator != 0 ? 0.5 * (a - c) / denominator : 0.0;
    return curve.x[best] + shift * (curve.x[best + 1] - curve.x[best]);
}

class NonSquareProfiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() /
                   ("nonsquare-profiles-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override
    {
        Worker().Call([&] {
            reader.reset();
            display.reset();
        });
        experiment.DeleteOperationsOnWorker();
        std::filesystem::remove_all(m_folder);
    }
    Threading::BackgroundWorker& Worker() { return experiment.GetBackgroundWorker(); }

    // Connects the profile output to a new plot display and to a reader.
    void Plot(IProfileOutput& output)
    {
        Worker().Call([&] {
            display = std::make_unique<PlotDisplay>(experiment, Worker(), L"plot", 0, true, "plot");
            display->Connect(output, L"profile", true, Qt::red, true);
            reader = std::make_unique<Reader>(output);
        });
    }
    // Waits until the plot's profile has come (after the one-sample empty profile), then gives
    // the plot's x axis in physical units and its CSV export. The display's own node takes the
    // profile on its own thread a moment after the output has it, and may offer a physical scale
    // before that (from what it held until then): the axis is read once the export holds the
    // output's profile and its positions step by the axis' factor.
    bool Read(double& scale, std::wstring& unit, Curve& exported)
    {
        if (!WaitFor([&] { return reader->Profile().size() > 1; }))
            return false;
        const std::size_t samples = reader->Profile().size();
        if (!WaitFor([&] {
                bool physical = false;
                Worker().Call([&] {
                    display->SelectPhysicalScale(true);
                    physical = !display->m_usePixelScale.Get();
                });
                return physical;
            }))
            return false;
        return WaitFor([&] {
            exported = Exported(*display, Worker(), m_folder);
            Worker().Call([&] {
                scale = display->GetXScaleFactor();
                unit = display->GetXBaseUnit();
            });
            return exported.x.size() == samples && samples > 1 &&
                   std::abs((exported.x[1] - exported.x[0]) - scale) <= 1e-3 * std::abs(scale);
        });
    }

    Qyr::ComInitializer m_com{COINIT_MULTITHREADED};
    Testing::TestExperiment experiment;
    OperationNetwork& network = experiment.GetOperationNetwork();
    std::unique_ptr<PlotDisplay> display;
    std::unique_ptr<Reader> reader;
    std::filesystem::path m_folder;
};

// ---- the radial profile of a diffractogram -------------------------------------------------------

// A frame of width x height pixels of px x py metres holding a ring of spatial frequency k (1/m):
// 60 plane waves of that frequency, evenly turned over half a circle, with random phases.
ATL::CComPtr<Pixelbank::IRawImage2> Ring(int width, int height, double px, double py, double k)
{
    constexpr int waves = 60;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> phase(0.0, 2 * std::numbers::pi);
    std::vector<std::array<double, 3>> plane(waves);
    for (int j = 0; j < waves; ++j) {
        const double angle = std::numbers::pi * j / waves;
        plane[static_cast<std::size_t>(j)] = {2 * std::numbers::pi * k * std::cos(angle),
                                              2 * std::numbers::pi * k * std::sin(angle), phase(random)};
    }
    return MakeImage<float>(width, height, 8, [&](int col, int row) {
        const double x = (col + 0.5) * px, y = (row + 0.5) * py;
        double sum = 1000.0;
        for (const auto& p : plane)
            sum += 10.0 * std::cos(p[0] * x + p[1] * y + p[2]);
        return sum;
    });
}

TEST_F(NonSquareProfiles, TheRadialProfileOfADiffractogramPeaksAtTheRingsFrequencyOnThePlotAndInItsExport)
{
    struct Row {
        const char* name;
        int width, height;
        double px, py;   // metres
    };
    // The ring: 0.1 per nanometre. The FFT's frequency steps are 1 / (W' px) by 1 / (H py), W' the
    // even width the transform keeps.
    const double k = 1e8;
    const Row rows[] = {
        {"square frame 256 x 256 of 1 nm pixels", 256, 256, 1e-9, 1e-9},
        {"2:1 frame 256 x 128", 256, 128, 1e-9, 1e-9},
        {"1:2 frame 128 x 256", 128, 256, 1e-9, 1e-9},
        {"frame 256 x 200", 256, 200, 1e-9, 1e-9},
        {"odd frame 255 x 129 (transformed 254 wide)", 255, 129, 1e-9, 1e-9},
        {"odd frame 201 x 151", 201, 151, 1e-9, 1e-9},
        {"2:1 pixels of 1 x 2 nm on 256 x 256", 256, 256, 1e-9, 2e-9},
        {"1:2 pixels of 2 x 1 nm on 200 x 160", 200, 160, 2e-9, 1e-9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ImageSource* source = nullptr;
        RadialProfileOperation* radial = nullptr;
        RadialProfile arc{experiment, {0.0, 0.0}, {0.0, 0.0}, 360.0, L"arc"};
        RadialProfileOverlay overlay{experiment, Worker(), arc};
        Worker().Call([&] {
            source = network.CreateOperation<ImageSource>();
            auto* fft = network.CreateOperation<FFTOperation>(Types::WindowingMode::Hann, 1.0);
            IImageOutput& unfolded = fft->ConnectToUnfoldedFft(source->output);
            radial = network.CreateOperation<RadialProfileOperation>(overlay);
            // As a radial profile on an FFT's display: the modulus of the complex transform.
            radial->SetComplexRenderingMode(Types::ComplexRenderingMode{0});
            radial->Connect(unfolded);
        });
        Plot(radial->Output());
        source->Push(Ring(row.width, row.height, row.px, row.py, k),
                     MetadataObject(PatternRecord(Qyr::MetadataLib::OpticsProjectorMode::Imaging,
                                                  Qyr::MetadataLib::OpticsOperatingMode::ZIV,
                                                  std::pair{row.px, row.py})));
        // The default arc reaches the nearest edge of the transform from its centre; its profile
        // has one sample per step of the finer frequency step out to that edge.
        const int transformed = row.width - row.width % 2;
        const double rx = 1.0 / (transformed * row.px), ry = 1.0 / (row.height * row.py);
        const double step = std::min(rx, ry);
        double scale = 0;
        std::wstring unit;
        Curve exported;
        // The default arc: from the transform's centre along x to the nearest edge, in whole pixels.
        const int nearest = std::min(transformed / 2, row.height / 2);
        const std::size_t samples = static_cast<std::size_t>(std::ceil(nearest * rx / step - 1e-9));
        ASSERT_TRUE(Read(scale, unit, exported));
        EXPECT_EQ(exported.x.size(), samples);
        // On the plot: the sample index times the axis' factor, in the axis' unit.
        Curve plotted;
        const std::vector<float> profile = reader->Profile();
        plotted.y.assign(profile.begin(), profile.end());
        for (std::size_t i = 0; i < plotted.y.size(); ++i)
            plotted.x.push_back(double(i) * scale);
        EXPECT_NEAR(scale, step, step * 1e-9);
        EXPECT_EQ(unit, L"1/m");
        const double onPlot = PeakPosition(plotted, 5);
        const double inExport = PeakPosition(exported, 5);
        EXPECT_NEAR(onPlot, k, 0.25 * step) << "on the plot, in steps: " << onPlot / step << " against " << k / step;
        EXPECT_NEAR(inExport, k, 0.25 * step) << "in the export, in steps: " << inExport / step << " against " << k / step;
        Worker().Call([&] {
            reader.reset();
            display.reset();
            for (Operation* operation : network.GetOperations())
                network.DeleteOperation(operation);
        });
    }
}

// ---- a line profile across pixels that are not square ---------------------------------------------

TEST_F(NonSquareProfiles, ALineProfileAcrossTwoToOnePixelsIsAsLongAsTheDistanceWorkedByHand)
{
    // A 120 x 80 frame of 1 x 2 nm pixels (and, last, of 2 x 1 nm). Each line is drawn at an
    // angle on the specimen and l pixels long; its samples lie one pixel apart, so the last one
    // is floor(l) pixels along it: floor(l) / l of the line's length L in nm, L measured between
    // its end points in nm.
    const int width = 120, height = 80;
    const double pi = std::numbers::pi;
    struct Row {
        const char* name;
        double px, py;   // nm
        double x0, y0;   // first end point, pixels from the frame's corner
        double angle;    // on the specimen, radians
        double pixels;   // l
    };
    const Row rows[] = {
        {"along x across 1 x 2 nm pixels", 1.0, 2.0, 20.5, 40.5, 0.0, 80.0},
        {"along y across 1 x 2 nm pixels", 1.0, 2.0, 60.5, 10.5, pi / 2, 60.0},
        {"at 30 degrees across 1 x 2 nm pixels", 1.0, 2.0, 10.5, 10.5, pi / 6, 70.4},
        {"at 30 degrees across 2 x 1 nm pixels", 2.0, 1.0, 10.5, 10.5, pi / 6, 70.4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double dx = std::cos(row.angle) / row.px, dy = std::sin(row.angle) / row.py;
        const double norm = std::hypot(dx, dy);
        const double x1 = row.x0 + row.pixels * dx / norm, y1 = row.y0 + row.pixels * dy / norm;
        const double length = std::hypot((x1 - row.x0) * row.px, (y1 - row.y0) * row.py) * 1e-9;   // m
        const double lastSample = length * std::floor(row.pixels) / row.pixels;
        LineProfile line{experiment, {row.x0 / width, row.y0 / height}, {x1 / width, y1 / height}, 1.0, L"line"};
        ImageSource* source = nullptr;
        IntensityProfileOperation* profile = nullptr;
        Worker().Call([&] {
            source = network.CreateOperation<ImageSource>();
            profile = network.CreateOperation<IntensityProfileOperation>(line);
            profile->Connect(source->output);
        });
        Plot(profile->Output());
        source->Push(MakeImage<float>(width, height, 8, [](int x, int y) { return x + 10.0 * y; }),
                     MetadataObject(PatternRecord(Qyr::MetadataLib::OpticsProjectorMode::Imaging,
                                                  Qyr::MetadataLib::OpticsOperatingMode::ZIV,
                                                  std::pair{row.px * 1e-9, row.py * 1e-9})));
        double scale = 0;
        std::wstring unit;
        Curve exported;
        ASSERT_TRUE(Read(scale, unit, exported));
        const std::size_t samples = reader->Profile().size();
        ASSERT_EQ(samples, static_cast<std::size_t>(std::floor(row.pixels)) + 1);
        EXPECT_EQ(unit, L"m");
        EXPECT_NEAR(double(samples - 1) * scale, lastSample, 1e-9 * lastSample) << "on the plot";
        ASSERT_EQ(exported.x.size(), samples);
        EXPECT_NEAR(exported.x.back(), lastSample, 1e-6 * lastSample) << "in the export";
        Worker().Call([&] {
            reader.reset();
            display.reset();
            for (Operation* operation : network.GetOperations())
                network.DeleteOperation(operation);
        });
    }
}

} // namespace NonSquareProfileTests
