// A STEM scan on the simulated microscope, in simulated time: the STEM detectors listed through the
// detector root, the HAADF gain set and its event heard; contexts on HAADF and on the segmented
// detector (segments A and C, C negative) added to a scan task with a 256 x 256 raster and an end
// position of one cycle, started and waited for while the state events are printed; both frames
// written as TIFF files to the temporary folder with their mean counts, the HAADF frame's metadata
// read as the desktop reads it (pixel size, dwell time, detector), and a context on the retracted
// bright-field detector, whose frame carries only its dark level.
#include "DemoSection.h"

#include "Base/Instrument.h"
#include "Kelvo/Vacuum.h"
#include "ImageIO/TiffExporter.h"
#include "Kelvo/Optics.h"
#include "Kelvo/Scan.h"
#include "Kelvo/StemDetectors.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <pixelbank/Pixelbank.h>
#include <strainexin/Strainexin.h>
#include <win32testing.h>

#include <tiffio.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace HostScan {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

// The first frame reaching an input linked to a context's output, as its packed pixels.
class FirstFrame {
public:
    struct Frame {
        int width = 0, height = 0, bits = 0;
        std::vector<unsigned char> bytes;   // packed rows
        ATL::CComPtr<MetadataLib::IMetadata> metadata;
    };
    explicit FirstFrame(const ATL::CComPtr<Flumen::IPipelineSource>& output)
    {
        Qyr::ThrowIfFailed(PipelineStandIn::CreateInputEnd([this](const PipelineStandIn::InputUpdate& update) { Add(update); }, &m_input));
        Qyr::ThrowIfFailed(m_input->Connect(output));
    }
    ~FirstFrame() { m_input->Disconnect(); }
    FirstFrame(const FirstFrame&) = delete;
    FirstFrame& operator=(const FirstFrame&) = delete;

    // Waits (up to QyrHost::WaitLimit of real time) for the frame; an empty frame when none came.
    Frame Wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, QyrHost::WaitLimit, [&] { return m_received; });
        return m_frame;
    }

private:
    void Add(const PipelineStandIn::InputUpdate& update)
    {
        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        if (FAILED(PixelbankStandIn::ReadLayout(update.image, layout, &pixels)))
            return;
        std::lock_guard lock(m_mutex);
        if (m_received)
            return;
        m_frame.width = static_cast<int>(layout.width);
        m_frame.height = static_cast<int>(layout.height);
        m_frame.bits = static_cast<int>(layout.bitsPerPixel);
        m_frame.metadata = update.metadata;
        const std::size_t row = static_cast<std::size_t>(layout.width) * static_cast<std::size_t>((layout.bitsPerPixel + 7) / 8);
        m_frame.bytes.resize(row * static_cast<std::size_t>(layout.height));
        for (LONG y = 0; y < layout.height; ++y)
            std::memcpy(m_frame.bytes.data() + row * static_cast<std::size_t>(y), pixels + layout.dataOffset + layout.rowStride * y, row);
        m_received = true;
        m_changed.notify_all();
    }

    ATL::CComPtr<Flumen::IPipelineInput> m_input;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_received = false;
    Frame m_frame;
};

double MeanCounts(const FirstFrame::Frame& frame)
{
    const std::size_t count = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
    if (count == 0)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (frame.bits == 8) {
            sum += frame.bytes[i];
        } else {
            std::uint16_t value;
            std::memcpy(&value, frame.bytes.data() + 2 * i, sizeof value);
            sum += value;
        }
    }
    return sum / static_cast<double>(count);
}

