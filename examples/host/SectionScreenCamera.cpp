// The screen camera on the simulated microscope, the fluorescent screen inserted and the beam on
// the screen's grid. Legacy form: one single image and ten continuous frames through the pipeline,
// the camera's raw view of the grid and the dewarped image written as image files. Acquisition-
// camera form: an acquisition under the cross-process claim, and the refusal a child process's
// Start meets while the claim is held.
#include "DemoSection.h"

#include "Base/Instrument.h"
#include "Kelvo/Cameras.h"
#include "Kelvo/ColumnMode.h"
#include "Kelvo/Interfaces.h"
#include "Kelvo/LensInterfaces.h"
#include "Kelvo/Magnification.h"
#include "Kelvo/Optics.h"
#include "Kelvo/OpticsInterfaces.h"
#include "Kelvo/Vacuum.h"

#include <InstrumentServer/InstrumentServer.h>
#include <InstrumentServer/ScreenCamera.h>
#include <Keelson/Logging.h>
#include <Keelson/VistrelDewarp.h>
#include <QyrClock/Clock.h>
#include <RaskAcquisitionConnectionLib/RaskAcquisitionConnectionLib.h>
#include <RaskCoreLib/RaskCoreLib.h>
#include <RaskInstrumentLib/RaskInstrumentLib.h>
#include <RaskLegacyLib/RaskLegacyLib.h>
#include <conduvia/Conduvia.h>
#include <flumen/Flumen.h>
#include <pixelbank/ImageFiles.h>
#include <pixelbank/Pixelbank.h>
#include <win32testing.h>

#include <oleauto.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a simulated microscope's screen camera through its two server forms and checks the image
// sizes, frame counts, lighting and claims that result. Run installs the simulated server,
// PrepareMicroscope puts the beam on the screen, and then Legacy and AcquisitionCamera each select
// a form on the server before they fetch the detector. Both link a Snapshot to the context's
// output before the task starts, and read counts and images from it afterwards. AcquisitionCamera
// calls RunChild between Start and Wait, while the claim is held; the same program then enters
// Child, which answers through its standard output and exit status. A failed COM call becomes an
// exception that ends the remaining steps, but Run still does its clean-up.
extern char** environ;

namespace HostScreenCamera {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace Rask = Qyr::Tem::Rask4::Com;

// This variable does two jobs: its presence in the environment marks a process as the child, and
// its value is the parent's installation folder. RunChild writes it, Child reads it, and the
// registration at the end uses the same constant, so the three cannot drift apart.
const char* const ChildVariable = "QYR_HOST_SCREEN_CAMERA_CHILD";

// Turns a failing HRESULT into an exception, so that callers can chain COM calls without testing
// each one. With hr 0x80004005 and "connecting" the text is "connecting failed (HRESULT
// 80004005)".
void Check(HRESULT hr, const char* what)
{
    // FAILED looks at the sign bit alone, so success codes other than S_OK, such as S_FALSE, pass
    // without an exception.
    if (FAILED(hr)) {
        char text[160];
        std::snprintf(text, sizeof text, "%s failed (HRESULT %08X)", what, static_cast<unsigned>(hr));
        throw std::runtime_error(text);
    }
}

// A snapshot filter linked to a context's output.
struct Snapshot {
    ATL::CComPtr<Conduvia::IRetainedDataFilter> filter;
    ATL::CComPtr<Flumen::IPipelineInput> input;
    // Frames are counted only from the moment of the link, so build the snapshot before the task's
    // Start. If a step here throws, the destructor does not run, and the smart pointers release
    // what was already created.
    explicit Snapshot(const ATL::CComPtr<Flumen::IPipelineSource>& output)
    {
        Check(CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, 23, __uuidof(Conduvia::IRetainedDataFilter),
                               reinterpret_cast<void**>(&filter)),
              "creating the snapshot filter");
        Check(filter->get_Input(&input), "the snapshot's input");
        Check(input->Connect(output), "linking the snapshot");
    }
    // The body runs before the members are released, so the input is unlinked while it still
    // exists. Both users declare the snapshot after the context and the task, so it is also
    // destroyed before them.
    ~Snapshot() { input->Disconnect(); }
    // The callers treat this as a running total over the snapshot's life. To count the frames of a
    // second acquisition, take the value beforehand and subtract it, as Legacy does.
    LONG Received() const
    {
        LONG received = 0;
        filter->get_ReceivedFrames(&received);
        return received;
    }
    // The caller gets its own reference. The pointer starts as null, and SizeFacts, SizeOf and
    // Brightest each accept null as "no image".
    ATL::CComPtr<Pixelbank::IRawImage2> Image() const
    {
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        filter->get_Image(&image);
        return image;
    }
};

