// The simulated devices: forwarding, one table per interface, over recording doubles written from
// the same tables; everything else on the real device objects over the simulated server: the
// contexts' image series and fallbacks, the camera task, the screen-camera task in its own and its
// forwarding mode (the image pump), and the tuning's road through a snapshot filter linked late.
#include "PluginTestSupport.h"

#include "Base/CameraDetector.h"
#include "Base/CameraDetectorContext.h"
#include "Base/CameraDetectorTask.h"
#include "Base/Instrument.h"
#include "Base/ScreenCurrent.h"
#include "Base/VistrelDetector.h"
#include "Base/VistrelDetectorContext.h"
#include "Base/VistrelDetectorTask.h"
#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"
#include "Simulator/CameraDetectorContext.h"
#include "Simulator/CameraDetectorTask.h"
#include "Simulator/ForwardingTables.h"
#include "Simulator/ScreenCurrent.h"
#include "Simulator/SimulatedDetectors.h"
#include "Simulator/VistrelDetectorContext.h"
#include "Simulator/VistrelDetectorTask.h"

#include <InstrumentServer/Cameras.h>
#include <strainexin/Strainexin.h>
#include <InstrumentServer/InstrumentServer.h>
#include <Keelson/SimulatorConfiguration.h>
#include <QyrClock/Clock.h>
#include <conduvia/Conduvia.h>
#include <flumen/Flumen.h>
#include <pixelbank/ImageFiles.h>
#include <pixelbank/Pixelbank.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace SimulatedDevicesTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

using OrreryTest::TextOf;

// ---- values the recording doubles answer and the tests compare ------------------------------------

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsShared : std::false_type {};
template <typename T>
struct IsShared<std::shared_ptr<T>> : std::true_type {};

// A value of each type that no default gives: what the doubles answer.
template <typename T>
T Sample()
{
    if constexpr (std::is_same_v<T, void>)
        return;
    else if constexpr (std::is_same_v<T, bool>)
        return true;
    else if constexpr (std::is_enum_v<T>)
        return static_cast<T>(2);
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return 17;
    else if constexpr (std::is_same_v<T, double>)
        return 0.625;
    else if constexpr (std::is_same_v<T, std::wstring>)
        return L"from the real object";
    else if constexpr (std::is_same_v<T, Qyr::Imaging::rectangle<int>>)
        return {5, 6, 7, 8};
    else if constexpr (std::is_same_v<T, Qyr::Imaging::size_2d<int>>)
        return {3, 9};
    else if constexpr (std::is_same_v<T, Qyr::Imaging::size_2d<double>>)
        return {1.5, 2.5};
    else if constexpr (std::is_same_v<T, Qyr::Imaging::range<double>>) {
        T range;
        range.minimum = 0.25;
        range.maximum = 4;
        return range;
    } else if constexpr (IsVector<T>::value)
        return T{Sample<typename T::value_type>(), Sample<typename T::value_type>()};
    else if constexpr (IsShared<T>::value)
        // A distinct address that owns nothing: compared, never used.
        return T(std::shared_ptr<void>(), reinterpret_cast<typename T::element_type*>(0x5000));
    else if constexpr (std::is_same_v<T, Subscription>)
        return Subscription();
}

template <typename T>
std::string Render(const T& value)
{
    std::ostringstream text;
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, double>)
        text << value;
    else if constexpr (std::is_enum_v<T>)
        text << "enum " << static_cast<long long>(value);
    else if constexpr (std::is_same_v<T, std::wstring>)
        text << std::string(value.begin(), value.end());
    else if constexpr (std::is_same_v<T, Qyr::Imaging::rectangle<int>>)
        text << value.left << "," << value.top << "," << value.right << "," << value.bottom;
    else if constexpr (std::is_same_v<T, Qyr::Imaging::size_2d<int>> || std::is_same_v<T, Qyr::Imaging::size_2d<double>>)
        text << value.width << "x" << value.height;
    else if constexpr (std::is_same_v<T, Qyr::Imaging::range<double>>)
        text << value.minimum << ".." << value.maximum;
    else if constexpr (IsVector<T>::value) {
        for (const auto& item : value)
            text << Render(item) << ";";
    } else if constexpr (IsShared<T>::value)
        text << "object " << static_cast<const void*>(value.get());
    else
        text << "callback";   // handlers and subscriptions
    return text.str();
}

inline std::string RenderAll() { return ""; }
template <typename First, typename... Rest>
std::string RenderAll(const First& first, const Rest&... rest)
{
    return Render(first) + "|" + RenderAll(rest...);
}

// What a double heard: the operation and its arguments, in order.
struct Heard {
    std::vector<std::string> calls;
    void Add(const char* name, const std::string& arguments) { calls.push_back(std::string(name) + "(" + arguments + ")"); }
};