// Writes the frame as TIFF and prints its path and mean counts; false when no frame came. Checks
// its size and bit depth against the scan's raster and the context's default bit depth (16), and
// the file read back.
bool WriteFrame(QyrHost::Checks& check, const std::string& label, const FirstFrame::Frame& frame, const std::filesystem::path& path)
{
    check.Equal(label + " width", 256, frame.width);
    check.Equal(label + " height", 256, frame.height);
    check.Equal(label + " bits", 16, frame.bits);
    if (frame.bytes.empty()) {
        QyrHost::Line(label + ": no frame arrived");
        return false;
    }
    const auto type = frame.bits == 8 ? Qyr::Imaging::PixelType::UInt8 : Qyr::Imaging::PixelType::UInt16;
    Qyr::Oskel::ImageIO::TiffExporter().Export(path.wstring(), type, frame.bytes.data(), {frame.width, frame.height}, 0, nullptr);
    char line[512];
    std::snprintf(line, sizeof line, "%s: %dx%d, %d bits, mean %.1f counts, written to %s", label.c_str(), frame.width, frame.height,
                  frame.bits, MeanCounts(frame), path.string().c_str());
    QyrHost::Line(line);
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0;
    if (TIFF* tiff = TIFFOpen(path.c_str(), "r")) {
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFClose(tiff);
    }
    check.Equal(label + " file width", static_cast<std::uint32_t>(frame.width), width);
    check.Equal(label + " file height", static_cast<std::uint32_t>(frame.height), height);
    check.Equal(label + " file bits", static_cast<std::uint16_t>(frame.bits), bits);
    return true;
}

const char* ScanStateName(ScanState state)
{
    switch (state) {
    case ScanState::Stopped: return "Stopped";
    case ScanState::Scanning: return "Scanning";
    case ScanState::WaitingForContinue: return "WaitingForContinue";
    case ScanState::Finishing: return "Finishing";
    }
    return "?";
}

