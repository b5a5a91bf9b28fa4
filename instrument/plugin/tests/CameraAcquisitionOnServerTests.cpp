// Camera acquisition through the plug-in's facades on the simulated server: the physical
// invariants of the frames a task delivers at the context's output, the optional features over the
// server's camera profiles, fractionation ranges reaching the server, and dose-fraction files that
// sum to the integrated image.
#include "PluginTestSupport.h"

#include "Kelvo/Cameras.h"

#include <InstrumentServer/Cameras.h>
#include <QyrClock/Clock.h>
#include <pixelbank/Pixelbank.h>
#include <strainexin/Strainexin.h>

#include <condition_variable>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <numeric>

namespace CameraAcquisitionOnServerTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;

using OrreryTest::TextOf;

struct Frame {
    long width = 0, height = 0, number = 0;
    std::vector<float> pixels;
    double Mean() const { return std::accumulate(pixels.begin(), pixels.end(), 0.0) / static_cast<double>(pixels.size()); }
    float At(long x, long y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// The frames reaching an input linked to a context's output.
class Frames {
public:
    explicit Frames(const ATL::CComPtr<Flumen::IPipelineSource>& output)
    {
        PipelineStandIn::CreateInputEnd(
            [this](const PipelineStandIn::InputUpdate& update) {
                Frame frame;
                PixelbankStandIn::RawImageLayout layout;
                BYTE* pixels = nullptr;
                PixelbankStandIn::ReadLayout(update.image, layout, &pixels);
                frame.width = layout.width;
                frame.height = layout.height;
                frame.number = update.frameNumber;
                frame.pixels.resize(static_cast<std::size_t>(layout.width * layout.height));
                for (long y = 0; y < layout.height; ++y)
                    std::memcpy(frame.pixels.data() + y * layout.width, pixels + layout.dataOffset + layout.rowStride * y,
                                static_cast<std::size_t>(layout.width) * sizeof(float));
                std::lock_guard lock(m_mutex);
                m_frames.push_back(std::move(frame));
                m_changed.notify_all();
            },
            &m_input);
        EXPECT_EQ(m_input->Connect(output), S_OK);
    }
    ~Frames() { m_input->Disconnect(); }
    std::vector<Frame> WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_frames.size() >= count; });
        return m_frames;
    }

private:
    ATL::CComPtr<Flumen::IPipelineInput> m_input;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Frame> m_frames;
};

class OnServerFixture : public OrreryTest::ServerFixture {
protected:
    void SetUp() override
    {
        OrreryTest::ServerFixture::SetUp();
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});
        Server::SetCameraNoise(false);
        Server::SetCameraScene(Server::CameraScene::Flat);
        m_instrument = Base::Instrument::GetInstance();
        m_cameras = m_instrument->GetDetectors().GetCameraDetectors();
    }
    void TearDown() override
    {
        m_cameras.reset();
        m_instrument.reset();
        OrreryTest::ServerFixture::TearDown();
    }
    ICameraDetector& Inserted(const std::wstring& name)
    {
        ICameraDetector& camera = m_cameras->GetCameraDetector(name);
        camera.Insert();
        return camera;
    }
    static std::shared_ptr<ICameraDetectorContext> Context(ICameraDetector& camera, const Qyr::Imaging::rectangle<int>& area,
                                                           int binning = 1, CameraCorrectionMode correction = CameraCorrectionMode::Dark)
    {
        auto context = camera.CreateContext();
        context->SetReadoutArea(area);
        context->SetPixelBinning({binning, binning});
        context->SetCorrectionMode(correction);
        return context;
    }
    static std::vector<Frame> Acquire(ICameraDetector& camera, const std::shared_ptr<ICameraDetectorContext>& context, int count)
    {
        Frames frames(context->GetOutput());
        auto task = camera.CreateTask();
        task->SetContext(context);
        task->SetNumberOfFrames(count);
        task->Start();
        task->Wait();
        return frames.WaitFor(static_cast<std::size_t>(count));
    }

    Qyr::Clock::ScopedSimulatedTime m_time;
    std::shared_ptr<Base::Instrument> m_instrument;
    std::shared_ptr<ICameraDetectorCollection> m_cameras;
};

// ---- physical invariants ----------------------------------------------------------------------

