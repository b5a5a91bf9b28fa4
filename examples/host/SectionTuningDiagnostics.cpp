// The tuning tasks' frame measures and diagnostics output: a frame taken through the tuning camera
// path on the simulated microscope (a flat beam), copied into a 16-bit raw image with one hot pixel
// added, its statistics against a direct computation before and after ThresholdImage, a
// diagnostics run in Keep mode that writes three rows, a TIFF and a PNG image and stops, a run in
// KeepOnFailure mode that ends without Stop (kept, as failed) and one that stops (removed), then
// the folder listing and the CSV table.
#include "DemoSection.h"
#include "HostTuningMicroscope.h"

#include "Qyr/Prismo/Infra/KelvoAccess/Factory.h"
#include "Qyr/Prismo/Infra/Logging/Logger.h"
#include "Qyr/Prismo/Tasks/Basic/CameraAcquisition.h"
#include "Qyr/Prismo/Tasks/Basic/CameraAcquisitionSettings.h"
#include "Qyr/Prismo/Tasks/Basic/DiagnosticDataHandler.h"
#include "Qyr/Prismo/Tasks/Basic/ImageStatistics.h"
#include "Qyr/Tem/Kelvo/IInstrumentControl.h"

#include <InstrumentServer/Cameras.h>
#include <InstrumentServer/InstrumentServer.h>
#include <Kelvo/Cameras.h>
#include <Kelvo/Interfaces.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <pixelbank/Pixelbank.h>
#include <win32testing.h>

#include <atlbase.h>
#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace HostTuningDiagnostics {

using namespace Qyr::Prismo::Tasks::Basic;
namespace Access = Qyr::Prismo::Infra::KelvoAccess;
namespace Logging = Qyr::Prismo::Infra::Logging;
namespace Server = Qyr::InstrumentServer;
using Qyr::Prismo::Unmanaged::MicroscopeImage;

// For the log only: the extremes are printed without decimals, while the checks compare the
// unrounded numbers.
std::string Describe(const ImageStatistics& s)
{
    char text[160];
    std::snprintf(text, sizeof text, "mean %.3f, deviation %.3f, minimum %.0f, maximum %.0f", s.GetMean(), s.GetStandardDeviation(),
                  s.GetMinimum(), s.GetMaximum());
    return text;
}

// One pixel of a frame as a number; NaN for pixel types this section does not read.
double ValueAt(const MicroscopeImage& image, std::int32_t x, std::int32_t y)
{
    namespace PixelType = Qyr::Imaging::PixelType;
    const std::uint8_t* p = image.PixelAddress(x, y);
    switch (image.GetPixelType()) {
    case PixelType::UInt8: return *p;
    // The bytes are copied into a local, so the read depends neither on the pixel's alignment nor
    // on aliasing a byte buffer as another type.
    case PixelType::UInt16: { std::uint16_t v; std::memcpy(&v, p, sizeof v); return v; }
    case PixelType::Int16: { std::int16_t v; std::memcpy(&v, p, sizeof v); return v; }
    case PixelType::UInt32: { std::uint32_t v; std::memcpy(&v, p, sizeof v); return v; }
    case PixelType::Int32: { std::int32_t v; std::memcpy(&v, p, sizeof v); return v; }
    case PixelType::Float32: { float v; std::memcpy(&v, p, sizeof v); return v; }
    default: return std::nan("");
    }
}

// The statistics of every pixel, computed here in two passes (the independent truth).
struct Direct {
    double mean = 0, deviation = 0, minimum = 0, maximum = 0;
};

// Gathers the pixels row by row through ValueAt, then goes over them twice, because the deviation
// needs the finished mean. For 2, 4 and 6 the mean is 4, the squares sum to 8 and the deviation is
// sqrt(8 / 3), about 1.633. An image without pixels gives all zeros.
Direct Compute(const MicroscopeImage& image)
{
    std::vector<double> values;
    for (std::int32_t y = 0; y < image.Height(); ++y)
        for (std::int32_t x = 0; x < image.Width(); ++x)
            values.push_back(ValueAt(image, x, y));
    Direct d;
    if (values.empty())
        return d;
    // Seeded from a real pixel: starting at zero would report a minimum of 0 for a frame whose
    // pixels are all brighter.
    d.minimum = d.maximum = values[0];
    for (double v : values) {
        d.mean += v;
        d.minimum = std::min(d.minimum, v);
        d.maximum = std::max(d.maximum, v);
    }
    d.mean /= static_cast<double>(values.size());
    double squares = 0;
    for (double v : values)
        squares += (v - d.mean) * (v - d.mean);
    // Dividing by the count gives the population deviation; the sample form would divide by one
    // less.
    d.deviation = std::sqrt(squares / static_cast<double>(values.size()));
    return d;
}

