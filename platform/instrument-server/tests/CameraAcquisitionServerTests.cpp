// The simulated cameras' acquisition: settings profiles, Revise, exposure objects, tasks and their
// events, the sensor model's physical invariants and the dose-fraction files.
#include "InstrumentServer/Cameras.h"
#include "InstrumentServer/InstrumentServer.h"
#include "InstrumentServer/ScreenCameraModel.h"
#include "RaskAcquisitionCameraLib/RaskCameraInterfaces.h"
#include "RaskAcquisitionCameraLib/RaskCameraSettings.h"
#include "RaskAcquisitionConnectionLib/RaskAcquisitionConnectionLib.h"
#include "RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h"
#include "RaskCoreLib/RaskCoreLib.h"
#include "RaskInstrumentLib/RaskInstrumentLib.h"
#include "ServerTestSupport.h"

#include <filefaults.h>
#include <win32text.h>

#include <MetadataLib/ComTypes.h>
#include <conduvia/Conduvia.h>
#include <flumen/Flumen.h>
#include <QyrClock/Clock.h>
#include <atlbase.h>
#include <ocidl.h>
#include <oleauto.h>
#include <pixelbank/Pixelbank.h>
#include <strainexin/Strainexin.h>

#include <Simulator/Models/ScreenImage.h>

#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <cwchar>
#include <map>
#include <numeric>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace CameraAcquisitionServerTests {

using namespace Qyr::Tem::Rask4::Com;
namespace Server = Qyr::InstrumentServer;
namespace CameraLib = RaskAcquisitionCameraLib;
namespace CoreLib = RaskAcquisitionCoreLib;
using ATL::CComPtr;

template <typename I>
CComPtr<I> As(IUnknown* object)
{
    CComPtr<I> typed;
    if (object)
        object->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&typed));
    return typed;
}

// The task events a test hears, in order.
class TaskEventRecorder final : public CameraLib::ICameraTaskEvents {
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (iid != IID_IUnknown && iid != __uuidof(CameraLib::ICameraTaskEvents))
            return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<CameraLib::ICameraTaskEvents*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT StateChanged(CoreLib::enTaskState state) override
    {
        Add("state " + std::to_string(state));
        return S_OK;
    }
    HRESULT Notified() override
    {
        Add("notified");
        return S_OK;
    }
    HRESULT TaskFailed(HRESULT hr, BSTR description) override
    {
        char code[16];
        std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(hr));
        std::string text;
        for (const wchar_t* c = description; c && *c; ++c)
            text.push_back(static_cast<char>(*c));
        Add(std::string("failed ") + code + " " + text);
        return S_OK;
    }
    std::vector<std::string> Events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // Waits (real time) until `count` events arrived.
    bool WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_events.size() >= count; });
    }

private:
    void Add(std::string event)
    {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(std::move(event));
        }
        m_changed.notify_all();
    }
    std::atomic<ULONG> m_references{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

// The frames that reach an input linked to a settings object's output.
struct ReceivedFrame {
    long width = 0;
    long height = 0;
    long number = 0;
    Qyr::Clock::SteadyTime arrived{};   // on the server's clock
    double timeStamp = -1;              // the frame's metadata time stamp (seconds), -1 without one
    std::map<std::wstring, double> numbers;   // the metadata's numeric custom properties
    std::vector<float> pixels;
    double Mean() const { return std::accumulate(pixels.begin(), pixels.end(), 0.0) / static_cast<double>(pixels.size()); }
    float At(long x, long y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

class FrameReceiver {
public:
    explicit FrameReceiver(IUnknown* settings)
    {
        CComPtr<IUnknown> output;
        EXPECT_EQ(As<CameraLib::IAcquisitionCameraContext>(settings)->GetOutput(&output), S_OK);
        auto source = As<Flumen::IPipelineSource>(output);
        EXPECT_TRUE(source);
        PipelineStandIn::CreateInputEnd(
            [this](const PipelineStandIn::InputUpdate& update) {
                {
                    // A held receiver keeps the frame (and so the run, which waits for its
                    // delivery) until released.
                    std::unique_lock lock(m_gateMutex);
                    m_gateChanged.wait_for(lock, std::chrono::seconds(20), [&] { return !m_held; });
                }
                ReceivedFrame frame;
                PixelbankStandIn::RawImageLayout layout;
                BYTE* pixels = nullptr;
                PixelbankStandIn::ReadLayout(update.image, layout, &pixels);
                frame.width = layout.width;
                frame.height = layout.height;
                frame.number = update.frameNumber;
                frame.arrived = Qyr::Clock::SteadyNow();
                CComPtr<MetadataLib::ICustomProperties> properties;
                CComVariant stamp;
                if (update.metadata && SUCCEEDED(update.metadata->get_CustomProperties(&properties)) && properties &&
                    SUCCEEDED(properties->Lookup(CComBSTR(L"TimeStamp"), &stamp)) && stamp.vt == VT_R8)
                    frame.timeStamp = stamp.dblVal;
                for (const wchar_t* name : {L"PixelSizeWidth", L"PixelSizeHeight", L"BinningWidth", L"BinningHeight"}) {
                    CComVariant value;
                    if (properties && SUCCEEDED(properties->Lookup(CComBSTR(name), &value)))
                        frame.numbers[name] = value.vt == VT_R8 ? value.dblVal : value.vt == VT_I4 ? value.lVal : -1.0;
                }
                frame.pixels.resize(static_cast<std::size_t>(layout.width * layout.height));
                for (long y = 0; y < layout.height; ++y)
                    std::memcpy(frame.pixels.data() + y * layout.width, pixels + layout.dataOffset + layout.rowStride * y,
                                static_cast<std::size_t>(layout.width) * sizeof(float));
                std::lock_guard lock(m_mutex);
                m_frames.push_back(std::move(frame));
                m_changed.notify_all();
            },
            &m_input);
        EXPECT_EQ(m_input->Connect(source), S_OK);
    }
    ~FrameReceiver()
    {
        Release();
        m_input->Disconnect();
    }
    // Frames wait on their way in until Release.
    void Hold()
    {
        std::lock_guard lock(m_gateMutex);
        m_held = true;
    }
    void Release()
    {
        {
            std::lock_guard lock(m_gateMutex);
            m_held = false;
        }
        m_gateChanged.notify_all();
    }
    std::vector<ReceivedFrame> Frames()
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    bool WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_frames.size() >= count; });
    }

private:
    CComPtr<Flumen::IPipelineInput> m_input;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<ReceivedFrame> m_frames;
    std::mutex m_gateMutex;
    std::condition_variable m_gateChanged;
    bool m_held = false;
};

std::wstring ErrorText()
{
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return L"";
    CComBSTR text;
    info->GetDescription(&text);
    return text ? std::wstring(text.m_str) : std::wstring();
}

class CameraAcquisitionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        Server::Reset();
        m_folder = std::filesystem::temp_directory_path() / ("camera-acquisition-" + std::to_string(::getpid()) + "-" +
                                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder / "fractions");
        Server::Install((m_folder / "Server").string());
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});
        Server::SetCameraNoise(false);
        Server::SetCameraScene(Server::CameraScene::Flat);
    }
    void TearDown() override
    {
        Server::DrainEvents();
        m_recorders.clear();
        Server::Uninstall();
        Server::Reset();
        std::filesystem::remove_all(m_folder);
        CoUninitialize();
    }

    static CComPtr<IUnknown> Camera(const std::wstring& name)
    {
        CComPtr<RaskInstrumentLib::IInstrument4Connection> connection;
        EXPECT_EQ(CoCreateInstance(RaskInstrumentLib::CLSID_Instrument4Connection, nullptr, 23,
                                   __uuidof(RaskInstrumentLib::IInstrument4Connection), reinterpret_cast<void**>(&connection)),
                  S_OK);
        EXPECT_EQ(connection->Connect(), S_OK);
        CComPtr<IUnknown> instrument;
        EXPECT_EQ(connection->GetInstrument(&instrument), S_OK);
        CComPtr<IUnknown> detectors;
        EXPECT_EQ(As<RaskInstrumentLib::IInstrument>(instrument)->GetDetectors(&detectors), S_OK);
        CComPtr<IUnknown> list;
        EXPECT_EQ(As<RaskCoreLib::IDetectors4>(detectors)->GetCameras(&list), S_OK);
        auto cameras = As<RaskAcquisitionConnectionLib::IAcquisitionObjectCollection>(list);
        LONG count = 0;
        cameras->GetCount(&count);
        for (LONG i = 0; i < count; ++i) {
            CComPtr<IUnknown> camera;
            cameras->GetItem(i, &camera);
            CComBSTR text;
            As<CameraLib::ICamera>(camera)->GetName(&text);
            if (text && name == text.m_str)
                return camera;
        }
        ADD_FAILURE() << "no camera";
        return nullptr;
    }
    static CComPtr<IUnknown> InsertedCamera(const std::wstring& name)
    {
        auto camera = Camera(name);
        EXPECT_EQ(As<CoreLib::IDetector>(camera)->Insert(), S_OK);
        return camera;
    }
    static CComPtr<IUnknown> NewSettings(IUnknown* camera)
    {
        CComPtr<IUnknown> settings;
        EXPECT_EQ(As<CameraLib::ICamera>(camera)->CreateContext(&settings), S_OK);
        return settings;
    }
    static void SetArea(IUnknown* settings, LONG l, LONG t, LONG r, LONG b)
    {
        CComPtr<QyrComTypesLib::IRectangleInt> area;
        CoCreateInstance(QyrComTypesLib::CLSID_RectangleInt, nullptr, 23, __uuidof(QyrComTypesLib::IRectangleInt),
                         reinterpret_cast<void**>(&area));
        area->put_Left(l);
        area->put_Top(t);
        area->put_Right(r);
        area->put_Bottom(b);
        EXPECT_EQ(As<CameraLib::IAcquisitionCameraContext>(settings)->PutReadoutArea(area), S_OK);
    }
    static std::array<LONG, 4> Area(IUnknown* settings)
    {
        CComPtr<IUnknown> out;
        EXPECT_EQ(As<CameraLib::IAcquisitionCameraContext>(settings)->GetReadoutArea(&out), S_OK);
        auto area = As<QyrComTypesLib::IRectangleInt>(out);
        std::array<LONG, 4> values{};
        area->get_Left(&values[0]);
        area->get_Top(&values[1]);
        area->get_Right(&values[2]);
        area->get_Bottom(&values[3]);
        return values;
    }
    static void SetBinning(IUnknown* settings, LONG width, LONG height)
    {
        CComPtr<QyrComTypesLib::ISize2DInt> size;
        CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, 23, __uuidof(QyrComTypesLib::ISize2DInt), reinterpret_cast<void**>(&size));
        size->put_Width(width);
        size->put_Height(height);
        EXPECT_EQ(As<CameraLib::IAcquisitionCameraContext>(settings)->PutBinning(size), S_OK);
    }
    // Puts an exposure-time object with `seconds` into the settings.
    static void SetExposure(IUnknown* camera, IUnknown* settings, double seconds)
    {
        CComPtr<IUnknown> exposure;
        EXPECT_EQ(As<CameraLib::ICamera>(camera)->GetExposureSettings(&exposure), S_OK);
        EXPECT_EQ(As<CameraLib::ICameraExposureTimeSettings>(exposure)->PutExposureTime(seconds), S_OK);
        EXPECT_EQ(As<CameraLib::IAcquisitionCameraContext>(settings)->PutExposureSettings(exposure), S_OK);
    }
    static void SetCorrection(IUnknown* settings, LONG mode)
    {
        EXPECT_EQ(As<CameraLib::IAcquisitionCameraContext>(settings)->PutCorrectionMode(mode), S_OK);
    }
    // A new task of the camera bound to the settings (none: unbound), with a recorder of its events
    // that the fixture keeps alive.
    CComPtr<IUnknown> NewTask(IUnknown* camera, IUnknown* settings, LONG frames, TaskEventRecorder** events = nullptr)
    {
        CComPtr<IUnknown> task;
        EXPECT_EQ(As<CameraLib::ICamera>(camera)->CreateTask(&task), S_OK);
        auto typed = As<CameraLib::ICameraAcquisitionTask>(task);
        if (settings) {
            EXPECT_EQ(typed->PutContext(settings), S_OK);
        }
        EXPECT_EQ(typed->PutNumberOfFrames(frames), S_OK);
        if (events) {
            *events = new TaskEventRecorder;
            m_recorders.emplace_back(*events);
            CComPtr<IConnectionPoint> point;
            EXPECT_EQ(As<IConnectionPointContainer>(task)->FindConnectionPoint(__uuidof(CameraLib::ICameraTaskEvents), &point), S_OK);
            DWORD cookie = 0;
            EXPECT_EQ(point->Advise(static_cast<CameraLib::ICameraTaskEvents*>(*events), &cookie), S_OK);
        }
        return task;
    }
    // Acquires `frames` frames with the settings and returns them.
    std::vector<ReceivedFrame> Acquire(IUnknown* camera, IUnknown* settings, LONG frames)
    {
        FrameReceiver receiver(settings);
        auto task = NewTask(camera, settings, frames);
        auto generic = As<CoreLib::IAcquisitionTask>(task);
        EXPECT_EQ(generic->Start(), S_OK);
        EXPECT_EQ(generic->Wait(), S_OK);
        EXPECT_TRUE(receiver.WaitFor(static_cast<std::size_t>(frames)));
        return receiver.Frames();
    }

    Qyr::Clock::ScopedSimulatedTime m_time;
    std::filesystem::path m_folder;
    std::vector<CComPtr<CameraLib::ICameraTaskEvents>> m_recorders;
};

