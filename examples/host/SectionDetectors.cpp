// The detector root on the simulated microscope (a field-emission microscope): the cameras and the
// sizes of the STEM and EDS collections; the fluorescent screen inserted, its current measured after
// the settling record, none with the beam stopper inserted or with the gun out of operate, the
// beam's again once they are undone, and the screen retracted; a gain reference acquired and stored,
// then a dark-and-gain image of a flat field with its flatness; a recording with pre-recording, its
// state changes and frame count; the temperature-control and CMOS-protector states.
#include "DemoSection.h"

#include "Base/Instrument.h"
#include "Kelvo/Vacuum.h"
#include "Kelvo/Cameras.h"
#include "Kelvo/ColumnDevices.h"
#include "Kelvo/FieldEmission.h"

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
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace HostDetectors {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

// The frames reaching an input linked to an output, as their pixels.
class FramePixels {
public:
    explicit FramePixels(const ATL::CComPtr<Flumen::IPipelineSource>& output)
    {
        Qyr::ThrowIfFailed(PipelineStandIn::CreateInputEnd([this](const PipelineStandIn::InputUpdate& update) { Add(update); }, &m_input));
        Qyr::ThrowIfFailed(m_input->Connect(output));
    }
    ~FramePixels() { m_input->Disconnect(); }
    FramePixels(const FramePixels&) = delete;
    FramePixels& operator=(const FramePixels&) = delete;

    std::vector<std::vector<float>> WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_frames.size() >= count; });
        return m_frames;
    }

private:
    void Add(const PipelineStandIn::InputUpdate& update)
    {
        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        if (FAILED(PixelbankStandIn::ReadLayout(update.image, layout, &pixels)))
            return;
        std::vector<float> frame(static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height));
        for (LONG y = 0; y < layout.height; ++y)
            std::memcpy(frame.data() + static_cast<std::size_t>(y) * layout.width, pixels + layout.dataOffset + layout.rowStride * y,
                        static_cast<std::size_t>(layout.width) * sizeof(float));
        std::lock_guard lock(m_mutex);
        m_frames.push_back(std::move(frame));
        m_changed.notify_all();
    }

    ATL::CComPtr<Flumen::IPipelineInput> m_input;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<float>> m_frames;
};

// (max - min) / mean of a frame.
double Flatness(const std::vector<float>& frame)
{
    if (frame.empty())
        return -1;
    const auto [low, high] = std::minmax_element(frame.begin(), frame.end());
    double sum = 0;
    for (float value : frame)
        sum += value;
    return (*high - *low) / (sum / static_cast<double>(frame.size()));
}

