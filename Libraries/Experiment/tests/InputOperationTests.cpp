// The STEM and camera input operations over the simulated acquisitions: progress maps, the cut
// region, frame limits (also after Reconnect), the frame-limit reaction and the external image
// input.
#include "TestExperiment.h"

#include "DataAccessNode.h"
#include "HostSimulation/SimulatedAcquisitions.h"
#include "Image/Image.h"
#include "ImageGeometryNodes.h"
#include "MetadataInjectionNode.h"
#include "Operations/CameraInputOperation.h"
#include "Operations/ImageStorage.h"
#include "Operations/OperationNetwork.h"
#include "Operations/StemInputOperation.h"
#include "Pipeline/DataAccessObserver.h"

#include "ComErrors/ComHelpers.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "Threading/BackgroundWorker.h"
#include "filters/ImageData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <atomic>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace InputOperationTests {

using namespace Qyr::Oskel::DataModel;
namespace Types = Qyr::Oskel::Types;
namespace Filters = Qyr::Oskel::Filters;
namespace Sim = Qyr::Platform::HostSimulation;
using Types::ProcessingStep;

// Frames whose metadata describe a scan of the given size with the whole area as scan area.
ATL::CComPtr<::MetadataLib::IMetadata> ScanMetadata(int width, int height)
{
    Qyr::MetadataLib::Metadata record;
    record.Scan.ScanSize = {width, height};
    record.Scan.ScanArea = Qyr::MetadataLib::Rectangle<double>{0.0, 0.0, 1.0, 1.0};
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    EXPECT_EQ(CoCreateInstance(::MetadataLib::CLSID_Metadata, nullptr, CLSCTX_ALL, __uuidof(::MetadataLib::IMetadata),
                               reinterpret_cast<void**>(&metadata)),
              S_OK);
    Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
    return metadata;
}

class InputOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.width = 8;
        settings.height = 400;
        settings.linesPerBlock = 100;
        settings.metadata = ScanMetadata(8, 400);
    }
    void TearDown() override
    {
        for (Operation* operation : network.GetOperations())
            network.DeleteOperation(operation);
    }
    // Waits until the data-access tap has reported every frame and the worker ran its jobs.
    void Settle(Qyr::Oskel::DataProcessing::DataAccessNode* tap)
    {
        if (tap)
            tap->Flush();
        experiment.GetBackgroundWorker().Wait();
    }
    // Runs the work on the experiment's worker, where the operations' progress jobs run and where
    // the experiment calls its operations: a flush while frames still arrive goes there.
    void OnWorker(const std::function<void()>& work) { experiment.GetBackgroundWorker().Call(work); }

    Qyr::ComInitializer m_com{COINIT_MULTITHREADED};
    Testing::TestExperiment experiment;
    OperationNetwork& network = experiment.GetOperationNetwork();
    Types::DetectorType haadf = *Types::DetectorType::FromName("HAADF");
    PipelineStandIn::SimulationSettings settings;
};

// Tells when a frames-limit node reached its limit; the operation's own slot (connected before)
// has then scheduled its reaction.
struct LimitWatch {
    explicit LimitWatch(Qyr::Oskel::DataProcessing::FramesLimitNode& node)
        : connection(node.ConnectFramesLimitReached([this] {
              std::lock_guard lock(mutex);
              reached = true;
              changed.notify_all();
          }))
    {
    }
    bool Wait()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return reached; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    fastsignals::scoped_connection connection;
};

// Polls (bounded) until the condition holds; frames cross several filter threads.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Counts the frame ends a data-access tap reports while it lives; added after the input's own
// observer, it hears of a frame end once the input has.
struct FrameEnds : Qyr::Imaging::Pipeline::DataAccessObserver {
    explicit FrameEnds(Qyr::Oskel::DataProcessing::DataAccessNode& node) : tap(node) { tap.AddObserver(this); }
    ~FrameEnds() override { tap.RemoveObserver(this); }
    FrameEnds(const FrameEnds&) = delete;
    FrameEnds& operator=(const FrameEnds&) = delete;
    void OnImageDataChanged(long, const Qyr::Imaging::rectangle<int>&, bool endOfFrame, bool) override
    {
        if (endOfFrame)
            ++ends;
    }
    Qyr::Oskel::DataProcessing::DataAccessNode& tap;
    std::atomic<int> ends{0};
};