// ---- profiles and settings ------------------------------------------------------------------

TEST_F(CameraAcquisitionFixture, SettingsObjectsAnswerTheInterfacesOfTheirCamerasProfile)
{
    struct Row {
        const wchar_t* camera;
        bool readout, view, counting, fractionation, older;
    };
    const Row rows[] = {
        {L"vistrel", false, false, false, false, false},       {L"Beta Camera", true, false, false, false, false},
        {L"Alpha Camera", true, true, false, false, false},    {L"Gamma Camera", false, false, true, true, false},
        {L"Delta Camera", false, false, false, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.camera, row.camera + std::wcslen(row.camera)));
        auto settings = NewSettings(Camera(row.camera));
        EXPECT_TRUE(As<CameraLib::IAcquisitionCameraContext>(settings));
        EXPECT_EQ(!!As<CameraLib::IReadoutCameraContext>(settings), row.readout);
        EXPECT_EQ(!!As<CameraLib::IViewCameraContext>(settings), row.view);
        EXPECT_EQ(!!As<CameraLib::ICountingCameraContext>(settings), row.counting);
        EXPECT_EQ(!!As<CameraLib::IFractionationContext>(settings), row.fractionation);
        EXPECT_EQ(!!As<CameraLib::IFractionationContext2>(settings), row.fractionation);
        EXPECT_EQ(!!As<CameraLib::IKestroECContext>(settings), row.older);
    }
}

TEST_F(CameraAcquisitionFixture, ReviseClampsTheAreaAlignsItToTheBinningAndKeepsTheTimesInRange)
{
    struct Row {
        std::array<LONG, 4> area;
        LONG binning;
        double exposure;
        std::array<LONG, 4> revisedArea;
        LONG revisedBinning;
        double revisedExposure;
        bool changed;
    };
    const Row rows[] = {
        {{0, 0, 512, 512}, 2, 1.0, {0, 0, 512, 512}, 2, 1.0, false},
        {{-10, -5, 5000, 4100}, 1, 1.0, {0, 0, 4096, 4096}, 1, 1.0, true},        // clamped to the sensor
        {{3, 5, 100, 101}, 4, 1.0, {0, 4, 100, 100}, 4, 1.0, true},               // corner and size in whole bins
        {{0, 0, 64, 64}, 3, 1.0, {0, 0, 64, 64}, 2, 1.0, true},                   // 3 is no binning of the camera
        {{0, 0, 64, 64}, 1, 500.0, {0, 0, 64, 64}, 1, 60.0, true},                // the camera's longest exposure
        {{0, 0, 64, 64}, 1, 0.0001, {0, 0, 64, 64}, 1, 0.001, true},
    };
    auto camera = Camera(L"Alpha Camera");
    for (const auto& row : rows) {
        auto settings = NewSettings(camera);
        SetArea(settings, row.area[0], row.area[1], row.area[2], row.area[3]);
        SetBinning(settings, row.binning, row.binning);
        CComPtr<IUnknown> exposure;
        As<CameraLib::ICamera>(camera)->GetExposureSettings(&exposure);
        // Objects take any positive time; Revise keeps it in the camera's range.
        As<CameraLib::ICameraExposureTimeSettings>(exposure)->PutExposureTime(row.exposure);
        As<CameraLib::IAcquisitionCameraContext>(settings)->PutExposureSettings(exposure);
        VARIANT_BOOL changed = 0;
        ASSERT_EQ(As<CameraLib::IAcquisitionCameraContext>(settings)->Revise(&changed), S_OK);
        EXPECT_EQ(changed, row.changed ? VARIANT_TRUE : VARIANT_FALSE);
        EXPECT_EQ(Area(settings), row.revisedArea);
        CComPtr<IUnknown> binning;
        As<CameraLib::IAcquisitionCameraContext>(settings)->GetBinning(&binning);
        LONG width = 0;
        As<QyrComTypesLib::ISize2DInt>(binning)->get_Width(&width);
        EXPECT_EQ(width, row.revisedBinning);
        CComPtr<IUnknown> held;
        As<CameraLib::IAcquisitionCameraContext>(settings)->GetExposureSettings(&held);
        double seconds = 0;
        As<CameraLib::ICameraExposureTimeSettings>(held)->GetExposureTime(&seconds);
        EXPECT_DOUBLE_EQ(seconds, row.revisedExposure);
        // A second revision changes nothing.
        As<CameraLib::IAcquisitionCameraContext>(settings)->Revise(&changed);
        EXPECT_EQ(changed, VARIANT_FALSE);
    }
}

TEST_F(CameraAcquisitionFixture, ExposureObjectsKeepTheirTimesAndEstimateWithTheReadoutTime)
{
    auto camera = Camera(L"Alpha Camera");
    CComPtr<IUnknown> first, second, third;
    ASSERT_EQ(As<CameraLib::ICamera>(camera)->GetExposureSettings(&first), S_OK);
    ASSERT_EQ(As<CameraLib::ICameraExposure>(camera)->GetSecondExposureSettings(&second), S_OK);
    ASSERT_EQ(As<CameraLib::ICameraAcquisition>(camera)->GetThirdExposureSettings(&third), S_OK);
    EXPECT_TRUE(As<CameraLib::ICameraExposureTimeSettings>(first) && !As<CameraLib::ICameraFrameTimeSettings>(first));
    EXPECT_TRUE(As<CameraLib::ICameraFrameTimeSettings>(second) && !As<CameraLib::ICameraExposureTimeSettings>(second));
    EXPECT_TRUE(As<CameraLib::ICameraExposureAndFrameTimeSettings>(third));
    for (IUnknown* object : {first.p, second.p, third.p})
        EXPECT_TRUE(As<CameraLib::ICameraExposureSettings>(object));

    struct Row {
        double time;
        bool valid;
    };
    for (const Row& row : {Row{0.5, true}, Row{100.0, false}}) {
        As<CameraLib::ICameraExposureTimeSettings>(first)->PutExposureTime(row.time);
        CComPtr<IUnknown> estimate;
        ASSERT_EQ(As<CameraLib::ICameraExposureTimeSettings>(first)->GetEstimatedFrameTime(&estimate), S_OK);
        VARIANT_BOOL valid = 0;
        double value = 0;
        As<CameraLib::IEstimatedTime>(estimate)->GetIsValid(&valid);
        As<CameraLib::IEstimatedTime>(estimate)->GetValue(&value);
        EXPECT_EQ(valid, row.valid ? VARIANT_TRUE : VARIANT_FALSE);
        EXPECT_DOUBLE_EQ(value, row.time + 0.005);
    }
    As<CameraLib::ICameraFrameTimeSettings>(second)->PutFrameTime(0.205);
    CComPtr<IUnknown> estimate;
    ASSERT_EQ(As<CameraLib::ICameraFrameTimeSettings>(second)->GetEstimatedExposureTime(&estimate), S_OK);
    double value = 0;
    As<CameraLib::IEstimatedTime>(estimate)->GetValue(&value);
    EXPECT_NEAR(value, 0.2, 1e-12);

    // The settings copy the times of the kind taken; later writes to the object do not reach them.
    auto settings = NewSettings(camera);
    auto plain = As<CameraLib::IAcquisitionCameraContext>(settings);
    As<CameraLib::ICameraExposureAndFrameTimeSettings>(third)->PutExposureTime(0.3);
    As<CameraLib::ICameraExposureAndFrameTimeSettings>(third)->PutFrameTime(0.4);
    ASSERT_EQ(plain->PutExposureSettings(third), S_OK);
    As<CameraLib::ICameraExposureAndFrameTimeSettings>(third)->PutExposureTime(0.9);
    CComPtr<IUnknown> held;
    ASSERT_EQ(plain->GetExposureSettings(&held), S_OK);
    double exposure = 0, frame = 0;
    As<CameraLib::ICameraExposureAndFrameTimeSettings>(held)->GetExposureTime(&exposure);
    As<CameraLib::ICameraExposureAndFrameTimeSettings>(held)->GetFrameTime(&frame);
    EXPECT_DOUBLE_EQ(exposure, 0.3);
    EXPECT_DOUBLE_EQ(frame, 0.4);
    // Anything but this server's exposure objects is refused.
    CComPtr<QyrComTypesLib::ISize2DInt> foreign;
    CoCreateInstance(QyrComTypesLib::CLSID_Size2DInt, nullptr, 23, __uuidof(QyrComTypesLib::ISize2DInt), reinterpret_cast<void**>(&foreign));
    EXPECT_EQ(plain->PutExposureSettings(foreign), E_INVALIDARG);
    EXPECT_EQ(ErrorText(), L"Not an exposure-settings object of this server.");
}

// ---- tasks ----------------------------------------------------------------------------------

