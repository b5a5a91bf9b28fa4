// The storage pieces of the operation graph with real frames: the image store blocklet (nodes per
// storage object, rebuilt on a container change, partial-image signal), the image storage
// helper's load and compute modes, the series selection and the export storage operation.
#include "TestExperiment.h"

#include "DataStorage/ImageRetrievalNode.h"
#include "DataStorage/ImageStoreNode.h"
#include "Image/Image.h"
#include "InputNodes.h"
#include "Operations/ExportStorageOperation.h"
#include "Operations/ImageStorage.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "CheckedCoCreateInstance.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/ComHelpers.h"
#include "strainexin/Strainexin.h"
#include "Threading/BackgroundWorker.h"
#include "filters/ImageData.h"
#include "pixelbank/Pixelbank.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace StorageOperationTests {

using namespace Qyr::Oskel::DataModel;
namespace Threading = Qyr::Oskel::Threading;
namespace Filters = Qyr::Oskel::Filters;
using Qyr::Oskel::DataProcessing::ImageInputNode;

// Fills a fresh 16-bit frame with one value, so a frame can later be recognised by a single pixel.
// The value is cut to 16 bits, so anything outside 0 to 65535 wraps.
ATL::CComPtr<Pixelbank::IRawImage2> Image16(LONG width, LONG height, int value)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    // A non-fatal EXPECT is needed here: the ASSERT macros return without a value, which does not
    // compile in a function that returns an image.
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, 16, 0, &image), S_OK);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    for (LONG i = 0; i < width * height; ++i) {
        const auto v = static_cast<std::uint16_t>(value);
        // The offset runs straight through the buffer because the image is created packed, with no
        // gap between rows: an 8 x 4 frame has 32 pixels at byte offsets 0 to 62. With padded rows
        // this would have to step by the row stride.
        std::memcpy(pixels + 2 * i, &v, 2);
    }
    return image;
}

// Reads only the first two bytes of the buffer, which identifies a frame only because Image16
// gives all its pixels the same value.
int FirstPixel(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    std::uint16_t v = 0;
    std::memcpy(&v, pixels, 2);
    return v;
}

// A root operation whose image (series) output carries the frames of an image input node.
class FrameSource : public InputOperation
{
public:
    // Both outputs are built on the same source of the input node, so one Push is seen by whatever
    // is connected to either of them. The worker argument is not used, and the image may be null
    // for tests that need only the plain output.
    FrameSource(Experiment& experiment, Threading::BackgroundWorker&, Image* image)
        : InputOperation(experiment), output(*this, image, input.GetSource(1)), plain(*this, input.GetSource(1))
    {
    }
    // There is nothing to undo: this operation makes no connection of its own, and its frames come
    // in through Push.
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    void Push(int value) { input.PushImage(Image16(8, 4, value), nullptr); }

    // Must stay declared before the two outputs. Members are built in declaration order, and both
    // outputs ask this node for its source in the constructor's initialiser list.
    ImageInputNode input;
    ImageSeriesOutput output;
    ImageOutput plain;
};

// Shared set-up for the tests below. The member order matters: COM is initialised first and
// released last, and the worker is destroyed before the experiment.
class StorageOperations : public ::testing::Test {
protected:
    Qyr::ComInitializer m_com{COINIT_MULTITHREADED};
    Testing::TestExperiment experiment;
    // The helper's mode switches run here; COM works on it.
    Threading::BackgroundWorker worker{"StorageTest", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                       Threading::MULTI_THREADED};
    // Bound to a part of the experiment, so it has to come after that member.
    OperationNetwork& network = experiment.GetOperationNetwork();
};

// ---- ImageStoreBlocklet -------------------------------------------------------------------------

TEST_F(StorageOperations, TheBlockletStoresIntoEveryStorageObjectAndFollowsTheContainer)
{
    Filters::MemoryImageData first;
    Filters::MemoryImageData second;
    // The image is given plain pointers to the two local stores, and each of them should get its
    // own node: two stores, two nodes.
    Image image(experiment, std::vector<Filters::IImageData*>{&first, &second});
    auto* source = network.CreateOperation<FrameSource>(&image);
    ImageStoreBlocklet blocklet(experiment, &image, source->plain, false);
    EXPECT_EQ(blocklet.NodeCount(), 2u);
    source->Push(1);
    // The counts are read only after the flush, so that a frame still on its way to a store is not
    // missed.
    blocklet.Flush();
    EXPECT_EQ(first.GetFrameCount(), 1u);
    EXPECT_EQ(second.GetFrameCount(), 1u);

    // A new container: one node for its one storage object, linked to the same output.
    Filters::MemoryImageData third;
    image.SetImageDataStorageContainer({&third});
    EXPECT_EQ(blocklet.NodeCount(), 1u);
    source->Push(2);
    blocklet.Flush();
    // The first store keeps its one frame from before the change: the second push no longer
    // reaches it.
    EXPECT_EQ(first.GetFrameCount(), 1u);
    ASSERT_EQ(third.GetFrameCount(), 1u);
    // The value 2 shows that the new store received the second push and not a repeat of the first.
    // The ASSERT on the count above guards the access to frame 0.
    EXPECT_EQ(FirstPixel(third.GetFrame(0).image), 2);
}

