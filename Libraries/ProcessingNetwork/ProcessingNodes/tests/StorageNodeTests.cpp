// The store and retrieval nodes over the pipeline's filters, with real frames: frames pushed by an
// image input node are stored into a container and come back by index, nearest index and as
// playback; an unbound retrieval node calls nothing; the store's error event reaches the node's
// error signal.
#include "NodeTestSupport.h"

#include "DataStorage/ImageRetrievalNode.h"
#include "DataStorage/ImageStoreNode.h"
#include "InputNodes.h"

#include "filters/ImageData.h"

#include <oleauto.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace StorageNodeTests {

using namespace Qyr::Oskel;
using NodeTestSupport::Image16;
using NodeTestSupport::MtaTest;

using StorageNodes = MtaTest;

TEST_F(StorageNodes, StoreNodeHasOneSinkAndNoSource)
{
    DataStorage::ImageStoreNode store;
    EXPECT_EQ(store.GetSinkIds(), std::vector<std::size_t>{0});
    EXPECT_TRUE(store.GetSourceIds().empty());
    // A plain try block is used here because the text of the exception is checked as well as its
    // type.
    try {
        store.GetSource(1);
        ADD_FAILURE() << "no exception";
    } catch (const DataProcessing::NotFoundException& e) {
        EXPECT_STREQ(e.what(), "Node has no outputs.");
    }
    DataStorage::ImageRetrievalNode retrieval;
    EXPECT_TRUE(retrieval.GetSinkIds().empty());
    EXPECT_EQ(retrieval.GetSourceIds(), std::vector<std::size_t>{1});
    EXPECT_THROW(retrieval.GetSink(0), DataProcessing::NotFoundException);
    DataStorage::SpectrumRetrievalNode spectra;
    // Unlike the image retrieval node above, which throws for a missing sink, this one answers
    // with a null pointer, so callers have to test the result.
    EXPECT_EQ(spectra.GetSink(3), nullptr);
    EXPECT_TRUE(spectra.GetSinkIds().empty());
}

TEST_F(StorageNodes, PushedFramesAreStoredAndReportTheirCount)
{
    DataProcessing::ImageInputNode input;
    DataStorage::ImageStoreNode store;
    Filters::MemoryImageData container;
    store.SetImageDataStore(&container);
    std::mutex mutex;
    std::vector<int> counts;
    auto connection = store.ConnectCountChanged([&](int count) {
        // The handler and the final check share this mutex, so the vector stays consistent even if
        // the signal is raised on another thread.
        std::lock_guard lock(mutex);
        counts.push_back(count);
    });
    int flushed = 0;
    auto flushConnection = store.ConnectFlushed([&] { ++flushed; });
    store.GetSink(0)->Connect(*input.GetSource(1));
    for (int i = 0; i < 3; ++i)
        input.PushImage(Image16(8, 6, 100 * i), NodeTestSupport::NewMetadata());
    // The plain counter for flushes is read only after this call, which must have raised the
    // flushed signal exactly once by the time it returns.
    store.Wait();
    EXPECT_EQ(flushed, 1);
    ASSERT_EQ(container.GetFrameCount(), 3u);
    // The frames carry 0, 100 and 200 as pixel values, so each one is recognised by content and a
    // swapped order would show.
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(NodeTestSupport::FirstPixel(container.GetFrame(i).image), static_cast<int>(100 * i));
    // The number reported is 100 after each of the three frames; it is not a running total, which
    // would be 1, 2, 3.
    EXPECT_EQ(store.GetCount(), 100);
    std::lock_guard lock(mutex);
    EXPECT_EQ(counts, (std::vector<int>{100, 100, 100}));
    store.GetSink(0)->Disconnect();
}

TEST_F(StorageNodes, StoreErrorsReachTheErrorSignal)
{
    DataProcessing::ImageInputNode input;
    DataStorage::ImageStoreNode store;
    std::vector<std::string> errors;
    auto connection = store.ConnectErrorSignal([&](const std::string& message) { errors.push_back(message); });
    // The text set on the node becomes the prefix of errors that come from the filter, as in
    // "Store: No image data store is set."
    store.SetText("Store");
    store.GetSink(0)->Connect(*input.GetSource(1));
    // No container was set on the store, so this one frame is enough to raise the error.
    input.PushImage(Image16(4, 4, 0), nullptr);
    store.Wait();
    // A null message is an empty text.
    store.OnError(nullptr);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Store: No image data store is set.");
    // A message handed straight to OnError gets no prefix: the result is an empty string and not
    // "Store: ".
    EXPECT_EQ(errors[1], "");
    store.GetSink(0)->Disconnect();
}

TEST_F(StorageNodes, AnUnboundRetrievalNodeCallsNothing)
{
    // The filter answers every call but binding with E_UNEXPECTED while it has no container: a
    // node that called it would throw.
    DataStorage::ImageRetrievalNode retrieval;
    // The reader is attached before the calls, so a frame sent by any of them would be counted and
    // break the zero expected at the end.
    NodeTestSupport::Reader reader(*retrieval.GetSource(1));
    EXPECT_NO_THROW(retrieval.SelectFrame(0));
    EXPECT_NO_THROW(retrieval.SelectFrameAsync(0));
    EXPECT_NO_THROW(retrieval.SelectNearestFrame(0));
    EXPECT_NO_THROW(retrieval.SelectNearestFrameSync(0));
    EXPECT_NO_THROW(retrieval.Play());
    EXPECT_NO_THROW(retrieval.StopPlayback());
    EXPECT_NO_THROW(retrieval.Stop());
    EXPECT_NO_THROW(retrieval.Wait());
    EXPECT_FALSE(retrieval.IsBound());
    EXPECT_EQ(reader.Received(), 0);
}