TEST_F(OnServerFixture, FramesHaveTheAreaOverTheBinningAndBinningSumsBlocks)
{
    Server::SetCameraScene(Server::CameraScene::Specimen);
    ICameraDetector& camera = Inserted(L"Alpha Camera");
    const auto one = Acquire(camera, Context(camera, {16, 8, 48, 32}), 1).at(0);
    const auto two = Acquire(camera, Context(camera, {16, 8, 48, 32}, 2), 1).at(0);
    EXPECT_EQ(one.width, 32);
    EXPECT_EQ(one.height, 24);
    ASSERT_EQ(two.width, 16);
    ASSERT_EQ(two.height, 12);
    for (long y = 0; y < two.height; ++y)
        for (long x = 0; x < two.width; ++x) {
            const double sum = double(one.At(2 * x, 2 * y)) + one.At(2 * x + 1, 2 * y) + one.At(2 * x, 2 * y + 1) + one.At(2 * x + 1, 2 * y + 1);
            ASSERT_NEAR(two.At(x, y), sum, 1e-4 * std::fabs(sum) + 1e-3);
        }
}

TEST_F(OnServerFixture, TheMeanIsLinearInTheExposureTimeAndTheFramesComeInOrder)
{
    ICameraDetector& camera = Inserted(L"Alpha Camera");
    std::vector<double> means;
    for (double seconds : {0.25, 0.5, 1.0}) {
        auto context = Context(camera, {0, 0, 16, 16});
        auto exposure = camera.CreateExposureSettings();
        exposure->SetExposureTime(seconds);
        context->SetExposureSettings(exposure);
        EXPECT_DOUBLE_EQ(context->GetExposureSettings()->GetExposureTime(), seconds);
        const auto frames = Acquire(camera, context, 3);
        ASSERT_EQ(frames.size(), 3u);
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].number, static_cast<long>(i));
        means.push_back(frames[0].Mean());
    }
    ASSERT_GT(means[0], 0);
    EXPECT_NEAR(means[1] / means[0], 2.0, 1e-4);
    EXPECT_NEAR(means[2] / means[0], 4.0, 1e-4);
}

TEST_F(OnServerFixture, DarkAndGainFlattensAFlatSceneAndABlankedBeamGivesTheDarkOffset)
{
    ICameraDetector& camera = Inserted(L"Alpha Camera");
    const auto corrected = Acquire(camera, Context(camera, {0, 0, 32, 32}, 1, CameraCorrectionMode::DarkAndGain), 1).at(0);
    const auto [low, high] = std::minmax_element(corrected.pixels.begin(), corrected.pixels.end());
    EXPECT_LT((*high - *low) / corrected.Mean(), 1e-5);
    Server::Set("Column.Blanked", std::int32_t{-1});
    const auto dark = Acquire(camera, Context(camera, {0, 0, 16, 16}, 1, CameraCorrectionMode::None), 1).at(0);
    for (long y = 0; y < dark.height; ++y)
        for (long x = 0; x < dark.width; ++x)
            ASSERT_NEAR(dark.At(x, y), Server::CameraDarkReference(L"Alpha Camera", x, y), 1e-3);
}

TEST_F(OnServerFixture, StopEndsAContinuousAcquisitionAndWaitReturns)
{
    ICameraDetector& camera = Inserted(L"Alpha Camera");
    auto context = Context(camera, {0, 0, 8, 8});
    context->SetAcquisitionMode(CameraAcquisitionMode::Continuous);
    EXPECT_EQ(context->GetAcquisitionMode(), CameraAcquisitionMode::Continuous);
    Frames frames(context->GetOutput());
    auto task = camera.CreateTask();
    std::mutex mutex;
    std::vector<TaskState> states;
    auto subscription = task->SubscribeTaskStateChanged([&](TaskState state) {
        std::lock_guard lock(mutex);
        states.push_back(state);
    });
    task->SetContext(context);
    task->Start();
    EXPECT_GE(frames.WaitFor(4).size(), 4u);
    task->Stop();
    task->Wait();
    EXPECT_EQ(task->GetState(), TaskState::Idle);
    Server::DrainEvents();
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard lock(mutex);
            if (states.size() >= 3)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(states, (std::vector<TaskState>{TaskState::Active, TaskState::Stopping, TaskState::Idle}));
}

