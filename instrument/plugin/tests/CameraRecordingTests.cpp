// Camera recording and reference images through the plug-in's facades on the simulated server:
// recording contexts and tasks (construction, state events from server threads, refusals, labels,
// pre-recording, destruction during a burst of events), the three views of a reference-image item
// with a stored gain reference flattening the next frame, and the inserted screen darkening frames.
#include "PluginTestSupport.h"

#include "Base/CameraDetectorRecordingContext.h"
#include "Base/CameraDetectorRecordingTask.h"
#include "Base/CameraDetectorRecordingTaskComEventHandler.h"
#include "Base/Instrument.h"
#include "Base/ReferenceImageAcquisitionControl.h"
#include "Kelvo/Cameras.h"

#include <InstrumentServer/Cameras.h>
#include <QyrClock/Clock.h>
#include <Rask4AcquisitionServiceLib/Rask4AcquisitionServiceLib.h>
#include <RaskAcquisitionCameraLib/RaskCameraInterfaces.h>
#include <pixelbank/Pixelbank.h>
#include <strainexin/Strainexin.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <numeric>
#include <set>
#include <chrono>
#include <thread>

namespace CameraRecordingTests {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace CameraLib = Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib;

using OrreryTest::TextOf;

// The frames reaching an input linked to an output, as their pixels.
class FrameInput {
public:
    explicit FrameInput(const ATL::CComPtr<Flumen::IPipelineSource>& output)
    {
        PipelineStandIn::CreateInputEnd(
            [this](const PipelineStandIn::InputUpdate& update) {
                PixelbankStandIn::RawImageLayout layout;
                BYTE* pixels = nullptr;
                PixelbankStandIn::ReadLayout(update.image, layout, &pixels);
                std::vector<float> frame(static_cast<std::size_t>(layout.width * layout.height));
                for (long y = 0; y < layout.height; ++y)
                    std::memcpy(frame.data() + y * layout.width, pixels + layout.dataOffset + layout.rowStride * y,
                                static_cast<std::size_t>(layout.width) * sizeof(float));
                std::lock_guard lock(m_mutex);
                m_frames.push_back(std::move(frame));
                m_changed.notify_all();
            },
            &m_input);
        EXPECT_EQ(m_input->Connect(output), S_OK);
    }
    ~FrameInput() { m_input->Disconnect(); }
    std::vector<std::vector<float>> WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_frames.size() >= count; });
        return m_frames;
    }

private:
    ATL::CComPtr<Flumen::IPipelineInput> m_input;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<float>> m_frames;
};

double Mean(const std::vector<float>& pixels) { return std::accumulate(pixels.begin(), pixels.end(), 0.0) / static_cast<double>(pixels.size()); }

class RecordingFixture : public OrreryTest::ServerFixture {
protected:
    void SetUp() override
    {
        OrreryTest::ServerFixture::SetUp();
        Server::Set("Vacuum.ColumnValves", std::int32_t{2});
        Server::SetCameraNoise(false);
        Server::SetCameraScene(Server::CameraScene::Flat);
        Server::CameraSetup small;
        small.name = L"Small Camera";
        small.readOutArea = {0, 0, 32, 32};
        Server::CameraSetup other = small;
        other.name = L"Other Camera";
        Server::SetCameras({small, other}, {});
        m_instrument = Base::Instrument::GetInstance();
        m_cameras = m_instrument->GetDetectors().GetCameraDetectors();
        m_camera = &m_cameras->GetCameraDetector(L"Small Camera");
        m_camera->Insert();
    }
    void TearDown() override
    {
        m_cameras.reset();
        m_instrument.reset();
        OrreryTest::ServerFixture::TearDown();
    }
    std::shared_ptr<ICameraDetectorContext> Context(ICameraDetector& camera, CameraCorrectionMode correction, bool continuous = false)
    {
        auto context = camera.CreateContext();
        context->SetReadoutArea({0, 0, 32, 32});
        context->SetCorrectionMode(correction);
        if (continuous)
            context->SetAcquisitionMode(CameraAcquisitionMode::Continuous);
        return context;
    }
    std::vector<float> AcquireOne(ICameraDetector& camera, CameraCorrectionMode correction)
    {
        auto context = Context(camera, correction);
        FrameInput input(context->GetOutput());
        auto task = camera.CreateTask();
        task->SetContext(context);
        task->Start();
        task->Wait();
        return input.WaitFor(1).at(0);
    }

