// A STEM scan on the simulated microscope, in simulated time: the STEM detectors listed through the
// detector root, the HAADF gain set and its event heard; contexts on HAADF and on the segmented
// detector (segments A and C, C negative) added to a scan task with a 256 x 256 raster and an end
// position of one cycle, started and waited for while the state events are printed; both frames
// written as TIFF files to the temporary folder with their mean counts.
#include "DemoSection.h"

#include "Base/Instrument.h"
#include "ImageIO/TiffExporter.h"
#include "Kelvo/Scan.h"
#include "Kelvo/StemDetectors.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <pixelbank/Pixelbank.h>
#include <strainexin/Strainexin.h>
#include <win32testing.h>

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
    };
    explicit FirstFrame(const ATL::CComPtr<Flumen::IPipelineSource>& output)
    {
        Qyr::ThrowIfFailed(PipelineStandIn::CreateInputEnd([this](const PipelineStandIn::InputUpdate& update) { Add(update); }, &m_input));
        Qyr::ThrowIfFailed(m_input->Connect(output));
    }
    ~FirstFrame() { m_input->Disconnect(); }
    FirstFrame(const FirstFrame&) = delete;
    FirstFrame& operator=(const FirstFrame&) = delete;

    // Waits (up to 30 s of real time) for the frame; an empty frame when none came.
    Frame Wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_received; });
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

// Writes the frame as TIFF and prints its path and mean counts; false when no frame came.
bool WriteFrame(const std::string& label, const FirstFrame::Frame& frame, const std::filesystem::path& path)
{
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
    // Waits (up to 30 s of real time) until `count` lines were heard; returns them.
    std::vector<std::string> WaitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return lines.size() >= count; });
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
    // The beam reaches the detectors only through open column valves.
    Server::Set("Vacuum.ColumnValves", std::int32_t{2});
    int result = 0;
    try {
        Qyr::Clock::ScopedSimulatedTime time;
        auto instrument = Base::Instrument::GetInstance();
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
        IStemDetector& haadf = stem->GetStemDetector(L"HAADF");
        Heard gains;
        auto gainSubscription = haadf.SubscribeGainChanged([&gains](double gain) { gains.Add("gain event: " + std::to_string(gain)); });
        haadf.SetGain(2.5);
        const auto gainLines = gains.WaitFor(1);
        QyrHost::Line(gainLines.empty() ? std::string("no gain event heard") : gainLines.front());
        if (gainLines.empty())
            result = 1;

        // 2. Contexts on HAADF and on the segmented detector (A and C enabled, C negative).
        if (segmentedList->Count() == 0)
            throw std::runtime_error("the server reports no segmented STEM detector");
        IMultiSegmentStemDetector& segmented = (*segmentedList)[0];
        haadf.Insert();
        segmented.Insert();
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

        // 3. A task of one 256 x 256 frame, started and waited for.
        FirstFrame haadfFrame(haadfContext->GetOutput());
        FirstFrame segmentedFrame(segmentedContext->GetOutput());
        auto task = instrument->GetScan().CreateTask();
        IScanningDetectorContextCollection& contexts = task->GetScanningDetectorContexts();
        contexts.Add(*haadfContext);
        contexts.Add(*segmentedContext);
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
        // Six events: the task and the scan both start, run and come back to rest.
        for (const auto& line : states.WaitFor(6))
            QyrHost::Line(line);

        // 4. Both frames as TIFF files in the section's own folder.
        const auto& folder = QyrHost::ScratchFolder();
        if (!WriteFrame("HAADF frame", haadfFrame.Wait(), folder / "scan-haadf.tif"))
            result = 1;
        if (!WriteFrame(QyrHost::Narrow(segmented.Name()) + " frame (A - C)", segmentedFrame.Wait(), folder / "scan-segmented.tif"))
            result = 1;
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    return result;
}

const QyrHost::RegisterSection scanSectionRegistration(94, "scan", Run);

} // namespace HostScan