TEST_F(OnServerFixture, AStartTheServerRefusesRaisesCameraNotStartedWithTheServersText)
{
    ICameraDetector& camera = m_cameras->GetCameraDetector(L"Alpha Camera");   // not inserted
    auto task = camera.CreateTask();
    task->SetContext(Context(camera, {0, 0, 8, 8}));
    EXPECT_FALSE(task->IsStartable());
    try {
        task->Start();
        ADD_FAILURE() << "started";
    } catch (const KelvoCameraNotStartedException& e) {
        EXPECT_STREQ(e.what(), "The camera is not inserted.");
    }
}

TEST_F(OnServerFixture, AFailedAcquisitionReachesSubscribersAndWaitRaises)
{
    ICameraDetector& camera = Inserted(L"Alpha Camera");
    Server::FailCameraAcquisition(L"Alpha Camera", 1, E_UNEXPECTED, L"Sensor lost.");
    auto task = camera.CreateTask();
    std::mutex mutex;
    std::vector<std::string> failures;
    auto subscription = task->SubscribeTaskFailed([&](std::int32_t hr, const std::string& text) {
        std::lock_guard lock(mutex);
        failures.push_back(std::to_string(hr) + " " + text);
    });
    task->SetContext(Context(camera, {0, 0, 8, 8}));
    task->SetNumberOfFrames(3);
    task->Start();
    EXPECT_EQ(TextOf([&] { task->Wait(); }), "Sensor lost.");
    Server::DrainEvents();
    std::lock_guard lock(mutex);
    EXPECT_EQ(failures, (std::vector<std::string>{std::to_string(static_cast<std::int32_t>(E_UNEXPECTED)) + " Sensor lost."}));
}

// ---- optional features over the server's profiles ------------------------------------------------

TEST_F(OnServerFixture, OptionalFeaturesFollowTheCamerasProfile)
{
    struct Row {
        const wchar_t* camera;
        bool counting, subFrames, view, finalImage, storage;
    };
    const Row rows[] = {
        {L"Beta Camera", false, true, false, false, false},
        {L"Alpha Camera", false, true, true, false, false}, {L"Gamma Camera", true, false, false, false, true},
        {L"Delta Camera", true, false, false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.camera, row.camera + std::wcslen(row.camera)));
        auto context = m_cameras->GetCameraDetector(row.camera).CreateContext();
        EXPECT_EQ(context->IsElectronCountingSupported(), row.counting);
        EXPECT_EQ(context->IsSubFrameCombiningSupported(), row.subFrames);
        EXPECT_EQ(context->IsViewSupported(), row.view);
        EXPECT_EQ(context->IsFinalImageRecordingSupported(), row.finalImage);
        EXPECT_EQ(context->IsFractionStorageParametersSupported(), row.storage);
        // On and off: kept with support, refused (on) or ignored (off) without it.
        if (row.counting) {
            context->SetElectronCounting(true);
            EXPECT_TRUE(context->GetElectronCounting());
            context->SetElectronCounting(false);
            EXPECT_FALSE(context->GetElectronCounting());
        } else {
            EXPECT_EQ(TextOf([&] { context->SetElectronCounting(true); }), "Electron counting is not supported on this detector");
            context->SetElectronCounting(false);
        }
        if (row.subFrames) {
            context->SetNumberOfCombinedSubFrames(2);
            EXPECT_EQ(context->GetNumberOfCombinedSubFrames(), 2);
        } else {
            context->SetNumberOfCombinedSubFrames(1);
            EXPECT_EQ(TextOf([&] { context->SetNumberOfCombinedSubFrames(2); }), "Sub-frame combining is not supported on this detector.");
            EXPECT_EQ(context->GetNumberOfCombinedSubFrames(), 1);
        }
        if (row.finalImage) {
            context->SetRecordingLabel(L"run 7");
            EXPECT_EQ(context->GetRecordingLabel(), L"run 7");
        }
        if (row.view) {
            auto view = context->GetViewSettings();
            view->SetBinning(2);
            context->SetViewSettings(view);
            EXPECT_EQ(context->GetViewSettings()->GetBinning(), 2);
        }
    }
}