double At(const ProgressMap& map, ProcessingStep step)
{
    const auto it = map.find(step);
    return it == map.end() ? std::nan("") : it->second;
}

// ---- STEM ---------------------------------------------------------------------------------------

TEST_F(InputOperations, StemProgressFollowsTheAcquisitionKind)
{
    struct Row {
        const char* name;
        bool acquiring;
        unsigned long long frameCount;
        int seriesMode;
        int frames;        // frame events with rising numbers
        int regionBottom;  // of the last event; the scan area is 400 lines high
        double frameCountStep;
        double acquiringProgress;
    };
    const Row rows[] = {
        {"a single frame", true, 1, 0, 1, 100, -1.0, 0.25},
        {"frame 3 of a series of 10", true, 10, 0, 3, 0, 3.0, (3.0 - 1 - 1) / 10},
        {"a continuous series", true, 10, 1, 2, 200, 2.0, 0.0},
        {"viewing", false, 0, 0, 4, 200, -1.0, -1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Sim::SimulatedStemAcquisition acquisition({haadf}, settings);
        auto* input = network.CreateOperation<StemInputOperation>(haadf, acquisition, nullptr, 0L);
        // One real frame gives the tap the frames' metadata.
        acquisition.Acquire(1);
        Settle(input->GetDataAccessNode());
        input->Reconnect(acquisition);   // counts from the start again
        input->SetAcquisitionInfo(row.acquiring, row.frameCount, static_cast<Types::StemSeriesMode>(row.seriesMode));
        for (int i = 0; i < row.frames; ++i)
            input->OnImageDataChanged(10 + i, {0, 0, 8, row.regionBottom}, true, false);
        Settle(nullptr);
        EXPECT_DOUBLE_EQ(At(input->GetProgress(), ProcessingStep::FrameCount), row.frameCountStep);
        EXPECT_DOUBLE_EQ(At(input->GetProgress(), ProcessingStep::AcquiringProgress), row.acquiringProgress);
        EXPECT_DOUBLE_EQ(At(input->GetProgress(), ProcessingStep::ScanLinePos), row.regionBottom);
        network.DeleteOperation(input);
    }
}

TEST_F(InputOperations, AnIntegratedFrameCountCountsAsTheFrame)
{
    Sim::SimulatedStemAcquisition acquisition({haadf}, settings);
    // A metadata injection node in front stamps the count on every frame.
    Qyr::Oskel::DataProcessing::MetadataInjectionNode stamp;
    stamp.GetSettings().properties[L"IntegratedFrameCount"] = std::int32_t{5};
    stamp.SetSettings(stamp.GetSettings());
    stamp.GetSink(1)->Connect(*acquisition.GetSource(haadf));
    struct Stamped : Qyr::Oskel::DataProcessing::IAcquisition {
        std::shared_ptr<Qyr::Oskel::Pipeline::ISource> source;
        std::shared_ptr<Qyr::Oskel::Pipeline::ISource> GetSource(const Types::DetectorType&) override { return source; }
        std::map<Types::DetectorType, std::shared_ptr<Qyr::Oskel::Pipeline::ISource>> GetSources() override { return {}; }
        Qyr::Oskel::KELVO::IDetector* GetDetector(const Types::DetectorType&) override { return nullptr; }
        void OnFrameLimitReached() override {}
        void CompensateDrift(const Qyr::Oskel::DataProcessing::DriftMeasureResult&) override {}
        bool HasStarted() const override { return true; }
        fastsignals::connection ConnectStarted(fastsignals::function<void()> slot) override
        {
            return started.connect(std::move(slot));
        }
        fastsignals::signal<void()> started;
    } stamped;
    stamped.source = stamp.GetSource(1);
    auto* input = network.CreateOperation<StemInputOperation>(haadf, stamped, nullptr, 0L);
    input->SetAcquisitionInfo(true, 10, Types::StemSeriesMode::Frames);
    {
        FrameEnds frames(*input->GetDataAccessNode());
        acquisition.Acquire(3);
        // The frames cross the stamp's thread before the tap's: wait until the tap reported all three.
        ASSERT_TRUE(WaitFor([&] { return frames.ends.load() >= 3; }));
    }
    Settle(input->GetDataAccessNode());
    // Three frames numbered 0, 1, 2, each counted as frame 5: one frame seen.
    EXPECT_DOUBLE_EQ(At(input->GetProgress(), ProcessingStep::FrameCount), 1.0);
    network.DeleteOperation(input);
    stamp.GetSink(1)->Disconnect();
}

TEST_F(InputOperations, TheCutRegionIsClampedAndRounded)
{
    using Rect = Qyr::Imaging::rectangle<double>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        Rect area;
        Qyr::Imaging::size_2d<unsigned int> size;
        Qyr::Imaging::rectangle<int> expected;
        bool refused;
    };
    const Row rows[] = {
        {"the middle half", {0.25, 0.25, 0.75, 0.75}, {512, 512}, {128, 128, 384, 384}, false},
        {"a right edge beyond the scan", {0.0, 0.0, 1.2, 1.0}, {512, 256}, {0, 0, 512, 256}, false},
        {"a negative left edge", {-0.5, 0.1, 0.5, 0.5}, {100, 100}, {0, 10, 50, 50}, false},
        {"half a pixel rounds away from zero", {0.005, 0.0, 1.0, 1.0}, {100, 100}, {1, 0, 100, 100}, false},
        {"a NaN fraction", {0.0, nan, 1.0, 1.0}, {100, 100}, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.refused)
            EXPECT_THROW(StemInputOperation::CutRegion(row.area, row.size), std::invalid_argument);
        else
            EXPECT_EQ(StemInputOperation::CutRegion(row.area, row.size), row.expected);
    }

    // A live input cut to the middle half stores the cut frames; a NaN area leaves the cut as it was.
    settings.height = 16;
    settings.width = 16;
    settings.linesPerBlock = 16;
    Sim::SimulatedStemAcquisition acquisition({haadf}, settings);
    Filters::MemoryImageData storage;
    Image image(experiment, std::vector<Filters::IImageData*>{&storage});
    auto* input = network.CreateOperation<StemInputOperation>(haadf, acquisition, &image, Rect{0.25, 0.25, 0.75, 0.75},
                                                             Qyr::Imaging::size_2d<unsigned int>{16, 16});
    EXPECT_EQ(input->GetScanArea(), (Rect{0.25, 0.25, 0.75, 0.75}));
    EXPECT_THROW(input->SetScanArea({nan, 0.0, 1.0, 1.0}, {16, 16}), std::invalid_argument);
    acquisition.Acquire(1);
    // The frame reaches the store through the cut filter's own thread.
    ASSERT_TRUE(WaitFor([&] {
        OnWorker([&] { input->Flush(true); });
        return storage.GetFrameCount() == 1;
    }));
    EXPECT_EQ(storage.GetImageSize(), (Qyr::Imaging::size_2d<int>{8, 8}));
    network.DeleteOperation(input);   // before the storage goes

    // Without a cut node there is no scan area to set.
    auto* whole = network.CreateOperation<StemInputOperation>(haadf, acquisition, nullptr, 0L);
    EXPECT_EQ(whole->GetScanArea(), (Rect{0.0, 0.0, 1.0, 1.0}));
    EXPECT_THROW(whole->SetScanArea({0.0, 0.0, 1.0, 1.0}, {16, 16}), std::logic_error);
}