    Qyr::Clock::ScopedSimulatedTime m_time;
    std::shared_ptr<Base::Instrument> m_instrument;
    std::shared_ptr<ICameraDetectorCollection> m_cameras;
    ICameraDetector* m_camera = nullptr;
};

// ---- recording ------------------------------------------------------------------------------------

TEST_F(RecordingFixture, ATaskWithoutTheRecordingInterfaceIsNotMade)
{
    Server::DropInterface("CameraRecordingTask", __uuidof(CameraLib::ICameraRecordingTask));
    EXPECT_EQ(TextOf([&] { (void)m_camera->CreateCameraRecordingTask(m_camera->CreateTask()); }), "Not Supported");
}

TEST_F(RecordingFixture, TheContextPassesItsLabelUpToTheFirstNulAndItsLength)
{
    auto context = m_camera->CreateRecordingContext();
    EXPECT_EQ(context->GetRecordingLabel(), L"");
    context->SetRecordingLabel(std::wstring(L"run\0tail", 8));
    EXPECT_EQ(context->GetRecordingLabel(), L"run");
    context->SetPreRecordingLength(5);
    EXPECT_EQ(context->GetPreRecordingLength(), 5);
    auto task = m_camera->CreateCameraRecordingTask(m_camera->CreateTask());
    // Only contexts of the plug-in are bound.
    class Foreign : public ICameraDetectorRecordingContext {
        std::wstring GetRecordingLabel() override { return {}; }
        void SetRecordingLabel(std::wstring) override {}
        std::int32_t GetPreRecordingLength() override { return 0; }
        void SetPreRecordingLength(std::int32_t) override {}
    };
    EXPECT_EQ(TextOf([&] { task->SetRecordingContext(std::make_shared<Foreign>()); }), "Wrong use of ICameraDetectorRecordingContext");
    EXPECT_EQ(TextOf([&] { task->SetRecordingContext(nullptr); }), "Wrong use of ICameraDetectorRecordingContext");
    task->SetRecordingContext(context);
    EXPECT_EQ(task->GetRecordingContext()->GetRecordingLabel(), L"run");
}

TEST_F(RecordingFixture, RefusedStartsRaiseTheirKinds)
{
    auto task = m_camera->CreateCameraRecordingTask(m_camera->CreateTask());
    try {
        task->StartRecord();   // no acquisition is running
        ADD_FAILURE() << "started";
    } catch (const KelvoCameraNotStartedException& e) {
        EXPECT_STREQ(e.what(), "The camera acquisition is not running.");
    }
    EXPECT_EQ(CountLog("Qyr::Tem::Kelvo::Base::CameraDetectorRecordingTask::StartRecord::<lambda_1>::operator (). The camera acquisition is not running."), 1u);
    // A pre-recording without a context is a plain failure, without the warning.
    try {
        task->StartPreRecord();
        ADD_FAILURE() << "started";
    } catch (const KelvoCameraNotStartedException&) {
        ADD_FAILURE() << "not-started exception";
    } catch (const KelvoException& e) {
        EXPECT_NE(std::string(e.what()).find("No recording context is bound."), std::string::npos) << e.what();
    }
    EXPECT_FALSE(LogContains("StartPreRecord::<lambda_1>::operator (). "));
}