TEST_F(CameraAcquisitionFixture, StartIsRefusedWithErrorInformationWhenTheTaskIsNotStartable)
{
    auto camera = Camera(L"Alpha Camera");
    auto settings = NewSettings(camera);
    SetArea(settings, 0, 0, 16, 16);
    struct Row {
        const char* name;
        bool bind, insert;
        std::wstring text;
    };
    const Row rows[] = {
        {"no settings", false, true, L"No camera settings are bound to the task."},
        {"retracted", true, false, L"The camera is not inserted."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.insert)
            As<CoreLib::IDetector>(camera)->Insert();
        else
            As<CoreLib::IDetector>(camera)->Retract();
        TaskEventRecorder* events = nullptr;
        auto task = NewTask(camera, row.bind ? settings.p : nullptr, 1, &events);
        auto generic = As<CoreLib::IAcquisitionTask>(task);
        VARIANT_BOOL startable = -1;
        generic->GetIsStartable(&startable);
        EXPECT_EQ(startable, VARIANT_FALSE);
        EXPECT_EQ(generic->Start(), E_FAIL);
        EXPECT_EQ(ErrorText(), row.text);
        Server::DrainEvents();
        EXPECT_TRUE(events->Events().empty());   // nothing ran, nothing failed
    }
    // A test control of the core.
    As<CoreLib::IDetector>(camera)->Insert();
    auto task = NewTask(camera, settings, 1);
    Server::FailMethod({"CameraTask", __uuidof(CoreLib::IAcquisitionTask), 3}, E_ACCESSDENIED, L"Refused by the test.");
    EXPECT_EQ(As<CoreLib::IAcquisitionTask>(task)->Start(), E_ACCESSDENIED);
    EXPECT_EQ(ErrorText(), L"Refused by the test.");
}

TEST_F(CameraAcquisitionFixture, ASingleTaskDeliversItsFramesInOrderBetweenActiveAndIdle)
{
    auto camera = InsertedCamera(L"Alpha Camera");
    auto settings = NewSettings(camera);
    SetArea(settings, 0, 0, 32, 16);
    FrameReceiver receiver(settings);
    TaskEventRecorder* events = nullptr;
    auto task = NewTask(camera, settings, 4, &events);
    auto generic = As<CoreLib::IAcquisitionTask>(task);
    receiver.Hold();   // the run stays active until its frames are taken up
    ASSERT_EQ(generic->Start(), S_OK);
    CoreLib::enTaskState state{};
    generic->GetState(&state);
    EXPECT_NE(state, CoreLib::TaskState_Idle);
    EXPECT_EQ(generic->Start(), E_FAIL);   // already active
    receiver.Release();
    ASSERT_EQ(generic->Wait(), S_OK);
    generic->GetState(&state);
    EXPECT_EQ(state, CoreLib::TaskState_Idle);
    ASSERT_TRUE(receiver.WaitFor(4));
    ASSERT_TRUE(events->WaitFor(2));
    const auto frames = receiver.Frames();
    ASSERT_EQ(frames.size(), 4u);
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].number, static_cast<long>(i));
    EXPECT_EQ(events->Events(), (std::vector<std::string>{"state 1", "state 0"}));
    // It starts again once idle.
    ASSERT_EQ(generic->Start(), S_OK);
    ASSERT_EQ(generic->Wait(), S_OK);
}

TEST_F(CameraAcquisitionFixture, StopEndsAContinuousTaskThroughStopping)
{
    auto camera = InsertedCamera(L"Alpha Camera");
    auto settings = NewSettings(camera);
    SetArea(settings, 0, 0, 16, 16);
    ASSERT_EQ(As<CameraLib::IAcquisitionCameraContext>(settings)->PutAcquisitionMode(1), S_OK);
    FrameReceiver receiver(settings);
    TaskEventRecorder* events = nullptr;
    // A continuous task is given 0 frames, as the clients do: it acquires until it is stopped.
    auto task = NewTask(camera, settings, 0, &events);
    auto generic = As<CoreLib::IAcquisitionTask>(task);
    ASSERT_EQ(generic->Start(), S_OK);
    ASSERT_TRUE(receiver.WaitFor(5));
    ASSERT_EQ(generic->Stop(), S_OK);
    ASSERT_EQ(generic->Wait(), S_OK);
    ASSERT_TRUE(events->WaitFor(3));
    EXPECT_EQ(events->Events(), (std::vector<std::string>{"state 1", "state 2", "state 0"}));

    // A single acquisition of 0 frames is refused when it starts; a negative count at once.
    ASSERT_EQ(As<CameraLib::IAcquisitionCameraContext>(settings)->PutAcquisitionMode(0), S_OK);
    auto single = NewTask(camera, settings, 0);
    EXPECT_EQ(As<CoreLib::IAcquisitionTask>(single)->Start(), E_INVALIDARG);
    EXPECT_EQ(As<CameraLib::ICameraAcquisitionTask>(single)->PutNumberOfFrames(-1), E_INVALIDARG);
}

TEST_F(CameraAcquisitionFixture, AFailingAcquisitionFiresTaskFailedAndWaitReportsIt)
{
    auto camera = InsertedCamera(L"Alpha Camera");
    auto settings = NewSettings(camera);
    SetArea(settings, 0, 0, 16, 16);
    Server::FailCameraAcquisition(L"Alpha Camera", 2, E_UNEXPECTED, L"Sensor lost.");
    FrameReceiver receiver(settings);
    TaskEventRecorder* events = nullptr;
    auto task = NewTask(camera, settings, 5, &events);
    auto generic = As<CoreLib::IAcquisitionTask>(task);
    ASSERT_EQ(generic->Start(), S_OK);
    EXPECT_EQ(generic->Wait(), E_UNEXPECTED);
    EXPECT_EQ(ErrorText(), L"Sensor lost.");
    ASSERT_TRUE(events->WaitFor(3));
    EXPECT_EQ(events->Events(), (std::vector<std::string>{"state 1", "failed 8000FFFF Sensor lost.", "state 0"}));
    receiver.WaitFor(2);
    EXPECT_EQ(receiver.Frames().size(), 2u);
}

TEST_F(CameraAcquisitionFixture, ReleasingATaskDuringAContinuousAcquisitionIsClean)
{
    auto camera = InsertedCamera(L"Alpha Camera");
    auto settings = NewSettings(camera);
    SetArea(settings, 0, 0, 8, 8);
    As<CameraLib::IAcquisitionCameraContext>(settings)->PutAcquisitionMode(1);
    FrameReceiver receiver(settings);
    TaskEventRecorder* events = nullptr;
    auto task = NewTask(camera, settings, 1, &events);
    ASSERT_EQ(As<CoreLib::IAcquisitionTask>(task)->Start(), S_OK);
    ASSERT_TRUE(receiver.WaitFor(3));
    task.Release();   // the thread stops; its events end with idle
    ASSERT_TRUE(events->WaitFor(2));
    EXPECT_EQ(events->Events().back(), "state 0");
}

// ---- the beam and the sensor model ---------------------------------------------------------------

TEST_F(CameraAcquisitionFixture, TheBeamReachesTheDetectorsOnlyWithHighTensionUnblankedAndOpenValves)
{
    struct Row {
        const char* name;
        const char* setting;
        std::int32_t value;
        double current;
    };
    const Row rows[] = {
        // The fresh thermionic source's 88.889 uA of emission, 1e-3 of it in the column at spot 1.
        {"default (spot 3)", nullptr, 0, 2.2222222e-8},
        {"spot 1", "Optics.SpotSizeIndex", 1, 8.8888889e-8},
        {"spot 5", "Optics.SpotSizeIndex", 5, 5.5555556e-9},
        {"high tension off", "Source.HighTensionState", 0, 0},
        {"blanked", "Column.Blanked", -1, 0},
        {"valves closed", "Vacuum.ColumnValves", 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Reset();
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});
        if (row.setting)
            Server::Set(row.setting, row.value);
        EXPECT_NEAR(Server::BeamCurrent(), row.current, row.current * 1e-6);
    }
}

// Binning sums blocks of bx x by sensor pixels, bx along x: a frame of the read-out area over the
// binning, each pixel the sum of its block of the unbinned frame, square and not.
TEST_F(CameraAcquisitionFixture, FrameSizeIsTheReadoutAreaOverTheBinningAndBinningSumsBlocks)
{
    Server::SetCameraScene(Server::CameraScene::Specimen);
    auto setups = Server::DefaultCameras();
    setups.front().binnings = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    Server::SetCameras(setups, {});
    auto camera = InsertedCamera(L"Alpha Camera");
    for (LONG correction : {0, 1, 2}) {
        SCOPED_TRACE(correction);
        auto unbinned = NewSettings(camera);
        SetArea(unbinned, 8, 4, 40, 28);
        SetCorrection(unbinned, correction);
        const auto one = Acquire(camera, unbinned, 1).at(0);
        EXPECT_EQ(one.width, 32);
        EXPECT_EQ(one.height, 24);
        for (auto [bx, by] : {std::pair{2L, 2L}, std::pair{1L, 2L}, std::pair{2L, 1L}}) {
            SCOPED_TRACE(std::to_string(bx) + " x " + std::to_string(by));
            auto binned = NewSettings(camera);
            SetArea(binned, 8, 4, 40, 28);
            SetBinning(binned, bx, by);
            SetCorrection(binned, correction);
            const auto two = Acquire(camera, binned, 1).at(0);
            ASSERT_EQ(two.width, 32 / bx);
            ASSERT_EQ(two.height, 24 / by);
            for (long y = 0; y < two.height; ++y)
                for (long x = 0; x < two.width; ++x) {
                    double sum = 0;
                    for (long j = 0; j < by; ++j)
                        for (long i = 0; i < bx; ++i)
                            sum += one.At(bx * x + i, by * y + j);
                    ASSERT_NEAR(two.At(x, y), sum, 1e-3 * std::fabs(sum) + 1e-3) << x << "," << y;
                }
        }
    }
}

// A frame's pixel is the sensor's pixel times the binning along each axis: the frame's metadata
// gives PixelSizeWidth = sensor width x bx and PixelSizeHeight = sensor height x by, with the
// binning, for every kind of camera (view, read-out, counting and the screen camera), on sensor
// pixels that are not square either.
TEST_F(CameraAcquisitionFixture, AFramesPixelSizeIsTheSensorsPixelTimesTheBinningAlongEachAxis)
{
    const std::array<double, 2> sensor{1.5e-5, 2.5e-5};
    auto setups = Server::DefaultCameras();
    for (auto& setup : setups) {
        setup.pixelSize = sensor;
        setup.binnings = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    }
    Server::SetCameras(setups, {});
    for (const wchar_t* name : {L"Alpha Camera", L"Beta Camera", L"Gamma Camera", L"vistrel"}) {
        SCOPED_TRACE(std::string(name, name + std::wcslen(name)));
        auto camera = InsertedCamera(name);
        for (auto [bx, by] : {std::pair{1L, 1L}, std::pair{1L, 2L}, std::pair{2L, 1L}, std::pair{2L, 2L}}) {
            SCOPED_TRACE(std::to_string(bx) + " x " + std::to_string(by));
            auto settings = NewSettings(camera);
            SetArea(settings, 0, 0, 64, 48);
            SetBinning(settings, bx, by);
            const auto frame = Acquire(camera, settings, 1).at(0);
            EXPECT_EQ(frame.width, 64 / bx);
            EXPECT_EQ(frame.height, 48 / by);
            EXPECT_EQ(frame.numbers.at(L"BinningWidth"), bx);
            EXPECT_EQ(frame.numbers.at(L"BinningHeight"), by);
            EXPECT_DOUBLE_EQ(frame.numbers.at(L"PixelSizeWidth"), sensor[0] * bx);
            EXPECT_DOUBLE_EQ(frame.numbers.at(L"PixelSizeHeight"), sensor[1] * by);
        }
    }
}