TEST_F(InputOperations, AFrameLimitStoresExactlyItsFramesAlsoAfterReconnect)
{
    settings.height = 16;
    settings.linesPerBlock = 8;
    struct Row {
        const char* name;
        bool reconnect;
    };
    for (const Row row : {Row{"on the first acquisition", false}, Row{"after Reconnect", true}}) {
        SCOPED_TRACE(row.name);
        Sim::SimulatedStemAcquisition first({haadf}, settings);
        Sim::SimulatedStemAcquisition second({haadf}, settings);
        Filters::MemoryImageData storage;
        Image image(experiment, std::vector<Filters::IImageData*>{&storage});
        auto* input = network.CreateOperation<StemInputOperation>(haadf, first, &image, 3L);
        ASSERT_NE(input->GetFramesLimitNode(), nullptr);
        std::atomic<int> finished{0};
        auto connection = input->OnLastFrameFinished([&] { ++finished; });
        LimitWatch limit(*input->GetFramesLimitNode());
        Sim::SimulatedStemAcquisition& used = row.reconnect ? second : first;
        if (row.reconnect)
            input->Reconnect(second);
        input->SetAcquisitionInfo(true, 3, Types::StemSeriesMode::Frames);
        used.Acquire(5);
        ASSERT_TRUE(limit.Wait());
        Settle(input->GetDataAccessNode());
        EXPECT_TRUE(WaitFor([&] {
            OnWorker([&] { input->Flush(true); });
            return storage.GetFrameCount() >= 3;
        }));
        experiment.GetBackgroundWorker().Wait();
        EXPECT_EQ(storage.GetFrameCount(), 3u);
        EXPECT_EQ(finished.load(), 1);
        // The progress went on: three frames of three.
        EXPECT_DOUBLE_EQ(At(input->GetProgress(), ProcessingStep::FrameCount), 3.0);
        network.DeleteOperation(input);
    }
    // A limit of 1 makes no frames-limit node.
    Sim::SimulatedStemAcquisition acquisition({haadf}, settings);
    auto* unlimited = network.CreateOperation<StemInputOperation>(haadf, acquisition, nullptr, 1L);
    EXPECT_EQ(unlimited->GetFramesLimitNode(), nullptr);
}