// An image's width, height and bits per pixel (zeros for none).
struct ImageSize {
    // The zero defaults let a missing image go through the ordinary comparisons: against an
    // expected 1024 x 1024 at 32 bits, all three checks fail with 0 instead of the program
    // crashing.
    long width = 0, height = 0, bits = 0;
};
ImageSize SizeFacts(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout layout;
    // The null test must come first, because the || then skips ReadLayout. The last argument is
    // null since only the layout is wanted; Brightest passes a pointer there to get the pixels
    // too.
    if (!image || FAILED(PixelbankStandIn::ReadLayout(image, layout, nullptr)))
        return {};
    return {static_cast<long>(layout.width), static_cast<long>(layout.height), static_cast<long>(layout.bitsPerPixel)};
}

// Makes three separate checks, so a failure names the dimension that differs. The expected value
// comes before the image, in the same order as the arguments of check.Equal.
void CheckSize(QyrHost::Checks& check, const std::string& what, const ImageSize& expected, Pixelbank::IRawImage2* image)
{
    const ImageSize got = SizeFacts(image);
    check.Equal(what + " width", expected.width, got.width);
    check.Equal(what + " height", expected.height, got.height);
    check.Equal(what + " bits per pixel", expected.bits, got.bits);
}

std::string SizeOf(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout layout;
    if (!image || FAILED(PixelbankStandIn::ReadLayout(image, layout, nullptr)))
        return "no image";
    return std::to_string(layout.width) + " x " + std::to_string(layout.height) + ", " + std::to_string(layout.bitsPerPixel) + "-bit";
}

void WriteImage(Pixelbank::IRawImage2* image, const std::filesystem::path& path)
{
    ATL::CComPtr<Pixelbank::IImageFileFactory> factory;
    Check(CoCreateInstance(Pixelbank::CLSID_ImageFileFactory, nullptr, 23, __uuidof(Pixelbank::IImageFileFactory),
                           reinterpret_cast<void**>(&factory)),
          "creating the image-file factory");
    ATL::CComPtr<Pixelbank::IImageFileWriter> writer;
    ATL::CComBSTR name(path.wstring().c_str());
    Check(factory->Create(name, 1, &writer), "creating the image file");
    Check(writer->WriteImage(image), "writing the image");
    // Finish comes last, after the image is handed over. Any earlier failure throws, so a caller
    // that gets control back knows that all three steps reported success.
    Check(writer->Finish(), "finishing the image file");
}

