// The scale, cut, frames-limit and data-access nodes with real frames, the data-access events
// object's delivery rules, and coclass_cast.
#include "NodeTestSupport.h"

#include "DataAccessNode.h"
#include "ImageGeometryNodes.h"
#include "InputNodes.h"
#include "Pipeline/DataAccessEventsSink.h"

#include "ComEvents/CComObjectEx.h"
#include "ComEvents/CoClassCast.h"
#include "MetadataLib/ComTypes.h"

#include <oleauto.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace ImageNodeTests {

using namespace Qyr::Oskel::DataProcessing;
using NodeTestSupport::Image16;
using NodeTestSupport::MtaTest;
using Qyr::Imaging::Pipeline::DataAccessObserver;
using Qyr::Imaging::Pipeline::IDataAccessObserver;

using ImageNodes = MtaTest;

// Passes null for the pixel pointer since the layout alone is wanted; the image itself must not be
// null, as no check is made here.
int Width(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout layout;
    PixelbankStandIn::ReadLayout(image, layout, nullptr);
    return layout.width;
}

int Height(Pixelbank::IRawImage2* image)
{
    PixelbankStandIn::RawImageLayout layout;
    PixelbankStandIn::ReadLayout(image, layout, nullptr);
    return layout.height;
}

// Flushes the filter first so that the image read is the newest one delivered. The smart pointer
// starts out empty, so a reader without an image gives a null result that Width and Height are not
// written to take.
ATL::CComPtr<Pixelbank::IRawImage2> LastImage(NodeTestSupport::Reader& reader)
{
    reader.filter->Flush();
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    reader.filter->get_Image(&image);
    return image;
}

// Chains input, scale, cut and reader, then changes the settings between frames. The reader is
// declared last, so its destructor unlinks it while the nodes are still alive.
TEST_F(ImageNodes, ScaleAndCutChangeTheFramesThatPass)
{
    ImageInputNode input;
    ScaleNode scale;
    CutNode cut;
    EXPECT_EQ(scale.GetSinkIds(), std::vector<std::size_t>{1});
    EXPECT_EQ(cut.GetSourceIds(), std::vector<std::size_t>{1});
    // Links are made from the receiving end: a sink connects to the source in front of it, so this
    // reads as input to scale, then scale to cut.
    scale.GetSink(1)->Connect(*input.GetSource(1));
    cut.GetSink(1)->Connect(*scale.GetSource(1));
    NodeTestSupport::Reader reader(*cut.GetSource(1));

    // Unset: frames pass unchanged.
    input.PushImage(Image16(16, 8, 0), nullptr);
    // The count covers the reader's whole life, which is why the three pushes wait for 1, 2 and 3.
    // A timeout ends the test here, before an image that never came is measured.
    ASSERT_TRUE(reader.WaitReceived(1));
    auto image = LastImage(reader);
    EXPECT_EQ(Width(image), 16);
    EXPECT_EQ(Height(image), 8);

    // The 16 by 8 frame is first scaled to 8 by 4, then cut from (1, 2) to (5, 4), giving 5 - 1 =
    // 4 wide and 4 - 2 = 2 high. Cutting before scaling would end at 8 by 4, so the expected size
    // also proves the order of the nodes.
    scale.SetSize({8, 4});
    cut.SetScanArea({1, 2, 5, 4});
    input.PushImage(Image16(16, 8, 0), nullptr);
    ASSERT_TRUE(reader.WaitReceived(2));
    image = LastImage(reader);
    EXPECT_EQ(Width(image), 4);
    EXPECT_EQ(Height(image), 2);

    // The crop is given in fractions of the frame reaching the cut node: half of 8 by 4 is 4 by 2.
    // Applied on top of the earlier scan area it would give 2 by 1, so the crop takes that area's
    // place.
    cut.SetCropArea({0.0, 0.0, 0.5, 0.5});
    input.PushImage(Image16(16, 8, 0), nullptr);
    ASSERT_TRUE(reader.WaitReceived(3));
    image = LastImage(reader);
    EXPECT_EQ(Width(image), 4);
    EXPECT_EQ(Height(image), 2);
    // WaitReceived accepts more frames than asked for; this exact count shows that each push came
    // out as one frame.
    EXPECT_EQ(reader.Received(), 3);
    cut.GetSink(1)->Disconnect();
    scale.GetSink(1)->Disconnect();
}