// The acquisition's kind may change (a reconfigured acquisition) while frames still post progress
// jobs to the worker, and the progress may be read and flushed meanwhile; the last flush publishes
// the progress of the kind set last.
TEST_F(InputOperations, AcquisitionInfoAndProgressChangeWhileFramesArrive)
{
    constexpr int frames = 400;
    struct Kind {
        bool acquiring;
        unsigned long long frameCount;
    };
    const Kind kinds[] = {{false, 0}, {true, 1}, {true, 2 * frames}};
    Sim::SimulatedStemAcquisition stemAcquisition({haadf}, settings);
    auto* stem = network.CreateOperation<StemInputOperation>(haadf, stemAcquisition, nullptr, 0L);
    stemAcquisition.Acquire(1);   // gives the tap the frames' metadata
    Settle(stem->GetDataAccessNode());
    stem->Reconnect(stemAcquisition);

    settings.height = 8;
    settings.metadata.Release();
    Types::CameraPreset preset;
    Sim::SimulatedCameraAcquisition cameraAcquisition(haadf, settings, preset, 0);
    auto* camera = network.CreateOperation<CameraInputOperation>(nullptr, cameraAcquisition, false);
    cameraAcquisition.Acquire(1);
    Settle(camera->GetDataAccessNode());
    camera->FinalizePreRecording();   // counts from the start again

    std::atomic<bool> done{false};
    std::thread arriving([&] {
        for (int i = 0; i < frames; ++i) {
            stem->OnImageDataChanged(10 + i, {0, 0, 8, 100}, true, false);
            camera->OnImageDataChanged(10 + i, {}, true, false);
        }
        done = true;
    });
    for (int i = 0; !done; ++i) {
        const Kind& kind = kinds[i % 3];
        stem->SetAcquisitionInfo(kind.acquiring, kind.frameCount, Types::StemSeriesMode::Frames);
        camera->SetAcquisitionInfo(kind.acquiring ? Types::CameraMode::SeriesAcquisition : Types::CameraMode::Viewing,
                                   static_cast<int>(kind.frameCount), Types::CameraSeriesMode::Frames);
        const double stemFrame = At(stem->GetProgress(), ProcessingStep::FrameCount);
        EXPECT_TRUE(std::isnan(stemFrame) || stemFrame == -1.0 || (stemFrame >= 1.0 && stemFrame <= frames)) << stemFrame;
        if (i % 16 == 0) {
            stem->Flush(true);
            camera->Flush(true);
        }
    }
    arriving.join();
    stem->SetAcquisitionInfo(true, 2 * frames, Types::StemSeriesMode::Frames);
    camera->SetAcquisitionInfo(Types::CameraMode::SeriesAcquisition, 2 * frames, Types::CameraSeriesMode::Frames);
    stem->Flush(true);
    camera->Flush(true);
    // Every frame was seen: frame 400 of 800; the STEM flush has no scan line, the camera counts
    // whole frames.
    EXPECT_DOUBLE_EQ(At(stem->GetProgress(), ProcessingStep::FrameCount), frames);
    EXPECT_DOUBLE_EQ(At(stem->GetProgress(), ProcessingStep::AcquiringProgress), (frames - 2.0) / (2 * frames));
    EXPECT_DOUBLE_EQ(At(camera->GetProgress(), ProcessingStep::FrameCount), frames);
    EXPECT_DOUBLE_EQ(At(camera->GetProgress(), ProcessingStep::AcquiringProgress), 0.5);
}