#define QYR_TEST_RECORD(Result, Name, Parameters, Arguments, Samples)                                     \
    Result Name Parameters override                                                                      \
    {                                                                                                    \
        heard.Add(#Name, RenderAll Arguments);                                                           \
        return Sample<Result>();                                                                         \
    }

class RecordingDetector : public IVistrelDetector {
public:
    QYR_SIMULATED_DETECTOR_OPERATIONS(QYR_TEST_RECORD)
    std::shared_ptr<ICameraDetectorContext> CreateContext() override { return heard.Add("CreateContext", ""), nullptr; }
    std::shared_ptr<ICameraDetectorTask> CreateTask() override { return heard.Add("CreateTask", ""), newTask; }
    std::shared_ptr<ICameraDetectorRecordingTask> CreateCameraRecordingTask(std::shared_ptr<ICameraDetectorTask> task) override
    {
        recordedTask = task;
        return heard.Add("CreateCameraRecordingTask", ""), nullptr;
    }
    std::shared_ptr<IVistrelDetectorContext> CreateVistrelContext() override { return heard.Add("CreateVistrelContext", ""), nullptr; }
    std::shared_ptr<IVistrelDetectorTask> CreateVistrelTask() override { return heard.Add("CreateVistrelTask", ""), nullptr; }
    bool IsRaskImageDewarped() override { return heard.Add("IsRaskImageDewarped", ""), true; }
    Heard heard;
    std::shared_ptr<ICameraDetectorTask> newTask;
    std::shared_ptr<ICameraDetectorTask> recordedTask;
};

class RecordingContext : public IVistrelDetectorContext {
public:
    QYR_SIMULATED_CONTEXT_OPERATIONS(QYR_TEST_RECORD)
    QYR_SIMULATED_VISTREL_CONTEXT_OPERATIONS(QYR_TEST_RECORD)
    IDetector& GetDetector() override { return heard.Add("GetDetector", ""), detector; }
    ATL::CComPtr<Flumen::IPipelineSource> GetOutput() override { return heard.Add("GetOutput", ""), nullptr; }
    void SetLatencyPerformanceMode(LatencyPerformanceMode) override { heard.Add("SetLatencyPerformanceMode", ""); }
    LatencyPerformanceMode GetLatencyPerformanceMode() override
    {
        heard.Add("GetLatencyPerformanceMode", "");
        return {};
    }
    Heard heard;
    RecordingDetector detector;
};

class RecordingTask : public IVistrelDetectorTask {
public:
    QYR_SIMULATED_TASK_OPERATIONS(QYR_TEST_RECORD)
    void Wait() override { heard.Add("Wait", ""); }
    std::shared_ptr<ICameraDetectorContext> GetContext() override { return nullptr; }
    void SetContext(std::shared_ptr<ICameraDetectorContext>) override { heard.Add("SetContext", ""); }
    std::shared_ptr<IVistrelDetectorContext> GetVistrelContext() override { return nullptr; }
    void SetVistrelContext(std::shared_ptr<IVistrelDetectorContext>) override { heard.Add("SetVistrelContext", ""); }
    Heard heard;
};

#undef QYR_TEST_RECORD

// Calls the operation; a result must be the real object's.
template <typename Result, typename Call>
void CheckAnswer(Call call)
{
    if constexpr (std::is_void_v<Result>)
        call();
    else
        EXPECT_EQ(Render(call()), Render(Sample<Result>()));
}

// Calls every row of a table on `wrapper` with the row's sample arguments; the real object must have
// heard exactly that call, once, and the wrapper must answer the real object's result.
#define QYR_TEST_CALL(Result, Name, Parameters, Arguments, Samples)                                                 \
    {                                                                                                              \
        SCOPED_TRACE(#Name);                                                                                       \
        real.heard.calls.clear();                                                                                  \
        CheckAnswer<Result>([&]() -> Result { return wrapper.Name Samples; });                                     \
        EXPECT_EQ(real.heard.calls, std::vector<std::string>{std::string(#Name) + "(" + RenderAll Samples + ")"}); \
    }

class ForwardingFixture : public OrreryTest::ServerFixture {
protected:
    std::shared_ptr<Utilities::ISimulatorConfiguration> m_configuration =
        std::make_shared<Utilities::SimulatorConfiguration>(std::vector<Utilities::SimulatorConfiguration::TaskCompositeConfiguration>{});
};

TEST_F(ForwardingFixture, EveryForwardedOperationReachesTheRealObjectOnceWithItsArgumentsAndAnswersItsResult)
{
    {
        auto realObject = std::make_shared<RecordingDetector>();
        auto& real = *realObject;
        Simulator::CameraDetector camera(realObject, nullptr, m_configuration);
        {
            auto& wrapper = camera;
            QYR_SIMULATED_DETECTOR_OPERATIONS(QYR_TEST_CALL)
        }
        Simulator::VistrelDetector screen(realObject, nullptr, m_configuration);
        auto& wrapper = screen;
        QYR_SIMULATED_DETECTOR_OPERATIONS(QYR_TEST_CALL)
        real.heard.calls.clear();
        EXPECT_TRUE(screen.IsRaskImageDewarped());   // asked on the apartment
        EXPECT_EQ(real.heard.calls, std::vector<std::string>{"IsRaskImageDewarped()"});
    }
    {
        auto realObject = std::make_shared<RecordingContext>();
        auto& real = *realObject;
        Simulator::VistrelDetectorContext context(realObject, nullptr, m_configuration);
        auto& wrapper = context;
        QYR_SIMULATED_CONTEXT_OPERATIONS(QYR_TEST_CALL)
        QYR_SIMULATED_VISTREL_CONTEXT_OPERATIONS(QYR_TEST_CALL)
        // The detector is the real context's; the latency mode stays in the simulated context.
        real.heard.calls.clear();
        EXPECT_EQ(&context.GetDetector(), &real.detector);
        context.SetLatencyPerformanceMode(static_cast<LatencyPerformanceMode>(2));
        EXPECT_EQ(context.GetLatencyPerformanceMode(), static_cast<LatencyPerformanceMode>(2));
        EXPECT_EQ(real.heard.calls, std::vector<std::string>{"GetDetector()"});
        Simulator::CameraDetectorContext plain(realObject, nullptr, m_configuration);
        auto& plainWrapper = plain;
        {
            auto& wrapper = plainWrapper;
            QYR_SIMULATED_CONTEXT_OPERATIONS(QYR_TEST_CALL)
        }
    }
    {
        auto realObject = std::make_shared<RecordingTask>();
        auto& real = *realObject;
        Simulator::CameraDetectorTask task(realObject, nullptr, m_configuration);
        auto& wrapper = task;
        QYR_SIMULATED_TASK_OPERATIONS(QYR_TEST_CALL)
    }
}

#undef QYR_TEST_CALL

// A recording task is made over a real camera task as given; any other task gives way to a new real
// task of the real detector.
TEST_F(ForwardingFixture, RecordingTasksRunOnARealCameraTask)
{
    auto real = std::make_shared<RecordingDetector>();
    real->newTask = std::make_shared<RecordingTask>();
    Simulator::CameraDetector camera(real, nullptr, m_configuration);
    Simulator::VistrelDetector screen(real, nullptr, m_configuration);
    std::shared_ptr<ICameraDetectorTask> realCameraTask = std::make_shared<Base::CameraDetectorTask>(static_cast<IUnknown*>(nullptr));
    auto simulatedTask = Simulator::CreateSimulatedCameraDetectorTask(std::make_shared<RecordingTask>(), nullptr, m_configuration);
    auto otherTask = std::make_shared<RecordingTask>();
    std::shared_ptr<ICameraDetectorTask> screenTask = std::make_shared<Base::VistrelDetectorTask>(static_cast<IUnknown*>(nullptr), nullptr);
    struct Row {
        const char* name;
        std::shared_ptr<ICameraDetectorTask> given;
        bool passedOn;
    };
    const Row rows[] = {{"real camera task", realCameraTask, true},
                        {"simulated task", simulatedTask, false},
                        {"screen-camera task", screenTask, false},
                        {"another task", otherTask, false}};
    for (ICameraDetector* detector : {static_cast<ICameraDetector*>(&camera), static_cast<ICameraDetector*>(&screen)})
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            real->heard.calls.clear();
            detector->CreateCameraRecordingTask(row.given);
            EXPECT_EQ(real->recordedTask, row.passedOn ? row.given : real->newTask);
            const std::vector<std::string> expected = row.passedOn ? std::vector<std::string>{"CreateCameraRecordingTask()"}
                                                                   : std::vector<std::string>{"CreateTask()", "CreateCameraRecordingTask()"};
            EXPECT_EQ(real->heard.calls, expected);
        }
}

// ---- on the simulated server ------------------------------------------------------------------

// FNV-1a over an image's size and pixels (the image read under a read lock).
std::uint64_t Checksum(Pixelbank::IRawImage2* image)
{
    if (!image)
        return 0;
    PixelbankStandIn::RawImageLayout layout;
    EXPECT_EQ(PixelbankStandIn::ReadLayout(image, layout, nullptr), S_OK);
    ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
    EXPECT_EQ(image->LockRead(0, -1.0, &buffer), S_OK);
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

// A snapshot filter linked to an output: the last image that left it.
class Snapshot {
public:
    explicit Snapshot(const ATL::CComPtr<Flumen::IPipelineSource>& output)
    {
        EXPECT_EQ(CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, 23, __uuidof(Conduvia::IRetainedDataFilter),
                                   reinterpret_cast<void**>(&m_filter)),
                  S_OK);
        EXPECT_EQ(m_filter->get_Input(&m_input), S_OK);
        EXPECT_EQ(m_input->Connect(output), S_OK);
    }
    ~Snapshot() { m_input->Disconnect(); }
    // The image, once one arrived (the filter takes images up on its own thread).
    std::uint64_t Image()
    {
        for (int i = 0; i < 2000 && Received() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        m_filter->get_Image(&image);
        return Checksum(image);
    }
    LONG Received()
    {
        LONG received = 0;
        m_filter->get_ReceivedFrames(&received);
        return received;
    }

private:
    ATL::CComPtr<Conduvia::IRetainedDataFilter> m_filter;
    ATL::CComPtr<Flumen::IPipelineInput> m_input;
};

// The simulated microscope in this thread's multithreaded apartment, with the column valves open
// and the screen inserted in the beam.
class ScreenInBeamFixture : public OrreryTest::ServerFixture {
protected:
    void SetUp() override
    {
        OrreryTest::ServerFixture::SetUp();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});
        Server::Set("Glowpane.InsertionState", std::int32_t{1});
    }
    void TearDown() override
    {
        CoUninitialize();
        OrreryTest::ServerFixture::TearDown();
    }
};

// A series of three 16-bit TIFF files "image0.tif" to "image2.tif" (each of its own pattern), and
// the simulated devices over the server's real ones.
class SimulatedFixture : public ScreenInBeamFixture {
protected:
    void SetUp() override
    {
        ScreenInBeamFixture::SetUp();
        m_series = std::filesystem::path(m_folder / "series");
        std::filesystem::create_directories(m_series);
        for (int n = 0; n < 3; ++n)
            m_files.push_back(WriteSeriesFile(n));
        m_instrument = Base::Instrument::GetInstance();
        m_cameras = m_instrument->GetDetectors().GetCameraDetectors();
    }
    void TearDown() override
    {
        m_cameras.reset();
        m_instrument.reset();
        ScreenInBeamFixture::TearDown();
    }
    std::uint64_t WriteSeriesFile(int n)
    {
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        EXPECT_EQ(PixelbankStandIn::CreatePackedImage(32, 24, 16, 0, &image), S_OK);
        {
            ATL::CComPtr<Pixelbank::IRawImageBuffer> buffer;
            EXPECT_EQ(image->LockWrite(0, -1.0, &buffer), S_OK);
            auto* pixels = reinterpret_cast<std::uint16_t*>(buffer->GetPointer(0));
            for (int i = 0; i < 32 * 24; ++i)
                pixels[i] = static_cast<std::uint16_t>(i * (n + 1) + 100 * n);
        }
        ATL::CComPtr<Pixelbank::IImageFileFactory> factory;
        EXPECT_EQ(CoCreateInstance(Pixelbank::CLSID_ImageFileFactory, nullptr, 23, __uuidof(Pixelbank::IImageFileFactory),
                                   reinterpret_cast<void**>(&factory)),
                  S_OK);
        ATL::CComPtr<Pixelbank::IImageFileWriter> writer;
        ATL::CComBSTR path((m_series / ("image" + std::to_string(n) + ".tif")).wstring().c_str());
        EXPECT_EQ(factory->Create(path, 1, &writer), S_OK);
        EXPECT_EQ(writer->WriteImage(image), S_OK);
        EXPECT_EQ(writer->Finish(), S_OK);
        return Checksum(image);
    }
    // One task, "Series", over the files (and the model, when one is named).
    std::shared_ptr<Utilities::ISimulatorConfiguration> Configuration(const std::wstring& model = L"")
    {
        Utilities::SimulatorConfiguration::TaskCompositeConfiguration task;
        task.name = L"Series";
        task.configuration.taskModel = model;
        task.configuration.taskFilePath = m_series.wstring() + L"/";
        task.configuration.taskFileName = L"image";
        task.configuration.taskFileExtension = L"tif";
        return std::make_shared<Utilities::SimulatorConfiguration>(std::vector{task});
    }
    // Sets the sample name, which raises the manager's changed flag: the next series reader starts at 0.
    void Sample(const std::wstring& name = L"Series") { m_instrument->GetSimulation().SetSampleName(name); }
    std::shared_ptr<IVistrelDetector> Screen(const std::shared_ptr<Utilities::ISimulatorConfiguration>& configuration)
    {
        auto& real = m_cameras->GetVistrelDetector();
        return Simulator::CreateSimulatedVistrelDetector(std::shared_ptr<IVistrelDetector>(m_cameras, &real), m_instrument.get(), configuration);
    }
    std::shared_ptr<ICameraDetector> Camera(const std::shared_ptr<Utilities::ISimulatorConfiguration>& configuration)
    {
        auto& real = m_cameras->GetCameraDetector(L"Alpha Camera");
        return Simulator::CreateSimulatedCameraDetector(std::shared_ptr<ICameraDetector>(m_cameras, &real), m_instrument.get(), configuration);
    }
    std::size_t CountLog(const std::string& part) const
    {
        std::size_t n = 0;
        for (const auto& message : LogMessages())
            n += message.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    std::filesystem::path m_series;
    std::vector<std::uint64_t> m_files;
    std::shared_ptr<Base::Instrument> m_instrument;
    std::shared_ptr<ICameraDetectorCollection> m_cameras;
};

// The series: the context's output is the current file, LoadNextImage moves on, the count (or
// more) starts again at 0, a new sample name restarts the first reader, and the camera and the
// screen-camera contexts count on their own.
TEST_F(SimulatedFixture, ContextsReadTheSeriesInTurnAndStartAgainAtOrPastTheCount)
{
    auto configuration = Configuration();
    auto screen = Screen(configuration);
    auto camera = Camera(configuration);
    auto screenContext = std::dynamic_pointer_cast<Simulator::VistrelDetectorContext>(screen->CreateVistrelContext());
    auto cameraContext = std::dynamic_pointer_cast<Simulator::CameraDetectorContext>(camera->CreateContext());
    ASSERT_TRUE(screenContext && cameraContext);
    // The tasks give the contexts their input filters.
    auto screenTask = screen->CreateVistrelTask();
    screenTask->SetVistrelContext(screenContext);
    auto cameraTask = camera->CreateTask();
    cameraTask->SetContext(cameraContext);

    enum Step { Output, Next, NewSample };
    struct Row {
        Step step;
        bool screenContext;
        int file;   // the file the output shows (Output)
    };
    const Row script[] = {
        {NewSample, true, 0},  {Output, true, 0},  {Output, true, 0},  {Next, true, 0},   {Output, true, 1}, {Next, true, 0},
        {Output, true, 2},     {Next, true, 0},    {Output, true, 0},  {Next, true, 0},   {Next, true, 0},   {Next, true, 0},
        {Next, true, 0},       {Output, true, 0},  // four moves from 0: at or past the count starts again
        {NewSample, false, 0}, {Output, false, 0}, {Next, false, 0},   {Output, false, 1},
        {Output, true, 0},     // the screen-camera index did not move; the flag went to the camera context
        {NewSample, true, 0},  {Next, true, 0},    {Output, true, 0},  // the first reader after the change restarts
        {Output, false, 1},    // and the camera context goes on where it was
    };
    int line = 0;
    for (const Row& row : script) {
        SCOPED_TRACE(++line);
        if (row.step == NewSample) {
            Sample();
            continue;
        }
        if (row.step == Next) {
            row.screenContext ? screenContext->LoadNextImage() : cameraContext->LoadNextImage();
            continue;
        }
        Snapshot snapshot(row.screenContext ? screenContext->GetOutput() : cameraContext->GetOutput());
        EXPECT_EQ(snapshot.Image(), m_files[static_cast<std::size_t>(row.file)]);
    }
}

// What cannot be loaded gives the warning and the real context's output.
TEST_F(SimulatedFixture, AContextThatCannotLoadItsImageWarnsAndGivesTheRealOutput)
{
    struct Row {
        const char* name;
        std::wstring model;
        std::wstring sample;
        bool withFilter;
        bool screen;
        const char* warning;
        bool real;
    };
    const Row rows[] = {
        {"no input filter", L"", L"Series", false, true, "It is not possible to load the image", true},
        {"no input filter, model", L"CameraDetectorModel", L"Series", false, true, "It is not possible to load the image", true},
        {"empty sample name", L"", L"", true, true, "Task not specified", true},
        {"camera model on a plain camera", L"CameraDetectorModel", L"Series", true, false, "It is not possible to load the image", true},
        // The camera model without a sample image gives an empty image: the series serves.
        {"empty model image", L"CameraDetectorModel", L"Series", true, true, nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto configuration = Configuration(row.model);
        std::shared_ptr<ICameraDetectorContext> context;
        std::shared_ptr<ICameraDetectorTask> task;
        ATL::CComPtr<Flumen::IPipelineSource> realOutput;
        if (row.screen) {
            auto simulated = Screen(configuration)->CreateVistrelContext();
            realOutput = std::dynamic_pointer_cast<Simulator::VistrelDetectorContext>(simulated)->GetContextReal()->GetOutput();
            context = simulated;
        } else {
            auto simulated = Camera(configuration)->CreateContext();
            realOutput = std::dynamic_pointer_cast<Simulator::CameraDetectorContext>(simulated)->GetContextReal()->GetOutput();
            context = simulated;
        }
        if (row.withFilter) {
            task = row.screen ? std::shared_ptr<ICameraDetectorTask>(Screen(configuration)->CreateVistrelTask()) : Camera(configuration)->CreateTask();
            task->SetContext(context);
        }
        Sample(row.sample);
        const std::size_t before = row.warning ? CountLog(row.warning) : 0;
        auto output = context->GetOutput();
        if (row.warning) {
            EXPECT_EQ(CountLog(row.warning), before + 1);
        }
        EXPECT_EQ(output.p == realOutput.p, row.real);
    }
}

TEST_F(SimulatedFixture, TheSimulatedCameraTaskTakesOnlySimulatedContextsAndMovesOnOncePerWait)
{
    auto configuration = Configuration();
    auto camera = Camera(configuration);
    auto realTask = std::make_shared<RecordingTask>();
    auto task = Simulator::CreateSimulatedCameraDetectorTask(realTask, m_instrument.get(), configuration);
    EXPECT_EQ(task->GetContext(), nullptr);
    // Wait before any SetContext: the real task's Wait, then the missing context.
    EXPECT_EQ(TextOf([&] { task->Wait(); }), "Wrong use of CameraDetectorContextSimulator");
    EXPECT_EQ(realTask->heard.calls, std::vector<std::string>{"Wait()"});
    realTask->heard.calls.clear();
    auto real = std::dynamic_pointer_cast<Simulator::CameraDetector>(camera)->Real()->CreateContext();
    EXPECT_EQ(TextOf([&] { task->SetContext(real); }), "Wrong use of CameraDetectorContextSimulator");
    EXPECT_EQ(TextOf([&] { task->SetContext(nullptr); }), "Wrong use of CameraDetectorContextSimulator");
    EXPECT_TRUE(realTask->heard.calls.empty());   // the real task's context is left as it was
    auto context = camera->CreateContext();
    task->SetContext(context);
    EXPECT_EQ(task->GetContext(), context);
    EXPECT_EQ(realTask->heard.calls, std::vector<std::string>{"SetContext()"});
    // Each Wait moves the context on by one file.
    Sample();
    for (int file : {0, 1, 2, 0}) {
        SCOPED_TRACE(file);
        Snapshot snapshot(context->GetOutput());
        EXPECT_EQ(snapshot.Image(), m_files[static_cast<std::size_t>(file)]);
        task->Wait();
    }
}

// Own mode: the task acquires by itself, one image per Start, from the series in turn.
TEST_F(SimulatedFixture, OwnModeAcquiresTheSeriesInTurnAndFallsBackToARealImage)
{
    // The task's notifications, declared before the task: its last acquisition is joined only when
    // the task goes, and a notification already on its way still runs after the unsubscription.
    std::mutex statesMutex;
    std::vector<TaskState> states;
    auto configuration = Configuration();
    auto screen = Screen(configuration);
    auto task = std::dynamic_pointer_cast<Simulator::VistrelDetectorTask>(screen->CreateVistrelTask());
    ASSERT_TRUE(task);
    EXPECT_EQ(task->GetNumberOfFrames(), 1);
    EXPECT_EQ(task->GetVistrelContext(), nullptr);
    EXPECT_EQ(TextOf([&] { task->Start(); }), "No context has been set, cannot start");
    auto real = std::dynamic_pointer_cast<Simulator::VistrelDetector>(screen)->Real()->CreateVistrelContext();
    task->SetVistrelContext(real);
    task->SetNumberOfFrames(0);
    EXPECT_EQ(TextOf([&] { task->Start(); }), "Number of Frames (integration count) should be >= 1");
    task->SetNumberOfFrames(7);
    EXPECT_EQ(task->GetNumberOfFrames(), 7);
    EXPECT_EQ(TextOf([&] { task->SetVistrelContext(nullptr); }), "Not a valid Vistrel context");
    EXPECT_EQ(TextOf([&] { task->SetContext(nullptr); }), "cameraContext parameter is not of type IVistrelDetectorContext");

    // The images reach the input filter the real context was given: a snapshot on its output.
    ATL::CComPtr<Flumen::IPipelineSource> filterOutput;
    ASSERT_EQ(task->InputFilter()->get_Output(&filterOutput), S_OK);
    Snapshot snapshot(filterOutput);
    // Notifications come from the acquisition thread and from the real task's events.
    auto subscription = task->SubscribeTaskStateChanged([&](TaskState state) {
        std::lock_guard lock(statesMutex);
        states.push_back(state);
    });
    Sample();
    const int expected[] = {0, 1, 2, 0, 1};
    for (int file : expected) {
        SCOPED_TRACE(file);
        task->Start();
        if (file == 0) {
            EXPECT_EQ(TextOf([&] { task->Start(); }), "Execution is still ongoing, thread is joinable, therefore we cannot start");
        }
        task->Wait();
        EXPECT_EQ(snapshot.Image(), m_files[static_cast<std::size_t>(file)]);
    }
    EXPECT_EQ(TextOf([&] { task->Wait(); }), "No acquisition started.");
    // Active then the real task's state (idle), once each per acquisition.
    std::vector<TaskState> twice;
    for (int i = 0; i < 5; ++i) {
        twice.push_back(TaskState::Active);
        twice.push_back(TaskState::Idle);
    }
    {
        std::lock_guard lock(statesMutex);
        EXPECT_EQ(states, twice);
    }

    // An unreadable file: the warning, one real image through the real task, the index where it was.
    std::filesystem::rename(m_series / "image2.tif", m_series / "moved.tif");
    std::ofstream(m_series / "image2.tif") << "not an image";
    const std::size_t warned = CountLog("It was not possible to load the image");
    const LONG before = snapshot.Received();
    task->Start();
    task->Wait();
    EXPECT_EQ(CountLog("It was not possible to load the image"), warned + 1);
    EXPECT_GE(snapshot.Received(), before + 1);
    std::filesystem::remove(m_series / "image2.tif");
    std::filesystem::rename(m_series / "moved.tif", m_series / "image2.tif");
    task->Start();
    task->Wait();
    EXPECT_EQ(snapshot.Image(), m_files[2]);
    // A model whose image is empty (the camera model without a sample image) is a failed load too:
    // the warning and a real image, never an empty image handed to the filter.
    auto modelScreen = Screen(Configuration(L"CameraDetectorModel"));
    auto modelTask = std::dynamic_pointer_cast<Simulator::VistrelDetectorTask>(modelScreen->CreateVistrelTask());
    modelTask->SetVistrelContext(std::dynamic_pointer_cast<Simulator::VistrelDetector>(modelScreen)->Real()->CreateVistrelContext());
    const std::size_t beforeModel = CountLog("It was not possible to load the image");
    modelTask->Start();
    modelTask->Wait();
    EXPECT_EQ(CountLog("It was not possible to load the image"), beforeModel + 1);
    // Destroyed with an acquisition not yet collected: joined.
    task->Start();
}

// Own mode whose image cannot be loaded falls back to a real image. When that fails too (the real
// Start refused, or the real run failing before its first frame), the wait fails with the server's
// text, and on every path the input linked to the real context's output for that image is unlinked
// again.
TEST_F(SimulatedFixture, OwnModeWhoseRealFallbackFailsReportsItAndUnlinksItsInput)
{
    struct Row {
        const char* name;
        std::function<void()> fail;
        const char* waitText;   // in the wait's failure
        const char* heard;      // the failure event, empty for none
    };
    const Row rows[] = {
        {"the real Start is refused",
         [] {
             Server::FailMethod({"CameraTask", __uuidof(Qyr::Tem::Rask4::Com::RaskAcquisitionCoreLib::IAcquisitionTask), 3}, E_ACCESSDENIED,
                                L"Refused here.");
         },
         "Refused here.", ""},
        // Last: the failing run holds until the fixture's reset.
        {"the real run fails before its first frame", [] { Server::FailCameraAcquisition(L"vistrel", 0, E_ACCESSDENIED, L"No frame here."); },
         "No frame here.", ""},
    };
    Sample();
    std::filesystem::rename(m_series / "image0.tif", m_series / "moved.tif");
    std::ofstream(m_series / "image0.tif") << "not an image";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::mutex heardMutex;
        std::vector<std::string> heard;
        auto configuration = Configuration();
        auto screen = Screen(configuration);
        auto task = std::dynamic_pointer_cast<Simulator::VistrelDetectorTask>(screen->CreateVistrelTask());
        ASSERT_TRUE(task);
        auto real = std::dynamic_pointer_cast<Simulator::VistrelDetector>(screen)->Real()->CreateVistrelContext();
        task->SetVistrelContext(real);
        auto subscription = task->SubscribeTaskFailed([&](std::int32_t code, const std::string& text) {
            std::lock_guard lock(heardMutex);
            heard.push_back(std::to_string(code) + " " + text);
        });
        ATL::CComPtr<Flumen::IPipelineSource> output = real->GetOutput();
        ASSERT_TRUE(output);
        const auto links = [&] {
            LONG count = -1;
            EXPECT_EQ(PipelineStandIn::LinkedInputCount(output, &count), S_OK);
            return count;
        };
        const LONG before = links();
        row.fail();
        task->Start();
        const std::string waited = TextOf([&] { task->Wait(); });
        EXPECT_NE(waited.find(row.waitText), std::string::npos) << waited;
        Server::DrainEvents();
        {
            std::lock_guard lock(heardMutex);
            EXPECT_EQ(heard, *row.heard ? std::vector<std::string>{row.heard} : std::vector<std::string>{});
        }
        EXPECT_EQ(links(), before) << "the fallback's input is still linked to the real output";
    }
    std::filesystem::remove(m_series / "image0.tif");
    std::filesystem::rename(m_series / "moved.tif", m_series / "image0.tif");
}

// Forwarding mode in continuous acquisition: the pump, its start, stop, abort and failure.
TEST_F(SimulatedFixture, TheImagePumpRunsFromAContinuousStartUntilAbortAndEndsOnAFailureOrARealContext)
{
    // The real task: a recording one, which starts as often as it is told (the server's refuses a
    // second continuous start before the pump is reached).
    auto configuration = Configuration();
    auto screen = Screen(configuration);
    auto realTask = std::make_shared<RecordingTask>();
    auto task = Simulator::CreateSimulatedVistrelDetectorTask(realTask, m_instrument.get(), configuration);
    auto context = screen->CreateVistrelContext();
    context->SetAcquisitionMode(CameraAcquisitionMode::Continuous);
    task->SetVistrelContext(context);
    std::mutex mutex;
    std::vector<std::pair<std::int32_t, std::string>> failures;
    auto subscription = task->SubscribeTaskFailed([&](std::int32_t code, const std::string& text) {
        std::lock_guard lock(mutex);
        failures.emplace_back(code, text);
    });
    task->Start();
    EXPECT_TRUE(task->IsPumpRunning());
    task->Stop();
    EXPECT_TRUE(task->IsPumpRunning());
    task->Start();   // no second pump (a second one would replace a running thread)
    EXPECT_TRUE(task->IsPumpRunning());
    task->Abort();
    EXPECT_FALSE(task->IsPumpRunning());
    EXPECT_EQ(realTask->heard.calls, (std::vector<std::string>{"SetContext()", "Start()", "Stop()", "Start()", "Abort()"}));

    // A task whose model is unknown: LoadNextImage fails and the pump ends with the failure signal.
    auto failing = Configuration(L"NoSuchModel");
    auto failingScreen = Screen(failing);
    auto failingTask = Simulator::CreateSimulatedVistrelDetectorTask(std::make_shared<RecordingTask>(), m_instrument.get(), failing);
    auto failingContext = failingScreen->CreateVistrelContext();
    failingContext->SetAcquisitionMode(CameraAcquisitionMode::Continuous);
    failingTask->SetVistrelContext(failingContext);
    auto failed = failingTask->SubscribeTaskFailed([&](std::int32_t code, const std::string& text) {
        std::lock_guard lock(mutex);
        failures.emplace_back(code, text);
    });
    Sample();
    failingTask->Start();
    for (int i = 0; i < 2000 && failingTask->IsPumpRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(failingTask->IsPumpRunning());
    // The pump lowers its flag before it raises the failure signal: Abort joins it first.
    failingTask->Abort();
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].first, static_cast<std::int32_t>(E_FAIL));
        EXPECT_EQ(failures[0].second, "Model unknown");
    }

    // A swap to the real context ends the pump.
    task->Start();
    EXPECT_TRUE(task->IsPumpRunning());
    task->SetVistrelContext(std::dynamic_pointer_cast<Simulator::VistrelDetectorContext>(context)->GetContextReal());
    for (int i = 0; i < 2000 && task->IsPumpRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(task->IsPumpRunning());
    task->Abort();
}

// The tuning's road: the snapshot filter made on the context's output after GetOutput loaded the
// image, then Start, Wait, and the image read: the series' files in turn.
TEST_F(SimulatedFixture, TheTuningsRoadReadsTheSeriesThroughASnapshotLinkedAfterGetOutput)
{
    auto configuration = Configuration();
    auto screen = Screen(configuration);
    auto context = screen->CreateVistrelContext();
    auto task = screen->CreateVistrelTask();
    task->SetVistrelContext(context);
    Sample();
    const int expected[] = {0, 1, 2, 0};
    for (int file : expected) {
        SCOPED_TRACE(file);
        Snapshot snapshot(context->GetOutput());
        task->Start();
        task->Wait();
        EXPECT_EQ(snapshot.Image(), m_files[static_cast<std::size_t>(file)]);
    }
}

// ---- the switch: the configuration file chooses the simulated components -------------------------

// A noiseless screen current; the process's configuration readers read a file of the scratch folder.
class SwitchFixture : public ScreenInBeamFixture {
protected:
    void SetUp() override
    {
        ScreenInBeamFixture::SetUp();
        Server::Set("Glowpane.Noise", 0.0);
    }
    // A configuration whose components carry the given "Simulation" texts, and "ScreenCurrent" the
    // given tasks.
    std::unique_ptr<OrreryTest::ScopedSimulatorConfiguration> Configure(const std::vector<std::pair<std::string, std::string>>& simulation,
                                                                        const std::string& screenCurrentTasks = "")
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KelvoSimulator><SimulatorComponents>";
        for (const auto& [component, value] : simulation) {
            text += "<Component name=\"" + component + "\"><Simulation>" + value + "</Simulation>";
            if (component == "ScreenCurrent")
                text += screenCurrentTasks;
            text += "</Component>";
        }
        text += "</SimulatorComponents></KelvoSimulator>\n";
        return std::make_unique<OrreryTest::ScopedSimulatorConfiguration>(m_folder / "simulator.xml", text);
    }
    std::size_t CountWarnings() const
    {
        std::size_t n = 0;
        for (const auto& message : LogMessages())
            n += message.rfind("Failed to use model. Real component is used instead.", 0) == 0 ? 1 : 0;
        return n;
    }
};

// Each component switched on alone, all together, none, and switched "off": every plain camera of
// the collection is the simulated wrapper over a real camera exactly when "CameraDetector" is on,
// the screen camera when "VistrelDetector" is, the screen's current when "ScreenCurrent" is; the
// others are the real objects.
TEST_F(SwitchFixture, EachComponentIsSimulatedExactlyWhenTheConfigurationSwitchesItOn)
{
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> simulation;
        bool camera, screenCamera, screenCurrent;
    };
    const Row rows[] = {
        {"no component", {}, false, false, false},
        {"cameras", {{"CameraDetector", "on"}}, true, false, false},
        {"screen camera", {{"VistrelDetector", "ON"}}, false, true, false},
        {"screen current", {{"ScreenCurrent", "On"}}, false, false, true},
        {"all", {{"CameraDetector", "on"}, {"VistrelDetector", "on"}, {"ScreenCurrent", "on"}}, true, true, true},
        {"all off", {{"CameraDetector", "off"}, {"VistrelDetector", "off"}, {"ScreenCurrent", "off"}}, false, false, false},
        {"names are exact", {{"cameradetector", "on"}, {"Vistrel", "on"}, {"ScreenCurrent ", "on"}}, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto configuration = Configure(row.simulation);
        // A new instrument builds a new collection, which reads the file.
        auto instrument = Base::Instrument::GetInstance();
        auto cameras = instrument->GetDetectors().GetCameraDetectors();
        ASSERT_TRUE(cameras);
        std::size_t plain = 0;
        for (ICameraDetector& detector : *cameras) {
            const std::wstring name = detector.Name();
            SCOPED_TRACE(std::string(name.begin(), name.end()));
            if (dynamic_cast<IVistrelDetector*>(&detector))
                continue;
            ++plain;
            auto* simulated = dynamic_cast<Simulator::CameraDetector*>(&detector);
            EXPECT_EQ(simulated != nullptr, row.camera);
            EXPECT_NE(dynamic_cast<Base::CameraDetector*>(simulated ? simulated->Real().get() : &detector), nullptr);
        }
        EXPECT_GT(plain, 0u);
        IVistrelDetector& screenCamera = cameras->GetVistrelDetector();
        auto* simulatedScreenCamera = dynamic_cast<Simulator::VistrelDetector*>(&screenCamera);
        EXPECT_EQ(simulatedScreenCamera != nullptr, row.screenCamera);
        EXPECT_NE(dynamic_cast<Base::VistrelDetector*>(simulatedScreenCamera ? simulatedScreenCamera->Real().get() : &screenCamera), nullptr);
        auto current = instrument->GetDetectors().GetGlowpaneDetector().GetMeasureScreenCurrent();
        auto* simulatedCurrent = dynamic_cast<Simulator::ScreenCurrent*>(current.get());
        EXPECT_EQ(simulatedCurrent != nullptr, row.screenCurrent);
        EXPECT_NE(dynamic_cast<Base::ScreenCurrent*>(simulatedCurrent ? simulatedCurrent->Real().get() : current.get()), nullptr);
    }
}

// The screen current switched on through the file: the test model gives 5.742e-9 from both
// getters; a task with an empty or an unknown model (and a sample with no task) gives one warning
// per reading and the real object's values; the calibration state is always the real object's.
TEST_F(SwitchFixture, TheSwitchedOnScreenCurrentComesFromTheSamplesModelOrWarnsAndGivesTheRealValues)
{
    const auto configuration = Configure({{"ScreenCurrent", "on"}}, "<Task name=\"Test\"><TaskModel>ScreenCurrentModelTest</TaskModel></Task>"
                                                                    "<Task name=\"Empty\"><TaskModel></TaskModel></Task>"
                                                                    "<Task name=\"Unknown\"><TaskModel>NoSuchModel</TaskModel></Task>");
    auto instrument = Base::Instrument::GetInstance();
    auto current = instrument->GetDetectors().GetGlowpaneDetector().GetMeasureScreenCurrent();
    auto* simulated = dynamic_cast<Simulator::ScreenCurrent*>(current.get());
    ASSERT_NE(simulated, nullptr);
    const auto& real = simulated->Real();
    const double realRaw = real->GetRawScreenCurrent();
    const double realCalibrated = real->GetCalibratedScreenCurrent();
    ASSERT_GT(realRaw, 0.0);
    ASSERT_NE(realRaw, realCalibrated);
    struct Row {
        const wchar_t* sample;
        double raw, calibrated;
        std::size_t warnings;
    };
    for (const Row& row : {Row{L"Test", 5.742e-9, 5.742e-9, 0}, Row{L"Empty", realRaw, realCalibrated, 2},
                           Row{L"Unknown", realRaw, realCalibrated, 2}, Row{L"No such task", realRaw, realCalibrated, 2}}) {
        SCOPED_TRACE(std::string(row.sample, row.sample + std::wcslen(row.sample)));
        instrument->GetSimulation().SetSampleName(row.sample);
        const std::size_t before = CountWarnings();
        EXPECT_EQ(current->GetRawScreenCurrent(), row.raw);
        EXPECT_EQ(current->GetCalibratedScreenCurrent(), row.calibrated);
        EXPECT_EQ(CountWarnings() - before, row.warnings);
    }
    for (const std::int32_t flag : {-1, 0, -1}) {
        Server::Set("Glowpane.Calibrated", flag);
        EXPECT_EQ(current->GetIsCalibrated(), flag == -1) << flag;
    }
}

} // namespace SimulatedDevicesTests