TEST_F(ImageNodes, TheFramesLimitPassesItsFramesAndReportsOnce)
{
    ImageInputNode input;
    FramesLimitNode limit;
    // The callback holds these by reference and may run on another thread than the test, hence the
    // lock. They are declared before the connection and so outlive it.
    std::mutex mutex;
    std::condition_variable changed;
    int reached = 0;
    auto connection = limit.ConnectFramesLimitReached([&] {
        std::lock_guard lock(mutex);
        ++reached;
        changed.notify_all();
    });
    // Set before the input is linked, so the limit is in force when the first frame arrives.
    limit.SetFramesLimit(2);
    limit.GetSink(1)->Connect(*input.GetSource(1));
    NodeTestSupport::Reader reader(*limit.GetSource(1));
    // Four frames against a limit of two: those with seeds 0 and 1 pass, those with 2 and 3 are
    // held back.
    for (int i = 0; i < 4; ++i)
        input.PushImage(Image16(4, 4, i), nullptr);
    EXPECT_TRUE(reader.WaitReceived(2));
    {
        std::unique_lock lock(mutex);
        // The predicate is checked before waiting, so a report made before this point is not
        // missed. The wait ends after ten seconds if none comes.
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return reached > 0; }));
    }
    // Later frames neither pass nor report again.
    input.PushImage(Image16(4, 4, 9), nullptr);
    EXPECT_EQ(reader.Received(), 2);
    limit.GetSink(1)->Disconnect();
    // Taken after Disconnect, so that this thread does not hold the mutex while the link is taken
    // down and a callback could still want it.
    std::lock_guard lock(mutex);
    EXPECT_EQ(reached, 1);
}

// Turns each callback into a line of text, so a test can compare a whole sequence, order included,
// with a list of strings. Calls may arrive on a pipeline thread while the test waits, so the list
// is read and written under the mutex.
struct RecordingObserver : DataAccessObserver {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    void Record(std::string text)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(text));
        changed.notify_all();
    }
    void OnEvent0() override { Record("begin"); }
    void OnEvent1() override { Record("complete"); }
    void OnImageDataChanged(long index, const Qyr::Imaging::rectangle<int>& r, bool end, bool repeat) override
    {
        // Flags appear only when set: index 3 with the rectangle (0, 0, 4, 2), end true and repeat
        // false is recorded as "region 3 0,0,4,2 end".
        Record("region " + std::to_string(index) + " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
               std::to_string(r.right) + "," + std::to_string(r.bottom) + (end ? " end" : "") + (repeat ? " repeat" : ""));
    }
    // Waits until at least `count` calls were recorded.
    bool WaitFor(std::size_t count)
    {
        // The wait gives up the mutex while it sleeps, which lets Record add calls. The result is
        // false if ten seconds pass with too few.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= count; });
    }
    // Hands out a copy, so the comparison in the test runs without the lock and later calls do not
    // disturb it.
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

TEST_F(ImageNodes, DataAccessEventsReachEveryObserverInOrder)
{
    ImageInputNode input;
    DataAccessNode access;
    EXPECT_EQ(access.GetSinkIds(), std::vector<std::size_t>{1});
    // A source is asked for on a node that ends the pipeline: the request must throw, and reaching
    // the next line is the failure.
    try {
        access.GetSource(1);
        ADD_FAILURE() << "no exception";
    } catch (const NotFoundException& e) {
        EXPECT_STREQ(e.what(), "Node has no outputs.");
    }
    // Before any frame: a default record.
    EXPECT_NO_THROW(access.GetMetadata());

    RecordingObserver first;
    RecordingObserver twice;
    // Registering the same observer twice makes two entries, and each gets its own delivery: one
    // frame gives 3 calls to the first observer and 2 * 3 = 6 to the other.
    access.AddObserver(&first);
    access.AddObserver(&twice);
    access.AddObserver(&twice);
    access.GetSink(1)->Connect(*input.GetSource(1));
    input.PushImage(Image16(6, 3, 0), NodeTestSupport::NewMetadata());
    // The 6 by 3 image is announced as one region covering all of it, marked as the end and not as
    // a repeat.
    const std::vector<std::string> expected{"begin", "region 0 0,0,6,3 end", "complete"};
    ASSERT_TRUE(twice.WaitFor(2 * expected.size()));
    access.GetSink(1)->Disconnect();
    EXPECT_EQ(first.Calls(), expected);
    EXPECT_EQ(twice.Calls().size(), 2 * expected.size());

    // One RemoveObserver removes both entries.
    access.RemoveObserver(&twice);
    // The same sink is linked again after Disconnect, so a node must survive being reconnected.
    // The second frame brings the first observer to 3 + 3 = 6 calls, while the removed one stays
    // at the 6 it had.
    access.GetSink(1)->Connect(*input.GetSource(1));
    input.PushImage(Image16(6, 3, 0), nullptr);
    ASSERT_TRUE(first.WaitFor(2 * expected.size()));
    access.GetSink(1)->Disconnect();
    EXPECT_EQ(first.Calls().size(), 2 * expected.size());
    EXPECT_EQ(twice.Calls().size(), 2 * expected.size());
}