// Compares the library's statistics with Compute's. The mean's tolerance is relative but never
// below 1e-6: a mean of 2000 allows 0.002, a mean of 0.5 allows 0.000001. The extremes get no
// tolerance, since every pixel type ValueAt reads fits a double exactly.
void CheckStatistics(QyrHost::Checks& check, const std::string& when, const MicroscopeImage& image)
{
    const ImageStatistics s = CalculateImageStatistics(image);
    const Direct d = Compute(image);
    check.Near(when + ": mean", d.mean, s.GetMean(), 1e-6 * std::max(1.0, d.mean));
    check.Equal(when + ": minimum", d.minimum, s.GetMinimum());
    check.Equal(when + ": maximum", d.maximum, s.GetMaximum());
    // The sample or the population deviation: within 0.1 % of each other on 65536 pixels.
    check.Near(when + ": standard deviation", d.deviation, s.GetStandardDeviation(), 1e-3 * std::max(1.0, d.deviation));
}

int Run(const QyrHost::Options&)
{
    namespace fs = std::filesystem;
    QyrHost::Heading("tuning-diagnostics: frame measures and the diagnostics run folder");
    QyrHost::Checks check;
    // Declared outside the try block, so it is still in place when ShutDownTuningMicroscope runs;
    // the simulated time declared inside has ended by then.
    Win32Testing::ScopedRegistryRoot registry;
    const fs::path scratch = QyrHost::ScratchFolder();
    const std::string log = (scratch / "tuning-diagnostics.log").string();
    Logging::SetLogWriter(std::make_shared<Logging::TextLogWriter>(std::wstring(log.begin(), log.end())));
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Set to 1 only by an exception. Failed checks don't stop the run; they are collected in check
    // and reported at the end.
    int result = 0;
    try {
        // A frame through the tuning camera path: the settings from the camera's present state and
        // one image, on a flat beam.
        Qyr::Clock::ScopedSimulatedTime time;
        Server::Install((scratch / "Server").string());
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});   // open
        Server::SetFlatBeam(2000.0);
        const auto control = Access::GetFactory()->GetInstrumentControl();
        Qyr::Tem::Kelvo::ICameraDetector* camera = &QyrHost::TuningCamera(*control->GetInstrument());
        // The throw lands in the catch below, so the section fails with this message and the
        // microscope is still shut down.
        if (dynamic_cast<Qyr::Tem::Kelvo::IVistrelDetector*>(camera))
            throw std::runtime_error("the simulated microscope has no camera but the screen camera");
        auto settings = CreateCameraAcquisitionSettings(camera->Name());
        // A small area keeps Compute's list of doubles short: 256 x 256 is 65536 values at most.
        // Later code takes the size from the acquired frame, because binning in the camera's
        // settings can make it smaller.
        settings.ReadoutArea({0, 0, 256, 256});
        const MicroscopeImage acquired = AcquireCameraImage(*camera, settings);
        QyrHost::Line("acquired on " + QyrHost::Narrow(camera->Name()) + ": " + std::to_string(acquired.Width()) + " x " +
                      std::to_string(acquired.Height()) + ", pixel type " + std::to_string(static_cast<int>(acquired.GetPixelType())));
        check.That("the acquired frame has pixels", acquired.Width() > 0 && acquired.Height() > 0);
        // One pixel is enough, as the type belongs to the whole image. An unread type would
        // otherwise turn the computed mean and deviation into NaN.
        check.That("the acquired frame's pixel type is one this section reads", !std::isnan(ValueAt(acquired, 0, 0)),
                   std::to_string(static_cast<int>(acquired.GetPixelType())));
        CheckStatistics(check, "the acquired frame", acquired);

        // The same pixels in a 16-bit image of our own, with one hot pixel added.
        const std::int32_t width = acquired.Width(), height = acquired.Height();
        ATL::CComPtr<Pixelbank::IRawImage2> raw;
        if (FAILED(PixelbankStandIn::CreatePackedImage(width, height, 16, 0, &raw)))
            throw std::runtime_error("cannot create a raw image");
        {
            PixelbankStandIn::RawImageLayout layout;
            BYTE* pixels = nullptr;
            PixelbankStandIn::ReadLayout(raw, layout, &pixels);
            auto* values = reinterpret_cast<std::uint16_t*>(pixels);
            // Clamping comes before the cast because a value outside 16 bits would wrap: -3.2
            // becomes 0, 12.6 becomes 13 and 70000 becomes 65535. The index y * width + x relies
            // on rows that follow each other without padding.
            for (std::int32_t y = 0; y < height; ++y)
                for (std::int32_t x = 0; x < width; ++x)
                    values[y * width + x] = static_cast<std::uint16_t>(std::lround(std::clamp(ValueAt(acquired, x, y), 0.0, 65535.0)));
            // For a 256 x 256 frame this is column 85, row 128, index 32853. The check after
            // ThresholdImage must read the same place, and there ValueAt takes the column first.
            values[(height / 2) * width + width / 3] = 60000;   // the hot pixel
        }
        MicroscopeImage frame(Qyr::Prismo::Unmanaged::FromRawImage(raw), Qyr::Prismo::Unmanaged::ImageMetadata{});
        QyrHost::Line("before ThresholdImage: " + Describe(CalculateImageStatistics(frame)));
        CheckStatistics(check, "the frame with the hot pixel", frame);
        // Must be taken before ThresholdImage, which changes the frame in place; the limit and the
        // replacement value both follow from the statistics with the hot pixel included.
        const Direct before = Compute(frame);
        // The outlier raises the very deviation it is measured against, by roughly its height over
        // the square root of the pixel count. On an even background of 2000 with 65536 pixels,
        // 60000 gives a mean near 2000.9 and a deviation near 226.6, so the limit is about 4720
        // and the pixel is well above it. In a frame of fewer than about 145 pixels no single
        // pixel could exceed 12 deviations.
        const bool replaced = ThresholdImage(frame, 12.0);
        QyrHost::Line(std::string("ThresholdImage(12): ") + (replaced ? "outliers replaced" : "nothing above the limit"));
        QyrHost::Line("after ThresholdImage:  " + Describe(CalculateImageStatistics(frame)));
        check.Equal("ThresholdImage found the hot pixel", true, replaced);
        // Values above mean + 12 deviations become the mean (16-bit: truncated); nothing else changes.
        const double limit = before.mean + 12.0 * before.deviation;
        check.Equal("the hot pixel after ThresholdImage (the truncated mean)", std::floor(before.mean),
                    ValueAt(frame, width / 3, height / 2));
        check.That("no pixel above the limit after ThresholdImage", Compute(frame).maximum <= limit,
                   "maximum " + std::to_string(Compute(frame).maximum) + ", limit " + std::to_string(limit));
        // Repeats the clamping and rounding of the copy, so the comparison can be exact.
        check.Equal("an untouched pixel keeps its value", static_cast<double>(std::lround(std::clamp(ValueAt(acquired, 1, 1), 0.0, 65535.0))),
                    ValueAt(frame, 1, 1));

        const fs::path directory = scratch / "diagnostics";
        // One settings object serves all four runs, with mode and format changed before a handler
        // is constructed. They share the directory, so the task name is what tells their output
        // apart below.
        DiagnosticDataSettings diagnostics;
        diagnostics.DataDirectory = directory.string();
        diagnostics.Mode = DiagnosticDataMode::Keep;
        // Filled from the CSV file read back from disk, not from the values handed to WriteData.
        std::vector<std::string> rows;
        {
            diagnostics.ImageFormat = DiagnosticImageFormat::Tiff;
            DiagnosticDataHandler run("HostTuningTask", diagnostics, {"Step", "Mean", "Deviation"}, true);
            // The frame doesn't change in this loop, so the rows carry the same statistics and
            // differ in their step, which is what the row check reads.
            for (int step = 1; step <= 3; ++step) {
                const ImageStatistics s = CalculateImageStatistics(frame);
                run.WriteData({std::to_string(step), std::to_string(s.GetMean()), std::to_string(s.GetStandardDeviation())});
            }
            run.SaveImage(frame, "frame");
            run.Stop();
        }
        {
            diagnostics.ImageFormat = DiagnosticImageFormat::Png;
            DiagnosticDataHandler run("HostPngTask", diagnostics, {"Step"}, true);
            run.WriteData({"1"});
            run.SaveImage(frame, "frame");
            run.Stop();
        }
        diagnostics.Mode = DiagnosticDataMode::KeepOnFailure;
        diagnostics.ImageFormat = DiagnosticImageFormat::Png;
        {
            DiagnosticDataHandler failing("HostFailingTask", diagnostics, {"Step"}, false);
            failing.WriteData({"1"});
            failing.SaveImage(frame, "frame");
            // Destroyed without Stop: the run is marked failed and kept.
        }
        {
            DiagnosticDataHandler succeeding("HostSucceedingTask", diagnostics, {"Step"}, false);
            succeeding.WriteData({"1"});
            succeeding.Stop();   // a run that succeeded leaves nothing in KeepOnFailure
        }
        // A set gives a sorted listing; the directory iterator promises no order.
        std::set<std::string> lines;
        std::map<std::string, std::uintmax_t> images;   // extension -> bytes, of the Keep runs
        fs::path csv;
        bool succeedingKept = false, failingKept = false;
        // Every handler has left its scope by now, so the listing shows the runs' final state.
        // Names are matched on the path relative to the directory, so the scratch path can't cause
        // a match. A missing directory throws and fails the section.
        for (const auto& entry : fs::recursive_directory_iterator(directory)) {
            const std::string relative = fs::relative(entry.path(), directory).string();
            lines.insert(relative);
            succeedingKept = succeedingKept || relative.find("HostSucceedingTask") != std::string::npos;
            failingKept = failingKept || relative.find("HostFailingTask") != std::string::npos;
            if (entry.path().extension() == ".csv" && relative.find("HostTuningTask") != std::string::npos)
                csv = entry.path();
            // The task names matter: the failed run also saves a PNG frame, which would otherwise
            // satisfy the PNG check in place of the Keep run's.
            if (entry.is_regular_file() && relative.find("_frame") != std::string::npos &&
                (relative.find("HostTuningTask") != std::string::npos || relative.find("HostPngTask") != std::string::npos))
                images[entry.path().extension().string()] = entry.file_size();
        }
        QyrHost::Line("folder " + directory.filename().string() + ":");
        for (const std::string& line : lines)
            QyrHost::Line("  " + line);
        QyrHost::Line("CSV table " + csv.filename().string() + ":");
        // If no table was found the path is empty, nothing is read, and the row count check fails.
        std::ifstream in(csv);
        for (std::string line; std::getline(in, line);) {
            QyrHost::Line("  " + line);
            rows.push_back(line);
        }
        // count comes first because operator[] would insert a missing extension.
        check.That("the Keep runs wrote a TIFF image", images.count(".tiff") && images[".tiff"] > 0);
        check.That("the Keep runs wrote a PNG image", images.count(".png") && images[".png"] > 0);
        // The header and the three rows written: a time stamp, then the values given.
        check.Equal("rows of the CSV table (header and three)", std::size_t{4}, rows.size());
        if (!rows.empty())
            check.Equal("the CSV header", std::string("Date/time,Step,Mean,Deviation"), rows[0]);
        // The second bound keeps a short table from being read past its end.
        for (int step = 1; step <= 3 && static_cast<std::size_t>(step) < rows.size(); ++step) {
            const std::string& row = rows[step];
            const std::size_t first = row.find(',');
            // Takes the text between the first two commas: in "T,2,5.0" they are at 1 and 3, so
            // substr(2, 1) gives "2". Without a second comma the rest of the row is taken, without
            // any the whole row.
            check.Equal("row " + std::to_string(step) + "'s step", std::to_string(step),
                        first == std::string::npos ? row : row.substr(first + 1, row.find(',', first + 1) - first - 1));
        }
        check.Equal("the failed KeepOnFailure run is kept", true, failingKept);
        check.Equal("the successful KeepOnFailure run is removed", false, succeedingKept);
        // The frame goes before the raw image it was made from, and both before the shutdown.
        // After an exception, unwinding the try block does the same.
        frame = MicroscopeImage();
        raw.Release();
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    // Placed after the catch so that it runs on both paths, once the camera, control and image
    // objects of the try block are gone.
    QyrHost::ShutDownTuningMicroscope();
    return result != 0 ? result : check.Result();
}

// Constructing this namespace-scope object registers Run under its section name; nothing here
// calls Run directly.
const QyrHost::RegisterSection tuningDiagnosticsSectionRegistration(89, "tuning-diagnostics", Run);

} // namespace HostTuningDiagnostics
