// One run of the screen camera's legacy continuous path: the simulated server refreshes its image
// back to back, the plug-in's observer dewarps each refresh and hands it to the context's output,
// where a pass-through filter takes it. Frames per second for the screen camera's 1024 x 1024
// frames and for 2048 x 2048 16-bit frames, against Keelson's dewarp alone on the same frames.
#include "Base/Instrument.h"
#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"

#include <InstrumentServer/InstrumentServer.h>
#include <InstrumentServer/ScreenCamera.h>
#include <Keelson/Logging.h>
#include <Keelson/VistrelDewarp.h>
#include <RaskAcquisitionConnectionLib/RaskAcquisitionConnectionLib.h>
#include <RaskCoreLib/RaskCoreLib.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <RaskLegacyLib/RaskLegacyLib.h>
#include <conduvia/Conduvia.h>
#include <flumen/Flumen.h>
#include <pixelbank/Pixelbank.h>
#include <win32testing.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace ScreenCameraBench {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace Rask = Qyr::Tem::Rask4::Com;

// The simulated microscope with the legacy screen camera of the given sensor edge, the beam on the
// inserted screen, and a frame time of 0 (refreshes back to back).
struct Microscope {
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    explicit Microscope(std::int32_t sensor)
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        const std::string log = scratch / "bench.log";
        Logging::SetLogFile(std::wstring(log.begin(), log.end()));
        Server::Reset();
        Server::Install(scratch / "Server");
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});
        Server::Set("Glowpane.InsertionState", std::int32_t{1});
        Server::Set("ColumnMode.IlluminationMode", std::int32_t{2});
        Server::Set("Optics.MagnificationIndex", std::int32_t{0});
        Server::Set("Lenses.1.Output", 0.6);
        Server::ScreenCameraOptions options;
        options.form = Server::ScreenCameraForm::Legacy;
        options.sensorSize = sensor;
        Server::SetScreenCamera(options);
    }
    ~Microscope()
    {
        Server::Uninstall();
        Server::Reset();
        Logging::ResetConfiguration();
        CoUninitialize();
    }
};

// The server's raw frame of the legacy camera (the frames the observer dewarps).
ATL::CComPtr<Pixelbank::IRawImage2> RawFrame()
{
    ATL::CComPtr<Rask::RaskInstrumentLib::IInstrument4Connection> connection;
    CoCreateInstance(Rask::RaskInstrumentLib::CLSID_Instrument4Connection, nullptr, 23, __uuidof(Rask::RaskInstrumentLib::IInstrument4Connection),
                     reinterpret_cast<void**>(&connection));
    connection->Connect();
    ATL::CComPtr<IUnknown> instrument, detectors, list, item, camera, image;
    connection->GetInstrument(&instrument);
    ATL::CComQIPtr<Rask::RaskInstrumentLib::IInstrument>(instrument)->GetDetectors(&detectors);
    ATL::CComQIPtr<Rask::RaskCoreLib::IDetectors4>(detectors)->GetAcquisitionObjects(&list);
    ATL::CComQIPtr<Rask::RaskAcquisitionConnectionLib::IAcquisitionObjectCollection>(list)->GetItem(0, &item);
    ATL::CComQIPtr<Rask::RaskLegacyLib::ILegacyAcquisition> legacy(item);
    legacy->GetCamera(&camera);
    legacy->AcquireImage(camera, 1, &image);
    return ATL::CComQIPtr<Pixelbank::IRawImage2>(image);
}

void BareDewarp(benchmark::State& state)
{
    Microscope microscope(static_cast<std::int32_t>(state.range(0)));
    auto frame = RawFrame();
    auto parameters = VistrelDewarpParameters::GetDefaultDewarpParameters(true);
    const Qyr::MtaComPtr<Pixelbank::IRawImage2> image(frame.p);
    for (auto _ : state)
        benchmark::DoNotOptimize(VistrelImageDewarper::DewarpVistrelImage(image, parameters));
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BareDewarp)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

void LegacyContinuousPath(benchmark::State& state)
{
    Microscope microscope(static_cast<std::int32_t>(state.range(0)));
    auto instrument = Base::Instrument::GetInstance();
    auto cameras = instrument->GetDetectors().GetCameraDetectors();
    IVistrelDetector& detector = cameras->GetVistrelDetector();
    auto context = detector.CreateVistrelContext();
    context->SetAcquisitionMode(CameraAcquisitionMode::Continuous);
    auto exposure = detector.CreateExposureSettings();
    exposure->SetExposureTime(0.0);
    context->SetExposureSettings(exposure);
    auto task = detector.CreateVistrelTask();
    task->SetVistrelContext(context);
    task->SetNumberOfFrames(1);
    // The pass-through filter on the output, counting what it takes.
    ATL::CComPtr<Conduvia::IDataAccessFilter> filter;
    CoCreateInstance(Conduvia::CLSID_DataAccessFilter, nullptr, 23, __uuidof(Conduvia::IDataAccessFilter), reinterpret_cast<void**>(&filter));
    ATL::CComPtr<Flumen::IPipelineInput> input;
    filter->get_Input(&input);
    input->Connect(context->GetOutput());
    const auto received = [&] {
        LONG frames = 0;
        filter->get_ReceivedFrames(&frames);
        return frames;
    };
    task->Start();
    // The first frames (drawing the screen once) are not timed.
    while (received() < 2)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    LONG frames = 0;
    for (auto _ : state) {
        const LONG start = received();
        while (received() == start)
            std::this_thread::yield();
        ++frames;
    }
    task->Abort();
    input->Disconnect();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(LegacyContinuousPath)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace ScreenCameraBench

BENCHMARK_MAIN();