// ---- Camera -------------------------------------------------------------------------------------

class CameraInputs : public InputOperations {
protected:
    void SetUp() override
    {
        InputOperations::SetUp();
        settings.height = 8;
        settings.metadata.Release();
    }
    Types::DetectorType camera = *Types::DetectorType::FromName("HAADF");   // any detector type names the camera
    Types::CameraPreset preset;
};

TEST_F(CameraInputs, SeriesProgressIsTheShareOfTheSeries)
{
    Sim::SimulatedCameraAcquisition acquisition(camera, settings, preset, 0);
    auto* input = network.CreateOperation<CameraInputOperation>(nullptr, acquisition, false);
    input->SetAcquisitionInfo(Types::CameraMode::SeriesAcquisition, 20, Types::CameraSeriesMode::Frames);
    // Real one-update frames count.
    acquisition.Acquire(5);
    Settle(input->GetDataAccessNode());
    EXPECT_DOUBLE_EQ(At(input->GetProgress(), ProcessingStep::FrameCount), 5.0);
    EXPECT_DOUBLE_EQ(At(input->GetProgress(), ProcessingStep::AcquiringProgress), 0.25);
    // Frame 20 of 20, then beyond the series the map stays as it was.
    for (int frame = 5; frame < 20; ++frame)
        input->OnImageDataChanged(frame, {}, true, false);
    Settle(nullptr);
    EXPECT_DOUBLE_EQ(At(input->GetProgress(), ProcessingStep::FrameCount), 20.0);
    EXPECT_DOUBLE_EQ(At(input->GetProgress(), ProcessingStep::AcquiringProgress), 1.0);
    input->OnImageDataChanged(30, {}, true, false);
    Settle(nullptr);
    EXPECT_DOUBLE_EQ(At(input->GetProgress(), ProcessingStep::FrameCount), 20.0);
    // An update that repeats a delivered frame counts nothing.
    input->OnImageDataChanged(40, {}, true, true);
    input->Flush(true);
    EXPECT_DOUBLE_EQ(At(input->GetProgress(), ProcessingStep::FrameCount), 20.0);
}

TEST_F(CameraInputs, AViewingCameraPublishesNothing)
{
    Sim::SimulatedCameraAcquisition acquisition(camera, settings, preset, 0);
    auto* input = network.CreateOperation<CameraInputOperation>(nullptr, acquisition, false);
    input->SetAcquisitionInfo(Types::CameraMode::Viewing, 0, Types::CameraSeriesMode::Frames);
    int published = 0;
    auto connection = input->Output().ConnectProgressChanged([&](const ProgressMap&) { ++published; });
    acquisition.Acquire(3);
    Settle(input->GetDataAccessNode());
    input->Flush(true);
    EXPECT_EQ(published, 0);
}

