// Frames through link ends and filters: order, zero-copy, relinking, unlinking, release in
// traffic, events and their threads, and bad input.
#include "PipelineTestSupport.h"

#include "../src/NumericKernels.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace PipelineTests {

using Conduvia::IDataAccessFilter;
using Conduvia::IDataAccessFilterEvents;

class Transport : public ::testing::Test {
protected:
    MtaScope mta;

    // Frame numbers and images that reached a data-access filter, in order (event 6, end of frame).
    static std::vector<LONG> FrameNumbers(RecordingSink& sink)
    {
        std::vector<LONG> out;
        for (const auto& c : sink.Calls(6))
            if (c.args[2].boolVal != VARIANT_FALSE)
                out.push_back(c.args[0].lVal);
        return out;
    }
};

TEST_F(Transport, FramesReachTwoLinkedFiltersInOrderAndUnchanged)
{
    Feeder feeder;
    auto first = Create<IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    auto second = Create<IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Link(first.p, feeder.source);
    Link(second.p, feeder.source);
    Advised a(first, __uuidof(IDataAccessFilterEvents));
    Advised b(second, __uuidof(IDataAccessFilterEvents));

    std::vector<ATL::CComPtr<Pixelbank::IRawImage2>> images;
    for (int i = 0; i < 40; ++i) {
        images.push_back(Image16(16, 8, i));
        feeder.Push(images.back());
    }
    ASSERT_EQ(first->Flush(), S_OK);
    ASSERT_EQ(second->Flush(), S_OK);

    std::vector<LONG> expected(40);
    for (int i = 0; i < 40; ++i)
        expected[i] = i;
    EXPECT_EQ(FrameNumbers(*a.sink), expected);
    EXPECT_EQ(FrameNumbers(*b.sink), expected);
    // The last frame's image is the very object pushed: frames travel by reference.
    ATL::CComPtr<Pixelbank::IRawImage2> last;
    ASSERT_EQ(second->get_Image(&last), S_OK);
    EXPECT_EQ(last.p, images.back().p);
}

// A filter made while its class is set late takes each frame up that late on its thread, and its
// flush still returns only once every frame sent before has been handled.
TEST_F(Transport, AFilterOfALateClassTakesFramesUpLateAndItsFlushWaitsForThem)
{
    constexpr auto delay = std::chrono::milliseconds(100);
    constexpr int frames = 3;
    PipelineStandIn::SetFrameHandlingDelay(Conduvia::CLSID_DataAccessFilter, delay);
    auto late = Create<IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    PipelineStandIn::SetFrameHandlingDelay(Conduvia::CLSID_DataAccessFilter, std::chrono::milliseconds(0));
    Feeder feeder;
    Link(late.p, feeder.source);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        feeder.Push(Image16(16, 8, i));
    ASSERT_EQ(late->Flush(), S_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, frames * delay);
    LONG received = 0;
    ASSERT_EQ(late->get_ReceivedFrames(&received), S_OK);
    EXPECT_EQ(received, frames);
}

TEST_F(Transport, RelinkingSwitchesSourcesAndUnlinkingStopsDelivery)
{
    Feeder one, two;
    auto filter = Create<IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Advised events(filter, __uuidof(IDataAccessFilterEvents));
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ASSERT_EQ(filter->get_Input(&input), S_OK);

    ASSERT_EQ(input->Connect(one.source), S_OK);
    one.Push(Image16(4, 4, 0));                  // frame 0 of source one
    ASSERT_EQ(input->Connect(two.source), S_OK);  // replaces the link
    one.Push(Image16(4, 4, 1));                  // frame 1 of one: not linked any more
    two.counter = 100;
    two.Push(Image16(4, 4, 2));                  // frame 100 of two
    ASSERT_EQ(input->Disconnect(), S_OK);
    two.Push(Image16(4, 4, 3));
    EXPECT_EQ(input->Disconnect(), S_FALSE);
    ASSERT_EQ(filter->Flush(), S_OK);

    EXPECT_EQ(FrameNumbers(*events.sink), (std::vector<LONG>{0, 100}));
    ATL::CComPtr<Flumen::IPipelineSource> linked;
    EXPECT_EQ(input->get_Source(&linked), S_OK);
    EXPECT_EQ(linked.p, nullptr);
}