// Exposures take their time on the server's clock (simulated here, so the test runs at once):
// three exposures of 2 s take 6 s and their frames arrive 2 s apart; a continuous view at 1 s
// delivers one frame per second of the clock.
TEST_F(CameraAcquisitionFixture, ExposuresTakeTheirTimeOnTheServersClock)
{
    auto camera = InsertedCamera(L"Alpha Camera");
    auto settings = NewSettings(camera);
    SetArea(settings, 0, 0, 16, 16);
    SetExposure(camera, settings, 2.0);
    const auto start = Qyr::Clock::SteadyNow();
    const auto frames = Acquire(camera, settings, 3);
    const double elapsed = std::chrono::duration<double>(Qyr::Clock::SteadyNow() - start).count();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_GE(elapsed, 6.0);
    EXPECT_LT(elapsed, 6.5);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const double at = std::chrono::duration<double>(frames[i].arrived - start).count();
        EXPECT_GE(at, 2.0 * static_cast<double>(i + 1));
        EXPECT_LT(at, 2.0 * static_cast<double>(i + 1) + 0.5);
        // The frame's time stamp advances with the clock: 2 s from one frame to the next.
        if (i > 0) {
            EXPECT_NEAR(frames[i].timeStamp - frames[i - 1].timeStamp, 2.0, 0.25);
        }
    }
}

TEST_F(CameraAcquisitionFixture, AContinuousRunDeliversOneFramePerExposure)
{
    auto camera = InsertedCamera(L"Alpha Camera");
    for (const double seconds : {1.0, 0.25}) {
        SCOPED_TRACE(seconds);
        auto settings = NewSettings(camera);
        SetArea(settings, 0, 0, 16, 16);
        SetExposure(camera, settings, seconds);
        ASSERT_EQ(As<CameraLib::IAcquisitionCameraContext>(settings)->PutAcquisitionMode(1), S_OK);
        FrameReceiver receiver(settings);
        auto task = NewTask(camera, settings, 0);
        auto generic = As<CoreLib::IAcquisitionTask>(task);
        const auto start = Qyr::Clock::SteadyNow();
        ASSERT_EQ(generic->Start(), S_OK);
        ASSERT_TRUE(receiver.WaitFor(6));
        ASSERT_EQ(generic->Stop(), S_OK);
        ASSERT_EQ(generic->Wait(), S_OK);
        const auto frames = receiver.Frames();
        ASSERT_GE(frames.size(), 6u);
        // Frame i is read out when its exposure ends: (i + 1) exposures after the start, with its
        // number and a time stamp one exposure after the one before.
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].number, static_cast<long>(i));
            const double at = std::chrono::duration<double>(frames[i].arrived - start).count();
            EXPECT_GE(at, seconds * static_cast<double>(i + 1));
            EXPECT_LT(at, seconds * static_cast<double>(i + 1) + 0.1);
            if (i > 0) {
                EXPECT_NEAR(frames[i].timeStamp - frames[i - 1].timeStamp, seconds, 0.1 * seconds);
            }
        }
    }
}

TEST_F(CameraAcquisitionFixture, TheMeanGrowsLinearlyWithTheExposureTime)
{
    auto camera = InsertedCamera(L"Alpha Camera");
    std::vector<double> means;
    for (double seconds : {0.5, 1.0, 2.0}) {
        auto settings = NewSettings(camera);
        SetArea(settings, 0, 0, 16, 16);
        SetCorrection(settings, 1);
        SetExposure(camera, settings, seconds);
        means.push_back(Acquire(camera, settings, 1).at(0).Mean());
    }
    ASSERT_GT(means[0], 0);
    EXPECT_NEAR(means[1] / means[0], 2.0, 1e-4);
    EXPECT_NEAR(means[2] / means[0], 4.0, 1e-4);
}

TEST_F(CameraAcquisitionFixture, DarkAndGainCorrectionFlattensAFlatSceneAndABlankedBeamLeavesTheDarkOffset)
{
    auto camera = InsertedCamera(L"Alpha Camera");
    auto spread = [](const ReceivedFrame& frame) {
        const auto [low, high] = std::minmax_element(frame.pixels.begin(), frame.pixels.end());
        return (*high - *low) / frame.Mean();
    };
    auto settings = NewSettings(camera);
    SetArea(settings, 0, 0, 32, 32);
    SetCorrection(settings, 0);
    const auto raw = Acquire(camera, settings, 1).at(0);
    EXPECT_GT(spread(raw), 0.05);   // the gain pattern and the dark offset show
    SetCorrection(settings, 2);
    EXPECT_LT(spread(Acquire(camera, settings, 1).at(0)), 1e-5);
    // With noise: flat within a few standard deviations of the counts.
    Server::SetCameraNoise(true);
    const auto noisy = Acquire(camera, settings, 1).at(0);
    const double mean = noisy.Mean();
    for (float v : noisy.pixels)
        ASSERT_LT(std::fabs(v - mean), 6 * std::sqrt(mean) / 0.9);
    Server::SetCameraNoise(false);
    // A blanked beam: the dark reference only.
    Server::Set("Column.Blanked", std::int32_t{-1});
    SetCorrection(settings, 0);
    const auto dark = Acquire(camera, settings, 1).at(0);
    for (long y = 0; y < dark.height; ++y)
        for (long x = 0; x < dark.width; ++x)
            ASSERT_NEAR(dark.At(x, y), Server::CameraDarkReference(L"Alpha Camera", x, y), 1e-3);
}

TEST_F(CameraAcquisitionFixture, ElectronCountingGivesWholeEventCounts)
{
    Server::SetCameraNoise(true);
    auto camera = InsertedCamera(L"Gamma Camera");
    auto settings = NewSettings(camera);
    SetArea(settings, 0, 0, 16, 16);
    ASSERT_EQ(As<CameraLib::ICountingCameraContext>(settings)->PutElectronCounting(VARIANT_TRUE), S_OK);
    const auto frame = Acquire(camera, settings, 1).at(0);
    for (float v : frame.pixels)
        ASSERT_EQ(v, std::floor(v));
    EXPECT_GT(frame.Mean(), 0);
}

// ---- dose fractions -----------------------------------------------------------------------------

// A counting camera's settings storing fractions of `kind` ("default" or ranges) in `format`.
struct FractionSetup {
    CComPtr<IUnknown> camera, settings, storage, fractionation;
};

class DoseFractionFixture : public CameraAcquisitionFixture {
protected:
    FractionSetup Setup(LONG fileFormat, const std::vector<std::pair<LONG, LONG>>* ranges, const std::wstring& prefix = L"run")
    {
        FractionSetup s;
        s.camera = InsertedCamera(L"Gamma Camera");
        s.settings = NewSettings(s.camera);
        SetArea(s.settings, 0, 0, 8, 6);
        SetExposure(s.camera, s.settings, 0.25);   // 10 sensor frames of 25 ms
        As<CameraLib::ICountingCameraContext>(s.settings)->PutElectronCounting(VARIANT_TRUE);
        EXPECT_EQ(CoCreateInstance(CameraLib::CLSID_DoseFractionsStorageSettings, nullptr, 23, IID_IUnknown,
                                   reinterpret_cast<void**>(&s.storage)),
                  S_OK);
        auto storage = As<CameraLib::IDoseFractionsStorageSettings>(s.storage);
        storage->PutPath(CComBSTR((m_folder / "fractions").wstring().c_str()));
        storage->PutPrefix(CComBSTR(prefix.c_str()));
        storage->PutFileFormat(fileFormat);
        const CLSID& kind = ranges ? CameraLib::CLSID_VaridistantFractionation : CameraLib::CLSID_ServerDefaultFractionation;
        EXPECT_EQ(CoCreateInstance(kind, nullptr, 23, IID_IUnknown, reinterpret_cast<void**>(&s.fractionation)), S_OK);
        if (ranges) {
            CComPtr<IUnknown> list;
            As<CameraLib::IVaridistantFractionation>(s.fractionation)->GetRanges(&list);
            for (const auto& [first, second] : *ranges) {
                CComPtr<QyrComTypesLib::IImageSize2DInt> range;
                CoCreateInstance(QyrComTypesLib::CLSID_ImageSize2DInt, nullptr, 23, __uuidof(QyrComTypesLib::IImageSize2DInt),
                                 reinterpret_cast<void**>(&range));
                range->put_Width(first);
                range->put_Height(second);
                EXPECT_EQ(As<CameraLib::IFractionRangeCollection>(list)->Add(range), S_OK);
            }
        }
        auto counting = As<CameraLib::ICountingCameraContext>(s.settings);
        EXPECT_EQ(counting->PutFractionation(s.fractionation), S_OK);
        EXPECT_EQ(counting->PutFractionStorageParameters(s.storage), S_OK);
        return s;
    }
    // What fills the small file system of the full-disk row (not a file of an exposure).
    static constexpr const char* kFiller = ".filler";
    std::vector<std::filesystem::path> Files()
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder / "fractions"))
            if (entry.path().filename() != kFiller)
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }
    // The sections of an MRC file of 32-bit floats: header words checked, then the pixels.
    static std::vector<std::vector<float>> ReadMrc(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> header(1024);
        in.read(header.data(), 1024);
        std::int32_t words[4];
        std::memcpy(words, header.data(), sizeof words);
        EXPECT_EQ(std::string(header.data() + 208, 4), "MAP ");
        EXPECT_EQ(words[3], 2);
        std::vector<std::vector<float>> sections(static_cast<std::size_t>(words[2]));
        for (auto& section : sections) {
            section.resize(static_cast<std::size_t>(words[0] * words[1]));
            in.read(reinterpret_cast<char*>(section.data()), static_cast<std::streamsize>(section.size() * sizeof(float)));
        }
        EXPECT_TRUE(in.good());
        return sections;
    }
    static std::vector<std::vector<float>> ReadTiff(const std::filesystem::path& path)
    {
        std::vector<std::vector<float>> pages;
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        EXPECT_TRUE(tiff);
        if (!tiff)
            return pages;
        do {
            std::uint32_t width = 0, height = 0;
            TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
            std::vector<float> page(static_cast<std::size_t>(width) * height);
            for (std::uint32_t row = 0; row < height; ++row)
                TIFFReadScanline(tiff, page.data() + row * width, row, 0);
            pages.push_back(std::move(page));
        } while (TIFFReadDirectory(tiff));
        TIFFClose(tiff);
        return pages;
    }
    static std::vector<float> Sum(const std::vector<std::vector<float>>& images)
    {
        std::vector<float> sum(images.at(0).size(), 0.0f);
        for (const auto& image : images)
            for (std::size_t i = 0; i < sum.size(); ++i)
                sum[i] += image[i];
        return sum;
    }
};

