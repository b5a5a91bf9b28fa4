// Camera acquisition on the simulated microscope, as clients acquire: a camera inserted, an
// acquisition context set up (readout area, binning 2, exposure time, dark and gain correction,
// the high-precision settling mode), a task of 3 frames started after its settling wait, and each
// frame read from the context's output through the pipeline, its time stamp one exposure after the
// one before; then the counting camera storing
// varidistant dose fractions as MRC files.
#include "DemoSection.h"

#include "Base/Instrument.h"
#include "Kelvo/Vacuum.h"
#include "Kelvo/Cameras.h"

#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"

#include <InstrumentServer/Cameras.h>
#include <InstrumentServer/InstrumentServer.h>
#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <pixelbank/Pixelbank.h>
#include <strainexin/Strainexin.h>
#include <win32testing.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <variant>

namespace HostCameraAcquisition {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

// A frame as it reached the input: its number, size, mean and the time stamp its metadata give
// ("TimeStamp", seconds; NaN without one).
struct FrameFacts {
    long number = 0, width = 0, height = 0;
    double mean = 0;
    double timeStamp = std::numeric_limits<double>::quiet_NaN();
};

double MetadataTimeStamp(MetadataLib::IMetadata* metadata)
{
    if (!metadata)
        return std::numeric_limits<double>::quiet_NaN();
    const auto record = Qyr::MetadataLib::Com::Conversion::FromComMetadata(metadata);
    const auto found = record.CustomProperties.find(L"TimeStamp");
    if (found == record.CustomProperties.end())
        return std::numeric_limits<double>::quiet_NaN();
    const auto* seconds = std::get_if<double>(&found->second);
    return seconds ? *seconds : std::numeric_limits<double>::quiet_NaN();
}

// The frames reaching an input linked to a context's output: size, mean and a checksum of the
// pixels' bytes (FNV-1a).
class FrameLines {
public:
    explicit FrameLines(const ATL::CComPtr<Flumen::IPipelineSource>& output)
    {
        Qyr::ThrowIfFailed(PipelineStandIn::CreateInputEnd([this](const PipelineStandIn::InputUpdate& update) { Add(update); }, &m_input));
        Qyr::ThrowIfFailed(m_input->Connect(output));
    }
    ~FrameLines() { m_input->Disconnect(); }
    FrameLines(const FrameLines&) = delete;
    FrameLines& operator=(const FrameLines&) = delete;

    std::vector<std::string> WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, QyrHost::WaitLimit, [&] { return m_lines.size() >= count; });
        return m_lines;
    }
    std::vector<FrameFacts> Facts()
    {
        std::lock_guard lock(m_mutex);
        return m_facts;
    }