// Filters released while frames flow: each round's chain (a decoupling queue and a data-access
// filter behind it) receives frames before it goes; once released, neither stays linked to the
// source, its sink hears no event that started after Unadvise (the frame being announced then
// may finish: its events go to the sinks advised when its first event started), and the producer
// goes on without waiting for a released queue. A filter linked afterwards receives every frame
// sent after its link, in order.
TEST_F(Transport, ReleasingFiltersWhileFramesFlowIsClean)
{
    Feeder feeder;
    std::atomic<bool> stop{false};
    std::atomic<long> pushed{0};
    std::thread producer([&] {
        MtaScope producerMta;
        int i = 0;
        while (!stop) {
            feeder.Push(Image16(32, 32, i++));
            ++pushed;
        }
    });
    // The events a sink heard, by kind: frame begun, frame complete, region, metadata.
    const auto heard = [](RecordingSink& sink) {
        std::vector<std::size_t> n;
        for (DISPID id : {0, 1, 6, 8})
            n.push_back(sink.Calls(id).size());
        return n;
    };
    std::vector<std::pair<ATL::CComPtr<RecordingSink>, std::vector<std::size_t>>> unadvised;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto queue = Create<Conduvia::IDecouplingQueueFilter>(Conduvia::CLSID_DecouplingQueueFilter);
        queue->Start();
        auto tap = Create<IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
        Link(queue.p, feeder.source);
        Link(tap.p, OutputOf(queue.p));
        Advised events(tap, __uuidof(IDataAccessFilterEvents));
        // Frames really flow through the chain before it is released.
        EXPECT_TRUE(events.sink->WaitFor(1, 1, 20000));
        // Released in traffic, upstream first on even rounds and downstream first on odd ones.
        if (round % 2 == 0)
            queue.Release();
        events.Unadvise();
        unadvised.emplace_back(events.sink, heard(*events.sink));
        tap.Release();
        queue.Release();
        LONG links = -1;
        ASSERT_EQ(PipelineStandIn::LinkedInputCount(feeder.source, &links), S_OK);
        EXPECT_EQ(links, 0);
    }
    // The producer is not held up by anything released.
    const long before = pushed.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pushed.load() < before + 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(pushed.load(), before + 5);
    // A filter linked now gets every later frame, numbered one after another.
    auto last = Create<IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Advised lastEvents(last, __uuidof(IDataAccessFilterEvents));
    Link(last.p, feeder.source);
    EXPECT_TRUE(lastEvents.sink->WaitFor(1, 10, 20000));
    stop = true;
    producer.join();
    ASSERT_EQ(last->Flush(), S_OK);
    const auto numbers = FrameNumbers(*lastEvents.sink);
    ASSERT_GE(numbers.size(), 10u);
    for (std::size_t i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "frame " << i;
    // After its Unadvise a sink heard at most the rest of the one frame then being announced.
    for (std::size_t i = 0; i < unadvised.size(); ++i) {
        const auto now = heard(*unadvised[i].first);
        for (std::size_t kind = 0; kind < now.size(); ++kind)
            EXPECT_LE(now[kind], unadvised[i].second[kind] + 1) << "round " << i << ", event kind " << kind;
    }
}

TEST_F(Transport, EventsFireOnTheFilterThreadAndStopAfterUnadvise)
{
    Feeder feeder;
    auto filter = Create<IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Link(filter.p, feeder.source);
    Advised events(filter, __uuidof(IDataAccessFilterEvents));
    feeder.Push(Image16(4, 4, 0));
    ASSERT_EQ(filter->Flush(), S_OK);
    auto calls = events.sink->Calls(6);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].thread, std::this_thread::get_id());

    events.Unadvise();
    feeder.Push(Image16(4, 4, 1));
    ASSERT_EQ(filter->Flush(), S_OK);
    EXPECT_EQ(events.sink->Calls(6).size(), 1u);
}

TEST_F(Transport, ARegionEventSaysWhetherItEndsOrRepeatsAFrame)
{
    Feeder feeder;
    auto filter = Create<IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Link(filter.p, feeder.source);
    Advised events(filter, __uuidof(IDataAccessFilterEvents));
    // A frame in one update, then the same frame object passed on once more.
    feeder.Push(Image16(4, 4, 0));
    ASSERT_EQ(feeder.sink->put_Mode(0), S_OK);
    auto frame = Create<Strainexin::IFrame>(Strainexin::CLSID_ImageFrame);
    ATL::CComQIPtr<Strainexin::IImageFrameSetup>(frame)->SetImage(Image16(4, 4, 1));
    ASSERT_EQ(feeder.sink->PushFrame(frame, 0), S_OK);
    ASSERT_EQ(feeder.sink->PushFrame(frame, 0), S_OK);
    ASSERT_EQ(filter->Flush(), S_OK);
    const auto calls = events.sink->Calls(6);
    ASSERT_EQ(calls.size(), 3u);
    const bool repeats[] = {false, false, true};
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(calls[i].args[2].boolVal, VARIANT_FALSE);   // every update ends its frame
        EXPECT_EQ(calls[i].args[3].boolVal != VARIANT_FALSE, repeats[i]);
    }
}