// The camera's raw (not dewarped) view, taken from the server's legacy camera item directly.
ATL::CComPtr<Pixelbank::IRawImage2> RawLegacyImage()
{
    // Each object is reached from the one before it: connection, instrument, detectors, second
    // list, item 0, camera. This path goes round the plug-in's detector and task, which is why the
    // image comes back without the plug-in's dewarping. Legacy has selected the legacy form before
    // it calls this.
    ATL::CComPtr<Rask::RaskInstrumentLib::IInstrument4Connection> connection;
    Check(CoCreateInstance(Rask::RaskInstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                           __uuidof(Rask::RaskInstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection)),
          "connecting");
    Check(connection->Connect(), "connecting");
    ATL::CComPtr<IUnknown> instrument, detectors, list, item, camera, image;
    Check(connection->GetInstrument(&instrument), "the instrument");
    Check(ATL::CComQIPtr<Rask::RaskInstrumentLib::IInstrument>(instrument)->GetDetectors(&detectors), "the detectors");
    Check(ATL::CComQIPtr<Rask::RaskCoreLib::IDetectors4>(detectors)->GetAcquisitionObjects(&list), "the second list");
    Check(ATL::CComQIPtr<Rask::RaskAcquisitionConnectionLib::IAcquisitionObjectCollection>(list)->GetItem(0, &item), "the legacy item");
    // CComQIPtr asks the item for the legacy interface and stays null when the item does not offer
    // it, so the test below turns another kind of item into a readable error.
    ATL::CComQIPtr<Rask::RaskLegacyLib::ILegacyAcquisition> legacy(item);
    if (!legacy)
        throw std::runtime_error("the second list's item is not a legacy camera");
    Check(legacy->GetCamera(&camera), "the legacy camera");
    Check(legacy->AcquireImage(camera, 1, &image), "the raw image");
    return ATL::CComQIPtr<Pixelbank::IRawImage2>(image);
}

// The output folder: the section's own, removed when the section ends.
std::filesystem::path OutputFolder()
{
    // This folder is separate from the scratch object in Run, which holds the log and the server's
    // installation.
    return QyrHost::ScratchFolder();
}

// The simulated microscope of this process, set through the instrument as a user sets it: column
// valves open, the fluorescent screen inserted, probe illumination at the lowest magnification with
// a C2 setting whose beam lights much of the screen.
void PrepareMicroscope(QyrHost::Checks& check)
{
    auto instrument = Base::Instrument::GetInstance();
    IVacuum& vacuum = instrument->GetVacuum();
    vacuum.OpenColumnValves();
    check.Equal("column valves", ColumnValvesState::Open, vacuum.GetColumnValveState());
    IGlowpaneDetector& screen = instrument->GetDetectors().GetGlowpaneDetector();
    screen.Insert();
    check.Equal("fluorescent screen", DetectorInsertionState::Inserted, screen.GetInsertionState());
    auto mode = instrument->GetColumn().GetMode();
    mode->SetIlluminationMode(IlluminationMode::Probe);
    IOptics& optics = instrument->GetColumn().GetOptics();
    // The list is asked for after the switch to probe illumination, with that mode as its
    // argument. Its first entry is chosen, which is why the server's index is expected to be 0
    // below.
    optics.SetMagnification((*optics.GetMagnifications(mode))[0]);
    optics.GetLenses().GetC2Lens().SetOutputValue(0.6);
    // std::get throws if the server's value has another type than a 32-bit integer; Run catches
    // that like any other failure.
    check.Equal("magnification index on the server", std::int32_t{0}, std::get<std::int32_t>(Server::Get("Optics.MagnificationIndex")));
}

// The largest pixel of a 16-bit image (0 for none).
long Brightest(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    // A result of 0 has several causes: no image, an unreadable layout, another depth than 16
    // bits, or a truly black picture. The 32-bit image of the acquisition-camera form would
    // therefore give 0 whatever it shows.
    if (!image || FAILED(PixelbankStandIn::ReadLayout(image, layout, &pixels)) || layout.bitsPerPixel != 16)
        return 0;
    long brightest = 0;
    // Pixels are addressed through the layout's strides, not the width, so padded rows are read
    // correctly. With data offset 0, row stride 2048 and pixel stride 2, the pixel at x = 3, y = 1
    // lies at byte 2048 + 6 = 2054.
    for (LONG y = 0; y < layout.height; ++y)
        for (LONG x = 0; x < layout.width; ++x)
            brightest = std::max<long>(brightest, *reinterpret_cast<const std::uint16_t*>(pixels + layout.dataOffset + layout.rowStride * y +
                                                                                           layout.pixelStride * x));
    return brightest;
}