TEST_F(RecordingFixture, PreRecordingKeepsTheLastFramesBeforeTheRecordAndAllAfter)
{
    Server::SetCameraNoise(true);   // every frame its own checksum
    auto context = Context(*m_camera, CameraCorrectionMode::None, true);
    FrameInput input(context->GetOutput());
    auto task = m_camera->CreateTask();
    task->SetContext(context);
    auto recording = m_camera->CreateCameraRecordingTask(task);
    auto settings = m_camera->CreateRecordingContext();
    settings->SetRecordingLabel(L"series one");
    settings->SetPreRecordingLength(3);
    recording->SetRecordingContext(settings);
    std::mutex mutex;
    std::vector<std::pair<CameraRecordingTaskState, std::wstring>> events;
    std::set<std::thread::id> threads;
    auto subscription = recording->SubscribeRecordingTaskStateChanged([&](CameraRecordingTaskState state, const std::wstring& text) {
        std::lock_guard lock(mutex);
        events.emplace_back(state, text);
        threads.insert(std::this_thread::get_id());
    });
    // The server's own count of acquired frames marks each call: a frame reaches the recording
    // when it is acquired, while the client sees it some frames later (the pipeline queues).
    const auto acquired = [] { return Server::CameraFrameChecksums(L"Small Camera").size(); };
    const auto waitAcquired = [&](std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (acquired() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return acquired();
    };
    task->Start();
    input.WaitFor(2);
    recording->StartPreRecord();
    const std::size_t atPreRecord = acquired();
    const std::size_t beforeRecord = waitAcquired(atPreRecord + 5);   // more frames than the ring keeps
    recording->StartRecord();
    const std::size_t atRecord = acquired();
    const std::size_t beforeStop = waitAcquired(atRecord + 4);
    recording->StopRecording();
    const std::size_t atStop = acquired();
    task->Stop();
    task->Wait();
    Server::DrainEvents();

    const auto all = Server::CameraFrameChecksums(L"Small Camera");
    const auto recordings = Server::CameraRecordings();
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_EQ(recordings[0].label, L"series one");
    const auto& kept = recordings[0].checksums;
    // The recorded frames are a run of the delivered ones: the three before the record and every one after.
    const auto start = std::search(all.begin(), all.end(), kept.begin(), kept.end());
    ASSERT_NE(start, all.end());
    // Each boundary lies between the counts read before and after its call; a frame counted just
    // before a call may reach the recording after it.
    const auto first = static_cast<std::size_t>(start - all.begin());
    EXPECT_GE(first + 3 + 1, beforeRecord);
    EXPECT_LE(first + 3, atRecord);
    EXPECT_GE(first + kept.size() + 1, beforeStop);
    EXPECT_LE(first + kept.size(), atStop);
    // Three pre-recorded frames and at least the three acquired between the two calls' counts.
    EXPECT_GE(kept.size(), 3u + 3u);
    EXPECT_EQ(recording->GetState(), CameraRecordingTaskState::Finished);
    std::lock_guard lock(mutex);
    const std::vector<std::pair<CameraRecordingTaskState, std::wstring>> expected{
        {CameraRecordingTaskState::Running, L"Pre-recording"}, {CameraRecordingTaskState::Running, L"Recording"}, {CameraRecordingTaskState::Finished, L"Recorded"}};
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
}

// The sink answers S_OK toward the server whatever happens: a state outside 0 to 2, a throwing
// subscriber; both are logged under "CameraRecordingTask".
TEST_F(RecordingFixture, TheSinkSwallowsBadStatesAndThrowingSubscribers)
{
    auto handler = Base::CreateComEventHandler<Base::CameraDetectorRecordingTaskComEventHandler>();
    int calls = 0;
    handler->SetCallback<Base::CameraDetectorRecordingTaskComEventHandler::RecordingStateChangedEvent>([&](std::int32_t state, const std::wstring&) {
        ++calls;
        if (state > 2)
            throw std::runtime_error("state out of range");
    });
    EXPECT_EQ(handler->RecordingStateChanged(static_cast<CameraLib::enRecordingTaskState>(7), nullptr), S_OK);
    EXPECT_EQ(handler->RecordingStateChanged(CameraLib::RecordingTaskState_Idle, nullptr), S_OK);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(LogContains("state out of range"));
    handler->ClearCallbacks();
    EXPECT_EQ(handler->RecordingStateChanged(CameraLib::RecordingTaskState_Idle, nullptr), S_OK);
    EXPECT_EQ(calls, 2);
}

// Destroying the task while the server fires from its threads, with the server refusing the
// Unadvise: the signal is gone only after the last delivery, so once the task is gone its
// subscriber hears nothing more, also while the server goes on firing for the camera's next
// recording; ASan and TSan check the rest.
TEST_F(RecordingFixture, DestructionDuringABurstOfEventsIsClean)
{
    namespace CameraLib = Qyr::Tem::Rask4::Com::RaskAcquisitionCameraLib;
    Server::FailUnadvise(__uuidof(CameraLib::ICameraRecordingTaskEvents));
    auto task = m_camera->CreateTask();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto recording = m_camera->CreateCameraRecordingTask(task);
        auto settings = m_camera->CreateRecordingContext();
        recording->SetRecordingContext(settings);
        auto seen = std::make_shared<std::atomic<int>>(0);
        auto subscription = recording->SubscribeRecordingTaskStateChanged([seen](CameraRecordingTaskState, const std::wstring&) { ++*seen; });
        for (int i = 0; i < 10; ++i) {
            recording->StartPreRecord();
            recording->StopRecording();
        }
        recording.reset();   // events may still be on their way
        const int atDestruction = seen->load();
        // The server fires on: the queued events of the destroyed task and the next recording's.
        auto next = m_camera->CreateCameraRecordingTask(task);
        next->SetRecordingContext(m_camera->CreateRecordingContext());
        next->StartPreRecord();
        next->StopRecording();
        Server::DrainEvents();
        EXPECT_EQ(seen->load(), atDestruction) << "heard after the task was destroyed";
        subscription = Subscription();
    }
    Server::DrainEvents();
}