// What the subscriptions heard, in order.
struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    void Add(std::string line)
    {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
        changed.notify_all();
    }
    // Waits (up to QyrHost::WaitLimit of real time) until `count` lines were heard; returns them.
    std::vector<std::string> WaitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, QyrHost::WaitLimit, [&] { return lines.size() >= count; });
        return lines;
    }
};

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Scan: the STEM detectors, a gain event, a 256 x 256 scan on HAADF and a segmented detector");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "scan.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    QyrHost::Checks check;
    int result = 0;
    try {
        Qyr::Clock::ScopedSimulatedTime time;
        auto instrument = Base::Instrument::GetInstance();
        // The beam reaches the detectors only through open column valves: the vacuum opens them.
        instrument->GetVacuum().OpenColumnValves();
        check.Equal("column valves", ColumnValvesState::Open, instrument->GetVacuum().GetColumnValveState());
        auto stem = instrument->GetDetectors().GetStemDetectors();
        auto segmentedList = instrument->GetDetectors().GetMultiSegmentStemDetectors();
        if (!stem || !segmentedList)
            throw std::runtime_error("the server reports no STEM detector lists");

        // 1. The STEM detectors, and the HAADF gain with its event.
        std::string names;
        for (IStemDetector& detector : *stem)
            names += (names.empty() ? "" : ", ") + QyrHost::Narrow(detector.Name());
        std::string segmentedNames;
        for (IMultiSegmentStemDetector& detector : *segmentedList)
            segmentedNames += (segmentedNames.empty() ? "" : ", ") + QyrHost::Narrow(detector.Name());
        QyrHost::Line("STEM detectors: " + names + "; segmented: " + segmentedNames);
        check.Equal("STEM detectors (the server's default)", std::string("BF, HAADF, DF4"), names);
        check.Equal("segmented STEM detectors", std::string("DF4"), segmentedNames);
        IStemDetector& haadf = stem->GetStemDetector(L"HAADF");
        Heard gains;
        auto gainSubscription = haadf.SubscribeGainChanged([&gains](double gain) { gains.Add("gain event: " + std::to_string(gain)); });
        haadf.SetGain(2.5);
        const auto gainLines = gains.WaitFor(1);
        QyrHost::Line(gainLines.empty() ? std::string("no gain event heard") : gainLines.front());
        check.Equal("gain events heard", std::size_t{1}, gainLines.size());
        if (!gainLines.empty())
            check.Equal("gain event", "gain event: " + std::to_string(2.5), gainLines.front());
        check.Equal("gain read back", 2.5, haadf.GetGain());

        // 2. Contexts on HAADF and on the segmented detector (A and C enabled, C negative).
        if (segmentedList->Count() == 0)
            throw std::runtime_error("the server reports no segmented STEM detector");
        IMultiSegmentStemDetector& segmented = (*segmentedList)[0];
        haadf.Insert();
        segmented.Insert();
        IStemDetector& bf = stem->GetStemDetector(L"BF");   // left retracted
        QyrHost::Line("BF insertion state: " + std::to_string(static_cast<int>(bf.GetInsertionState())) + " (2: retracted)");
        check.Equal("BF stays retracted", DetectorInsertionState::Retracted, bf.GetInsertionState());
        auto bfContext = bf.CreateContext();
        auto haadfContext = haadf.CreateContext();
        auto segmentedContext = segmented.CreateMultiSegmentContext();
        IStemDetectorSegmentContextCollection& segments = segmentedContext->SegmentContexts();
        std::string segmentLine;
        for (IStemDetectorSegmentContext& segment : segments) {
            const std::wstring name = segment.Segment().Name();
            if (name == L"A" || name == L"C")
                segment.Enable();
            else
                segment.Disable();
            if (name == L"C")
                segment.SetPositivePolarity(false);
            segmentLine += " " + QyrHost::Narrow(name) + (segment.IsEnabled() ? (segment.IsPositivePolarity() ? "+" : "-") : " off");
        }
        QyrHost::Line("segments of " + QyrHost::Narrow(segmented.Name()) + ":" + segmentLine);
        check.Equal("segments read back", std::string(" A+ B off C- D off"), segmentLine);

        // 3. A task of one 256 x 256 frame, started and waited for.
        FirstFrame haadfFrame(haadfContext->GetOutput());
        FirstFrame segmentedFrame(segmentedContext->GetOutput());
        FirstFrame bfFrame(bfContext->GetOutput());
        // The full scan field of 2.56 um over 256 pixels: 10 nm pixels.
        instrument->GetColumn().GetOptics().SetFullScanFieldOfView({2.56e-6, 2.56e-6});
        auto task = instrument->GetScan().CreateTask();
        IScanningDetectorContextCollection& contexts = task->GetScanningDetectorContexts();
        contexts.Add(*haadfContext);
        contexts.Add(*segmentedContext);
        contexts.Add(*bfContext);
        RasterScanParameters raster;
        raster.Size = {256, 256};
        raster.DwellTime = 2e-6;
        task->SetScanPattern(ScanPattern(raster));
        task->SetEndPosition({1, 0, 0});
        Heard states;
        std::vector<Subscription> subscriptions;
        subscriptions.push_back(task->SubscribeTaskStateChanged([&states](TaskState s) { states.Add("task state: " + ValueToString(s)); }));
        subscriptions.push_back(task->SubscribeScanStateChanged([&states](ScanState s) { states.Add(std::string("scan state: ") + ScanStateName(s)); }));
        subscriptions.push_back(task->SubscribeTaskFailed(
            [&states](std::int32_t code, const std::string& text) { states.Add("task failed: " + std::to_string(code) + " " + text); }));
        const auto started = Qyr::Clock::SteadyNow();
        task->Start();
        task->Wait();
        const double elapsed = std::chrono::duration<double>(Qyr::Clock::SteadyNow() - started).count();
        char timing[160];
        std::snprintf(timing, sizeof timing, "scanned %d contexts for %.4f s (simulated; loop time %.4f s)", static_cast<int>(contexts.Count()),
                      elapsed, task->GetLoopTime());
        QyrHost::Line(timing);
        // One frame of the raster takes width x height x dwell time on the server's clock.
        const double loop = 256.0 * 256.0 * 2e-6;
        check.Near("loop time (s)", loop, task->GetLoopTime(), 1e-9);
        check.Near("scan duration (simulated s)", loop, elapsed, 1e-3);
        check.Equal("contexts scanned", 3, static_cast<int>(contexts.Count()));
        // Six events: the task and the scan both start, run and come back to rest.
        std::string heard;
        for (const auto& line : states.WaitFor(6)) {
            QyrHost::Line(line);
            heard += (heard.empty() ? "" : "; ") + line;
        }
        check.Equal("events of the scan, in order",
                    std::string("task state: Active; scan state: Scanning; task state: Stopping; scan state: Finishing; task state: Idle; "
                                "scan state: Stopped"),
                    heard);

        // 4. Both frames as TIFF files in the section's own folder.
        const auto& folder = QyrHost::ScratchFolder();
        const auto haadfPixels = haadfFrame.Wait();
        const auto segmentedPixels = segmentedFrame.Wait();
        check.That("a HAADF frame arrived", WriteFrame(check, "HAADF frame", haadfPixels, folder / "scan-haadf.tif"), "none");
        check.That("a segmented frame arrived",
                   WriteFrame(check, QyrHost::Narrow(segmented.Name()) + " frame (A - C)", segmentedPixels, folder / "scan-segmented.tif"), "none");
        // The specimen's picture is not known here; what is: the segmented signal A - C of opposite
        // segments is centred on the segmented context's pedestal of a quarter of the full scale (A
        // and C see the specimen alike on average), and HAADF (gain 2.5, no offset) lies inside the
        // 16-bit range, not dark.
        check.Near("segmented frame mean (counts, a quarter of 65535)", 65535.0 / 4, MeanCounts(segmentedPixels), 0.05 * 32767.5);
        check.InRange("HAADF frame mean (counts)", 1.0, 65535.0, MeanCounts(haadfPixels));
        // The retracted detector sees no electrons: every pixel is its dark level (offset 0: 0).
        const auto bfPixels = bfFrame.Wait();
        char dark[120];
        std::snprintf(dark, sizeof dark, "retracted BF frame: %d x %d, mean %.1f counts", bfPixels.width, bfPixels.height, MeanCounts(bfPixels));
        QyrHost::Line(dark);
        check.Equal("retracted BF frame width", 256, bfPixels.width);
        check.Equal("retracted BF frame mean (counts, its dark level)", 0.0, MeanCounts(bfPixels));

        // 5. The HAADF frame's metadata, as the desktop reads it: a calibrated image.
        check.That("the HAADF frame carries metadata", haadfPixels.metadata != nullptr, "none");
        if (haadfPixels.metadata) {
            const auto record = Qyr::MetadataLib::Com::Conversion::FromComMetadata(haadfPixels.metadata);
            const auto pixelSize = record.BinaryResult.PixelSize.value_or(std::pair<double, double>{0, 0});
            char line[200];
            std::snprintf(line, sizeof line, "HAADF frame metadata: pixel size %.3g x %.3g %s, dwell time %.3g s, raster %d x %d, detector %s",
                          pixelSize.first, pixelSize.second, record.BinaryResult.PixelSizeXUnit.value_or("?").c_str(),
                          record.Scan.DwellTime.value_or(0.0), record.Scan.ScanSize.Width, record.Scan.ScanSize.Height,
                          record.BinaryResult.Detector.value_or("?").c_str());
            QyrHost::Line(line);
            check.Near("pixel width (m)", 1e-8, pixelSize.first, 1e-15);
            check.Near("pixel height (m)", 1e-8, pixelSize.second, 1e-15);
            check.Equal("pixel size unit", std::string("m"), record.BinaryResult.PixelSizeXUnit.value_or(""));
            check.Near("dwell time (s)", 2e-6, record.Scan.DwellTime.value_or(0.0), 1e-15);
            check.Equal("raster width", 256, record.Scan.ScanSize.Width);
            check.Equal("detector", std::string("HAADF"), record.BinaryResult.Detector.value_or(""));
            const auto* detector = dynamic_cast<const Qyr::MetadataLib::ScanningDetector*>(record.GetBinaryResultDetector());
            check.That("the frame's detector is a scanning detector", detector != nullptr, "none");
            if (detector) {
                check.Equal("detector inserted", true, detector->Inserted.value_or(false));
                check.Near("detector gain", 2.5, detector->Gain.value_or(0.0), 1e-12);
            }
        }
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection scanSectionRegistration(94, "scan", Run);

} // namespace HostScan