TEST_F(DoseFractionFixture, TheFractionsSumToTheIntegratedImageInEveryFileFormat)
{
    Server::SetCameraNoise(true);
    const std::vector<std::pair<LONG, LONG>> ranges{{0, 2}, {3, 3}, {4, 9}};
    struct Row {
        const char* name;
        LONG format;
        const std::vector<std::pair<LONG, LONG>>* ranges;
        std::size_t files, fractions;
    };
    const Row rows[] = {
        {"MRC, server default", 0, nullptr, 10, 10},
        {"MRC, varidistant", 0, &ranges, 3, 3},
        {"MRC stack, varidistant", 3, &ranges, 1, 3},
        {"TIFF, server default", 1, nullptr, 1, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(m_folder / "fractions");
        std::filesystem::create_directories(m_folder / "fractions");
        auto s = Setup(row.format, row.ranges);
        LONG frames = 0;
        As<CameraLib::ICountingCameraContext>(s.settings)->GetNumberOfFrames(&frames);
        EXPECT_EQ(frames, 10);
        const auto integrated = Acquire(s.camera, s.settings, 1).at(0);
        const auto files = Files();
        ASSERT_EQ(files.size(), row.files);
        std::vector<std::vector<float>> fractions;
        for (const auto& file : files) {
            const auto images = row.format == 1 ? ReadTiff(file) : ReadMrc(file);
            fractions.insert(fractions.end(), images.begin(), images.end());
        }
        ASSERT_EQ(fractions.size(), row.fractions);
        EXPECT_EQ(Sum(fractions), integrated.pixels);
    }
    EXPECT_EQ(Files().front().filename(), "run_0000.tif");
}

TEST_F(DoseFractionFixture, UnsafeOrUnwritableStorageIsRefused)
{
    struct Row {
        const char* name;
        std::wstring path, prefix;
        LONG format;
        HRESULT hr;
        std::wstring text;
    };
    const Row rows[] = {
        {"prefix going up", L"", L"../x", 0, E_ACCESSDENIED, L"The dose-fraction prefix must not hold a path separator or \"..\"."},
        {"prefix with a folder", L"", L"sub/x", 0, E_ACCESSDENIED, L"The dose-fraction prefix must not hold a path separator or \"..\"."},
        {"relative path", L"fractions", L"x", 0, E_INVALIDARG, L"The dose-fraction path must be an absolute folder."},
        {"DM4", L"", L"x", 2, E_NOTIMPL, L"The simulated camera cannot write DM4 files."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = Setup(row.format, nullptr, row.prefix);
        if (!row.path.empty())
            As<CameraLib::IDoseFractionsStorageSettings>(s.storage)->PutPath(CComBSTR(row.path.c_str()));
        TaskEventRecorder* events = nullptr;
        auto task = NewTask(s.camera, s.settings, 1, &events);
        EXPECT_EQ(As<CoreLib::IAcquisitionTask>(task)->Start(), row.hr);
        EXPECT_EQ(ErrorText(), row.text);
        Server::DrainEvents();
        ASSERT_EQ(events->Events().size(), 1u);
        EXPECT_EQ(events->Events()[0].rfind("failed", 0), 0u);
    }
    EXPECT_TRUE(Files().empty());
    EXPECT_FALSE(std::filesystem::exists(m_folder / "x_0000_001.mrc"));

    // An existing file is never overwritten: the acquisition fails before writing any fraction.
    auto s = Setup(0, nullptr, L"kept");
    { std::ofstream(m_folder / "fractions" / "kept_0000_004.mrc") << "mine"; }
    TaskEventRecorder* events = nullptr;
    auto task = NewTask(s.camera, s.settings, 1, &events);
    ASSERT_EQ(As<CoreLib::IAcquisitionTask>(task)->Start(), S_OK);
    EXPECT_EQ(As<CoreLib::IAcquisitionTask>(task)->Wait(), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    ASSERT_EQ(Files().size(), 1u);
    std::ifstream kept(m_folder / "fractions" / "kept_0000_004.mrc");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "mine");
    ASSERT_TRUE(events->WaitFor(3));
    EXPECT_EQ(events->Events()[1].rfind("failed", 0), 0u);
}

// A disk that cannot hold the exposure's files, in every file format: the failure names the file
// and the system's reason, no file of the exposure is left (nothing that would refuse the next
// attempt as existing already), and the same acquisition succeeds once there is room.
TEST_F(DoseFractionFixture, AFailedWriteNamesFileAndReasonAndLeavesNothingThatBlocksTheRetry)
{
    struct Row {
        const char* name;
        LONG format;
        const wchar_t* file;
        std::size_t files;
    };
    const Row rows[] = {
        {"MRC", 0, L"full_0000_001.mrc", 10},
        {"MRC stack", 3, L"full_0000.mrc", 1},
        {"TIFF", 1, L"full_0000.tif", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(m_folder / "fractions");
        std::filesystem::create_directories(m_folder / "fractions");
        auto s = Setup(row.format, nullptr, L"full");
        {
            // Less than any file of the exposure holds (an MRC fraction of 8 x 6 floats is 1216 bytes).
            Win32Testing::ScopedFileSizeLimit disk(700);
            ASSERT_TRUE(disk.Active());
            auto task = NewTask(s.camera, s.settings, 1);
            ASSERT_EQ(As<CoreLib::IAcquisitionTask>(task)->Start(), S_OK);
            EXPECT_TRUE(FAILED(As<CoreLib::IAcquisitionTask>(task)->Wait()));
            const std::wstring text = ErrorText();
            EXPECT_NE(text.find(row.file), std::wstring::npos) << Win32Text::ToUtf8(text);
            EXPECT_NE(text.find(L"File too large"), std::wstring::npos) << Win32Text::ToUtf8(text);
        }
        EXPECT_TRUE(Files().empty()) << Files().front();
        auto task = NewTask(s.camera, s.settings, 1);
        ASSERT_EQ(As<CoreLib::IAcquisitionTask>(task)->Start(), S_OK);
        EXPECT_EQ(As<CoreLib::IAcquisitionTask>(task)->Wait(), S_OK) << Win32Text::ToUtf8(ErrorText());
        EXPECT_EQ(Files().size(), row.files);
    }
}

// A disk with no space left at all (a small file system of its own, filled to its last block; root
// only), in every file format: the failure says the disk is full, names its folder and says what to
// do, and nothing of the exposure is left.
TEST_F(DoseFractionFixture, AFullDiskIsNamedAsTheCauseAndWhatToDo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file system of its own needs root to mount";
    const std::filesystem::path fractions = m_folder / "fractions";
    struct Row {
        const char* name;
        LONG format;
        const wchar_t* file;
    };
    const Row rows[] = {
        {"MRC", 0, L"full_0000_001.mrc"},
        {"MRC stack", 3, L"full_0000.mrc"},
        {"TIFF", 1, L"full_0000.tif"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(fractions);
        std::filesystem::create_directories(fractions);
        ASSERT_EQ(::mount("tmpfs", fractions.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755"), 0) << std::strerror(errno);
        {
            const int fd = ::open((fractions / kFiller).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            const std::string block(4096, 'f');
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            EXPECT_EQ(errno, ENOSPC) << "the small file system could not be filled: the row would prove nothing";
            ::close(fd);
        }
        auto s = Setup(row.format, nullptr, L"full");
        auto task = NewTask(s.camera, s.settings, 1);
        ASSERT_EQ(As<CoreLib::IAcquisitionTask>(task)->Start(), S_OK);
        EXPECT_TRUE(FAILED(As<CoreLib::IAcquisitionTask>(task)->Wait()));
        const std::string text = Win32Text::ToUtf8(ErrorText());
        EXPECT_NE(text.find(Win32Text::ToUtf8(row.file)), std::string::npos) << text;
        EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
        EXPECT_NE(text.find("the disk that holds '" + std::filesystem::canonical(fractions).string() + "' is full: make room on it"),
                  std::string::npos)
            << text;
        EXPECT_TRUE(Files().empty()) << Files().front();
        ::umount2(fractions.c_str(), MNT_DETACH);
    }
}

// A folder for the fractions that may not be written, in every file format: the failure names the
// folder as the cause and says what to do (not only "Permission denied" for the file), nothing is
// left, and the same acquisition succeeds once the folder may be written.
TEST_F(DoseFractionFixture, AFolderThatMayNotBeWrittenIsNamedAsTheCause)
{
    struct Row {
        const char* name;
        LONG format;
        const wchar_t* file;
    };
    const Row rows[] = {
        {"MRC", 0, L"kept_0000_001.mrc"},
        {"MRC stack", 3, L"kept_0000.mrc"},
        {"TIFF", 1, L"kept_0000.tif"},
    };
    const std::filesystem::path fractions = m_folder / "fractions";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(fractions);
        std::filesystem::create_directories(fractions);
        auto s = Setup(row.format, nullptr, L"kept");
        {
            Win32Testing::ScopedReadOnlyFolder readOnly(fractions);
            // The task's thread, started by Start, inherits the lowered capabilities.
            Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
            ASSERT_TRUE(readOnly.Refuses()) << "the folder could not be made read-only";
            auto task = NewTask(s.camera, s.settings, 1);
            ASSERT_EQ(As<CoreLib::IAcquisitionTask>(task)->Start(), S_OK);
            EXPECT_TRUE(FAILED(As<CoreLib::IAcquisitionTask>(task)->Wait()));
            const std::string text = Win32Text::ToUtf8(ErrorText());
            EXPECT_NE(text.find(Win32Text::ToUtf8(row.file)), std::string::npos) << text;
            EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
            EXPECT_NE(text.find("the folder '" + fractions.string() + "'"), std::string::npos) << text;
            EXPECT_NE(text.find("may not write that folder"), std::string::npos) << text;
        }
        EXPECT_TRUE(Files().empty()) << Files().front();
        auto task = NewTask(s.camera, s.settings, 1);
        ASSERT_EQ(As<CoreLib::IAcquisitionTask>(task)->Start(), S_OK);
        EXPECT_EQ(As<CoreLib::IAcquisitionTask>(task)->Wait(), S_OK) << Win32Text::ToUtf8(ErrorText());
    }
}

TEST_F(DoseFractionFixture, ARangeBeyondTheExposureFailsTheAcquisitionAndABadRangeIsNotAdded)
{
    const std::vector<std::pair<LONG, LONG>> ranges{{0, 4}, {5, 10}};
    auto s = Setup(0, &ranges);
    auto task = NewTask(s.camera, s.settings, 1);
    ASSERT_EQ(As<CoreLib::IAcquisitionTask>(task)->Start(), S_OK);
    EXPECT_EQ(As<CoreLib::IAcquisitionTask>(task)->Wait(), E_INVALIDARG);
    EXPECT_EQ(ErrorText(), L"A fraction range reaches beyond the exposure's 10 frames.");
    EXPECT_TRUE(Files().empty());

    CComPtr<IUnknown> list;
    As<CameraLib::IVaridistantFractionation>(s.fractionation)->GetRanges(&list);
    CComPtr<QyrComTypesLib::IImageSize2DInt> backwards;
    CoCreateInstance(QyrComTypesLib::CLSID_ImageSize2DInt, nullptr, 23, __uuidof(QyrComTypesLib::IImageSize2DInt),
                     reinterpret_cast<void**>(&backwards));
    backwards->put_Width(5);
    backwards->put_Height(4);
    EXPECT_EQ(As<CameraLib::IFractionRangeCollection>(list)->Add(backwards), E_INVALIDARG);
    LONG count = 0;
    As<CameraLib::IFractionRangeCollection>(list)->GetCount(&count);
    EXPECT_EQ(count, 2);
}

// ---- the viewing-screen camera ---------------------------------------------------------------

namespace Sim = Qyr::Tem::Kelvo::Simulator;

// The server's state as the screen camera's model reads it.
TEST_F(CameraAcquisitionFixture, TheScreenCameraReadsTheMicroscopeStateFromTheServer)
{
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, Server::Value>> settings;
        std::function<void(const Sim::MicroscopeState&)> check;
    };
    const Row rows[] = {
        {"beam on", {}, [](const Sim::MicroscopeState& s) { EXPECT_TRUE(s.beamOn); }},
        {"blanked", {{"Column.Blanked", std::int32_t{-1}}}, [](const Sim::MicroscopeState& s) { EXPECT_FALSE(s.beamOn); }},
        {"valves closed", {{"Vacuum.ColumnValves", std::int32_t{1}}}, [](const Sim::MicroscopeState& s) { EXPECT_FALSE(s.beamOn); }},
        {"high tension off", {{"Source.HighTensionState", std::int32_t{0}}}, [](const Sim::MicroscopeState& s) { EXPECT_FALSE(s.beamOn); }},
        {"screen retracted", {{"Glowpane.InsertionState", std::int32_t{2}}}, [](const Sim::MicroscopeState& s) { EXPECT_FALSE(s.beamOn); }},
        {"screen moving", {{"Glowpane.InsertionState", std::int32_t{3}}}, [](const Sim::MicroscopeState& s) { EXPECT_FALSE(s.beamOn); }},
        {"beam stopper inserted", {{"BeamStopper.State", std::int32_t{1}}}, [](const Sim::MicroscopeState& s) { EXPECT_FALSE(s.beamOn); }},
        {"beam stopper halfway", {{"BeamStopper.State", std::int32_t{2}}}, [](const Sim::MicroscopeState& s) { EXPECT_FALSE(s.beamOn); }},
        {"a server without a beam stopper", {{"BeamStopper.Available", std::int32_t{0}}, {"BeamStopper.State", std::int32_t{1}}},
         [](const Sim::MicroscopeState& s) { EXPECT_TRUE(s.beamOn); }},
        {"field-emission gun in operate", {{"Source.Type", std::int32_t{1}}}, [](const Sim::MicroscopeState& s) { EXPECT_TRUE(s.beamOn); }},
        {"field-emission gun out of operate", {{"Source.Type", std::int32_t{1}}, {"Feg.SourceState", std::int32_t{7}}},
         [](const Sim::MicroscopeState& s) { EXPECT_FALSE(s.beamOn); }},
        {"thermionic filament off", {{"Thermionic.FilamentControlState", std::int32_t{1}}},
         [](const Sim::MicroscopeState& s) { EXPECT_FALSE(s.beamOn); }},
        {"spot size", {{"Optics.SpotSizeIndex", std::int32_t{2}}}, [](const Sim::MicroscopeState& s) { EXPECT_EQ(s.spotSize, 2.0); }},
        {"beam shift adds the alignment",
         {{"BeamDeflector.Shift", std::vector<double>{0.1, -0.2}}, {"BeamDeflectorAlignments.Shift", std::vector<double>{0.01, 0.02}}},
         [](const Sim::MicroscopeState& s) {
             EXPECT_DOUBLE_EQ(s.beamShift.x, 0.11);
             EXPECT_DOUBLE_EQ(s.beamShift.y, -0.18);
         }},
        {"C2 lens", {{"Lenses.1.Output", 0.5}}, [](const Sim::MicroscopeState& s) { EXPECT_DOUBLE_EQ(s.c2, 0.5 * 1.044); }},
        // Magnification step 4 turns by 0.05 * 4 - 0.2 = 0; step 0 by -0.2, snapped to 0; step 40 of a table
        // of 41 by 1.8, snapped to pi/2; step 40 of the default table of 8 is its step 7 (0.15, snapped to 0).
        {"imaging rotation step 40",
         {{"ColumnMode.ObjectiveMode", std::int32_t{0}}, {"Optics.MagnificationIndex", std::int32_t{40}},
          {"Optics.Magnifications.LM", std::vector<double>(41, 100.0)}},
         [](const Sim::MicroscopeState& s) { EXPECT_NEAR(s.imageRotation, 1.5707963267948966, 1e-12); }},
        {"a step past the table is its last", {{"ColumnMode.ObjectiveMode", std::int32_t{0}}, {"Optics.MagnificationIndex", std::int32_t{40}}},
         [](const Sim::MicroscopeState& s) {
             EXPECT_EQ(s.imageRotation, 0.0);
             EXPECT_EQ(s.magnification, 2300.0);
         }},
        {"imaging rotation step 0", {{"Optics.MagnificationIndex", std::int32_t{0}}},
         [](const Sim::MicroscopeState& s) { EXPECT_EQ(s.imageRotation, 0.0); }},
        {"diffraction reads the camera length",
         {{"ColumnMode.ProjectorMode", std::int32_t{1}}, {"Optics.CameraLengthIndex", std::int32_t{0}}, {"Optics.CameraLengths.HM", std::vector<double>{0.3, 0.5}}},
         [](const Sim::MicroscopeState& s) {
             EXPECT_EQ(s.projectorMode, 1);
             EXPECT_EQ(s.magnification, 0.3);
         }},
        {"field emission reads the gun lens", {{"Source.Type", std::int32_t{1}}, {"Feg.GunLens", 5.0}},
         [](const Sim::MicroscopeState& s) {
             EXPECT_EQ(s.sourceType, 1);
             EXPECT_EQ(s.gunLens, 5.0);
         }},
        {"thermionic keeps the reference gun lens", {{"Source.Type", std::int32_t{0}}, {"Feg.GunLens", 5.0}},
         [](const Sim::MicroscopeState& s) {
             EXPECT_EQ(s.sourceType, 0);
             EXPECT_EQ(s.gunLens, Sim::SimulatorSettings{}.referenceGunLens);
         }},
        {"parallel illumination", {{"ColumnMode.IlluminationMode", std::int32_t{1}}, {"Optics.IlluminatedAreaDiameter", 4e-6}},
         [](const Sim::MicroscopeState& s) {
             EXPECT_TRUE(s.parallelIllumination);
             EXPECT_DOUBLE_EQ(s.illuminatedAreaRadius, 2e-6);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Reset();
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});
        Server::Set("Glowpane.InsertionState", std::int32_t{1});   // the beam lands on the inserted screen
        for (const auto& [name, value] : row.settings)
            Server::Set(name, value);
        row.check(Server::ScreenCameraMicroscopeState());
    }
}

// The C2 aperture counts only while its mechanism is inserted (or changing, aligning) with one selected.
TEST_F(CameraAcquisitionFixture, TheScreenCamerasC2ApertureIsTheSelectedOneOfAnInsertedMechanism)
{
    std::int32_t c2 = -1;
    const auto count = std::get<std::int32_t>(Server::Get("Apertures.Count"));
    for (std::int32_t m = 0; m < count; ++m)
        if (std::get<std::int32_t>(Server::Get("Apertures." + std::to_string(m) + ".Id")) == 2)
            c2 = m;
    ASSERT_GE(c2, 0);
    const std::string prefix = "Apertures." + std::to_string(c2) + ".";
    const double fallback = Sim::MicroscopeState{}.c2ApertureDiameter;
    struct Row {
        std::int32_t state;
        std::int32_t selected;
        double diameter;
    };
    for (const Row& row : {Row{1, 1, 100e-6}, Row{2, 2, 50e-6}, Row{6, 0, 150e-6}, Row{5, 1, fallback}, Row{1, -1, fallback}}) {
        SCOPED_TRACE(row.state * 10 + row.selected);
        Server::Set(prefix + "State", row.state);
        Server::Set(prefix + "Selected", row.selected);
        EXPECT_NEAR(Server::ScreenCameraMicroscopeState().c2ApertureDiameter, row.diameter, 1e-12);
    }
}

// The lit pixels' count and centroid of a frame.
struct Lit {
    double count = 0;
    double x = 0;
    double y = 0;
};
Lit LitPixels(const ReceivedFrame& frame)
{
    Lit lit;
    for (long y = 0; y < frame.height; ++y)
        for (long x = 0; x < frame.width; ++x)
            if (frame.At(x, y) > 0) {
                lit.count += 1;
                lit.x += static_cast<double>(x);
                lit.y += static_cast<double>(y);
            }
    if (lit.count > 0) {
        lit.x /= lit.count;
        lit.y /= lit.count;
    }
    return lit;
}

TEST_F(CameraAcquisitionFixture, TheScreenCameraDrawsTheModelledBeamAndItMovesWithTheBeamShift)
{
    // Probe illumination (the default is parallel, whose size the C2 lens does not change), and the
    // C2 setting whose ellipse lies inside the screen: between 2 % and 50 % of it lit.
    // At the lowest LM magnification (46) the grid's bars and the beam are tens of pixels wide.
    Server::Set("ColumnMode.IlluminationMode", std::int32_t{2});
    Server::Set("ColumnMode.ObjectiveMode", std::int32_t{0});
    Server::Set("Optics.MagnificationIndex", std::int32_t{0});
    Server::Set("Glowpane.InsertionState", std::int32_t{1});   // the camera looks at the inserted screen
    auto modelImage = [] {
        // The simulator's settings as the plug-in's reader makes them: the grid placed with the
        // column's smallest LM magnification and camera length.
        Sim::SimulatorSettings model;
        model.minimalMagnification = ServerTestSupport::FirstStepOf("Optics.Magnifications.LM");
        model.minimalCameraLength = ServerTestSupport::FirstStepOf("Optics.CameraLengths.LM");
        model.imageSize = {1024, 1024};
        auto state = Server::ScreenCameraMicroscopeState();
        state.binning = {2, 2};
        state.pixelSize = {state.pixelSize.x * 2, state.pixelSize.y * 2};
        state.imageSize = model.imageSize;
        return Sim::DrawScreenImage(model, state);
    };
    bool found = false;
    std::string scanned;
    for (int step = 0; step <= 200 && !found; ++step) {
        Server::Set("Lenses.1.Output", step * 0.005);
        const auto image = modelImage();
        const auto lit = std::count_if(image.Pixels().begin(), image.Pixels().end(), [](std::uint16_t v) { return v > 0; });
        found = lit > 0.02 * 512 * 512 && lit < 0.5 * 512 * 512;
        if (step % 20 == 0)
            scanned += " " + std::to_string(lit);
    }
    ASSERT_TRUE(found) << "no C2 setting gives a beam inside the screen; lit pixels every 0.1:" << scanned;
    auto camera = InsertedCamera(L"vistrel");
    auto settings = NewSettings(camera);
    SetBinning(settings, 2, 2);
    const auto first = Acquire(camera, settings, 1).at(0);
    ASSERT_EQ(first.width, 512);
    ASSERT_EQ(first.height, 512);
    // The frame is the model's screen image of the server's state at the binning.
    const auto expected = modelImage();
    ASSERT_EQ(expected.Width(), 512);
    for (long y = 0; y < first.height; ++y)
        for (long x = 0; x < first.width; ++x)
            ASSERT_EQ(first.At(x, y), static_cast<float>(expected.At(x, y))) << x << "," << y;
    const Lit before = LitPixels(first);
    ASSERT_GT(before.count, 0);
    ASSERT_LT(before.count, 512.0 * 512.0);
    // A beam shift along x (5e-5 m per unit, 46 times on the screen: some 26 pixels at binning 2)
    // moves the ellipse along x; the fixed grid bars move the lit centroid across it a little.
    Server::Set("BeamDeflector.Shift", std::vector<double>{1.0, 0.0});
    const Lit after = LitPixels(Acquire(camera, settings, 1).at(0));
    EXPECT_GT(std::fabs(after.x - before.x), 10.0);
    EXPECT_LT(std::fabs(after.y - before.y), std::fabs(after.x - before.x) / 4);
    // A retracted screen shows nothing, and neither does a blanked beam.
    Server::Set("Glowpane.InsertionState", std::int32_t{2});
    EXPECT_EQ(LitPixels(Acquire(camera, settings, 1).at(0)).count, 0);
    Server::Set("Glowpane.InsertionState", std::int32_t{1});
    EXPECT_GT(LitPixels(Acquire(camera, settings, 1).at(0)).count, 0);
    Server::Set("Column.Blanked", std::int32_t{-1});
    EXPECT_EQ(LitPixels(Acquire(camera, settings, 1).at(0)).count, 0);
}

// The grid's bars across one axis of a screen image of `side` pixels, worked out by hand from the
// screen-image model's definition: bar width w = 28 um and period p = 80 um on the specimen, in
// pixels of the binned screen (3.225e-5 / 0.743 m, times the binning) at the magnification M; the
// grid's reference point half the field of the sensor's diagonal d (1024 x sqrt 2 sensor pixels, at
// the smallest step m0 of the table) in, less w + (p - w) / 2; its origin moved by
// (M / m0 - 1) / 2 of the mask's side (the image diagonal, rounded up); each bar from
// floor(x + 0.5) to floor(x + w + 0.5), the mask cut to the image in its middle. Bars inside the
// image only, as [start, end).
std::vector<std::pair<long, long>> PredictedBars(double magnification, double smallestStep, double smallestMagnification, int binning, long side)
{
    const double pixel = 3.225e-5 / 0.743 * binning;
    const double w = 2.8e-5, p = 8e-5;
    const double half = std::hypot(1024.0, 1024.0) / smallestStep * pixel / 2 - w - (p - w) / 2;
    const double reference = half / pixel * magnification;
    const double origin = (magnification / smallestMagnification - 1) * 0.5;
    const double bar = w / pixel * magnification, period = p / pixel * magnification;
    const long mask = static_cast<long>(std::ceil(std::hypot(static_cast<double>(side), static_cast<double>(side))));
    double phase = std::fmod(reference - static_cast<double>(mask) * origin, period);
    if (phase < -bar)
        phase += period;
    const long left = (mask - side) / 2;
    std::vector<std::pair<long, long>> bars;
    for (double x = phase; x < static_cast<double>(mask); x += period) {
        const long from = std::max(0L, static_cast<long>(std::floor(x + 0.5))) - left;
        const long to = std::min(mask, static_cast<long>(std::floor(x + bar + 0.5))) - left;
        if (from > 0 && to < side && to > from)
            bars.emplace_back(from, to);
    }
    return bars;
}

// The screen camera's specimen grid lies where the column's smallest LM magnification (and, in
// diffraction, camera length) puts it: the settings the plug-in's simulator reads from the column,
// and the grid the screen current sees. A parallel beam wider than the screen lights every square;
// along the lit row and the lit column between the bars the dark runs are the bars worked out by
// hand, at the smallest and a larger magnification, binned and not, and in diffraction.
TEST_F(CameraAcquisitionFixture, TheScreenCamerasGridLiesWhereTheColumnsSmallestMagnificationPutsIt)
{
    const auto magnifications = std::get<std::vector<double>>(Server::Get("Optics.Magnifications.LM"));
    const auto cameraLengths = std::get<std::vector<double>>(Server::Get("Optics.CameraLengths.LM"));
    Server::Set("Glowpane.InsertionState", std::int32_t{1});
    Server::Set("ColumnMode.ObjectiveMode", std::int32_t{0});
    Server::Set("ColumnMode.IlluminationMode", std::int32_t{1});
    Server::Set("Optics.IlluminatedAreaDiameter", 0.1);
    auto camera = InsertedCamera(L"vistrel");
    struct Row {
        const char* name;
        std::int32_t projector;   // 0 imaging, 1 diffraction
        std::int32_t step;        // of the magnification or camera-length table
        LONG binning;
    };
    const Row rows[] = {
        {"the smallest magnification", 0, 0, 1},
        {"the smallest magnification, binning 2", 0, 0, 2},
        {"the next magnification", 0, 1, 1},
        {"the next magnification, binning 2", 0, 1, 2},
        {"diffraction at the smallest camera length", 1, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Server::Set("ColumnMode.ProjectorMode", row.projector);
        Server::Set(row.projector == 0 ? "Optics.MagnificationIndex" : "Optics.CameraLengthIndex", row.step);
        auto settings = NewSettings(camera);
        SetBinning(settings, row.binning, row.binning);
        const ReceivedFrame frame = Acquire(camera, settings, 1).at(0);
        ASSERT_EQ(frame.width, 1024 / row.binning);
        const double magnification = row.projector == 0 ? magnifications[static_cast<std::size_t>(row.step)]
                                                        : cameraLengths[static_cast<std::size_t>(row.step)];
        const double smallestStep = row.projector == 0 ? magnifications.front() : cameraLengths.front();
        const auto predicted = PredictedBars(magnification, smallestStep, magnifications.front(), static_cast<int>(row.binning), frame.width);
        ASSERT_GE(predicted.size(), 2u);
        for (const bool byRow : {true, false}) {
            SCOPED_TRACE(byRow ? "along a row" : "along a column");
            const auto measured = ServerTestSupport::DarkRuns(frame, byRow, ServerTestSupport::LineBetweenBars(frame, byRow));
            ASSERT_EQ(measured.size(), predicted.size());
            for (std::size_t i = 0; i < measured.size(); ++i) {
                EXPECT_NEAR(measured[i].first, predicted[i].first, 1) << "bar " << i;
                EXPECT_NEAR(measured[i].second, predicted[i].second, 1) << "bar " << i;
            }
        }
    }
}

// One beam: every way of switching it off darkens the cameras, the screen camera and the beam the
// STEM detectors read alike, and each lights them all again when undone.
TEST_F(CameraAcquisitionFixture, SwitchingTheBeamOffDarkensEveryReaderAlike)
{
    using Setting = std::pair<const char*, Server::Value>;
    struct Row {
        const char* name;
        std::vector<Setting> before;   // the instrument lit this way
        std::vector<Setting> off;
    };
    const std::vector<Row> rows = {
        {"thermionic filament off", {}, {{"Thermionic.FilamentControlState", std::int32_t{1}}}},
        {"thermionic filament below its emission threshold", {}, {{"Thermionic.FilamentPower", 1.0}}},
        {"high tension off", {}, {{"Source.HighTensionState", std::int32_t{0}}}},
        {"blanked", {}, {{"Column.Blanked", std::int32_t{-1}}}},
        {"column valves closed", {}, {{"Vacuum.ColumnValves", std::int32_t{3}}}},
        {"field-emission gun out of operate", {{"Source.Type", std::int32_t{1}}}, {{"Feg.SourceState", std::int32_t{7}}}},
        {"field-emission gun off", {{"Source.Type", std::int32_t{1}}}, {{"Feg.SourceState", std::int32_t{0}}}},
        {"beam stopper inserted", {}, {{"BeamStopper.State", std::int32_t{1}}}},
        {"beam stopper halfway", {}, {{"BeamStopper.State", std::int32_t{2}}}},
    };
    const char* const touched[] = {"Thermionic.FilamentControlState", "Thermionic.FilamentPower", "Source.HighTensionState",
                                   "Column.Blanked", "Source.Type", "Feg.SourceState", "BeamStopper.State"};
    std::map<std::string, Server::Value> fresh;
    for (const char* name : touched)
        fresh[name] = Server::Get(name);
    auto camera = InsertedCamera(L"Alpha Camera");
    auto settings = NewSettings(camera);
    SetArea(settings, 0, 0, 16, 16);
    SetCorrection(settings, 1);   // dark subtracted: what the beam adds
    auto screenCamera = InsertedCamera(L"vistrel");
    auto screenSettings = NewSettings(screenCamera);
    SetBinning(screenSettings, 8, 8);
    struct Seen {
        double camera = 0;
        double screenCamera = 0;
        double specimen = 0;
    };
    auto look = [&] {
        Seen seen;
        Server::Set("Glowpane.InsertionState", std::int32_t{2});   // the cameras below the screen
        seen.camera = Acquire(camera, settings, 1).at(0).Mean();
        Server::Set("Glowpane.InsertionState", std::int32_t{1});   // the screen camera looks at it
        seen.screenCamera = LitPixels(Acquire(screenCamera, screenSettings, 1).at(0)).count;
        seen.specimen = Server::ColumnBeamCurrent();
        return seen;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto undo = [&] {
            for (const char* name : touched)
                Server::Set(name, fresh.at(name));
            Server::Set("Vacuum.ColumnValves", std::int32_t{2});
            for (const auto& [name, value] : row.before)
                Server::Set(name, value);
        };
        undo();
        const Seen lit = look();
        EXPECT_GT(lit.camera, 0.0);
        EXPECT_GT(lit.screenCamera, 0.0);
        EXPECT_GT(lit.specimen, 0.0);
        for (const auto& [name, value] : row.off)
            Server::Set(name, value);
        const Seen dark = look();
        EXPECT_EQ(dark.camera, 0.0);
        EXPECT_EQ(dark.screenCamera, 0.0);
        EXPECT_EQ(dark.specimen, 0.0);
        undo();
        const Seen again = look();
        EXPECT_EQ(again.camera, lit.camera);
        EXPECT_EQ(again.screenCamera, lit.screenCamera);
    }
}

// A frame's dose follows the beam during its exposure, on the server's clock stepped by the test:
// a 2 s exposure blanked after 1 s carries half the electrons of a steady one, within the shot
// noise, and so does each way of changing the beam part-way (the counting camera's sensor frames
// each take their part); the viewing-screen camera's frame is the one of a steady beam of the mean
// current.
TEST_F(CameraAcquisitionFixture, AFramesDoseFollowsTheBeamDuringItsExposure)
{
    namespace Clock = Qyr::Clock;
    Server::SetCameraNoise(true);
    using Change = std::pair<double, std::vector<std::pair<const char*, Server::Value>>>;   // at seconds into the exposure
    // One exposure of 2 s on the stepped clock: the changes at 0 before it begins, each later one
    // once its time has come, then the rest of the exposure.
    const auto expose = [&](IUnknown* camera, IUnknown* settings, const std::vector<Change>& changes) {
        Clock::SetMode(Clock::Mode::Simulated);
        for (const auto& [at, values] : changes)
            if (at == 0)
                for (const auto& [name, value] : values)
                    Server::Set(name, value);
        const int pending = Clock::PendingCount();
        FrameReceiver receiver(settings);
        auto task = As<CoreLib::IAcquisitionTask>(NewTask(camera, settings, 1));
        EXPECT_EQ(task->Start(), S_OK);
        // The exposure has begun (its meter is open) once it waits on the clock.
        EXPECT_TRUE(ServerTestSupport::Eventually([&] { return Clock::PendingCount() > pending; }));
        double now = 0;
        for (const auto& [at, values] : changes) {
            if (at == 0)
                continue;
            Clock::Advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(at - now)));
            now = at;
            for (const auto& [name, value] : values)
                Server::Set(name, value);
        }
        Clock::Advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(2.0 - now)));
        const bool arrived = receiver.WaitFor(1);
        EXPECT_TRUE(arrived);
        if (!arrived)
            task->Abort();
        EXPECT_EQ(task->Wait(), S_OK);
        Clock::SetMode(Clock::Mode::SimulatedAutomatic);
        return arrived ? receiver.Frames().at(0) : ReceivedFrame{};
    };
    struct Row {
        const char* name;
        const wchar_t* camera;
        std::vector<Change> changes;
        double share;   // of the steady exposure's electrons
    };
    const std::vector<Row> rows = {
        {"blanked after 1 s", L"Alpha Camera", {{1.0, {{"Column.Blanked", std::int32_t{-1}}}}}, 0.5},
        {"unblanked after 1 s", L"Alpha Camera", {{0.0, {{"Column.Blanked", std::int32_t{-1}}}}, {1.0, {{"Column.Blanked", std::int32_t{0}}}}}, 0.5},
        {"the beam stopper inserted after 0.5 s", L"Alpha Camera", {{0.5, {{"BeamStopper.State", std::int32_t{1}}}}}, 0.25},
        {"the screen inserted after 1.5 s", L"Alpha Camera", {{1.5, {{"Glowpane.InsertionState", std::int32_t{1}}}}}, 0.75},
        {"the high tension off after 1 s", L"Alpha Camera", {{1.0, {{"Source.HighTensionState", std::int32_t{0}}}}}, 0.5},
        {"a spot-size step after 1 s", L"Alpha Camera", {{1.0, {{"Optics.SpotSizeIndex", std::int32_t{4}}}}}, 0.75},
        {"the valves closed for the middle second", L"Alpha Camera",
         {{0.5, {{"Vacuum.ColumnValves", std::int32_t{3}}}}, {1.5, {{"Vacuum.ColumnValves", std::int32_t{2}}}}}, 0.5},
        {"a counting camera blanked after 1 s", L"Gamma Camera", {{1.0, {{"Column.Blanked", std::int32_t{-1}}}}}, 0.5},
    };
    const auto fresh = [] {
        for (const auto& [name, value] : std::vector<std::pair<const char*, Server::Value>>{
                 {"Column.Blanked", std::int32_t{0}}, {"BeamStopper.State", std::int32_t{0}}, {"Glowpane.InsertionState", std::int32_t{2}},
                 {"Source.HighTensionState", std::int32_t{1}}, {"Optics.SpotSizeIndex", std::int32_t{3}}, {"Vacuum.ColumnValves", std::int32_t{2}}})
            Server::Set(name, value);
    };
    std::map<std::wstring, double> steady;   // electrons per pixel of a steady 2 s exposure, per camera
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto camera = InsertedCamera(row.camera);
        auto settings = NewSettings(camera);
        SetArea(settings, 0, 0, row.camera == std::wstring(L"Alpha Camera") ? 256 : 64, row.camera == std::wstring(L"Alpha Camera") ? 256 : 64);
        SetCorrection(settings, 1);   // what the beam adds to the dark level: electrons (1 count each)
        SetExposure(camera, settings, 2.0);
        fresh();
        if (!steady.count(row.camera))
            steady[row.camera] = expose(camera, settings, {}).Mean();
        fresh();
        const ReceivedFrame frame = expose(camera, settings, row.changes);
        fresh();
        ASSERT_FALSE(frame.pixels.empty());
        const double full = steady[row.camera];
        ASSERT_GT(full, 1.0);
        // The shot noise of the two means: Poisson counts of (mean x pixels) electrons each.
        const double pixels = static_cast<double>(frame.pixels.size());
        const double ratio = frame.Mean() / full;
        const double sigma = row.share * std::sqrt(1.0 / (row.share * full * pixels) + 1.0 / (full * pixels));
        EXPECT_NEAR(ratio, row.share, 4 * sigma) << "mean " << frame.Mean() << " of " << full;
    }

    // The screen camera: a parallel beam wider than the screen (semi-axes of about 750 binned
    // pixels), whose brightness the current sets below saturation.
    Server::SetCameraNoise(false);
    Server::Set("Glowpane.InsertionState", std::int32_t{1});
    Server::Set("ColumnMode.ObjectiveMode", std::int32_t{0});
    Server::Set("ColumnMode.ProjectorMode", std::int32_t{0});
    Server::Set("Optics.MagnificationIndex", std::int32_t{0});
    Server::Set("ColumnMode.IlluminationMode", std::int32_t{1});
    Server::Set("Optics.IlluminatedAreaDiameter", 0.0113);
    auto screenCamera = InsertedCamera(L"vistrel");
    auto screenSettings = NewSettings(screenCamera);
    SetBinning(screenSettings, 8, 8);
    SetExposure(screenCamera, screenSettings, 2.0);
    const ReceivedFrame whole = Acquire(screenCamera, screenSettings, 1).at(0);
    const ReceivedFrame blankedHalfway = expose(screenCamera, screenSettings, {{1.0, {{"Column.Blanked", std::int32_t{-1}}}}});
    Server::Set("Column.Blanked", std::int32_t{0});
    Server::Set("Beam.Brightness", 0.5);
    const ReceivedFrame halfBright = Acquire(screenCamera, screenSettings, 1).at(0);
    ASSERT_EQ(blankedHalfway.pixels.size(), halfBright.pixels.size());
    ASSERT_GT(halfBright.Mean(), 0.0);
    EXPECT_LT(halfBright.Mean(), whole.Mean() * 0.9);   // the current decides the brightness here
    EXPECT_EQ(blankedHalfway.pixels, halfBright.pixels);
}

// Halving the beam (a spot-size step, half the source's brightness, or a C2 aperture of 1/sqrt(2)
// the diameter) halves the camera's mean signal above the dark level.
TEST_F(CameraAcquisitionFixture, HalvingTheBeamHalvesTheCamerasMeanSignal)
{
    auto camera = InsertedCamera(L"Alpha Camera");
    auto settings = NewSettings(camera);
    SetArea(settings, 0, 0, 64, 64);
    SetCorrection(settings, 1);
    const double full = Acquire(camera, settings, 1).at(0).Mean();
    ASSERT_GT(full, 0.0);
    using Setting = std::pair<const char*, Server::Value>;
    const std::pair<const char*, Setting> rows[] = {
        {"spot 4 instead of 3", {"Optics.SpotSizeIndex", std::int32_t{4}}},
        {"half the brightness", {"Beam.Brightness", 0.5}},
        {"a C2 aperture of 150 / sqrt(2) um", {"Apertures.1.0.Diameter", 150.0 / std::sqrt(2.0)}},
    };
    for (const auto& [name, setting] : rows) {
        SCOPED_TRACE(name);
        const Server::Value was = Server::Get(setting.first);
        Server::Set(setting.first, setting.second);
        EXPECT_NEAR(Acquire(camera, settings, 1).at(0).Mean(), full / 2, full * 1e-6);
        Server::Set(setting.first, was);
    }
}

// The energy filter passes to the camera behind it (Alpha, location 2) what its slit and entrance
// aperture let through; the camera in front of it (Beta, location 1) sees the whole beam whatever
// the filter does.
TEST_F(CameraAcquisitionFixture, TheCameraBehindTheFilterSeesWhatItsSlitPassesTheOneInFrontSeesAll)
{
    Server::Set("Units.EnergyFilter", std::int32_t{-1});
    Server::Set("EnergyFilter.Slit.Width", 4.0);
    Server::Set("EnergyFilter.ZeroLossPosition", 0.0);   // the zero-loss peak in the middle of the slit
    auto behind = InsertedCamera(L"Alpha Camera");
    auto behindSettings = NewSettings(behind);
    SetArea(behindSettings, 0, 0, 32, 32);
    SetCorrection(behindSettings, 1);
    auto front = InsertedCamera(L"Beta Camera");
    auto frontSettings = NewSettings(front);
    SetArea(frontSettings, 0, 0, 32, 32);
    SetCorrection(frontSettings, 1);
    const auto means = [&] {
        return std::make_pair(Acquire(behind, behindSettings, 1).at(0).Mean(), Acquire(front, frontSettings, 1).at(0).Mean());
    };
    const auto [behindInSlit, frontInSlit] = means();
    ASSERT_GT(behindInSlit, 0.0);
    ASSERT_GT(frontInSlit, 0.0);
    // The peak leaves the slit: 10 eV below the window there are no losses to pass.
    Server::Set("EnergyFilter.ZeroLossPosition", 10.0);
    auto [behindOut, frontOut] = means();
    EXPECT_LT(behindOut, behindInSlit * 1e-6);
    EXPECT_EQ(frontOut, frontInSlit);
    // Back in the slit through the 2.5 mm entrance aperture instead of the 5 mm one: (2.5 / 5)^2.
    Server::Set("EnergyFilter.ZeroLossPosition", 0.0);
    Server::Set("EnergyFilter.Aperture.Selected", std::int32_t{1});
    auto [behindSmall, frontSmall] = means();
    EXPECT_NEAR(behindSmall, behindInSlit * 0.25, behindInSlit * 1e-6);
    EXPECT_EQ(frontSmall, frontInSlit);
    // Without an energy filter the peak's place means nothing.
    Server::Set("EnergyFilter.Aperture.Selected", std::int32_t{0});
    Server::Set("Units.EnergyFilter", std::int32_t{0});
    const double unfiltered = means().first;
    Server::Set("EnergyFilter.ZeroLossPosition", 10.0);
    EXPECT_EQ(means().first, unfiltered);
    EXPECT_GE(unfiltered, behindInSlit);
}


// The tuning's road: a snapshot filter linked to the settings' output, then start and wait. Once
// Wait has returned the filter holds the run's frame, without a Flush of the filter, every round.
TEST_F(CameraAcquisitionFixture, AfterWaitTheSnapshotFilterOnTheOutputHoldsTheRunsFrame)
{
    for (const wchar_t* name : {L"vistrel", L"Alpha Camera"}) {
        SCOPED_TRACE(std::string(name, name + std::wcslen(name)));
        auto camera = InsertedCamera(name);
        auto settings = NewSettings(camera);
        SetArea(settings, 0, 0, 64, 64);   // what is checked is the delivery, not the frame's size
        CComPtr<IUnknown> output;
        ASSERT_EQ(As<CameraLib::IAcquisitionCameraContext>(settings)->GetOutput(&output), S_OK);
        CComPtr<Conduvia::IRetainedDataFilter> snapshot;
        ASSERT_EQ(CoCreateInstance(Conduvia::CLSID_RetainedDataFilter, nullptr, 23, __uuidof(Conduvia::IRetainedDataFilter),
                                   reinterpret_cast<void**>(&snapshot)),
                  S_OK);
        CComPtr<Flumen::IPipelineInput> input;
        ASSERT_EQ(snapshot->get_Input(&input), S_OK);
        ASSERT_EQ(input->Connect(As<Flumen::IPipelineSource>(output)), S_OK);
        for (LONG round = 1; round <= 10; ++round) {
            SCOPED_TRACE(round);
            auto task = As<CoreLib::IAcquisitionTask>(NewTask(camera, settings, 1));
            ASSERT_EQ(task->Start(), S_OK);
            ASSERT_EQ(task->Wait(), S_OK);
            LONG received = 0;
            snapshot->get_ReceivedFrames(&received);
            EXPECT_EQ(received, round);
            CComPtr<Pixelbank::IRawImage2> image;
            snapshot->get_Image(&image);
            EXPECT_TRUE(image);
        }
        input->Disconnect();
    }
}

} // namespace CameraAcquisitionServerTests
