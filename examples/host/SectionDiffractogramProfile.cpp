// The radial profile of a rectangular crop's diffractogram: a generated image of 256 x 256 pixels
// of 1 nm holding a ring of spatial frequency 0.1 per nm (plane waves of that frequency in every
// direction) is opened as an external image; a crop FFT of its middle half (256 x 128 pixels)
// makes the diffractogram, whose frequency steps are 1/256 per nm across and 1/128 per nm down;
// a radial profile of the diffractogram is plotted and exported to CSV. The ring's position is
// read on the plot's axis and in the export and checked against 0.1 per nm.

#include "DemoSection.h"
#include "HostExperimentParts.h"
#include "HostPipelineParts.h"

#include "Displays/ImageDisplay.h"
#include "Displays/PlotDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/CropFeatures.h"
#include "Features/FeatureNetwork.h"
#include "Features/ProfileFeatures.h"
#include "Operations/RadialProfileOperation.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/TypedOutputs.h"
#include "Threading/BackgroundWorker.h"
#include "Types/Annotation.h"
#include "Types/Shape.h"

#include "Exporting/PlotExport.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "filters/ImageData.h"
#include "pixelbank/Pixelbank.h"

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace DiffractogramProfileSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

constexpr LONG kSize = 256;
constexpr double kPixel = 1e-9;       // m
constexpr double kFrequency = 1e8;    // the ring, 1/m: 0.1 per nm

// 60 plane waves of the ring's frequency, evenly turned over half a circle, random phases.
ATL::CComPtr<Pixelbank::IRawImage2> RingImage()
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    if (FAILED(PixelbankStandIn::CreatePackedImage(kSize, kSize, 32, 2, &image)))
        return image;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> phase(0.0, 2 * std::numbers::pi);
    std::vector<std::array<double, 3>> waves(60);
    for (std::size_t j = 0; j < waves.size(); ++j) {
        const double angle = std::numbers::pi * double(j) / double(waves.size());
        const double k = 2 * std::numbers::pi * kFrequency * kPixel;   // per pixel
        waves[j] = {k * std::cos(angle), k * std::sin(angle), phase(random)};
    }
    for (LONG y = 0; y < kSize; ++y)
        for (LONG x = 0; x < kSize; ++x) {
            double v = 1000.0;
            for (const auto& w : waves)
                v += 10.0 * std::cos(w[0] * (x + 0.5) + w[1] * (y + 0.5) + w[2]);
            const float value = static_cast<float>(v);
            std::memcpy(pixels + layout.dataOffset + y * layout.rowStride + x * 4, &value, 4);
        }
    return image;
}

ATL::CComPtr<::MetadataLib::IMetadata> Calibration()
{
    Qyr::MetadataLib::Metadata record;
    record.BinaryResult.PixelSize = std::pair{kPixel, kPixel};
    record.BinaryResult.PixelSizeXUnit = "m";
    record.BinaryResult.PixelSizeYUnit = "m";
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    CoCreateInstance(::MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(::MetadataLib::IMetadata),
                     reinterpret_cast<void**>(&metadata));
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    return metadata;
}

using QyrHost::LastFrame;

// Where the highest sample beyond the first `skip` lies, refined by the parabola through it and
// its neighbours, in samples.
double PeakSample(const std::vector<double>& values, std::size_t skip)
{
    std::size_t best = skip;
    for (std::size_t i = skip; i + 1 < values.size(); ++i)
        if (values[i] > values[best])
            best = i;
    if (best == 0 || best + 1 >= values.size())
        return double(best);
    const double a = values[best - 1], b = values[best], c = values[best + 1];
    const double curvature = a - 2 * b + c;
    return double(best) + (curvature != 0 ? 0.5 * (a - c) / curvature : 0.0);
}

// The x and y columns of a CSV export of one profile (its three header rows skipped), and the x
// unit row's first cell.
bool ReadExport(const std::filesystem::path& file, std::vector<double>& x, std::vector<double>& y, std::string& unit)
{
    std::ifstream in(file);
    std::string line;
    for (int row = 0; std::getline(in, line); ++row) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto comma = line.find(',');
        if (row == 2)
            unit = line.substr(0, comma);
        if (row < 3 || comma == std::string::npos)
            continue;
        x.push_back(std::stod(line.substr(0, comma)));
        y.push_back(std::stod(line.substr(comma + 1)));
    }
    unit.erase(std::remove(unit.begin(), unit.end(), '"'), unit.end());
    return !x.empty();
}

std::string PerNanometre(double perMetre)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(5) << perMetre * 1e-9 << " per nm";
    return text.str();
}