std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Detectors: the detector root, the fluorescent screen, a gain reference, a recording, the guards' states");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "detectors.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    // The first camera with a small sensor, so that its full-sensor references are quick to take.
    auto cameraSetups = Server::DefaultCameras();
    cameraSetups[0].readOutArea = {0, 0, 256, 256};
    Server::SetCameras(cameraSetups, {});
    Server::SetCameraNoise(false);
    Server::Set("Source.Type", std::int32_t{1});   // a field-emission microscope, its gun in operate
    QyrHost::Checks check;
    int result = 0;
    try {
        Qyr::Clock::ScopedSimulatedTime time;
        auto instrument = Base::Instrument::GetInstance();
        // The beam reaches the detectors only through open column valves: the vacuum opens them.
        instrument->GetVacuum().OpenColumnValves();
        check.Equal("column valves", ColumnValvesState::Open, instrument->GetVacuum().GetColumnValveState());
        IDetectors& root = instrument->GetDetectors();

        // 1. The cameras and the STEM and EDS collections.
        auto cameras = root.GetCameraDetectors();
        if (!cameras)
            throw std::runtime_error("the server reports no camera lists");
        std::string names;
        for (ICameraDetector& camera : *cameras) {
            const std::wstring name = camera.Name();
            names += (names.empty() ? "" : ", ") + std::string(name.begin(), name.end());
        }
        QyrHost::Line("cameras: " + names);
        check.Equal("cameras", std::string("Alpha Camera, Beta Camera, Gamma Camera, Delta Camera, Vistrel"), names);
        auto size = [](auto* collection) { return collection ? std::to_string(collection->Count()) : std::string("none"); };
        QyrHost::Line("STEM detectors: " + size(root.GetStemDetectors()) + ", segmented STEM detectors: " + size(root.GetMultiSegmentStemDetectors()) +
                      ", EDS detectors: " + size(root.GetEdsDetectors()));
        // The server's default lists: BF, HAADF and the segmented DF4; one EDS detector.
        check.Equal("STEM detectors", std::string("3"), size(root.GetStemDetectors()));
        check.Equal("segmented STEM detectors", std::string("1"), size(root.GetMultiSegmentStemDetectors()));
        check.Equal("EDS detectors", std::string("1"), size(root.GetEdsDetectors()));

        // 2. The fluorescent screen inserted, its current measured after its settling record, retracted.
        IGlowpaneDetector& screen = root.GetGlowpaneDetector();
        screen.Insert();
        QyrHost::Line("screen inserted: state " + std::to_string(static_cast<int>(screen.GetInsertionState())));
        check.Equal("screen state after Insert", DetectorInsertionState::Inserted, screen.GetInsertionState());
        check.Equal("screen state on the server", std::int32_t{1}, std::get<std::int32_t>(Server::Get("Glowpane.InsertionState")));
        screen.GetGlowpaneService().SetScreenCurrentIntegrationTime(1.0);
        auto current = screen.GetMeasureScreenCurrent(LatencyPerformanceMode::FastPerformance);
        std::ifstream logFile(log);
        std::string record = "none";
        for (std::string entry; std::getline(logFile, entry);)
            if (const auto at = entry.find("Initiating thread sleeping for"); at != std::string::npos)
                record = entry.substr(at);
        QyrHost::Line("settling record GetMeasureScreenCurrent/Glowpane: " + record);
        QyrHost::Line("screen current: raw " + Format("%.4g A", current->GetRawScreenCurrent()) + ", calibrated " +
                      Format("%.4g A", current->GetCalibratedScreenCurrent()) + (current->GetIsCalibrated() ? " (calibrated)" : ""));
        // The screen measures the share of the beam that lands on it past the specimen grid (never
        // more than the beam above it), calibrated times 1.05; the noise is 1 % at 1 s of
        // integration: two readings agree within 5 %.
        const double beam = Server::ColumnBeamCurrent();
        check.That("a beam above the screen", beam > 0, Format("%.4g A", beam));
        const double raw = current->GetRawScreenCurrent();
        check.InRange("raw screen current (A): a share of the beam", 0.01 * beam, 1.05 * beam, raw);
        check.Near("calibrated screen current (A)", raw * 1.05, current->GetCalibratedScreenCurrent(), 0.05 * raw * 1.05);
        check.Equal("screen current calibrated", true, current->GetIsCalibrated());
        check.That("settling record before the screen current", record != "none", record);
        // The gun's beam: 75 nA x (2/3)^(gun lens 4 - 1) through the 150 um C2 aperture, halved
        // twice at spot 3.
        check.Near("the beam above the screen (A)", 75e-9 * 8.0 / 27.0 * 0.25, beam, 1e-13);

        // The beam stopper inserted keeps the beam from the specimen and the screen: no current at
        // all (the noise is relative to the signal); retracted, the screen reads the beam again.
        IColumn& column = instrument->GetColumn();
        IBeamStopper& stopper = column.GetBeamStopper();
        stopper.Insert();
        const double stopped = current->GetRawScreenCurrent();
        QyrHost::Line("beam stopper inserted (state " + std::to_string(static_cast<int>(stopper.GetState())) + "): screen current " +
                      Format("%.4g A", stopped));
        check.Equal("beam stopper state after Insert", BeamStopperInserted, stopper.GetState());
        check.Equal("screen current with the beam stopper inserted (A)", 0.0, stopped);
        check.Equal("specimen current with the beam stopper inserted (A)", 0.0, Server::ColumnBeamCurrent());
        stopper.Retract();
        const double unstopped = current->GetRawScreenCurrent();
        QyrHost::Line("beam stopper retracted: screen current " + Format("%.4g A", unstopped));
        check.Equal("beam stopper state after Retract", BeamStopperRetracted, stopper.GetState());
        check.Near("screen current with the beam stopper retracted again (A)", raw, unstopped, 0.05 * raw);

        // The field-emission gun out of operate (powered down, powered up, warm-started in standby):
        // it sends no beam and the screen reads none; in operate again it reads the beam.
        IFieldEmissionSourceAlignments& gun = column.GetSource().GetFieldEmissionSourceAlignments();
        const auto outOfOperate = [&](const char* step, FieldEmissionSourceAlignmentsState expected) {
            const double reading = current->GetRawScreenCurrent();
            QyrHost::Line(std::string("gun ") + step + " (state " + std::to_string(static_cast<int>(gun.GetAlignmentsState())) +
                          "): screen current " + Format("%.4g A", reading));
            check.Equal(std::string("gun state after ") + step, expected, gun.GetAlignmentsState());
            check.Equal(std::string("screen current with the gun ") + step + " (A)", 0.0, reading);
        };
        gun.PowerDown();
        outOfOperate("powered down", PoweredDown);
        gun.PowerUp();
        outOfOperate("powered up", PoweredUp);
        gun.WarmStart();
        outOfOperate("warm-started (standby)", StartedStandby);
        gun.Operate();
        const double operating = current->GetRawScreenCurrent();
        QyrHost::Line("gun in operate again: screen current " + Format("%.4g A", operating));
        check.Equal("gun state after Operate", Operate, gun.GetAlignmentsState());
        check.Near("screen current with the gun in operate again (A)", raw, operating, 0.05 * raw);
        screen.Retract();
        QyrHost::Line("screen retracted: state " + std::to_string(static_cast<int>(screen.GetInsertionState())));
        check.Equal("screen state after Retract", DetectorInsertionState::Retracted, screen.GetInsertionState());

        // 3. A gain reference of the first camera acquired and stored, then a dark-and-gain image of a flat field.
        Server::SetCameraScene(Server::CameraScene::Flat);
        auto& service = root.GetAcquisitionObjectModelService();
        auto& references = service.GetReferenceImageAcquisitionControlCollection();
        auto& referenceContexts = service.GetReferenceImageContextCollection();
        referenceContexts[1].SetImagesToAverage(2);
        IReferenceImageAcquisitionControl& gain = references[1];
        gain.Start();
        gain.Wait();
        gain.StoreReferenceImage(true);
        QyrHost::Line("gain reference: " + std::to_string(referenceContexts[1].GetImagesToAverage()) + " images of " +
                      Format("%.2f s", referenceContexts[1].GetExposureTime()) + " averaged and stored");
        check.Equal("gain reference images to average", 2, static_cast<int>(referenceContexts[1].GetImagesToAverage()));
        check.Equal("gain reference exposure time (s, the default)", 0.1, referenceContexts[1].GetExposureTime());
        ICameraDetector& alpha = (*cameras)[0];
        alpha.Insert();
        auto context = alpha.CreateContext();
        context->SetReadoutArea({0, 0, 128, 128});
        context->SetCorrectionMode(CameraCorrectionMode::DarkAndGain);
        {
            FramePixels frames(context->GetOutput());
            auto task = alpha.CreateTask();
            task->SetContext(context);
            task->Start();
            task->Wait();
            const auto image = frames.WaitFor(1);
            const double flatness = image.empty() ? -1 : Flatness(image[0]);
            QyrHost::Line("dark-and-gain image of a flat field: flatness (max - min) / mean " + Format("%.2e", flatness));
            check.Equal("dark-and-gain frames", std::size_t{1}, image.size());
            if (!image.empty())
                check.Equal("dark-and-gain frame pixels (128 x 128)", std::size_t{128 * 128}, image[0].size());
            // Without noise, the stored gain reference corrects the fixed gain pattern exactly: a flat field stays flat.
            check.InRange("flatness of the corrected flat field", 0.0, 1e-3, flatness);
        }

        // 4. A recording with pre-recording over a continuous acquisition.
        context->SetAcquisitionMode(CameraAcquisitionMode::Continuous);
        context->SetCorrectionMode(CameraCorrectionMode::Dark);
        {
            FramePixels frames(context->GetOutput());
            auto task = alpha.CreateTask();
            task->SetContext(context);
            auto recording = alpha.CreateCameraRecordingTask(task);
            auto settings = alpha.CreateRecordingContext();
            settings->SetRecordingLabel(L"host recording");
            settings->SetPreRecordingLength(2);
            recording->SetRecordingContext(settings);
            std::mutex mutex;
            std::vector<std::string> states;
            auto subscription = recording->SubscribeRecordingTaskStateChanged([&](CameraRecordingTaskState state, const std::wstring& text) {
                std::lock_guard lock(mutex);
                states.push_back(std::to_string(static_cast<int>(state)) + " " + std::string(text.begin(), text.end()));
            });
            task->Start();
            recording->StartPreRecord();
            frames.WaitFor(frames.WaitFor(0).size() + 4);
            recording->StartRecord();
            frames.WaitFor(frames.WaitFor(0).size() + 5);
            recording->StopRecording();
            task->Stop();
            task->Wait();
            Server::DrainEvents();
            std::lock_guard lock(mutex);
            for (const auto& state : states)
                QyrHost::Line("recording state: " + state);
            const auto recordings = Server::CameraRecordings();
            for (const auto& recorded : recordings)
                QyrHost::Line("recorded \"" + std::string(recorded.label.begin(), recorded.label.end()) + "\": " +
                              std::to_string(recorded.checksums.size()) + " frames (2 pre-recorded and the ones after the start)");
            check.Equal("recording states heard", std::string("1 Pre-recording, 1 Recording, 2 Recorded"),
                        [&] {
                            std::string text;
                            for (const auto& state : states)
                                text += (text.empty() ? "" : ", ") + state;
                            return text;
                        }());
            check.Equal("recordings filed", std::size_t{1}, recordings.size());
            if (!recordings.empty()) {
                const auto& recorded = recordings.front();
                check.Equal("recording label", std::wstring(L"host recording"), recorded.label);
                // How many frames pass between StartRecord and StopRecording depends on the threads. The
                // server hands a frame to the recording just after it delivered it, so the last of the 5
                // frames waited for may still be on its way to the recording when it stops: at least
                // the 2 pre-recorded and 4 of those 5, each a frame the camera delivered, in the order
                // it delivered them.
                check.That("recorded frames (at least 2 pre-recorded + 4)", recorded.checksums.size() >= 6,
                           std::to_string(recorded.checksums.size()));
                const auto delivered = Server::CameraFrameChecksums(L"Alpha Camera");
                const auto at = std::search(delivered.begin(), delivered.end(), recorded.checksums.begin(), recorded.checksums.end());
                check.That("the recording is a run of the camera's delivered frames", at != delivered.end(), "not found among them");
            }
        }

        // 5. The guards' states.
        auto temperature = alpha.GetCameraTemperatureControl();
        QyrHost::Line("temperature control: state " + std::to_string(static_cast<int>(temperature->GetState())));
        QyrHost::Line("CMOS protector: state " + std::to_string(static_cast<int>(instrument->GetCmosProtector().GetState())) +
                      " (1: dose-sensitive acquisitions may go ahead)");
        // The camera cools for 2 s of the server's clock after its state was made, then is stable;
        // the section's simulated time is past that by now.
        check.Equal("temperature control state", CameraTemperatureControlState::Stable, temperature->GetState());
        check.Equal("CMOS protector state", CmosProtectorState::Ready, instrument->GetCmosProtector().GetState());
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection detectorsSectionRegistration(91, "detectors", Run);

} // namespace HostDetectors