TEST_F(CameraInputs, AFrameLimitOfZeroMakesNoNodeAndDisconnectingTwiceIsHarmless)
{
    Sim::SimulatedCameraAcquisition acquisition(camera, settings, preset, 0);
    auto* input = network.CreateOperation<CameraInputOperation>(nullptr, acquisition, true);
    EXPECT_EQ(input->GetFramesLimitNode(), nullptr);
    EXPECT_EQ(static_cast<IPipelineOutput&>(input->Output()).GetSource(), acquisition.GetSource());
    input->Disconnect();
    input->Disconnect();
    EXPECT_EQ(input->GetDataAccessNode(), nullptr);
    EXPECT_EQ(static_cast<IPipelineOutput&>(input->Output()).GetSource(), nullptr);
}

TEST_F(CameraInputs, TheFrameLimitReachesTheCurrentAcquisitionOnly)
{
    preset.cameraMode = Types::CameraMode::SeriesAcquisition;
    preset.seriesSize = 2;
    Sim::SimulatedCameraAcquisition first(camera, settings, preset, 2);
    Sim::SimulatedCameraAcquisition second(camera, settings, preset, 2);
    Filters::MemoryImageData storage;
    Image image(experiment, std::vector<Filters::IImageData*>{&storage});
    auto* input = network.CreateOperation<CameraInputOperation>(&image, first, true);
    ASSERT_NE(input->GetFramesLimitNode(), nullptr);

    // Forgotten acquisition: the limit reaches nobody.
    input->ResetAcquisition();
    {
        LimitWatch limit(*input->GetFramesLimitNode());
        first.Acquire(3);
        ASSERT_TRUE(limit.Wait());
    }
    EXPECT_TRUE(WaitFor([&] {
        OnWorker([&] { input->Flush(true); });
        return storage.GetFrameCount() >= 2;
    }));
    experiment.GetBackgroundWorker().Wait();
    EXPECT_EQ(storage.GetFrameCount(), 2u);
    EXPECT_EQ(first.FrameLimitReactions(), 0);

    // A new connection: the limit ends the new acquisition, not the old one. Updates of the first
    // acquisition may still be posting progress jobs: the connection changes on the worker.
    OnWorker([&] { input->Connect(second, true); });
    {
        LimitWatch limit(*input->GetFramesLimitNode());
        second.Acquire(3);
        ASSERT_TRUE(limit.Wait());
    }
    experiment.GetBackgroundWorker().Wait();
    EXPECT_EQ(second.FrameLimitReactions(), 1);
    EXPECT_EQ(first.FrameLimitReactions(), 0);
    network.DeleteOperation(input);   // before the storage goes
}

TEST_F(CameraInputs, AnExternalImageIsPublishedWithoutSource)
{
    Filters::MemoryImageData storage;
    Image image(experiment, std::vector<Filters::IImageData*>{&storage});
    auto* input = network.CreateOperation<ExternalImageInputOperation>(&image);
    EXPECT_EQ(input->GetImage(), &image);
    EXPECT_NE(input->GetStore(), nullptr);
    EXPECT_EQ(static_cast<IPipelineOutput&>(input->Output()).GetSource(), nullptr);
    EXPECT_EQ(input->SeriesOutput().GetImage(), &image);
    EXPECT_EQ(input->GetFrameCount(), 0u);
    EXPECT_NO_THROW(input->Flush(true));
    ExternalImageInputOperationContext context{&image};
    auto* stored = network.CreateOperation<ExternalImageInputOperation>(context);
    EXPECT_EQ(stored->GetStore(), nullptr);
    network.DeleteOperation(stored);
    network.DeleteOperation(input);
}

} // namespace InputOperationTests