// ---- reference images -----------------------------------------------------------------------------

TEST_F(RecordingFixture, AStoredGainReferenceFlattensTheNextFrameOfAFlatScene)
{
    Server::SetCameraScene(Server::CameraScene::Specimen);   // the reference takes its own flat field
    auto& service = m_instrument->GetDetectors().GetAcquisitionObjectModelService();
    auto& controls = service.GetReferenceImageAcquisitionControlCollection();
    auto& contexts = service.GetReferenceImageContextCollection();
    auto& limits = service.GetReferenceImageTargetLimitIntensityCollection();
    ASSERT_GE(controls.Count(), 2u);
    // Item 1: the gain reference of the first camera, three views of one server item.
    IReferenceImageContext& context = contexts[1];
    EXPECT_DOUBLE_EQ(context.GetDefaultExposureTime(), 0.1);
    EXPECT_EQ(context.GetDefaultImagesToAverage(), 4);
    context.SetImagesToAverage(2);
    EXPECT_EQ(contexts[1].GetImagesToAverage(), 2);
    EXPECT_EQ(limits[1].Min(), 0);
    IReferenceImageAcquisitionControl& gain = controls[1];
    gain.Start();
    gain.Wait();
    gain.StoreReferenceImage(true);
    Server::SetCameraScene(Server::CameraScene::Flat);
    const auto frame = AcquireOne(*m_camera, CameraCorrectionMode::DarkAndGain);
    const auto [low, high] = std::minmax_element(frame.begin(), frame.end());
    EXPECT_LT((*high - *low) / Mean(frame), 1e-4);
    const auto uncorrected = AcquireOne(*m_camera, CameraCorrectionMode::Dark);
    const auto [rawLow, rawHigh] = std::minmax_element(uncorrected.begin(), uncorrected.end());
    EXPECT_GT((*rawHigh - *rawLow) / Mean(uncorrected), 0.05);   // the sensor's gain pattern
    gain.StoreReferenceImage(false);
}