TEST_F(Transport, AFailingOrThrowingSinkDoesNotStopTheFilter)
{
    Feeder feeder;
    auto filter = Create<IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Link(filter.p, feeder.source);
    Advised throwing(filter, __uuidof(IDataAccessFilterEvents));
    throwing.sink->m_throw = true;
    Advised failing(filter, __uuidof(IDataAccessFilterEvents));
    failing.sink->m_result = E_FAIL;
    Advised healthy(filter, __uuidof(IDataAccessFilterEvents));
    for (int i = 0; i < 5; ++i)
        feeder.Push(Image16(4, 4, i));
    ASSERT_EQ(filter->Flush(), S_OK);
    EXPECT_EQ(FrameNumbers(*healthy.sink), (std::vector<LONG>{0, 1, 2, 3, 4}));
    EXPECT_EQ(FrameNumbers(*throwing.sink).size(), 5u);
}

TEST_F(Transport, ASinkMayReleaseTheLastReferenceInsideAnEvent)
{
    Feeder feeder;
    auto filter = Create<IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Link(filter.p, feeder.source);
    Advised events(filter, __uuidof(IDataAccessFilterEvents));
    std::atomic<IDataAccessFilter*> held{filter.Detach()};
    events.sink->m_onCall = [&](const RecordingSink::Call& call) {
        if (call.id == 6)
            if (IDataAccessFilter* last = held.exchange(nullptr))
                last->Release();   // on the filter's own thread
    };
    events.point.Release();   // the connection point lives with the filter
    events.cookie = 0;
    feeder.Push(Image16(4, 4, 0));
    ASSERT_TRUE(events.sink->WaitFor(1, 1));   // the events after the release still arrive
    feeder.Push(Image16(4, 4, 1));             // the input is gone: nothing more is delivered
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(events.sink->Calls(6).size(), 1u);
}

TEST_F(Transport, StemLineBlocksGiveOneRegionEventPerBlockWithRisingFrameNumbers)
{
    Feeder feeder;
    auto filter = Create<IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    Link(filter.p, feeder.source);
    Advised events(filter, __uuidof(IDataAccessFilterEvents));
    const LONG width = 8, height = 12, block = 4;
    for (LONG frameNumber = 0; frameNumber < 3; ++frameNumber) {
        auto frame = Create<Strainexin::IFrame>(Strainexin::CLSID_ImageFrame);
        ATL::CComQIPtr<Strainexin::IImageFrameSetup> setup(frame);
        ASSERT_EQ(setup->SetImage(Image16(width, height, frameNumber)), S_OK);
        ASSERT_EQ(feeder.sink->PushFrame(frame, -1), S_OK);
        for (LONG top = 0; top < height; top += block)
            ASSERT_EQ(setup->UpdateRegion(0, top, width, block, frameNumber, 0,
                                          top + block < height ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    }
    ASSERT_EQ(filter->Flush(), S_OK);
    auto calls = events.sink->Calls(6);
    ASSERT_EQ(calls.size(), 9u);
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].args[0].lVal, static_cast<LONG>(i / 3));
        ATL::CComQIPtr<QyrComTypesLib::IRectangleInt> region(calls[i].args[1].pdispVal);
        ASSERT_TRUE(region);
        LONG top = -1, bottom = -1;
        region->get_Top(&top);
        region->get_Bottom(&bottom);
        EXPECT_EQ(top, static_cast<LONG>(i % 3) * block);
        EXPECT_EQ(bottom - top, block);
        EXPECT_EQ(calls[i].args[2].boolVal != VARIANT_FALSE, i % 3 == 2);   // end of frame on the last block
    }
}

// Calls call(i + t, wrong) for i below `calls` on each of `threads` threads at once, on a thread
// of their own (a hung call would leave them running past the test: they share only what they
// own), and expects every call to return within two minutes and none to count a wrong result.
static void ExpectCallsOnThreadsWithinDeadline(int threads, int calls, std::function<void(int, std::atomic<int>&)> call)
{
    struct State {
        std::atomic<int> wrong{0}, finished{0};
        std::promise<void> done;
    };
    auto state = std::make_shared<State>();
    std::future<void> all = state->done.get_future();
    std::thread([state, threads, calls, call = std::move(call)] {
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t)
            running.emplace_back([&, t] {
                for (int i = 0; i < calls; ++i)
                    call(i + t, state->wrong);
                ++state->finished;
            });
        for (auto& thread : running)
            thread.join();
        state->done.set_value();
    }).detach();
    ASSERT_EQ(all.wait_for(std::chrono::seconds(120)), std::future_status::ready)
        << state->finished.load() << " of " << threads << " threads finished their calls";
    EXPECT_EQ(state->wrong.load(), 0);
}