using EventsSink = Qyr::Imaging::Pipeline::DataAccessEventsSink<IDataAccessObserver>;

// Calls the sink as a COM event source would. Callers list arguments in declaration order, but
// Invoke expects the last one first: (3, rect, true, false) is passed as false, true, rect, 3.
HRESULT Fire(IDispatch* sink, DISPID id, std::vector<ATL::CComVariant> args)
{
    // These are shallow copies of the variants. Ownership of the rectangle reference stays with
    // args, which lives until the call returns, so the copies must not be cleared.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

TEST_F(ImageNodes, TheEventsObjectDeliversOnlyWhatItDeclares)
{
    auto sink = Qyr::CreateComObjectEx<EventsSink>();
    RecordingObserver observer;
    sink->AddObserver(&observer);
    ATL::CComPtr<QyrComTypesLib::IRectangleInt> rect;
    ASSERT_EQ(CoCreateInstance(QyrComTypesLib::CLSID_RectangleInt, nullptr, CLSCTX_ALL, __uuidof(QyrComTypesLib::IRectangleInt),
                               reinterpret_cast<void**>(&rect)),
              S_OK);
    // Left and top are not set; the expected text "0,0,4,2" relies on a new rectangle starting at
    // zero.
    rect->put_Right(4);
    rect->put_Bottom(2);
    IDispatch* dispatch = static_cast<IDispatch*>(sink.p);
    struct Row {
        const char* name;
        DISPID id;
        std::vector<ATL::CComVariant> args;
        HRESULT result;
        std::vector<std::string> calls;
    };
    // An event the sink does not handle succeeds silently, whereas a handled one with the wrong
    // number of arguments fails and is not passed on. The cast to IDispatch makes the variant hold
    // an object of the type a region event carries.
    const Row rows[] = {
        {"DISPID 4 is not handled", 4, {}, S_OK, {}},
        {"DISPID 5 is not handled", 5, {}, S_OK, {}},
        {"an undeclared DISPID", 42, {}, S_OK, {}},
        {"frame begins", 0, {}, S_OK, {"begin"}},
        {"region update", 6, {ATL::CComVariant(3), ATL::CComVariant(static_cast<IDispatch*>(rect)), ATL::CComVariant(true),
                              ATL::CComVariant(false)}, S_OK, {"region 3 0,0,4,2 end"}},
        {"one argument too many", 0, {ATL::CComVariant(1)}, E_FAIL, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            // The inner scope frees the mutex before Fire. Delivery happens during Invoke, where
            // Record takes the same mutex, so holding it here would deadlock.
            std::lock_guard lock(observer.mutex);
            observer.calls.clear();
        }
        EXPECT_EQ(Fire(dispatch, row.id, row.args), row.result);
        // Read straight after Fire without waiting: observers must have been called by the time
        // Invoke returns.
        EXPECT_EQ(observer.Calls(), row.calls);
    }
    // A region event without its rectangle object is an error and reaches nobody.
    EXPECT_EQ(Fire(dispatch, 6, {ATL::CComVariant(3), ATL::CComVariant(static_cast<IDispatch*>(nullptr)), ATL::CComVariant(true),
                                 ATL::CComVariant(false)}),
              E_POINTER);
}

TEST_F(ImageNodes, CoClassCastAcceptsOnlyLocalObjectsOfTheClass)
{
    auto sink = Qyr::CreateComObjectEx<EventsSink>();
    EXPECT_EQ(Qyr::coclass_cast<EventsSink>(static_cast<IDispatch*>(sink.p)), static_cast<EventsSink*>(sink.p));
    EXPECT_EQ(Qyr::coclass_cast<EventsSink>(nullptr), nullptr);

    // A pipeline filter is not one of ours.
    ATL::CComPtr<IUnknown> filter;
    ASSERT_EQ(CoCreateInstance(Conduvia::CLSID_DataAccessFilter, nullptr, CLSCTX_ALL, __uuidof(IUnknown),
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    // The two refusals differ by exception type: an object from outside gives invalid_argument, a
    // local object of the wrong class gives bad_cast. An exception of another type would leave the
    // handler and fail the test.
    try {
        Qyr::coclass_cast<EventsSink>(filter);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "not a local interface");
    }

    // One of ours, but of another class.
    struct Other : EventsSink {};
    // The object is a plain EventsSink and Other derives from it, so this is a downcast to a class
    // the object does not have. Sharing the base and its interfaces is not enough.
    try {
        Qyr::coclass_cast<Other>(static_cast<IDispatch*>(sink.p));
        ADD_FAILURE() << "no exception";
    } catch (const std::bad_cast& e) {
        EXPECT_STREQ(e.what(), "bad coclass_cast");
    }
}

} // namespace ImageNodeTests