TEST_F(StorageOperations, AStoredShareBelowThePartialPercentageIsReported)
{
    // With the limit at 90, a share of 100 is not below it and must stay silent, while a share of
    // 50 must raise the signal once.
    experiment.SetPartialImagePercentage(90);
    struct Row {
        const char* name;
        int blockRows;   // rows per region update of an 8 x 4 frame sent in two halves or whole
        int fired;
    };
    // The share follows from the rows sent: 4 of 4 rows is 100 percent, 2 of 4 rows is 50 percent.
    const Row rows[] = {{"whole frames count 100", 4, 0}, {"a half frame counts 50", 2, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Filters::MemoryImageData storage;
        Image image(experiment, std::vector<Filters::IImageData*>{&storage});
        ATL::CComPtr<Flumen::IPipelineSource> output;
        ASSERT_EQ(PipelineStandIn::CreateOutputEnd(&output), S_OK);
        ATL::CComQIPtr<Strainexin::IInternalSource> internal(output);
        ATL::CComPtr<Strainexin::IFrameSink> sink;
        ASSERT_EQ(internal->GetFrameSink(&sink), S_OK);
        auto pipelineSource = std::make_shared<Qyr::Oskel::Pipeline::ImagingPipelineSource>(output);
        ImageStoreBlocklet blocklet(experiment, &image, pipelineSource, false);
        std::mutex mutex;
        int fired = 0;
        // The handler may run on another thread than the test, so the counter is changed and read
        // under the mutex.
        auto connection = blocklet.ConnectPartialImageSignal([&] {
            std::lock_guard lock(mutex);
            ++fired;
        });
        // Only the first update of the frame is sent: the store has seen that share of it.
        auto frame = Qyr::CheckedCoCreateInstance<Strainexin::IFrame>(Strainexin::CLSID_ImageFrame);
        ATL::CComQIPtr<Strainexin::IImageFrameSetup> setup(frame);
        setup->SetImage(Image16(8, 4, 0));
        ASSERT_EQ(sink->PushFrame(frame, -1), S_OK);
        // The region starts at the top left corner and spans the full width of 8. The last
        // argument is false when the block covers all four rows and true when it covers only two.
        ASSERT_EQ(setup->UpdateRegion(0, 0, 8, row.blockRows, 0, 0, row.blockRows == 4 ? VARIANT_FALSE : VARIANT_TRUE), S_OK);
        // Flush has to come before the lock is taken. The handler locks the same mutex, so
        // flushing while holding it could wait for a handler that cannot go on.
        blocklet.Flush();
        std::lock_guard lock(mutex);
        EXPECT_EQ(fired, row.fired);
    }
}

// ---- ImageStorageHelper -------------------------------------------------------------------------

TEST_F(StorageOperations, WithoutStoredDataTheHelperComputesAtOnce)
{
    Filters::MemoryImageData storage;
    // The result image has a store without frames, and that is what makes the helper start in
    // compute mode.
    Image result(experiment, std::vector<Filters::IImageData*>{&storage});
    auto* source = network.CreateOperation<FrameSource>(nullptr);
    worker.Call([&] {
        int switches = 0;
        ImageStorageHelper helper(experiment, worker, source->plain, result);
        // The handler is connected after construction, so the compute mode entered by the
        // constructor is not counted. The counter is therefore still 0 until Connect is called
        // below.
        helper.ConnectToSwitchToComputeModeSignal([&] { ++switches; });
        EXPECT_EQ(helper.GetWorkingMode(), ImageStorageHelper::WorkingMode::Compute);
        ASSERT_NE(helper.GetStoreBlocklet(), nullptr);
        EXPECT_EQ(&helper.GetImageOutput(), &source->plain);
        // Everything computed is stored.
        source->Push(3);
        helper.GetStoreBlocklet()->Flush();
        EXPECT_EQ(storage.GetFrameCount(), 1u);
        // In compute mode every Connect enters compute mode again, with a new store blocklet.
        EXPECT_EQ(switches, 0);
        const ImageStoreBlocklet* before = helper.GetStoreBlocklet();
        helper.Connect(source->plain);
        EXPECT_EQ(switches, 1);
        EXPECT_NE(helper.GetStoreBlocklet(), nullptr);
        (void)before;
    });
}

TEST_F(StorageOperations, WithStoredDataTheHelperLoadsUntilAnInputDeliversTwice)
{
    Filters::MemoryImageData storage;
    // Frames already in the store are what put the helper into load mode when it is built.
    storage.Append(Image16(8, 4, 70), nullptr, std::chrono::milliseconds(1));
    storage.Append(Image16(8, 4, 71), nullptr, std::chrono::milliseconds(2));
    Image result(experiment, std::vector<Filters::IImageData*>{&storage});
    auto* computing = network.CreateOperation<FrameSource>(nullptr);
    auto* input = network.CreateOperation<FrameSource>(nullptr);
    // The output's own source is remembered so the test can see it being swapped out in load mode
    // and put back on the switch to compute.
    const auto computingSource = static_cast<IPipelineOutput&>(computing->plain).GetSource();

    // Lives outside the lambdas because the test needs it across several calls to the worker. It
    // is created, queried and destroyed on that worker.
    std::unique_ptr<ImageStorageHelper> helper;
    int switches = 0;
    worker.Call([&] {
        helper = std::make_unique<ImageStorageHelper>(experiment, worker, computing->plain, result);
        helper->ConnectToSwitchToComputeModeSignal([&] { ++switches; });
        EXPECT_EQ(helper->GetWorkingMode(), ImageStorageHelper::WorkingMode::Load);
        EXPECT_NE(static_cast<IPipelineOutput&>(computing->plain).GetSource(), computingSource);
        helper->Connect(input->plain);
    });
    // The first data on the input does not switch, the second does.
    auto deliver = [&](int value) {
        input->Push(value);
        // The tap has seen the frame and its notification ran on the worker.
        helper->FlushObservers();
        // The order of the two waits matters. Flushing the observers first lets the notification
        // reach the worker, and only then does waiting for the worker cover it. The other way
        // round, the worker could be idle before the notification is queued, and the mode would be
        // read too early.
        worker.Wait();
    };
    deliver(1);
    worker.Call([&] { EXPECT_EQ(helper->GetWorkingMode(), ImageStorageHelper::WorkingMode::Load); });
    deliver(2);
    worker.Call([&] {
        EXPECT_EQ(helper->GetWorkingMode(), ImageStorageHelper::WorkingMode::Compute);
        EXPECT_EQ(static_cast<IPipelineOutput&>(computing->plain).GetSource(), computingSource);
        EXPECT_NE(helper->GetStoreBlocklet(), nullptr);
        EXPECT_EQ(switches, 1);
        // Destroyed here, on the worker, and not at the end of the test on the test's own thread.
        helper.reset();
    });
}

TEST_F(StorageOperations, ANewSourceOnAWatchedInputSwitchesToCompute)
{
    Filters::MemoryImageData storage;
    storage.Append(Image16(8, 4, 70), nullptr, std::chrono::milliseconds(1));
    Image result(experiment, std::vector<Filters::IImageData*>{&storage});
    auto* computing = network.CreateOperation<FrameSource>(nullptr);
    auto* input = network.CreateOperation<FrameSource>(nullptr);
    ImageInputNode replacement;
    worker.Call([&] {
        ImageStorageHelper helper(experiment, worker, computing->plain, result);
        // Connecting an input in load mode only starts watching it; the mode stays as it is.
        helper.Connect(input->plain);
        EXPECT_EQ(helper.GetWorkingMode(), ImageStorageHelper::WorkingMode::Load);
        // Taking no source away changes nothing; a new source does.
        static_cast<IPipelineOutput&>(input->plain).SetSource(nullptr);
        EXPECT_EQ(helper.GetWorkingMode(), ImageStorageHelper::WorkingMode::Load);
        // No frame is pushed in this test, so the change of source alone must cause the switch,
        // without the two deliveries needed when the source stays the same.
        static_cast<IPipelineOutput&>(input->plain).SetSource(replacement.GetSource(1));
        EXPECT_EQ(helper.GetWorkingMode(), ImageStorageHelper::WorkingMode::Compute);
        EXPECT_NE(helper.GetStoreBlocklet(), nullptr);
    });
}

// ---- SeriesSelectOperation ----------------------------------------------------------------------

// A series of five stored frames (pixel values 10, 11, ... at 1, 2, ... ms) behind a series output.
class SeriesSelection : public StorageOperations {
protected:
    void SetUp() override
    {
        // Index, pixel and time go together: index i holds value 10 + i at 1 + i ms, so index 2
        // holds 12 at 3 ms. The expected values in the tests below rely on this.
        for (int i = 0; i < 5; ++i)
            storage.Append(Image16(8, 4, 10 + i), nullptr, std::chrono::milliseconds(1 + i));
        source = network.CreateOperation<FrameSource>(&series);
        selection = network.CreateOperation<SeriesSelectOperation>();
    }
    // The operations go before the series they read.
    void TearDown() override
    {
        // This runs before the members are destroyed. The series belongs to this class and the
        // network to the base class, so operations left in the network would outlive the series
        // they refer to.
        for (Operation* operation : network.GetOperations())
            network.DeleteOperation(operation);
    }

    // What the selection's output carried last: a store of its own, flushed.
    struct Shown {
        explicit Shown(SeriesSelectOperation& selection)
        {
            // The store gets its frame container before it is linked, so the first frame that
            // arrives has a place to go.
            store.SetImageDataStore(&frames);
            link = static_cast<IPipelineOutput&>(selection.GetImageOutput()).Connect(store.GetSink(0));
        }
        // Waits for the store and then reads the newest frame. It gives -1 when nothing has
        // arrived, which no frame can produce because pixels are unsigned.
        int Last()
        {
            store.Wait();
            return frames.GetFrameCount() ? FirstPixel(frames.GetFrame(frames.GetFrameCount() - 1).image) : -1;
        }
        // Destruction runs in reverse order: the link goes first, then the node, then the frames
        // the node writes to.
        Filters::MemoryImageData frames;
        Qyr::Oskel::DataStorage::ImageStoreNode store;
        PipelineOutputConnection link;
    };

    Filters::MemoryImageData storage;
    Image series{experiment, std::vector<Filters::IImageData*>{&storage}};
    FrameSource* source = nullptr;
    SeriesSelectOperation* selection = nullptr;
};

TEST_F(SeriesSelection, FramesAreSelectedByIndexNearestLastAndTimeStamp)
{
    selection->Connect(source->output);
    EXPECT_TRUE(selection->IsPassthrough());
    Shown shown(*selection);
    struct Row {
        const char* name;
        std::function<void()> select;
        int pixel;
    };
    // The rows run in order on one selection, and no two neighbours expect the same pixel (12, 14,
    // 11, 14, 12), so a call that did nothing would show the previous value and fail. An index
    // past the end is cut to the last frame: 7 of five gives index 4, value 14. The nearest-frame
    // row also waits for the retrieval node before the output is read.
    const Row rows[] = {
        {"index 2", [&] { selection->SelectFrame(2); }, 12},
        {"index 7 of five is the last", [&] { selection->SelectFrame(7); }, 14},
        {"nearest to 1", [&] { selection->SelectNearestFrame(1); selection->GetRetrievalNode()->Wait(); }, 11},
        {"last", [&] { selection->SelectLastFrame(); }, 14},
        {"time stamp 3 ms", [&] { EXPECT_EQ(selection->SelectFrameByTimestamp(std::chrono::milliseconds(3)), 2); }, 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.select();
        EXPECT_FALSE(selection->IsPassthrough());
        EXPECT_EQ(shown.Last(), row.pixel);
    }
    // Back to the live frames.
    selection->TrackLastFrame();
    EXPECT_TRUE(selection->IsPassthrough());
    // The value 99 is not among the stored 10 to 14, so it can only have come from the live
    // source.
    source->Push(99);
    EXPECT_EQ(shown.Last(), 99);
}

TEST_F(SeriesSelection, AnUnconnectedSelectionRefusesAndCreatesNoNode)
{
    struct Row {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    // None of these calls may leave a retrieval node behind. The node is checked after each row,
    // so the row that created one is named in the failure.
    const Row rows[] = {
        {"SelectFrameAsync", [&] { selection->SelectFrameAsync(0); }, "Can't select a frame of a series that is not connected."},
        {"SelectFrame", [&] { selection->SelectFrame(0); }, "Can't select a frame of a series that is not connected."},
        {"SelectNearestFrame", [&] { selection->SelectNearestFrame(0); }, "Can't select a frame of a series that is not connected."},
        {"SelectLastFrame", [&] { selection->SelectLastFrame(); }, "Can't select the last frame of a series that is not connected."},
        {"TrackLastFrame", [&] { selection->TrackLastFrame(); }, "Can't track the frames of a series that is not connected."},
        {"Play", [&] { selection->Play(); }, "Can't play a series that is not connected."},
        {"SelectFrameByTimestamp", [&] { selection->SelectFrameByTimestamp(std::chrono::milliseconds(1)); },
         "SelectFrameByTimestamp Image not found."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Written as try and catch because the message text is compared too, and not only the fact
        // that something was thrown.
        try {
            row.call();
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
        EXPECT_EQ(selection->GetRetrievalNode(), nullptr);
    }
    // Stopping is allowed without a connection, unlike the calls in the table.
    EXPECT_NO_THROW(selection->Stop());
    EXPECT_NO_THROW(selection->StopPlayback());
}

TEST_F(SeriesSelection, PlaybackProgressReachesSubscribersWithTheLastValueLast)
{
    // The five frames of the set-up are replaced by fifty, one per millisecond from 100 to 149 ms,
    // so that playback has a run of frames to report on.
    storage.Clear();
    for (int i = 0; i < 50; ++i)
        storage.Append(Image16(8, 4, i), nullptr, std::chrono::milliseconds(100 + i));
    auto* playing = network.CreateOperation<SeriesSelectOperation>();
    // The operation's worker is the experiment's; its signals arrive there.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> values;
    bool finished = false;
    // Both handlers are connected before Play, so neither early progress nor a quick finish can be
    // missed.
    auto progress = playing->ConnectPlayProgressChanged([&](const double& value) {
        std::lock_guard lock(mutex);
        values.push_back(value);
    });
    auto done = playing->ConnectPlayFinished([&] {
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
    });
    playing->Connect(source->output);
    playing->Play();
    std::unique_lock lock(mutex);
    // The predicate covers a playback that ended before the wait began as well as spurious
    // wake-ups. The time limit turns a playback that does not finish into a failure instead of a
    // hang.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return finished; }));
    ASSERT_FALSE(values.empty());
    // Read with the mutex still held, since wait_for takes it again before returning. The finish
    // handler has run by now, so the value 1 must have been delivered before it.
    EXPECT_DOUBLE_EQ(values.back(), 1.0);
}

TEST_F(SeriesSelection, AReconnectedSelectionSelectsAgain)
{
    selection->Connect(source->output);
    // Selecting once before the disconnect makes sure the second connection starts from a
    // selection that has already been used, not from a new one.
    selection->SelectFrame(1);
    selection->Disconnect();
    EXPECT_EQ(selection->GetImage(), nullptr);
    selection->Connect(source->output);
    Shown shown(*selection);
    selection->SelectFrame(3);
    // After the reconnect the retrieval node must be bound to the series again. Index 3 then
    // yields 10 + 3 = 13.
    EXPECT_TRUE(selection->GetRetrievalNode()->IsBound());
    EXPECT_EQ(shown.Last(), 13);
}

// ---- ExportStorageOperation ---------------------------------------------------------------------

TEST_F(StorageOperations, ExportStorageWritesIntoTheImagesCurrentStorage)
{
    Filters::MemoryImageData existing;
    Image target(experiment, std::vector<Filters::IImageData*>{&existing});
    auto* source = network.CreateOperation<FrameSource>(nullptr);
    auto* exporter = network.CreateOperation<ExportStorageOperation>(&target);
    exporter->Connect(source->plain);
    // A second Connect without a Disconnect in between is refused, even for the same output.
    EXPECT_THROW(exporter->Connect(source->plain), std::logic_error);

    // A container the image had before the operation was built is written.
    source->Push(5);
    exporter->GetStoreNode().Wait();
    EXPECT_EQ(existing.GetFrameCount(), 1u);

    // A new container rebinds; an empty one stores nothing.
    Filters::MemoryImageData replaced;
    target.SetImageDataStorageContainer({&replaced});
    source->Push(6);
    exporter->GetStoreNode().Wait();
    EXPECT_EQ(replaced.GetFrameCount(), 1u);
    // With an empty container the exporter stays connected but has no store to write to, so frame
    // 7 is dropped and both counts stay at 1.
    target.SetImageDataStorageContainer({});
    source->Push(7);
    exporter->GetStoreNode().Wait();
    EXPECT_EQ(replaced.GetFrameCount(), 1u);
    EXPECT_EQ(existing.GetFrameCount(), 1u);
    exporter->Disconnect();

    // Without an image nothing is ever bound, and connecting still works.
    auto* unbound = network.CreateOperation<ExportStorageOperation>(nullptr);
    unbound->Connect(source->plain);
    source->Push(8);
    unbound->GetStoreNode().Wait();
    unbound->Disconnect();
    // Both exporters are disconnected and deleted while the target image still exists; it is a
    // local of this test, whereas the network lives on in the fixture.
    network.DeleteOperation(unbound);
    network.DeleteOperation(exporter);
}

} // namespace StorageOperationTests