Types::Annotation Rectangle(double x0, double y0, double x1, double y1)
{
    Types::Annotation annotation;
    annotation.shape = polymorphic_value<Types::Shape>(Types::RectangleShape(x0, y0, x1, y1, 0));
    return annotation;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("The radial profile of a rectangular crop's diffractogram: a ring of 0.1 per nm on the plot and in its export");
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    QyrHost::Checks check;
    {
        QyrHost::HostLogic logic;
        Threading::BackgroundWorker worker("Diffractogram", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                           Threading::MULTI_THREADED);
        std::unique_ptr<Experiment> experiment;
        Filters::MemoryImageData frames;
        frames.Append(RingImage(), Calibration(), std::chrono::milliseconds(1));
        ExternalImageFeature* image = nullptr;
        CropFFTFeature* cropFft = nullptr;
        RadialProfileFeature* radial = nullptr;
        std::unique_ptr<LastFrame> diffractogram, profile;
        worker.Call([&] {
            experiment = std::make_unique<Experiment>(
                ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
            FeatureNetwork& network = experiment->GetFeatureNetwork();
            image = &QyrHost::OpenExternalImage(*experiment, worker, frames, L"C:\\images\\ring.tif");
            // The middle half of the image, its full width: 256 x 128 pixels, Hann window.
            image->GetImageDisplay()->CreateCropFft(Rectangle(0.0, 0.25, 1.0, 0.75), Types::WindowingMode::Hann, 1.0);
            cropFft = network.GetFeaturesOfType<CropFFTFeature>().at(0);
            // The radial profile of the diffractogram, around its centre out to its nearest edge.
            dynamic_cast<ImageDisplay&>(*cropFft->GetDisplay()).CreateRadialProfile({0.5, 0.5}, {0.75, 0.5}, 360.0);
            radial = network.GetFeaturesOfType<RadialProfileFeature>().at(0);
            diffractogram = std::make_unique<LastFrame>(*cropFft->GetImageOutput());
            profile = std::make_unique<LastFrame>(radial->GetProfileOperation().Output());
        });
        // The opened image sends no further frame: its one frame reaches the crop's diffractogram
        // and the radial profile as it is.
        const auto deadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
        std::vector<float> values;
        while (std::chrono::steady_clock::now() < deadline) {
            radial->GetProfileOperation().WaitForCalculation();
            worker.Wait();
            values = profile->Profile();
            if (values.size() > 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto size = diffractogram->ImageSize();
        const auto transform = diffractogram->Metadata().BinaryResult;
        QyrHost::Line("diffractogram of the crop: " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                      " pixels, frequency steps " +
                      (transform.PixelSize ? PerNanometre(transform.PixelSize->first) + " across, " +
                                                 PerNanometre(transform.PixelSize->second) + " down"
                                           : std::string("(none)")) +
                      ", unit " + transform.PixelSizeXUnit.value_or("(none)"));
        const bool arrived = check.Equal("diffractogram width (pixels)", LONG{256}, size.width) &
                             check.Equal("diffractogram height (pixels)", LONG{128}, size.height) &
                             check.That("the radial profile arrives", values.size() > 1,
                                        std::to_string(values.size()) + " samples");
        if (arrived && transform.PixelSize) {
            check.Near("frequency step across, 1 / (256 nm) (per nm)", 1.0 / 256, transform.PixelSize->first * 1e-9, 1e-12);
            check.Near("frequency step down, 1 / (128 nm) (per nm)", 1.0 / 128, transform.PixelSize->second * 1e-9, 1e-12);
            PlotDisplay* plot = radial->GetDisplay();
            double scale = 0;
            std::wstring unit;
            const auto folder = QyrHost::ScratchFolder() / "diffractogram-profile";
            std::filesystem::create_directories(folder);
            // The plot learns the profile's calibration on its own filter's thread, a moment after
            // the profile's output has it: physical units are chosen once the plot can convert.
            bool convertible = false;
            while (!convertible && std::chrono::steady_clock::now() < deadline) {
                worker.Call([&] { convertible = plot->IsPhysicalScaleConversionPossible(); });
                if (!convertible)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            check.That("the plot can show the profile in physical units", convertible);
            worker.Call([&] {
                plot->SelectPhysicalScale(true);
                scale = plot->GetXScaleFactor();
                unit = plot->GetXBaseUnit();
            });
            std::vector<double> x, y;
            std::string exportedUnit;
            const auto file = folder / "ring.csv";
            // The plot takes the profile on its own filter's thread, a moment after the profile's
            // output has it: the export is made again until it holds the profile, or the time is up.
            bool exported = false;
            while (!exported) {
                worker.Call([&] { plot->Export((folder / "ring").wstring(), Exporting::CSV, {}); });
                x.clear();
                y.clear();
                exported = ReadExport(file, x, y, exportedUnit) && x.size() == values.size();
                if (exported || std::chrono::steady_clock::now() > deadline)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            const double step = 1e9 / 256;   // the finer step, 1/m
            QyrHost::Line("radial profile: " + std::to_string(values.size()) + " samples of " + PerNanometre(scale) +
                          " (" + QyrHost::Narrow(unit) + ")");
            check.Near("profile step: the finer frequency step, 1 / (256 nm) (per nm)", 1.0 / 256, scale * 1e-9, 1e-12);
            check.Equal("the plot's unit", std::wstring(L"1/m"), unit);
            const std::vector<double> samples(values.begin(), values.end());
            const double onPlot = PeakSample(samples, 5) * scale;
            QyrHost::Line("the ring on the plot's axis at " + PerNanometre(onPlot) + " (drawn at 0.10000 per nm)");
            check.Near("the ring on the plot's axis (per nm), within a quarter of a step", 0.1, onPlot * 1e-9, 0.25 * step * 1e-9);
            if (check.That("the CSV export holds the profile", exported, file.string())) {
                const double peak = PeakSample(y, 5);
                const auto below = static_cast<std::size_t>(peak);
                const double inExport = x[below] + (peak - double(below)) * (x[below + 1] - x[below]);
                QyrHost::Line("the ring in the export (" + file.filename().string() + ", x in " + exportedUnit + ") at " +
                              PerNanometre(inExport));
                check.Equal("the export's x unit", std::string("1/m"), exportedUnit);
                check.Near("the ring in the export (per nm), within a quarter of a step", 0.1, inExport * 1e-9,
                           0.25 * step * 1e-9);
            }
            std::filesystem::remove_all(folder);
        }
        worker.Call([&] {
            diffractogram.reset();
            profile.reset();
            experiment->GetFeatureNetwork().RemoveFeature(image);
            experiment.reset();
        });
    }
    CoUninitialize();
    return check.Result();
}

} // namespace DiffractogramProfileSection

namespace {
const QyrHost::RegisterSection diffractogramProfileSectionRegistration(64, "diffractogram-profile", DiffractogramProfileSection::Run);
}