TEST_F(RecordingFixture, TheDarkReferenceIsTheSensorsOffsetAndAMeanOutsideTheLimitsFailsWait)
{
    auto& controls = m_instrument->GetDetectors().GetAcquisitionObjectModelService().GetReferenceImageAcquisitionControlCollection();
    IReferenceImageAcquisitionControl& dark = controls[0];
    FrameInput delivered(dark.Output());
    dark.Start();
    dark.Wait();
    const auto average = delivered.WaitFor(1).at(0);
    ASSERT_EQ(average.size(), 32u * 32u);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_NEAR(average[static_cast<std::size_t>(y * 32 + x)], Server::CameraDarkReference(L"Small Camera", x, y), 1e-3);

    Server::SetReferenceImageLimits(L"Small Camera", 0, 1000, 2000);   // the dark offset is about 100
    dark.Start();
    try {
        dark.Wait();
        ADD_FAILURE() << "waited";
    } catch (const KelvoException& e) {
        EXPECT_NE(std::string(e.what()).find("outside the target limits [1000, 2000]"), std::string::npos) << e.what();
    }
    EXPECT_NE(TextOf([&] { dark.StoreReferenceImage(true); }).find("No reference image is ready to store."), std::string::npos);
}

TEST_F(RecordingFixture, AnItemWithoutTheControlInterfaceKeepsItsOtherViews)
{
    Server::DropInterface("ReferenceImageItem", __uuidof(Qyr::Tem::Rask4::Com::Rask4AcquisitionServiceLib::IReferenceImageAcquisitionControl));
    auto& service = m_instrument->GetDetectors().GetAcquisitionObjectModelService();
    auto& controls = service.GetReferenceImageAcquisitionControlCollection();
    EXPECT_EQ(TextOf([&] { controls[0].Start(); }), "Not Supported");
    EXPECT_EQ(TextOf([&] { (void)controls[0].Output(); }), "Not Supported");
    EXPECT_DOUBLE_EQ(service.GetReferenceImageContextCollection()[0].GetExposureTime(), 0.1);
    EXPECT_EQ(service.GetReferenceImageTargetLimitIntensityCollection()[0].Max(), 2147483647);
}

TEST_F(RecordingFixture, TheOutputIsEmptyWhenTheServerHasNone)
{
    Server::HandOutNull({"ReferenceImageItem", __uuidof(Qyr::Tem::Rask4::Com::Rask4AcquisitionServiceLib::IReferenceImageAcquisitionControl), 4});
    auto& controls = m_instrument->GetDetectors().GetAcquisitionObjectModelService().GetReferenceImageAcquisitionControlCollection();
    EXPECT_FALSE(controls[0].Output());
}

// ---- the screen stops the beam --------------------------------------------------------------------

TEST_F(RecordingFixture, AnInsertedScreenDarkensAnotherCamerasFrames)
{
    ICameraDetector& other = m_cameras->GetCameraDetector(L"Other Camera");
    other.Insert();
    const double lit = Mean(AcquireOne(other, CameraCorrectionMode::Dark));
    ASSERT_GT(lit, 0.0);
    IGlowpaneDetector& screen = m_instrument->GetDetectors().GetGlowpaneDetector();
    screen.Insert();
    EXPECT_NEAR(Mean(AcquireOne(other, CameraCorrectionMode::Dark)), 0.0, 1e-6);
    screen.Retract();
    EXPECT_NEAR(Mean(AcquireOne(other, CameraCorrectionMode::Dark)), lit, 1e-6 * lit);
}

} // namespace CameraRecordingTests