// Bands handed to the kept helpers from many threads at once, some of them handing bands on from
// inside a band: every band of every call runs exactly once, and a call returns only after all
// of its bands ran. A wake-up lost between a caller and the helpers would hang a call: the calls
// run against a deadline.
TEST(RowBands, CallsFromManyThreadsEachRunEveryBandOnceBeforeTheyReturn)
{
    ExpectCallsOnThreadsWithinDeadline(8, 2000, [](int i, std::atomic<int>& wrong) {
        const auto bands = 1 + static_cast<unsigned int>(i % 9);
        const bool nest = i % 5 == 0;
        std::vector<std::atomic<int>> runs(bands);
        PipelineStandIn::RunInBands(bands, [&](unsigned int band) {
            if (nest && band == 0) {
                std::vector<std::atomic<int>> inner(3);
                PipelineStandIn::RunInBands(3, [&](unsigned int b) { ++inner[b]; });
                for (const auto& r : inner)
                    if (r.load() != 1)
                        ++wrong;
            }
            ++runs[band];
        });
        for (const auto& r : runs)
            if (r.load() != 1)
                ++wrong;
    });
}

// Work handed to a helper beside the caller's own, from many threads at once, the work itself
// handing out bands and the callers computing bands meanwhile: each piece of work runs exactly
// once and has run when Finish returns (or the Beside is gone), and what it throws reaches
// Finish. Against a deadline, as above.
TEST(RowBands, WorkBesideRunsOnceAndIsDoneWhenFinishReturns)
{
    namespace numeric = PipelineStandIn::detail::numeric;
    ExpectCallsOnThreadsWithinDeadline(6, 1500, [](int i, std::atomic<int>& wrong) {
        std::atomic<int> runs{0}, bands{0};
        bool done = false;   // written by the work alone, read after Finish
        const auto work = [&] {
            numeric::ForRowBands(64, 1 << 14, [&](int first, int last) { bands += last - first; });
            ++runs;
            done = true;
        };
        switch (i % 3) {
        case 0: {
            numeric::Beside beside(work);
            numeric::ForRowBands(64, 1 << 14, [](int, int) {});
            beside.Finish();
            if (!done)
                ++wrong;
            break;
        }
        case 1: {
            numeric::Beside beside(work);   // finished by its destructor
            break;
        }
        default: {
            numeric::Beside beside([&] {
                work();
                throw std::runtime_error("from the work");
            });
            try {
                beside.Finish();
                ++wrong;   // the error was lost
            } catch (const std::runtime_error&) {
            }
            break;
        }
        }
        if (runs.load() != 1 || bands.load() != 64 || !done)
            ++wrong;
    });
}

TEST_F(Transport, BadInputIsRefusedWithErrorInformation)
{
    Feeder feeder;
    auto filter = Create<IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ASSERT_EQ(filter->get_Input(&input), S_OK);

    struct Row {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    auto metadata = Create<MetadataLib::IMetadata>(MetadataLib::CLSID_Metadata);
    const Row rows[] = {
        {"connect to null", [&] { return input->Connect(nullptr); }, E_POINTER},
        {"push a null frame", [&] { return feeder.sink->PushFrame(nullptr, 0); }, E_POINTER},
        {"push a foreign object", [&] { return feeder.sink->PushFrame(metadata, 0); }, E_INVALIDARG},
        {"frame without image", [&] {
             auto frame = Create<Strainexin::IImageFrameSetup>(Strainexin::CLSID_ImageFrame);
             return frame->SetImage(nullptr);
         }, E_POINTER},
        {"negative region", [&] {
             auto frame = Create<Strainexin::IImageFrameSetup>(Strainexin::CLSID_ImageFrame);
             return frame->UpdateRegion(0, 0, -1, 4, 0, -1, VARIANT_FALSE);
         }, E_INVALIDARG},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.expected);
        ATL::CComPtr<IErrorInfo> info;
        EXPECT_EQ(GetErrorInfo(0, &info), S_OK);
        EXPECT_TRUE(info);
    }
    // The input still links afterwards.
    EXPECT_EQ(input->Connect(feeder.source), S_OK);
}

} // namespace PipelineTests