TEST_F(OnServerFixture, StorageSettingsAreCreatedWhenTheServerHasNone)
{
    auto context = m_cameras->GetCameraDetector(L"Gamma Camera").CreateContext();
    auto storage = context->GetFractionStorageParameters();
    storage->SetPath(L"/data");
    storage->SetFileNamePrefix(L"run");
    storage->SetFileFormat(ImageFileFormat::MRC_STACKED);
    context->SetFractionStorageParameters(storage);
    auto read = context->GetFractionStorageParameters();
    EXPECT_EQ(read->GetPath(), L"/data");
    EXPECT_EQ(read->GetFileNamePrefix(), L"run");
    EXPECT_EQ(read->GetFileFormat(), ImageFileFormat::MRC_STACKED);
}

// ---- fractionation and dose fractions ----------------------------------------------------------------

TEST_F(OnServerFixture, RangesReachTheServerAndDoseFractionsSumToTheIntegratedImage)
{
    Server::SetCameraNoise(true);
    ICameraDetector& camera = Inserted(L"Gamma Camera");
    auto context = Context(camera, {0, 0, 8, 8});
    context->SetElectronCounting(true);
    auto exposure = camera.CreateExposureSettings();
    exposure->SetExposureTime(0.25);
    context->SetExposureSettings(exposure);
    EXPECT_EQ(context->GetNumberOfFrames(), 10);

    auto fractionation = context->GetFractionation();
    EXPECT_EQ(fractionation->GetFractionationType(), CameraFractionationType::None);
    auto& first = fractionation->GetVaridistantFractionation();
    for (const auto& range : {Qyr::Imaging::range<int>{0, 2}, Qyr::Imaging::range<int>{3, 6}, Qyr::Imaging::range<int>{7, 9}})
        first.Add(range);
    fractionation->SetFractionationType(CameraFractionationType::Varidistant);
    context->SetFractionation(fractionation);
    // The server's context holds the three ranges; an earlier list stays valid after another.
    auto adopted = context->GetFractionation();
    EXPECT_EQ(adopted->GetFractionationType(), CameraFractionationType::Varidistant);
    auto& ranges = adopted->GetVaridistantFractionation();
    auto& again = adopted->GetVaridistantFractionation();
    ASSERT_EQ(ranges.Count(), 3u);
    EXPECT_EQ(ranges[1].minimum, 3);
    EXPECT_EQ(ranges[1].maximum, 6);
    EXPECT_EQ(again.Count(), 3u);
    // A range the server refuses leaves list and server equal.
    EXPECT_NE(TextOf([&] { ranges.Add(Qyr::Imaging::range<int>{5, 4}); }), "(no exception)");
    EXPECT_EQ(ranges.Count(), 3u);
    EXPECT_EQ(context->GetFractionation()->GetVaridistantFractionation().Count(), 3u);

    const std::filesystem::path folder = std::filesystem::path(std::string(m_folder / "fractions"));
    std::filesystem::create_directories(folder);
    auto storage = context->GetFractionStorageParameters();
    storage->SetPath(folder.wstring());
    storage->SetFileNamePrefix(L"dose");
    storage->SetFileFormat(ImageFileFormat::MRC);
    context->SetFractionStorageParameters(storage);
    const auto integrated = Acquire(camera, context, 1).at(0);

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].filename(), "dose_0000_001.mrc");
    std::vector<float> sum(integrated.pixels.size(), 0.0f);
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> header(1024);
        in.read(header.data(), 1024);
        std::int32_t size[3];
        std::memcpy(size, header.data(), sizeof size);
        ASSERT_EQ(size[0], 8);
        ASSERT_EQ(size[1], 8);
        ASSERT_EQ(size[2], 1);
        std::vector<float> pixels(64);
        in.read(reinterpret_cast<char*>(pixels.data()), 64 * sizeof(float));
        ASSERT_TRUE(in.good());
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += pixels[i];
    }
    EXPECT_EQ(sum, integrated.pixels);

    // A prefix leaving the folder is refused before anything is written.
    storage->SetFileNamePrefix(L"../x");
    context->SetFractionStorageParameters(storage);
    auto task = camera.CreateTask();
    task->SetContext(context);
    EXPECT_EQ(TextOf([&] { task->Start(); }), "The dose-fraction prefix must not hold a path separator or \"..\".");
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "x_0000_001.mrc"));
}

} // namespace CameraAcquisitionOnServerTests