// Gives each test a container of five frames whose pixel values are ten times their index, 0 to
// 40, so a frame can be identified by content as well as by number.
class StoredSeries : public MtaTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the nodes created below depend on its set-up.
        MtaTest::SetUp();
        // Five frames stored through the pipeline.
        DataProcessing::ImageInputNode input;
        DataStorage::ImageStoreNode store;
        store.SetImageDataStore(&container);
        store.GetSink(0)->Connect(*input.GetSource(1));
        for (int i = 0; i < 5; ++i)
            input.PushImage(Image16(8, 4, 10 * i), nullptr);
        store.Wait();
        store.GetSink(0)->Disconnect();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
        // indices 0 to 4.
        ASSERT_EQ(container.GetFrameCount(), 5u);
    }
    Filters::MemoryImageData container;
};

TEST_F(StoredSeries, FramesComeBackByIndexNearestAndLast)
{
    DataStorage::ImageRetrievalNode retrieval;
    NodeTestSupport::Reader reader(*retrieval.GetSource(1));
    retrieval.SetDataStore(&container);
    EXPECT_TRUE(retrieval.IsBound());
    struct Row {
        const char* name;
        std::function<void()> select;
        // Serves for both checks: it is the expected frame number, and ten times its value is the
        // expected pixel. The request for the frame nearest to 7 has to give frame 4 and pixel 40.
        LONG frame;
    };
    const Row rows[] = {
        {"index 2", [&] { retrieval.SelectFrame(2); }, 2},
        {"index 0 asynchronously", [&] { retrieval.SelectFrameAsync(0); }, 0},
        {"nearest to 3", [&] { retrieval.SelectNearestFrame(3); }, 3},
        {"nearest to 7 is the last", [&] { retrieval.SelectNearestFrameSync(7); }, 4},
        {"last", [&] { retrieval.SelectFrame(container.GetFrameCount() - 1); }, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.select();
        // Waiting after every row lets synchronous and asynchronous selections share the same
        // checks, and keeps a late frame from being taken for the next row's result.
        retrieval.Wait();
        EXPECT_EQ(reader.FrameNumber(), row.frame);
        EXPECT_EQ(reader.FirstPixelOfLast(), 10 * row.frame);
    }
    // An index beyond the last frame is refused by the filter.
    EXPECT_THROW(retrieval.SelectFrame(7), Qyr::HResultException);
}

TEST_F(StoredSeries, TheNearestFrameBySynchronousSelectionHasArrivedOnReturn)
{
    DataStorage::ImageRetrievalNode retrieval;
    DataStorage::ImageStoreNode copy;
    Filters::MemoryImageData copies;
    copy.SetImageDataStore(&copies);
    copy.GetSink(0)->Connect(*retrieval.GetSource(1));
    retrieval.SetDataStore(&container);
    // There is deliberately no Wait on the retrieval node after this call. Only the copying store
    // is waited for, so the test fails if the selection returns before its frame has been passed
    // on.
    retrieval.SelectNearestFrameSync(7);
    copy.Wait();
    ASSERT_EQ(copies.GetFrameCount(), 1u);
    EXPECT_EQ(NodeTestSupport::FirstPixel(copies.GetFrame(0).image), 40);
    copy.GetSink(0)->Disconnect();
}

// This test has no fixture, so it initialises COM itself. The inner block ends the lives of the
// nodes and connections before CoUninitialize is called.
TEST(StorageNodePlayback, PlaybackReportsEveryFrameAndFinishesLast)
{
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
    {
        Filters::MemoryImageData container;
        // Fifty frames, one millisecond apart from 1000 ms on, with the index as pixel value.
        for (int i = 0; i < 50; ++i)
            container.Append(Image16(4, 4, i), nullptr, std::chrono::milliseconds(1000 + i));
        DataStorage::ImageRetrievalNode retrieval;
        std::mutex mutex;
        std::condition_variable finishedChanged;
        std::vector<double> progress;
        bool finished = false;
        bool progressAfterFinish = false;
        auto progressConnection = retrieval.ConnectPlayProgressChanged([&](const double& value) {
            std::lock_guard lock(mutex);
            // Latches: once a progress report has followed the finish, the flag stays true, so a
            // single late report is not lost.
            progressAfterFinish = progressAfterFinish || finished;
            progress.push_back(value);
        });
        auto finishedConnection = retrieval.ConnectPlayFinished([&] {
            std::lock_guard lock(mutex);
            finished = true;
            finishedChanged.notify_all();
        });
        // Both handlers are connected before playback starts; connected later, they could miss the
        // first reports and the count of 50 would fail.
        retrieval.SetDataStore(&container);
        retrieval.Play();
        std::unique_lock lock(mutex);
        // The wait gives up the mutex so that the handlers can run, and holds it again on return.
        // The predicate covers a playback that finished before the wait began.
        ASSERT_TRUE(finishedChanged.wait_for(lock, std::chrono::seconds(20), [&] { return finished; }));
        EXPECT_FALSE(progressAfterFinish);
        ASSERT_EQ(progress.size(), 50u);
        // Progress must rise strictly over the 50 values and end at exactly 1.0, so a repeated
        // value fails as well as a falling one.
        for (std::size_t i = 1; i < progress.size(); ++i)
            EXPECT_LT(progress[i - 1], progress[i]);
        EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    }
    CoUninitialize();
}

} // namespace StorageNodeTests