private:
    void Add(const PipelineStandIn::InputUpdate& update)
    {
        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        if (FAILED(PixelbankStandIn::ReadLayout(update.image, layout, &pixels)))
            return;
        double sum = 0;
        std::uint32_t checksum = 2166136261u;
        for (LONG y = 0; y < layout.height; ++y)
            for (LONG x = 0; x < layout.width; ++x) {
                const BYTE* p = pixels + layout.dataOffset + layout.rowStride * y + layout.pixelStride * x;
                float value;
                std::memcpy(&value, p, sizeof value);
                sum += value;
                for (std::size_t b = 0; b < sizeof value; ++b)
                    checksum = (checksum ^ p[b]) * 16777619u;
            }
        char line[160];
        std::snprintf(line, sizeof line, "frame %ld: %ldx%ld, mean %.3f, checksum %08x", static_cast<long>(update.frameNumber),
                      static_cast<long>(layout.width), static_cast<long>(layout.height), sum / (double(layout.width) * layout.height),
                      checksum);
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(line);
        m_facts.push_back({static_cast<long>(update.frameNumber), static_cast<long>(layout.width), static_cast<long>(layout.height),
                           sum / (double(layout.width) * layout.height), MetadataTimeStamp(update.metadata)});
        m_changed.notify_all();
    }

    ATL::CComPtr<Flumen::IPipelineInput> m_input;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::vector<FrameFacts> m_facts;
};

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Camera acquisition: a context, a task of three frames, dose fractions of the counting camera");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "camera-acquisition.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    QyrHost::Checks check;
    int result = 0;
    try {
        Qyr::Clock::ScopedSimulatedTime time;
        auto instrument = Base::Instrument::GetInstance();
        // The beam reaches the cameras only through open column valves: the vacuum opens them.
        instrument->GetVacuum().OpenColumnValves();
        check.Equal("column valves", ColumnValvesState::Open, instrument->GetVacuum().GetColumnValveState());
        auto cameras = instrument->GetDetectors().GetCameraDetectors();
        if (!cameras)
            throw std::runtime_error("the server reports no camera lists");

        // 1. A camera inserted and a context set up.
        ICameraDetector& camera = cameras->GetCameraDetector(L"Alpha Camera");
        camera.Insert();
        camera.WaitForSettling();
        auto context = camera.CreateContext();
        context->SetReadoutArea({1024, 1024, 1280, 1216});
        context->SetPixelBinning({2, 2});
        auto exposure = camera.CreateExposureSettings();
        exposure->SetExposureTime(0.5);
        context->SetExposureSettings(exposure);
        context->SetCorrectionMode(CameraCorrectionMode::DarkAndGain);
        context->SetLatencyPerformanceMode(LatencyPerformanceMode::HighPrecision);
        const bool revised = context->Revise();
        const auto area = context->GetReadoutArea();
        std::ostringstream setup;
        setup << "context: area (" << area.left << ", " << area.top << ", " << area.right << ", " << area.bottom << "), binning "
              << context->GetPixelBinning().width << ", exposure " << context->GetExposureSettings()->GetExposureTime()
              << " s, correction " << ValueToString(context->GetCorrectionMode()) << (revised ? ", revised" : ", unchanged by Revise");
        QyrHost::Line(setup.str());
        // The settings asked lie on the binning's grid and in the exposure range: Revise keeps them.
        check.Equal("Revise changed nothing", false, revised);
        check.Equal("read-out area left", 1024L, static_cast<long>(area.left));
        check.Equal("read-out area top", 1024L, static_cast<long>(area.top));
        check.Equal("read-out area right", 1280L, static_cast<long>(area.right));
        check.Equal("read-out area bottom", 1216L, static_cast<long>(area.bottom));
        check.Equal("binning", 2L, static_cast<long>(context->GetPixelBinning().width));
        check.Equal("exposure time (s)", 0.5, context->GetExposureSettings()->GetExposureTime());
        check.Equal("correction mode", CameraCorrectionMode::DarkAndGain, context->GetCorrectionMode());

        // 2. A task of three frames, started after its settling wait (simulated time), and waited for.
        FrameLines frames(context->GetOutput());
        auto task = camera.CreateTask();
        std::vector<std::string> states;
        std::mutex statesMutex;
        std::condition_variable statesChanged;
        auto subscription = task->SubscribeTaskStateChanged([&](TaskState state) {
            std::lock_guard lock(statesMutex);
            states.push_back(ValueToString(state));
            statesChanged.notify_all();
        });
        task->SetContext(context);
        task->SetNumberOfFrames(3);
        const auto before = Qyr::Clock::SteadyNow();
        const double beforeSystem = std::chrono::duration<double>(Qyr::Clock::SystemNow().time_since_epoch()).count();
        task->Start();
        // Start returns once its settling wait is over; the first exposure may already have moved
        // the simulated clock on by then, so this is at least the wait, not the wait itself.
        const auto returned = std::chrono::duration<double>(Qyr::Clock::SteadyNow() - before).count();
        task->Wait();
        // The settling record the task's Start made before the server's Start, as the log shows it.
        std::ifstream logFile(log);
        std::string record;
        for (std::string entry; std::getline(logFile, entry);)
            if (const auto at = entry.find("Initiating thread sleeping for"); at != std::string::npos)
                record = entry.substr(at);
        QyrHost::Line("settling record: " + (record.empty() ? std::string("none") : record));
        // The high-precision mode records its settling wait before the server's Start, and waits that long.
        check.That("a settling record before the task's start", !record.empty(), "none");
        double recorded = -1;
        std::sscanf(record.c_str(), "Initiating thread sleeping for duration(%lf)", &recorded);
        check.That("Start returned after its settling wait", returned >= recorded - 0.001,
                   std::to_string(returned) + " s (simulated) against " + std::to_string(recorded) + " s");

        // 3. Each frame as it came out of the context's output.
        const auto lines = frames.WaitFor(3);
        for (const auto& line : lines)
            QyrHost::Line(line);
        const auto facts = frames.Facts();
        check.Equal("frames delivered by a task of 3", std::size_t{3}, facts.size());
        // The first frame is read out one exposure after the settling wait: its time stamp (the
        // simulated system clock) gives the wait the task really made before the server's start.
        if (!facts.empty()) {
            const double settled = facts[0].timeStamp - beforeSystem - 0.5;
            check.Near("settling wait (simulated s) against its record", recorded, settled, 0.001);
            QyrHost::Line("task started after a settling wait of " + std::to_string(settled) + " s (simulated) and finished");
        }
        // Electrons per sensor pixel and second: the cameras' beam over the 4096 x 4096 sensor; the
        // scene takes 0.5 to 1 of it, dark-and-gain correction leaves the electrons, and binning 2
        // sums 4 sensor pixels. The scene's mean over the area is not known here: a range.
        const double electrons = Server::BeamCurrent() / 1.602176634e-19 / (4096.0 * 4096.0) * 0.5 * 4;
        check.That("a beam on the camera", electrons > 0, QyrHost::Show(electrons));
        for (std::size_t i = 0; i < facts.size(); ++i) {
            const std::string frame = "frame " + std::to_string(i);
            check.Equal(frame + " number", static_cast<long>(i), facts[i].number);
            check.Equal(frame + " width (256 pixels over binning 2)", 128L, facts[i].width);
            check.Equal(frame + " height (192 pixels over binning 2)", 96L, facts[i].height);
            check.InRange(frame + " mean (counts)", 0.5 * electrons * 0.95, electrons * 1.05, facts[i].mean);
            // One exposure after another: each frame's time stamp 0.5 s (the exposure time) after
            // the one before, on the simulated clock.
            if (i > 0) {
                const double step = facts[i].timeStamp - facts[i - 1].timeStamp;
                QyrHost::Line(frame + ": " + std::to_string(step) + " s after frame " + std::to_string(i - 1));
                check.Near(frame + " time stamp after the previous frame's (s)", 0.5, step, 1e-3);
            }
        }
        {
            std::unique_lock lock(statesMutex);
            // The events come from the run's thread: wait (boundedly) for its return to idle.
            statesChanged.wait_for(lock, QyrHost::WaitLimit, [&] { return !states.empty() && states.back() == ValueToString(TaskState::Idle); });
            std::string expected = ValueToString(TaskState::Active) + " -> " + ValueToString(TaskState::Idle);
            std::string text;
            for (const auto& state : states)
                text += (text.empty() ? "" : " -> ") + state;
            QyrHost::Line("task states heard: " + text);
            check.Equal("task states heard", expected, text);
        }

        // 4. The counting camera, storing varidistant dose fractions as MRC files.
        ICameraDetector& counting = cameras->GetCameraDetector(L"Gamma Camera");
        counting.Insert();
        counting.WaitForSettling();
        auto countingContext = counting.CreateContext();
        countingContext->SetReadoutArea({0, 0, 64, 64});
        countingContext->SetElectronCounting(true);
        auto countingExposure = counting.CreateExposureSettings();
        countingExposure->SetExposureTime(0.25);
        countingContext->SetExposureSettings(countingExposure);
        QyrHost::Line("counting camera: " + std::to_string(countingContext->GetNumberOfFrames()) + " sensor frames per exposure");
        // A counting camera makes exposure / frame time sensor frames: 0.25 s / 25 ms.
        check.Equal("sensor frames per exposure", 10, static_cast<int>(countingContext->GetNumberOfFrames()));
        const std::filesystem::path folder = std::filesystem::path(std::string(scratch / "fractions"));
        std::filesystem::create_directories(folder);
        auto storage = countingContext->GetFractionStorageParameters();
        storage->SetPath(folder.wstring());
        storage->SetFileNamePrefix(L"fractions");
        storage->SetFileFormat(ImageFileFormat::MRC);
        countingContext->SetFractionStorageParameters(storage);
        auto fractionation = countingContext->GetFractionation();
        auto& ranges = fractionation->GetVaridistantFractionation();
        for (const Qyr::Imaging::range<int> range : {Qyr::Imaging::range<int>{0, 1}, Qyr::Imaging::range<int>{2, 5}, Qyr::Imaging::range<int>{6, 9}})
            ranges.Add(range);
        fractionation->SetFractionationType(CameraFractionationType::Varidistant);
        countingContext->SetFractionation(fractionation);
        auto countingTask = counting.CreateTask();
        countingTask->SetContext(countingContext);
        countingTask->Start();
        countingTask->Wait();
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            written.push_back(entry.path().filename().string() + " (" + std::to_string(entry.file_size()) + " bytes)");
        std::sort(written.begin(), written.end());
        for (const auto& name : written)
            QyrHost::Line("dose fraction written: " + name);
        // One MRC file per range: a 1024-byte header and 64 x 64 32-bit floats, the range's summed events.
        check.Equal("dose fraction files", std::size_t{3}, written.size());
        for (int fraction = 1; fraction <= 3; ++fraction) {
            char name[64];
            std::snprintf(name, sizeof name, "fractions_0000_%03d.mrc", fraction);
            const auto path = folder / name;
            check.That(std::string("dose fraction ") + name + " written", std::filesystem::exists(path), "no such file");
            if (std::filesystem::exists(path))
                check.Equal(std::string(name) + " size (bytes)", std::uintmax_t{1024 + 64 * 64 * 4}, std::filesystem::file_size(path));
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

const QyrHost::RegisterSection cameraAcquisitionSectionRegistration(90, "camera-acquisition", Run);

} // namespace HostCameraAcquisition
