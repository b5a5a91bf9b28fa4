// The simulated devices on the simulated microscope: a simulator configuration (written into the
// section's folder and named the process's configuration file) switches "VistrelDetector" and
// "ScreenCurrent" on. The sample name
// set through the instrument's simulation object chooses the task; the screen camera the camera
// collection hands out is the simulated one; four acquisitions as the tuning's camera acquisition
// makes them read a three-file TIFF series in turn (the fourth is the first again), one more reads
// the camera model's image, a continuous acquisition runs its image pump until images arrive, and
// the simulated screen current comes from the task's model.
#include "DemoSection.h"

#include "Base/Instrument.h"
#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"
#include "Kelvo/Vacuum.h"
#include "Simulator/DetectorModels.h"
#include "Simulator/ImageSeries.h"
#include "Simulator/ScreenCurrent.h"
#include "Simulator/ScreenCurrentModels.h"
#include "Simulator/SimulatorFactories.h"
#include "Simulator/SimulatedDetectors.h"
#include "Simulator/VistrelDetectorTask.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Keelson/FileSystemHelper.h>
#include <Keelson/Logging.h>
#include <Keelson/SimulatorConfiguration.h>
#include <conduvia/Conduvia.h>
#include <flumen/Flumen.h>
#include <pixelbank/ImageFiles.h>
#include <pixelbank/Pixelbank.h>
#include <win32testing.h>
#include <win32text.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace HostSimulatedDevices {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

void Check(HRESULT hr, const char* what)
{
    if (FAILED(hr))
        throw std::runtime_error(std::string(what) + " failed");
}

// FNV-1a over an image's size and pixels.
std::uint64_t Checksum(Pixelbank::IRawImage2* image)
{
    if (!image)
        return 0;
    PixelbankStandIn::RawImageLayout layout;
    Check(PixelbankStandIn::ReadLayout(image, layout, nullptr), "reading the image");
    ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
    Check(image->LockRead(0, -1.0, &buffer), "locking the image");
    std::uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](std::uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
    for (LONG v : {layout.width, layout.height})
        for (int i = 0; i < 4; ++i)
            mix(static_cast<std::uint8_t>(v >> (8 * i)));
    const std::size_t row = static_cast<std::size_t>((layout.bitsPerPixel + 7) / 8) * static_cast<std::size_t>(layout.width);
    for (LONG y = 0; y < layout.height; ++y) {
        const BYTE* bytes = buffer->GetPointer(0) + layout.dataOffset + layout.rowStride * y;
        for (std::size_t i = 0; i < row; ++i)
            mix(bytes[i]);
    }
    return hash;
}

std::string Hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// A 64 x 48 16-bit TIFF of its own pattern; its checksum.
std::uint64_t WriteSeriesFile(const std::filesystem::path& path, int n)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    Check(PixelbankStandIn::CreatePackedImage(64, 48, 16, 0, &image), "making an image");
    {
        ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
        Check(image->LockWrite(0, -1.0, &buffer), "locking the image");
        auto* pixels = reinterpret_cast<std::uint16_t*>(buffer->GetPointer(0));
        for (int i = 0; i < 64 * 48; ++i)
            pixels[i] = static_cast<std::uint16_t>((i * (n + 3)) % 4096);
    }
    ATL::CComPtr<Pixelbank::IImageFileFactory> factory;
    Check(CoCreateInstance(Pixelbank::CLSID_ImageFileFactory, nullptr, 23, __uuidof(Pixelbank::IImageFileFactory), reinterpret_cast<void**>(&factory)),
          "the image-file factory");
    ATL::CComPtr<Pixelbank::IImageFileWriter> writer;
    ATL::CComBSTR name(path.wstring().c_str());
    Check(factory->Create(name, 1, &writer), "creating the file");
    Check(writer->WriteImage(image), "writing the file");
    Check(writer->Finish(), "finishing the file");
    return Checksum(image);
}

