// The tuning tasks' frame measures and diagnostics output: a 256 x 256 unsigned 16-bit frame of
// noise with one hot pixel (built here: the camera path has no frames outside an instrument
// session), its statistics before and after ThresholdImage, a diagnostics run in Keep mode that
// writes three rows and two TIFF images and stops, a run in KeepOnFailure mode that saves a PNG
// image and ends without Stop, then the folder listing and the CSV table.
#include "DemoSection.h"

#include "Qyr/Prismo/Tasks/Basic/DiagnosticDataHandler.h"
#include "Qyr/Prismo/Tasks/Basic/ImageStatistics.h"

#include <pixelbank/Pixelbank.h>

#include <atlbase.h>
#include <objbase.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace HostTuningDiagnostics {

using namespace Qyr::Prismo::Tasks::Basic;

std::string Describe(const ImageStatistics& s)
{
    char text[160];
    std::snprintf(text, sizeof text, "mean %.3f, deviation %.3f, minimum %.0f, maximum %.0f", s.GetMean(), s.GetStandardDeviation(),
                  s.GetMinimum(), s.GetMaximum());
    return text;
}

int Run(const QyrHost::Options&)
{
    namespace fs = std::filesystem;
    QyrHost::Heading("tuning-diagnostics: frame measures and the diagnostics run folder");
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ATL::CComPtr<Pixelbank::IRawImage2> raw;
    if (FAILED(PixelbankStandIn::CreatePackedImage(256, 256, 16, 0, &raw))) {
        QyrHost::Line("cannot create a raw image");
        return 1;
    }
    {
        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        PixelbankStandIn::ReadLayout(raw, layout, &pixels);
        auto* values = reinterpret_cast<std::uint16_t*>(pixels);
        std::mt19937 random(5);
        std::normal_distribution<double> noise(800.0, 25.0);
        for (int i = 0; i < 256 * 256; ++i)
            values[i] = static_cast<std::uint16_t>(noise(random));
        values[128 * 256 + 77] = 50000;   // the hot pixel
    }
    Qyr::Prismo::Unmanaged::MicroscopeImage frame(Qyr::Prismo::Unmanaged::FromRawImage(raw), Qyr::Prismo::Unmanaged::ImageMetadata{});
    QyrHost::Line("before ThresholdImage: " + Describe(CalculateImageStatistics(frame)));
    const bool replaced = ThresholdImage(frame, 12.0);
    QyrHost::Line(std::string("ThresholdImage(12): ") + (replaced ? "outliers replaced" : "nothing above the limit"));
    QyrHost::Line("after ThresholdImage:  " + Describe(CalculateImageStatistics(frame)));

    const fs::path directory = fs::temp_directory_path() / ("qyr-host-diagnostics-" + std::to_string(::getpid()));
    DiagnosticDataSettings settings;
    settings.DataDirectory = directory.string();
    settings.Mode = DiagnosticDataMode::Keep;
    settings.ImageFormat = DiagnosticImageFormat::Tiff;
    {
        DiagnosticDataHandler run("HostTuningTask", settings, {"Step", "Mean", "Deviation"}, true);
        for (int step = 1; step <= 3; ++step) {
            const ImageStatistics s = CalculateImageStatistics(frame);
            run.WriteData({std::to_string(step), std::to_string(s.GetMean()), std::to_string(s.GetStandardDeviation())});
        }
        run.SaveImage(frame, "frame");
        run.SaveImage(frame, "frame.stretched");
        run.Stop();
    }
    settings.Mode = DiagnosticDataMode::KeepOnFailure;
    settings.ImageFormat = DiagnosticImageFormat::Png;
    {
        DiagnosticDataHandler failing("HostFailingTask", settings, {"Step"}, false);
        failing.WriteData({"1"});
        failing.SaveImage(frame, "frame");
        // Destroyed without Stop: the run is marked failed.
    }
    std::set<std::string> lines;
    fs::path csv;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        lines.insert(fs::relative(entry.path(), directory).string());
        if (entry.path().extension() == ".csv" && entry.path().string().find("HostTuningTask") != std::string::npos)
            csv = entry.path();
    }
    QyrHost::Line("folder " + directory.string() + ":");
    for (const std::string& line : lines)
        QyrHost::Line("  " + line);
    QyrHost::Line("CSV table " + csv.filename().string() + ":");
    std::ifstream in(csv);
    for (std::string line; std::getline(in, line);)
        QyrHost::Line("  " + line);
    frame = Qyr::Prismo::Unmanaged::MicroscopeImage();
    raw.Release();
    std::error_code ec;
    fs::remove_all(directory, ec);
    ::CoUninitialize();
    return lines.size() >= 6 ? 0 : 1;
}

const QyrHost::RegisterSection tuningDiagnosticsSectionRegistration(89, "tuning-diagnostics", Run);

} // namespace HostTuningDiagnostics