void Legacy(QyrHost::Checks& check)
{
    Server::ScreenCameraOptions options;
    options.form = Server::ScreenCameraForm::Legacy;
    // The form has to be on the server before the detector is fetched and asked about dewarping
    // and its position factor, since the checks below expect the legacy answers.
    Server::SetScreenCamera(options);
    auto instrument = Base::Instrument::GetInstance();
    auto cameras = instrument->GetDetectors().GetCameraDetectors();
    IVistrelDetector& detector = cameras->GetVistrelDetector();
    QyrHost::Line("legacy form: " + QyrHost::Narrow(detector.Name()) + ", server dewarps: " + (detector.IsRaskImageDewarped() ? "yes" : "no") +
                  ", position factor " + std::to_string(detector.GetPositionFactor()));
    check.Equal("legacy form: the screen camera's name", std::wstring(L"Vistrel"), detector.Name());
    check.Equal("legacy form: the server dewarps", false, detector.IsRaskImageDewarped());
    check.Equal("legacy form: position factor (the server's)", options.positionFactor, detector.GetPositionFactor());
    auto context = detector.CreateVistrelContext();
    auto task = detector.CreateVistrelTask();
    task->SetVistrelContext(context);
    Snapshot snapshot(context->GetOutput());
    // The two frames are integrated into one image, so the count checked at the output is 1, not
    // 2.
    task->SetNumberOfFrames(2);
    task->Start();
    task->Wait();
    auto dewarped = snapshot.Image();
    QyrHost::Line("single image (2 frames integrated): " + std::to_string(snapshot.Received()) + " image at the output, dewarped " +
                  SizeOf(dewarped));
    // The plug-in dewarps the 1024 x 1024 sensor's frame with the product family's set onto the
    // square the set gives for that frame; the picture itself is the simulator's.
    const bool firstSet = std::get<std::int32_t>(Server::Get("Configuration.ProductFamily")) == 1;
    auto parameters = VistrelDewarpParameters::GetDefaultDewarpParameters(firstSet);
    // The expected size is computed from the same parameter set and sensor size, not written as a
    // number, so it follows a change of product family or of the options' sensor size.
    const auto square = parameters.MaximumSquareImageSize({options.sensorSize, options.sensorSize});
    check.Equal("legacy single image: images at the output", 1L, static_cast<long>(snapshot.Received()));
    CheckSize(check, "legacy dewarped image", {square.width, square.height, 16}, dewarped);
    auto raw = RawLegacyImage();
    CheckSize(check, "legacy raw view", {options.sensorSize, options.sensorSize, 16}, raw);
    // The beam lights the inserted screen: neither view is dark (the picture itself is the simulator's).
    check.That("the raw view shows the lit screen", Brightest(raw) > 0, "a dark frame");
    check.That("the dewarped image shows the lit screen", Brightest(dewarped) > 0, "a dark frame");
    const auto folder = OutputFolder();
    WriteImage(raw, folder / "legacy-raw.tif");
    WriteImage(dewarped, folder / "legacy-dewarped.tif");
    QyrHost::Line("raw view " + SizeOf(raw) + " and dewarped grid written: " + (folder / "legacy-raw.tif").string() + ", " +
                  (folder / "legacy-dewarped.tif").string());
    check.That("legacy-raw.tif written", std::filesystem::exists(folder / "legacy-raw.tif"), "no such file");
    check.That("legacy-dewarped.tif written", std::filesystem::exists(folder / "legacy-dewarped.tif"), "no such file");

    // The context, task and snapshot are used again, so the link stays in place and the single
    // image is already in the snapshot's total.
    context->SetAcquisitionMode(CameraAcquisitionMode::Continuous);
    const LONG before = snapshot.Received();
    task->SetNumberOfFrames(1);
    task->Start();
    const auto deadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
    // The loop polls until ten new frames have come; with 1 frame received before, it ends when
    // the total reaches 11. The deadline keeps a stalled camera from hanging the program: the loop
    // then ends early and the check for at least 10 fails with the real number.
    while (snapshot.Received() - before < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    task->Abort();
    // Read after Abort has returned, so frames that arrive between the loop's last look and the
    // stop count as delivered, not as late. With 1 before and a total of 13 here, delivered is 12;
    // if the total later reads 14, after is 1 and the last check fails.
    const LONG delivered = snapshot.Received() - before;
    const bool acquiring = Server::LegacyScreenCameraAcquiring();
    // The server's Stop joins its refreshing thread, and each refresh reaches the pipeline on that
    // thread: once Abort returned, no frame follows. The dewarped frame's size is checked meanwhile.
    CheckSize(check, "continuous dewarped frame", {square.width, square.height, 16}, snapshot.Image());
    const LONG after = snapshot.Received() - before - delivered;
    // The printed number is capped at 10 because the exact count depends on timing; the cap keeps
    // the output the same from run to run. The check below uses the uncapped value.
    QyrHost::Line("continuous: " + std::to_string(delivered >= 10 ? 10 : delivered) + " dewarped frames through the pipeline, then Abort (" +
                  std::to_string(after) + " after it); server acquiring: " + (acquiring ? "yes" : "no"));
    check.That("continuous frames through the pipeline (at least 10)", delivered >= 10, std::to_string(delivered));
    check.Equal("server acquiring after Abort", false, acquiring);
    check.Equal("frames after Abort", 0L, static_cast<long>(after));
}

// The child's part: its own simulated microscope over the parent's installation folder (the claim
// crosses processes through that installation's lock file), a Start of the screen camera's task,
// which the parent's claim refuses. The folder stays installed for the parent.
int Child()
{
    Win32Testing::ScopedRegistryRoot registry;
    const char* folder = std::getenv(ChildVariable);
    Server::Reset();
    Server::Install(folder ? folder : "");
    Qyr::Clock::ScopedSimulatedTime time;   // the claim's pauses pass at once
    // Failure is the starting assumption. An exception during the set-up goes to the outer handler
    // and leaves this at 1, as does a Start that is accepted and runs to its end.
    int result = 1;
    try {
        auto instrument = Base::Instrument::GetInstance();
        auto cameras = instrument->GetDetectors().GetCameraDetectors();
        IVistrelDetector& detector = cameras->GetVistrelDetector();
        auto context = detector.CreateVistrelContext();
        auto task = detector.CreateVistrelTask();
        task->SetVistrelContext(context);
        try {
            task->Start();
            std::printf("child %d: Start was not refused\n", static_cast<int>(::getpid()));
            task->Wait();
        } catch (const std::exception& error) {
            std::printf("child process: Start refused: %s\n", error.what());
            result = 0;
        }
    } catch (const std::exception& error) {
        std::printf("child process failed: %s\n", error.what());
    }
    // Standard output is a pipe here, so printed lines are buffered; the flush hands them to the
    // parent before this function returns.
    std::fflush(stdout);
    return result;
}

// Runs this program again as the child, over the same installation folder, prints what it says
// and checks that its Start was refused by the parent's claim.
void RunChild(QyrHost::Checks& check, const std::string& installation)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        throw std::runtime_error("no pipe for the child");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, so whatever it prints reaches the
    // read loop below. The child has no use for the read end, which is closed in it.
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e)
        variables.emplace_back(*e);
    variables.push_back(std::string(ChildVariable) + "=" + installation);
    // The pointers are taken only once the list of strings is complete. Adding another string
    // afterwards could move the earlier ones and leave these pointers dangling.
    std::vector<char*> environment;
    for (auto& v : variables)
        environment.push_back(v.data());
    // posix_spawn finds the end of the environment by this null entry.
    environment.push_back(nullptr);
    std::string program = "/proc/self/exe";
    // The child gets no arguments beyond the program name; the environment variable alone tells it
    // what to do. The array needs writable characters, hence the std::string above.
    char* arguments[] = {program.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    // posix_spawn returns the error number itself, and 0 means that a child exists. On failure
    // there is no process to wait for, so only the pipe's read end is left to close.
    if (spawned != 0) {
        ::close(pipe[0]);
        throw std::runtime_error("the child process cannot start");
    }
    std::string said;
    char buffer[256];
    // read returns 0 only when every write end is closed, so the parent had to close its own copy
    // first; otherwise this loop would never end. Reading comes before waitpid because a child
    // blocked on a full pipe could not exit.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child ends its message with a newline, which has to go before the exact comparison
    // below.
    while (!said.empty() && said.back() == '\n')
        said.pop_back();
    QyrHost::Line(said.empty() ? "child process said nothing" : said);
    // A child ended by a signal has no exit status and counts as -1, which cannot be mistaken for
    // the expected 0.
    check.Equal("the child's exit status (0: its Start was refused)", 0, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    // The exit status does not say why the child was turned away. The exact text shows that the
    // reason was the detector being in use, so a change to the plug-in's wording or the detector's
    // name must be made here too.
    check.Equal("what the child heard", std::string("child process: Start refused: Detector Vistrel is already in use."), said);
}

void AcquisitionCamera(QyrHost::Checks& check, const std::string& installation)
{
    // Default options replace the legacy ones that the previous step left on the server.
    Server::SetScreenCamera({});
    auto instrument = Base::Instrument::GetInstance();
    auto cameras = instrument->GetDetectors().GetCameraDetectors();
    IVistrelDetector& detector = cameras->GetVistrelDetector();
    auto context = detector.CreateVistrelContext();
    auto task = detector.CreateVistrelTask();
    task->SetVistrelContext(context);
    task->SetNumberOfFrames(1);
    Snapshot snapshot(context->GetOutput());
    task->Start();
    QyrHost::Line("acquisition-camera form: " + QyrHost::Narrow(detector.Name()) + ", server dewarps: " +
                  (detector.IsRaskImageDewarped() ? "yes" : "no") + "; Start holds the claim (" + std::to_string(Server::DetectorUsageClaimsHeld()) +
                  " held)");
    check.Equal("acquisition-camera form: the server dewarps", true, detector.IsRaskImageDewarped());
    check.Equal("claims held while the task runs", 1, static_cast<int>(Server::DetectorUsageClaimsHeld()));
    // Must stay between Start and Wait. The claim count is back to 0 after Wait, so a child
    // started later would meet no claim and its Start would not be refused.
    RunChild(check, installation);
    task->Wait();
    QyrHost::Line("after Wait: " + std::to_string(snapshot.Received()) + " image " + SizeOf(snapshot.Image()) + " at the output, claims held " +
                  std::to_string(Server::DetectorUsageClaimsHeld()));
    // One frame of the 1024 x 1024 sensor at binning 1, already in the screen plane, as floats.
    check.Equal("acquisition-camera form: images at the output", 1L, static_cast<long>(snapshot.Received()));
    // The depth is 32 bits because this form delivers floats, whereas the legacy form's images are
    // 16-bit.
    CheckSize(check, "acquisition-camera image", {1024, 1024, 32}, snapshot.Image());
    check.Equal("claims held after Wait", 0, static_cast<int>(Server::DetectorUsageClaimsHeld()));
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Screen camera: legacy acquisitions dewarped by the plug-in, and the cross-process claim");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "screen-camera.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    QyrHost::Checks check;
    int result = 0;
    // The handler lets the lines after it run even when a step throws, so the server is
    // uninstalled before the scratch folder and the registry root are destroyed at the end of the
    // function.
    try {
        PrepareMicroscope(check);
        Legacy(check);
        AcquisitionCamera(check, scratch / "Server");
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    // An exception gives 1 regardless of the checks made so far; without one, the checks decide
    // the exit code.
    return result != 0 ? result : check.Result();
}

const QyrHost::RegisterSection screenCameraSectionRegistration(97, "screen-camera", Run);
const QyrHost::RegisterChild screenCameraChildRegistration(ChildVariable, Child);

} // namespace HostScreenCamera