// The simulator configuration file in the section's folder, the process's configuration file while
// it lives.
class ConfigurationFile {
public:
    ConfigurationFile(const std::filesystem::path& series, const std::filesystem::path& model)
        : m_path(QyrHost::ScratchFolder() / "Kelvo.Simulator.Configuration.xml")
    {
        std::ofstream out(m_path);
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KelvoSimulator><SimulatorComponents>\n"
            << "<Component name=\"VistrelDetector\"><Simulation>on</Simulation>\n"
            << "  <Task name=\"Series\"><TaskModel></TaskModel><TaskFilePath>" << series.string() << "/</TaskFilePath>"
            << "<TaskFileName>image</TaskFileName><TaskFileExtension>tif</TaskFileExtension></Task>\n"
            << "  <Task name=\"Model\"><TaskModel>CameraDetectorModel</TaskModel><TaskFilePath>" << model.string() << "/</TaskFilePath>"
            << "<TaskFileName>image</TaskFileName><TaskFileExtension>tif</TaskFileExtension></Task>\n"
            << "</Component>\n<Component name=\"ScreenCurrent\"><Simulation>on</Simulation>\n"
            << "  <Task name=\"Model\"><TaskModel>ScreenCurrentModel</TaskModel><TaskFilePath>" << model.string() << "/</TaskFilePath></Task>\n"
            << "</Component>\n</SimulatorComponents></KelvoSimulator>\n";
        out.close();
        Utilities::SimulatorConfigurationReader::SetDefaultFile(m_path.wstring());
    }
    ~ConfigurationFile() { Utilities::SimulatorConfigurationReader::SetDefaultFile(L""); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The tuning's camera acquisition: the snapshot filter made on the context's output, start, wait,
// the image read.
std::uint64_t AcquireAsTheTuningDoes(IVistrelDetectorContext& context, IVistrelDetectorTask& task, std::string* size = nullptr)
{
    ATL::CComPtr<Conduvia::IRetainedDataFilter> snapshot;
    Check(CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, 23, __uuidof(Conduvia::IRetainedDataFilter),
                           reinterpret_cast<void**>(&snapshot)),
          "the snapshot filter");
    ATL::CComPtr<Flumen::IPipelineInput> input;
    Check(snapshot->get_Input(&input), "the snapshot's input");
    Check(input->Connect(context.GetOutput()), "linking the snapshot");
    task.Start();
    task.Wait();
    // The image reaches the snapshot on the pipeline's thread: wait (boundedly) for its arrival.
    LONG received = 0;
    for (int i = 0; i < 2000 && received == 0; ++i) {
        Check(snapshot->get_ReceivedFrames(&received), "the snapshot's frame count");
        if (received == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (received == 0)
        throw std::runtime_error("no image reached the snapshot");
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    Check(snapshot->get_Image(&image), "the snapshot's image");
    input->Disconnect();
    if (size) {
        PixelbankStandIn::RawImageLayout layout;
        PixelbankStandIn::ReadLayout(image, layout, nullptr);
        *size = std::to_string(layout.width) + " x " + std::to_string(layout.height);
    }
    return Checksum(image);
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Simulated devices: the screen camera and the screen current switched to simulation");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "simulated-devices.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    QyrHost::Checks check;
    int result = 0;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    try {
        const std::filesystem::path series = std::filesystem::path(scratch / "series");
        const std::filesystem::path model = std::filesystem::path(scratch / "model");
        std::filesystem::create_directories(series);
        std::filesystem::create_directories(model);
        std::vector<std::uint64_t> files;
        for (int n = 0; n < 3; ++n)
            files.push_back(WriteSeriesFile(series / ("image" + std::to_string(n) + ".tif"), n));
        std::ofstream(model / "Settings.xml") << "<AdvancedCameraSimulator><SampleImage>None</SampleImage></AdvancedCameraSimulator>";
        ConfigurationFile configuration(series, model);

        auto instrument = Base::Instrument::GetInstance();
        // The column valves opened and the fluorescent screen inserted, as a user does.
        instrument->GetVacuum().OpenColumnValves();
        check.Equal("column valves", ColumnValvesState::Open, instrument->GetVacuum().GetColumnValveState());
        instrument->GetDetectors().GetGlowpaneDetector().Insert();
        check.Equal("fluorescent screen", DetectorInsertionState::Inserted, instrument->GetDetectors().GetGlowpaneDetector().GetInsertionState());
        // 1. The sample name chooses the task.
        instrument->GetSimulation().SetSampleName(L"Series");
        QyrHost::Line("sample name: " + QyrHost::Narrow(instrument->GetSimulation().GetSampleName()));
        check.Equal("sample name read back", std::wstring(L"Series"), instrument->GetSimulation().GetSampleName());
        // 2. The collection's screen camera is the simulated one.
        auto cameras = instrument->GetDetectors().GetCameraDetectors();
        IVistrelDetector& screen = cameras->GetVistrelDetector();
        QyrHost::Line(std::string("screen camera \"") + QyrHost::Narrow(screen.Name()) + "\": " +
                      (dynamic_cast<Simulator::VistrelDetector*>(&screen) ? "simulated" : "real"));
        check.That("the collection's screen camera is the simulated one", dynamic_cast<Simulator::VistrelDetector*>(&screen) != nullptr,
                   "the real one");
        auto context = screen.CreateVistrelContext();
        auto task = screen.CreateVistrelTask();
        task->SetVistrelContext(context);
        // 3. Four acquisitions from the three-file series.
        for (int i = 0; i < 4; ++i) {
            const std::uint64_t checksum = AcquireAsTheTuningDoes(*context, *task);
            const std::uint64_t file = files[static_cast<std::size_t>(i % 3)];
            QyrHost::Line("acquisition " + std::to_string(i + 1) + ": checksum " + Hex(checksum) + ", file image" + std::to_string(i % 3) +
                          ".tif " + Hex(file) + (checksum == file ? " (equal)" : " (DIFFERENT)"));
            check.Equal("acquisition " + std::to_string(i + 1) + " checksum (file image" + std::to_string(i % 3) + ".tif)", file, checksum);
        }
        // 4. A task with a model.
        instrument->GetSimulation().SetSampleName(L"Model");
        std::string size;
        const std::uint64_t modelChecksum = AcquireAsTheTuningDoes(*context, *task, &size);
        QyrHost::Line("task \"Model\" (CameraDetectorModel): image " + size + ", checksum " + Hex(modelChecksum));
        // The picture is the camera model's: the model made directly from the same configuration
        // draws the same image of the same microscope state.
        Utilities::SimulatorConfigurationReader reader(configuration.Path().wstring());
        auto directModel = Simulator::CreateDetectorModel(L"CameraDetectorModel", instrument.get(), reader.GetComponentConfiguration(L"VistrelDetector"));
        const auto directImage = directModel->GetSimulatedImage(L"Model");
        check.Equal("task \"Model\" image checksum (the camera model's own image)", Checksum(directImage.Get()), modelChecksum);
        check.That("task \"Model\" image differs from the series' files",
                   modelChecksum != files[0] && modelChecksum != files[1] && modelChecksum != files[2], Hex(modelChecksum));
        // 5. A continuous acquisition for a second: the image pump keeps the context loading images.
        instrument->GetSimulation().SetSampleName(L"Series");
        context->SetAcquisitionMode(CameraAcquisitionMode::Continuous);
        const std::int32_t indexBefore = Simulator::VistrelContextImageIndex().Get();
        task->Start();
        auto simulated = std::dynamic_pointer_cast<Simulator::VistrelDetectorTask>(task);
        const bool pumping = simulated && simulated->IsPumpRunning();
        // The pump has the context load image after image of the series, each advancing the series'
        // index: wait (up to QyrHost::WaitLimit) for three loads. How many more it makes before Abort is a timing.
        std::int32_t loaded = 0;
        const auto pumpDeadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
        while ((loaded = Simulator::VistrelContextImageIndex().Get() - indexBefore) < 3 && std::chrono::steady_clock::now() < pumpDeadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        task->Abort();
        const bool runningAfterAbort = simulated && simulated->IsPumpRunning();
        const std::int32_t afterAbort = Simulator::VistrelContextImageIndex().Get();
        QyrHost::Line(std::string("continuous acquisition: image pump ") + (pumping ? "ran" : "did not run") + ", " + std::to_string(loaded) +
                      " or more images loaded, after Abort " + (runningAfterAbort ? "running" : "stopped"));
        check.Equal("image pump running after Start", true, pumping);
        check.That("images the pump loaded (at least 3)", loaded >= 3, std::to_string(loaded));
        check.Equal("image pump running after Abort", false, runningAfterAbort);
        // Abort joins the pump: no image is loaded after it.
        check.Equal("series index after Abort, a moment later", afterAbort, Simulator::VistrelContextImageIndex().Get());
        context->SetAcquisitionMode(CameraAcquisitionMode::Single);
        // 6. The simulated screen current of the model's task.
        instrument->GetSimulation().SetSampleName(L"Model");
        auto current = instrument->GetDetectors().GetGlowpaneDetector().GetMeasureScreenCurrent();
        char text[160];
        std::snprintf(text, sizeof text, "screen current (%s): %.4g A", dynamic_cast<Simulator::ScreenCurrent*>(current.get()) ? "simulated" : "real",
                      current->GetRawScreenCurrent());
        QyrHost::Line(text);
        check.That("the screen current is the simulated one", dynamic_cast<Simulator::ScreenCurrent*>(current.get()) != nullptr, "the real one");
        // The value is the screen-current model's for the task: the model made directly from the
        // same configuration gives it too (the microscope's state has not changed).
        auto currentModel = Simulator::CreateScreenCurrentModel(L"ScreenCurrentModel", instrument.get(),
                                                                reader.GetComponentConfiguration(L"ScreenCurrent"));
        const double modelled = currentModel->GetSimulatedScreenCurrent(L"Model");
        check.That("a modelled screen current", modelled > 0, QyrHost::Show(modelled));
        check.Near("screen current (A, the model's own)", modelled, current->GetRawScreenCurrent(), 1e-6 * modelled);
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    CoUninitialize();
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection simulatedDevicesSectionRegistration(98, "simulated devices", Run);

} // namespace HostSimulatedDevices
